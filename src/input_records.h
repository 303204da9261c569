#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_handle.h"
#include "number_parse.h"

namespace simulator {

// The field buffer: a field holds at most kFieldBufferSize - 1 characters,
// the last place is for its terminator.
inline constexpr std::size_t kFieldBufferSize = 256;
inline constexpr std::size_t kMaxFieldLength = kFieldBufferSize - 1;
inline constexpr char kFieldDelimiter = ',';
inline constexpr char kLineDelimiter = '\n';

// Bytes taken from the file per read (any size from 1 works the same; the
// tests read in pieces of 1 byte on).
inline constexpr std::size_t kReadBufferSize = std::size_t{1} << 16;

// One input record, and what outputX.csv receives for it.
struct XPair {
  double x1 = 0.0;
  double x2 = 0.0;
};

// An XPair, or no record (a skipped record whose first field was empty).
using ReadResult = std::optional<XPair>;

// The input stream: a file read in blocks, the two indicators the record
// rules look at, and what went wrong if the input could not be read whole.
struct InputStream {
  FilePtr file;
  std::size_t block_size = kReadBufferSize;  // bytes per read
  // The block (room for at least the 3 bytes of a byte-order mark), then
  // kNumberPadding spare bytes.
  std::vector<char> buffer;
  std::size_t next = 0;    // first unread byte in `buffer`
  std::size_t filled = 0;  // bytes of `buffer` holding input
  bool started = false;    // a block has been read (the byte-order mark check)

  // End of input: a read met the end of the file.
  bool at_end = false;
  // Failed: a read took nothing at all, a field overran its limit, or the
  // file could not be read. Every later field reads as empty.
  bool failed = false;

  // Set when reading the file failed (an I/O error, or a directory).
  std::error_code read_error;
  // Nothing more is read from the file: the input ends where the block
  // does, with `end_error` as the read error met there (none: its end).
  bool input_ended = false;
  std::error_code end_error;
  // The 1-based line on which a field longer than kMaxFieldLength began, or
  // 0 when there was none.
  std::uint64_t overlong_field_line = 0;
  // The 1-based line of the next unread character.
  std::uint64_t line = 1;

  // Bytes taken from the file so far (a byte-order mark included).
  std::uint64_t bytes_read = 0;
  // When set, called after each block is taken from the file, with
  // `on_block_context` and bytes_read: a run shows its progress this way.
  void (*on_block)(void* context, std::uint64_t bytes_read) = nullptr;
  void* on_block_context = nullptr;

  // The field buffer, and room after it for reading numbers in place.
  std::array<char, kFieldBufferSize + kNumberPadding> field{};
};

// Makes the input stream over an open `file`, read `buffer_size` bytes at a
// time (at least 1).
InputStream make_input_stream(FilePtr file,
                              std::size_t buffer_size = kReadBufferSize);

// Gives the stream the rest of its input at once: the first `size` bytes of
// `bytes`, which holds at least kNumberPadding more, become its block, read
// from `start` on; the file, if any, is read no further. Past these bytes
// the stream meets the end of the input, or the read error `end_error` when
// one is given. With `at_file_start`, a byte-order mark at `start` is
// skipped as at the start of a file. The line counter is left as it is.
void set_input_bytes(InputStream& in, std::vector<char> bytes, std::size_t size,
                     std::size_t start, bool at_file_start,
                     std::error_code end_error = {});

// True once the input cannot be read any further for a reason other than its
// end: a read error or an overlong field. The record being read when that
// happened is incomplete and must not be used.
bool input_broken(const InputStream& in);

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

// How read_x_pairs_in_block reads the numbers; both give parse_number's
// values.
enum class NumberReader {
  kGeneral,          // parse_number
  kPlainFirst,       // parse_plain_decimal, and parse_number where it declines
  kPaddedFirst,      // parse_padded_decimal, then parse_number
  kScientificFirst,  // parse_scientific_decimal, then parse_number
};

// Reads records as read_x_pair(in, true) does, as long as each lies whole in
// the block with both fields within their limit, no NUL inside a field and
// no line break inside the second (nor inside the first, unless the record
// ends within 32 bytes), and its first field is not empty; stops before the
// first record that is otherwise, or when `pairs` is full. Returns how many
// records it put in `pairs`, in order. It never reads from the file and
// never sets at_end, failed or an error: what it stops before is left to
// read_x_pair. With a reader other than NumberReader::kGeneral, adds to
// `declined` the number of fields that the first reader did not take.
std::size_t read_x_pairs_in_block(InputStream& in, std::span<XPair> pairs,
                                  NumberReader reader, std::size_t& declined);

// Closes the input file.
std::error_code close_input(InputStream& in);

}  // namespace simulator
