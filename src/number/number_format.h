#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "number/digit_text.h"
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

// Writes the sign of `value` (a '-' when its sign bit is set) and the six
// significant digits `digits` (10^5 to 10^6 - 1, or 0 for zero) of decimal
// exponent `exponent` as format_number writes a number of those digits, at
// `out`, which has room for kNumberTextSize characters; returns the end.
inline char* write_digits(double value, std::uint64_t digits, int exponent,
                          char* out) noexcept {
  *out = '-';
  out += static_cast<int>(std::bit_cast<std::uint64_t>(value) >> 63);
  return digit_words::write_digit_text(digit_words::digit_text(digits),
                                       exponent, out);
}

// Four numbers, the first two of one row and the last two of another,
// rounded to the six significant digits of their texts by round_four_avx2,
// for the writers of rows.
struct FourRoundings {
  std::array<double, 4> values{};
  // For each number, unless `declined` has its bit: its six significant
  // digits and the decimal exponent of the first (for zero, 0 and 0),
  // which write_digits writes.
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

// The texts of four rows of two numbers, as texts_of_rows_avx512 makes
// them for the writers of rows.
struct FourRowTexts {
  // Row i in bytes 32 * i to 32 * i + 31: the row separator, its first
  // number's text and a comma in its first 16 bytes, its second number's
  // text in the other 16, each followed by zero bytes (no text has one).
  std::array<std::array<char, 32>, 4> rows{};
  // Bit 2 * i + j: number j of row i is written by format_number
  // (subnormal, tiny, or near a half-way point of its sixth digit), and its
  // text is not made.
  unsigned declined = 0xFFU;
};

// Whether texts_of_rows_avx512 can run here: built for x86-64 with a
// compiler that has the AVX-512 intrinsics, on a processor that has every
// feature of SIMULATOR_AVX512_FUNCTION.
bool avx512_rows_available() noexcept;

// Makes rows[k] of the rows first[4k], first[4k + 1]; first[4k + 2],
// first[4k + 3]; then last[4k] to last[4k + 3] likewise, for each k below
// `count`: each eight numbers rounded together in AVX-512 registers, by
// the same operations format_number takes on each, and their texts made
// there. Call it only where avx512_rows_available() is true.
SIMULATOR_AVX512_FUNCTION void texts_of_rows_avx512(
    const double* first, const double* last, std::size_t count,
    FourRowTexts* rows) noexcept;

}  // namespace simulator
