#pragma once

#include <optional>
#include <string_view>

#include "io/input_stream.h"
#include "model/z_model.h"

namespace simulator {

inline constexpr char kFieldDelimiter = ',';
inline constexpr char kLineDelimiter = '\n';

// An XPair, or no record (a skipped record whose first field was empty).
using ReadResult = std::optional<XPair>;

// Reads one field up to `delimiter`, which is consumed and not stored.
// A field holds at most kMaxFieldLength characters; on the next one the
// stream fails (overlong_field_line is set) and that character stays unread.
// Line breaks are ordinary characters unless they are the delimiter. The text
// ends at the first NUL, so a field beginning with NUL is empty.
// When the stream has already failed or reached the end of the input, the
// field is empty and the stream fails. Meeting the end of the input sets
// at_end; a read that consumes nothing at all also sets failed.
// A UTF-8 byte-order mark as the very first bytes of the file is skipped.
// The text stays valid until the next read from `in`; it always lies in the
// stream's buffers, with kNumberPadding readable bytes after it, so it can
// be given to parse_number as it is.
std::string_view read_field(InputStream& in, char delimiter);

// The numeric value of a field, as the C library's strtod reads it in the
// "C" locale: leading white space skipped, the longest prefix that forms a
// number taken (decimal, hexadecimal, "inf", "infinity", "nan", "nan(...)"),
// the rest ignored, 0 when there is no number. Correctly rounded; out of
// range gives an infinity, or a subnormal or signed zero. Never depends on
// the process locale.
double field_value(std::string_view text);

// Reads one record: the first field up to ",", then the second up to the end
// of the line. With `skip_if_empty` true, gives no record when the first
// field is empty, and leaves the rest of that line unread. With it false,
// always gives a record; an empty or missing field reads as 0.
ReadResult read_x_pair(InputStream& in, bool skip_if_empty);

}  // namespace simulator
