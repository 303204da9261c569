#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/processor.h"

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

// Four numbers, the first two of one row and the last two of another,
// rounded to the six significant digits of their texts by round_four_avx2,
// for write_two_rows.
struct FourRoundings {
  std::array<double, 4> values{};
  // For each number, unless `declined` has its bit: its six significant
  // digits and the decimal exponent of the first (for zero, 0 and 0).
  std::array<std::uint64_t, 4> digits{};
  std::array<std::int64_t, 4> exponents{};
  // Bit i: values[i] is written by format_number (subnormal, tiny,
  // infinite, NaN, or near a half-way point of its sixth digit).
  unsigned declined = 0xFU;
};

// Whether round_four_avx2 can run here: built for x86-64 with a compiler
// that has the AVX2 intrinsics, on a processor that has AVX2.
bool avx2_rounding_available() noexcept;

// Rounds the four numbers together in AVX2 registers, by the same
// operations format_number takes on each. Call it only where
// avx2_rounding_available() is true.
SIMULATOR_AVX2_FUNCTION FourRoundings round_four_avx2(double first,
                                                      double second,
                                                      double third,
                                                      double fourth) noexcept;

// The ends of the two rows written by write_two_rows.
struct RowEnds {
  char* first = nullptr;
  char* second = nullptr;
};

// Writes the row "values[0],values[1]" at `first` and the row
// "values[2],values[3]" at `second`, each number as format_number writes
// it, and returns the ends of both (not terminated). Each row needs room for
// 2 * kNumberTextSize characters, which may be overwritten past its end.
RowEnds write_two_rows(const FourRoundings& numbers, char* first,
                       char* second) noexcept;

}  // namespace simulator
