#pragma once

#include <cstddef>

namespace simulator {

// Room that format_number() may need: the longest text is 13 characters
// ("-1.23457e-308").
inline constexpr std::size_t kNumberTextSize = 16;

// Writes the text of `value` at `out`, which has room for kNumberTextSize
// characters, and returns the end of the text (not terminated). Characters
// past that end, within the room, may be overwritten. The text is
// that of printf("%g") in the "C" locale: 6 significant digits, rounded on
// the exact binary value with ties to even, fixed notation for decimal
// exponents -4 to 5 and scientific otherwise, trailing zeros removed.
// Infinities are "inf" and "-inf"; every NaN is "nan", whatever its sign.
// Does not throw and does not allocate.
char* format_number(double value, char* out) noexcept;

}  // namespace simulator
