#pragma once

#include <cstddef>

namespace simulator {

// Bytes past the end of a text that parse_number() may read (never use).
inline constexpr std::size_t kNumberPadding = 16;

// The numeric value of the text [begin, end), as the C library's strtod
// reads it in the "C" locale: leading white space skipped, the longest
// prefix that forms a number taken (decimal, hexadecimal, "inf",
// "infinity", "nan", "nan(...)"), the rest ignored, 0 when there is no
// number. The text ends at its first NUL, if any. Correctly rounded; out of
// range gives an infinity, or a subnormal or signed zero.
// The kNumberPadding bytes after `end` must be readable; their values do
// not matter. Does not throw; allocates only for a text of 256 characters
// or more that needs the C library.
double parse_number(const char* begin, const char* end) noexcept;

}  // namespace simulator
