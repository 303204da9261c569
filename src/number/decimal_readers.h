#pragma once

// Readers of the common shapes of decimals, each of which gives
// parse_number's value, bit for bit, for the texts it takes and declines
// every other. They read 16 or 32 bytes at once with vector operations;
// where those are not built (see platform/processor.h) they decline every text.

#include "number/number_parse.h"

namespace simulator {

// Sets `value` to parse_number(begin, end) and returns true when the text
// is a plain decimal of 1 to 16 characters (an optional '-' or '+', then
// digits with at most one point, at least one digit, at most 2^53 as an
// integer unless no digit follows the point) and the 16 bytes up to `end`
// lie in a buffer readable from `readable` on; or a decimal of that kind of
// 17 to 32 characters with any number of digits, one not 0 among them,
// when the 32 bytes up to `end` lie there, and with more than 19
// significant digits the 32 bytes up to the 19th too, unless its digits
// leave the double undecided (near a midpoint, or near or past the ends of
// the normal range). Returns false, leaving `value` as it is, otherwise. It
// reads those 16 or 32 bytes at once with a few vector operations (SSE2;
// without it, always false).
bool parse_plain_decimal(const char* readable, const char* begin,
                         const char* end, double& value) noexcept;

// The steps with which parse_plain_decimal reads its long texts (17 to 32
// characters): SSE2's, wherever the readers are built, or AVX2's, which
// read the 32 bytes in one register, on processors that have AVX2. Both
// take the same texts with the same values; parse_plain_decimal runs the
// fastest that the processor has.
enum class LongDecimalSteps { kSse2, kAvx2 };

// Whether `steps` can run here (neither where the readers are not built).
bool long_decimal_steps_available(LongDecimalSteps steps) noexcept;

// parse_plain_decimal with the given steps for its long texts, which
// long_decimal_steps_available must allow: so that each is tested
// against the other on any processor that has both.
bool parse_plain_decimal_with(LongDecimalSteps steps, const char* readable,
                              const char* begin, const char* end,
                              double& value) noexcept;

// As parse_plain_decimal, for an integer of 1 to 16 characters alone (an
// optional '-' or '+', then digits, no point), when the 16 bytes up to
// `end` lie from `readable` on, or of 17 to 20 characters with at most 19
// digits when the 32 bytes up to `end` do: less work than a decimal with a
// point.
bool parse_integer_decimal(const char* readable, const char* begin,
                           const char* end, double& value) noexcept;

// As parse_plain_decimal, for such a decimal of at most 16 characters
// with up to 15 characters of white space before it, and after it the end
// of the text or a character that ends a number (not a digit, '.', 'e',
// 'E', 'x' or 'X') and anything at all: " 12.5 ", "-3 ,extra" (a decimal
// of 16 characters must end the text). The 16 bytes up to the decimal's
// end must lie from `readable` on. Also takes, as 0, a text with no number
// in it: white space alone (at most 16 characters), or up to 15 of white
// space and a sign or none before a character that begins no number
// (neither a digit nor '.', nor 'i', 'I', 'n' or 'N', which may begin
// "inf" or "nan"): "", "x1", " NA".
bool parse_padded_decimal(const char* readable, const char* begin,
                          const char* end, double& value) noexcept;

// Whether no number begins at `first`, a text's first character, whatever
// follows it: it is none of the white space parse_number skips, a sign, a
// digit, '.', or 'i', 'I', 'n' or 'N' (which may begin "inf" or "nan"), so
// that parse_number finds no number and gives 0 (not -0). True for the
// names of a header ("x1", "value", "NA"), in one test of the character
// alone, without a branch for each kind.
constexpr bool begins_no_number(char first) noexcept {
  const auto c = static_cast<unsigned char>(first);
  const unsigned letter = c | 0x20U;
  const bool may_begin = (static_cast<unsigned>(c - '0') < 10U) | (c == '.') |
                         (c == '+') | (c == '-') | (c == ' ') |
                         (static_cast<unsigned>(c - '\t') < 5U) |
                         (letter == 'i') | (letter == 'n');
  return !may_begin;
}

// As parse_plain_decimal, for a plain decimal (of any integer) followed by
// an exponent ('e' or 'E', an optional sign, 1 to 3 digits), unless the
// double is left undecided near a midpoint or the ends of the range: of 1
// to 16 characters when the 16 bytes up to the 'e' are readable (or, in a
// text of 5 to 16 characters, the 16 up to its end), or of 17 to 32
// characters with at most 19 digits (doubles written with all their
// digits) when the 32 bytes up to the 'e' are.
bool parse_scientific_decimal(const char* readable, const char* begin,
                              const char* end, double& value) noexcept;

// As parse_scientific_decimal, for a decimal in the form printf's %e
// writes: an optional '-' or '+', one digit, a point, one digit or more, at
// most 16 characters so far, then 'e' or 'E', '+' or '-' and two or three
// digits ("-1.2500e+03", "6.02E-07", "1.5e+300", "1.5e+005"), when the 16
// bytes up to its 'e' lie from `readable` on: less work than any text with
// an exponent. Also one with 15 to 17 digits after the point, a double
// written with all its digits ("-1.7321069762909550e+15",
// "2.6317500308555149e+248"), when the 20 bytes up to its end do.
bool parse_e_format_decimal(const char* readable, const char* begin,
                            const char* end, double& value) noexcept;

// As parse_e_format_decimal, for an exponent without a sign or of one
// digit too: 'e' or 'E', an optional '-' or '+', one to three digits
// ("1.5e5", "-2.0E-7", "7.5e100", as well as "1.5e+05"), when the 16 bytes
// up to its 'e' lie from `readable` on; or with 15 to 17 digits after the
// point, whatever lies before it. For the columns whose exponents are
// written so: it costs those of printf's %e more than
// parse_e_format_decimal.
bool parse_any_exponent_e_format_decimal(const char* readable,
                                         const char* begin, const char* end,
                                         double& value) noexcept;

}  // namespace simulator
