#include "number/decimal_readers.h"

// The readers of a plain decimal (short and long, with SSE2's or AVX2's
// steps for the long ones), of an integer, and of a decimal with white
// space around it.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "number/decimal_steps.h"
#include "number/exact_decimal.h"
#include "number/white_space.h"
#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
#endif
#if SIMULATOR_AVX2
#include <immintrin.h>
#endif

namespace simulator {

#if SIMULATOR_SSE2
namespace {

using namespace decimal_steps;

// The digits of the `length` (1 to 16) characters at `begin` when they are
// a plain decimal: an optional sign, then digits with at most one point
// among or around them, at least one digit (as an integer, the point left
// out, below 10^16); none otherwise. The 16 bytes that end where the
// text does are read at once, so the text lies at their end: its last
// character in the last byte, the bytes before it ignored.
std::optional<PlainDigits> plain_decimal_digits(const char* begin, int length) {
  const __m128i text =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length - 16));
  // The text's bytes, one bit each (the first byte in the lowest bit).
  const int first = 16 - length;
  const unsigned field = (0xFFFFU << first) & 0xFFFFU;
  const unsigned digit_bits = digit_mask(text) & field;
  const unsigned point_bits = point_mask(text) & field;
  const bool negative = *begin == '-';
  const bool sign = is_sign(*begin);
  const unsigned sign_bit = static_cast<unsigned>(sign) << first;
  if (!plain_decimal_bytes(field, digit_bits, point_bits, sign_bit)) {
    return std::nullopt;
  }
  // The point's place, or the last place when there is none, and so the
  // digits after it, by arithmetic: whether a number has a point changes
  // from number to number, and a mispredicted branch costs more.
  const int place = std::countr_zero(point_bits | 0x8000U);
  const int has_point = static_cast<int>(point_bits != 0);
  const std::uint64_t mantissa = digits_integer(
      text, first + static_cast<int>(sign), (place + 1) * has_point - 1);
  return PlainDigits{mantissa, 15 - place, negative};
}

// Bytes of `bytes` that are the digit '0', one bit each.
unsigned zero_mask(__m128i bytes) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0'))));
}

// The double nearest integer * 10^-fraction_digits, with the sign, into
// `value`, and whether it gave one, for an integer that is not 0 (0 is
// declined, and left to parse_number): decimal_value's two steps the
// other way round, nearest_double's 128-bit product first and the exact
// division only where the product declines, as it does for a number that
// is exactly a double, such as 0.5 (the truncated power of five puts the
// product just below it). Both round correctly, so where both decide they
// give the same double. The integer of a decimal this long is mostly past
// 2^53, where the division does not apply, and taking the product first
// saves a branch on whether it does, which mispredicts where some numbers
// are exact. An integer (no digit after the point) is converted at once:
// its conversion rounds correctly, as exact_plain_operands says, and costs
// a fraction of the product; integers this long, such as counts of
// nanoseconds, fill whole columns.
[[gnu::always_inline]] inline bool nearest_long_decimal(std::uint64_t integer,
                                                        int fraction_digits,
                                                        bool negative,
                                                        double& value) {
  double magnitude = 0.0;
  if ((fraction_digits == 0) & (integer != 0)) {
    magnitude = static_cast<double>(integer);
  } else if (!nearest_double_inline(integer, -fraction_digits, magnitude)) {
    if (integer == 0 || !exact_operands(integer, -fraction_digits)) {
      return false;
    }
    magnitude = exact_quotient(integer, fraction_digits);
  }
  value = with_sign(magnitude, negative);
  return true;
}

// The double that every number of [integer, integer + 1) * 10^exponent
// rounds to, with the sign, into `value`, and whether there is one
// (nearest_double_of_span): the last step of a long plain decimal whose
// first 19 significant digits are `integer`.
[[gnu::always_inline]] inline bool nearest_decimal_of_span(
    std::uint64_t integer, int exponent, bool negative, double& value) {
  double magnitude = 0.0;
  if (!nearest_double_of_span_inline(integer, exponent, magnitude)) {
    return false;
  }
  value = with_sign(magnitude, negative);
  return true;
}

// Where the first 19 significant digits of a long plain decimal of more
// than 19 digits lie, from the places of its digits that are not 0
// (`significant_bits`, not none) and of its point (`place`, 31 when it has
// none) in the 32 bytes that end where it does. With at most 19 of them
// (`all`), the integer of all the digits is exact; otherwise the 19th lies
// 18 places after the first, or 19 when the point lies among them, and the
// 32 bytes that end at it, `shift` bytes before the text's end, hold the
// first 19 (from place `first` on, the point at `point` or none, -1), after
// which `rest` digits follow.
struct FirstNineteen {
  bool all = false;
  int shift = 0;
  int first = 0;
  int point = -1;
  int rest = 0;
};

[[gnu::always_inline]] inline FirstNineteen first_nineteen(
    std::uint32_t significant_bits, int place, bool has_point) {
  const int lead = std::countr_zero(significant_bits);
  // Every place from the first significant digit on holds a digit, but
  // for the point.
  const int significant =
      32 - lead - static_cast<int>(has_point && place > lead);
  // Leading zeros make up the rest: the integer is as exact.
  if (significant <= 19) return FirstNineteen{true};
  const bool point_among = has_point && place > lead && place <= lead + 18;
  const int last = lead + 18 + static_cast<int>(point_among);
  const int shift = 31 - last;
  return FirstNineteen{false, shift, lead + shift,
                       point_among ? place + shift : -1,
                       shift - static_cast<int>(has_point && place > last)};
}

// The value of the text [begin, end) when it is a plain decimal of 17 to 32
// characters with any number of digits (an optional sign, then digits with
// at most one point, a digit other than 0 among them) and the 32 bytes that
// end where it does lie from `readable` on, into `value`; whether it took
// it. It declines where the digits do not decide the double as below.
//
// The result is parse_number's, the correctly rounded value. With at most
// 19 significant digits (leading zeros aside), the integer of all the
// digits is below 10^19 and exact, and takes decimal_value's steps, as in
// parse_number. With more, w, the integer of the first 19 significant
// digits, is read from the 32 bytes that end at the 19th (which must lie
// from `readable` on too), and r digits follow it: the number lies in
// [w, w + 1) * 10^(r - digits after the point), and when nearest_double
// gives the same double for both ends (nearest_double_of_span; w + 1 is at
// most 10^19), that double is the number's.
//
// Out of line, and its result given through a reference, as
// long_decimal_mantissa is.
[[gnu::noinline]] bool long_plain_decimal_value(const char* readable,
                                                const char* begin,
                                                const char* end,
                                                double& value) {
  const auto length = static_cast<int>(end - begin);
  if (length > 32 || end - readable < 32) return false;
  const char* const start = end - 32;
  const LongText text = long_text(begin, end);
  if (!is_plain_decimal(text)) return false;
  const __m128i low = text.low;
  const __m128i high = text.high;
  const int first = text.first;
  const std::uint32_t point_bits = text.point_bits;
  const bool negative = text.negative;
  const bool sign = text.sign;
  // The point's place, or the last place when there is none, as in
  // long_decimal_digits.
  const int place = std::countr_zero(point_bits | 0x80000000U);
  const bool has_point = point_bits != 0;
  const int fraction_digits = 31 - place;
  // With at most 19 digits, leading zeros included, the integer of them
  // all is exact, as in long_decimal_digits: known from the length alone,
  // before the first significant digit is looked for.
  const auto exact_value = [&] {
    return nearest_long_decimal(
        long_digits_integer(low, high, first + static_cast<int>(sign),
                            (place + 1) * static_cast<int>(has_point) - 1),
        fraction_digits, negative, value);
  };
  const int digit_count =
      length - static_cast<int>(sign) - static_cast<int>(has_point);
  if (digit_count <= 19) return exact_value();
  const std::uint32_t significant_bits =
      text.digit_bits & ~(zero_mask(low) | zero_mask(high) << 16);
  if (significant_bits == 0) return false;
  const FirstNineteen nineteen =
      first_nineteen(significant_bits, place, has_point);
  if (nineteen.all) return exact_value();
  if (start - readable < nineteen.shift) return false;
  const char* const window = start - nineteen.shift;
  const std::uint64_t integer = long_digits_integer(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(window)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16)),
      nineteen.first, nineteen.point);
  return nearest_decimal_of_span(integer, nineteen.rest - fraction_digits,
                                 negative, value);
}

#if SIMULATOR_AVX2
// The AVX2 steps of long_plain_decimal_value, which read the 32 bytes that
// end where the text does into one register and so do half the work of
// SSE2's two. They run only where the processor has AVX2
// (processor_has_avx2), and take the same texts with the same values.

// The places below n (0 to 32) of 32 bytes, all ones each: the place's
// index less than n, compared at once.
SIMULATOR_AVX2_FUNCTION __m256i places_below_avx2(int n) {
  return _mm256_cmpgt_epi8(
      _mm256_set1_epi8(static_cast<char>(n)),
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                       31));
}

// Bytes of `from_zero` (bytes less '0') equal to `c`, one bit each.
SIMULATOR_AVX2_FUNCTION std::uint32_t byte_mask_avx2(__m256i from_zero,
                                                     char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(from_zero, _mm256_set1_epi8(c))));
}

// Bytes that are digits, one bit each, of `from_zero` (bytes less '0'): a
// digit's is at most 9 as an unsigned byte, and so its own minimum with 9.
SIMULATOR_AVX2_FUNCTION std::uint32_t digit_mask_avx2(__m256i from_zero) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
      _mm256_min_epu8(from_zero, _mm256_set1_epi8(9)), from_zero)));
}

// long_digits_integer of 32 bytes, given less '0' each (`from_zero`): the
// same integer of the digits in places [first, 32) but for the point at
// `point_place` (0 to 31, or -1), at most 19 of them once leading zeros are
// left aside. Every place up to the point takes the byte before it (the
// register moved on by one byte, the first half's last byte into the
// second half's first), which takes the point out; the places before the
// digits are zeroed. The 32 digits (0 to 9 each, the first the highest)
// are then summed in pairs, fours and eights with multiply-adds: the
// eights of places 0 to 7, 8 to 15, 16 to 23 and 24 to 31, below 10^8
// each, of which the second holds at most the 3 digits in its last three
// places (the 19 digits lie in the last 19), so that the sum of the last
// three is below 10^19.
SIMULATOR_AVX2_FUNCTION std::uint64_t long_digits_integer_avx2(
    __m256i from_zero, int first, int point_place) {
  const __m256i previous = _mm256_alignr_epi8(
      from_zero, _mm256_permute2x128_si256(from_zero, from_zero, 0x08), 15);
  const __m256i moved = _mm256_blendv_epi8(from_zero, previous,
                                           places_below_avx2(point_place + 1));
  const int first_digit = first + static_cast<int>(point_place >= 0);
  const __m256i integer =
      _mm256_andnot_si256(places_below_avx2(first_digit), moved);
  // The weights of each pair, four and eight, the first the higher:
  // 10 and 1, 100 and 1, 10^4 and 1.
  const __m256i pairs =
      _mm256_maddubs_epi16(integer, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours),
                                           _mm256_set1_epi32(0x00012710));
  const auto second = static_cast<std::uint32_t>(
      _mm_extract_epi32(_mm256_castsi256_si128(eights), 1));
  const auto last_two = static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm256_extracti128_si256(eights, 1)));
  return second * 10000000000000000ULL + (last_two & 0xFFFFFFFFU) * 100000000U +
         (last_two >> 32);
}

// The steps of long_plain_decimal_value_avx2 for a text of more than 19
// digits, whose masks of digits and points it gives: out of line, so that
// the commoner texts of 19 digits or fewer keep their values in registers.
SIMULATOR_AVX2_FUNCTION [[gnu::noinline]] bool many_digits_value_avx2(
    const char* readable, const char* begin, const char* end,
    std::uint32_t digit_bits, std::uint32_t point_bits, double& value) {
  const char* const start = end - 32;
  const __m256i from_zero = _mm256_sub_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start)),
      _mm256_set1_epi8('0'));
  const std::uint32_t significant_bits =
      digit_bits & ~byte_mask_avx2(from_zero, 0);
  if (significant_bits == 0) return false;
  const int place = std::countr_zero(point_bits | 0x80000000U);
  const bool has_point = point_bits != 0;
  const int fraction_digits = 31 - place;
  const bool negative = *begin == '-';
  const FirstNineteen nineteen =
      first_nineteen(significant_bits, place, has_point);
  if (nineteen.all) {
    return nearest_long_decimal(
        long_digits_integer_avx2(from_zero,
                                 static_cast<int>(32 - (end - begin)) +
                                     static_cast<int>(is_sign(*begin)),
                                 has_point ? place : -1),
        fraction_digits, negative, value);
  }
  if (start - readable < nineteen.shift) return false;
  const std::uint64_t integer = long_digits_integer_avx2(
      _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                          start - nineteen.shift)),
                      _mm256_set1_epi8('0')),
      nineteen.first, nineteen.point);
  return nearest_decimal_of_span(integer, nineteen.rest - fraction_digits,
                                 negative, value);
}

// long_plain_decimal_value with long_digits_integer_avx2: the same checks
// on masks of the same bytes, from one register rather than two, and the
// same integers, exponents and steps to the double; so the same texts
// taken with the same values.
SIMULATOR_AVX2_FUNCTION [[gnu::noinline]] bool long_plain_decimal_value_avx2(
    const char* readable, const char* begin, const char* end, double& value) {
  const auto length = static_cast<int>(end - begin);
  if (length > 32 || end - readable < 32) return false;
  const __m256i from_zero = _mm256_sub_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32)),
      _mm256_set1_epi8('0'));
  const int first = 32 - length;
  const std::uint32_t field = ~std::uint32_t{0} << first;
  const std::uint32_t digit_bits = digit_mask_avx2(from_zero) & field;
  const std::uint32_t point_bits = byte_mask_avx2(from_zero, '.' - '0') & field;
  const bool negative = *begin == '-';
  const bool sign = is_sign(*begin);
  if (!plain_decimal_bytes(field, digit_bits, point_bits,
                           std::uint32_t{sign} << first)) {
    return false;
  }
  const int place = std::countr_zero(point_bits | 0x80000000U);
  const bool has_point = point_bits != 0;
  const int fraction_digits = 31 - place;
  const int digit_count =
      length - static_cast<int>(sign) - static_cast<int>(has_point);
  if (digit_count > 19) {
    return many_digits_value_avx2(readable, begin, end, digit_bits, point_bits,
                                  value);
  }
  return nearest_long_decimal(
      long_digits_integer_avx2(from_zero, first + static_cast<int>(sign),
                               has_point ? place : -1),
      fraction_digits, negative, value);
}
#endif

// The steps of long plain decimals this processor runs fastest, chosen
// once.
using LongPlainReader = bool (*)(const char* readable, const char* begin,
                                 const char* end, double& value);

LongPlainReader long_plain_reader(LongDecimalSteps steps) {
#if SIMULATOR_AVX2
  if (steps == LongDecimalSteps::kAvx2) return long_plain_decimal_value_avx2;
#endif
  static_cast<void>(steps);
  return long_plain_decimal_value;
}

LongPlainReader fastest_long_plain_reader() {
  static const LongPlainReader fastest = long_plain_reader(
      processor_has_avx2() ? LongDecimalSteps::kAvx2 : LongDecimalSteps::kSse2);
  return fastest;
}

// The value of the text [begin, end) when it is a plain decimal of 1 to 16
// characters (see plain_decimal_digits) and the 16 bytes that end where it
// does lie from `readable` on, or one of 17 to 32 characters that
// long_plain_decimal_value takes; none otherwise.
//
// The result is parse_number's: those texts of 1 to 16 characters give the
// same integer and decimal exponent (minus the digits after the point, 0 to
// 15), exact operands (an integer of at most 2^53, or no digit after the
// point), and take the same step, exact_product (as exact_quotient).
//
// The long texts are read by `long_reader`, long_plain_decimal_value or
// long_plain_decimal_value_avx2, or a call that chooses one: called only
// for them, so that the shorter texts do not wait for the choice.
template <class LongReader>
std::optional<double> plain_decimal_value(const char* readable,
                                          const char* begin, const char* end,
                                          LongReader long_reader) {
  const auto length = static_cast<int>(end - begin);
  if (!((static_cast<unsigned>(length - 1) < 16U) & (end - readable >= 16))) {
    double value = 0.0;
    if (length > 16 && long_reader(readable, begin, end, value)) {
      return value;
    }
    return std::nullopt;
  }
  const std::optional<PlainDigits> digits = plain_decimal_digits(begin, length);
  if (!digits ||
      !exact_plain_operands(digits->mantissa, digits->fraction_digits)) {
    return std::nullopt;
  }
  return with_sign(exact_quotient(digits->mantissa, digits->fraction_digits),
                   digits->negative);
}

// The value of the integer of 17 to 20 characters [begin, end) (an
// optional '-' or '+', then at most 19 digits), from the 32 bytes that end
// where it does; none for any other text. Out of line, as
// long_plain_decimal_value is.
[[gnu::noinline]] std::optional<double> long_integer_value(const char* begin,
                                                           const char* end) {
  const LongText text = long_text(begin, end);
  const std::uint32_t sign_bit = std::uint32_t{text.sign} << text.first;
  const int digit_count = static_cast<int>(end - begin) - int{text.sign};
  // A plain decimal's bytes without a point: an integer.
  if (!plain_decimal_bytes(text.field, text.digit_bits, 0, sign_bit) ||
      digit_count > 19) {
    return std::nullopt;
  }
  const std::uint64_t integer =
      long_digits_integer(text.low, text.high, text.first + int{text.sign}, -1);
  return with_sign(static_cast<double>(integer), text.negative);
}

// The value of the text [begin, end) when it is an integer of 1 to 16
// characters (an optional '-' or '+', then digits alone) and the 16 bytes
// that end where it does lie from `readable` on; none otherwise.
//
// The result is parse_number's: the integer is below 10^16, so it fits in
// 64 bits, and its conversion to a double is the one correct rounding, as
// parse_number's of a decimal without a point (exact up to 2^53, rounded
// beyond). Unlike plain_decimal_value it has no point to find and take
// out and no power of ten to divide by: a column of integers alone needs
// neither, and the division is the slowest step of a plain decimal.
//
// Or, out of line, an integer of 17 to 20 characters with at most 19
// digits when the 32 bytes that end where it does lie there: below 10^19,
// so it fits in 64 bits unsigned, and converts with the same one rounding.
std::optional<double> integer_decimal_value(const char* readable,
                                            const char* begin,
                                            const char* end) {
  const auto length = static_cast<int>(end - begin);
  if (!((static_cast<unsigned>(length - 1) < 16U) & (end - readable >= 16))) {
    if ((static_cast<unsigned>(length - 17) < 4U) & (end - readable >= 32)) {
      return long_integer_value(begin, end);
    }
    return std::nullopt;
  }
  const __m128i text =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const int first = 16 - length;
  const unsigned field = (0xFFFFU << first) & 0xFFFFU;
  const bool negative = *begin == '-';
  const bool sign = is_sign(*begin);
  const unsigned sign_bit = static_cast<unsigned>(sign) << first;
  const unsigned digit_bits = digit_mask(text) & field;
  if ((digit_bits | sign_bit) != field || digit_bits == 0) return std::nullopt;
  const __m128i integer =
      _mm_andnot_si128(places_below(first + static_cast<int>(sign)),
                       _mm_sub_epi8(text, _mm_set1_epi8('0')));
  // Below 10^16: converted as a signed integer, in one instruction.
  const auto whole = static_cast<std::int64_t>(sixteen_digits_value(integer));
  return with_sign(static_cast<double>(whole), negative);
}

// The value of the text [begin, end) when within its first 16 characters
// it is white space, a plain decimal (see plain_decimal_digits) and either
// the end of the text or a character that cannot go on a decimal (none of
// the digits, '.', 'e', 'E', and 'x' and 'X', which would make "0x"
// hexadecimal), after which anything may follow; or, when the first 16
// characters cut the decimal after white space, within the 16 characters
// from where the white space ends; and when the 16 bytes that end where
// the decimal does lie from `readable` on. Also 0 when
// within its first 16 characters it is white space alone, or white space
// and an optional sign before a character that begins no number (neither
// a digit nor '.', nor 'i', 'I', 'n' or 'N', which may begin "inf" or
// "nan"): a header's names, "NA", an empty field. None otherwise.
//
// The result is parse_number's: it skips the same white space, and the
// decimal is the whole number it then reads, since the character after it
// ends a number; the rest it ignores. Its value is plain_decimal_value's:
// the same digits, point and sign, found here from the masks of the
// text's first 16 bytes, which already say that every byte of the decimal
// is a digit or a point, then read from the 16 bytes that end where the
// decimal does. Where no number begins, parse_number finds no digit and
// gives 0 (not -0: a sign alone is no number). The masks are of the first
// 16 bytes (readable: kNumberPadding bytes follow any text), so that how
// many blanks there are takes no branch.
std::optional<double> padded_decimal_value(const char* readable,
                                           const char* begin, const char* end);

// padded_decimal_value of the text from `begin`, where its white space
// ends: for a decimal that the first 16 bytes of the text cut, after blank
// lines, say. Out of line: rare.
[[gnu::noinline]] std::optional<double> padded_value_after_blanks(
    const char* readable, const char* begin, const char* end) {
  return padded_decimal_value(readable, begin, end);
}

std::optional<double> padded_decimal_value(const char* readable,
                                           const char* begin, const char* end) {
  const std::ptrdiff_t size = end - begin;
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
  // The masks are of all 16 bytes, those past the text's end too: the
  // text's size then bounds what is taken from them, which costs less than
  // a mask of the text's bytes.
  // The first character that is not white space (16 when there is none in
  // the first 16 bytes), and the run of digits and points after it and its
  // sign, cut at the text's end: where the decimal ends, at most 16.
  const int first = std::countr_zero(~space_mask(text));
  if (first >= size) return 0.0;  // white space alone
  if (first == 16) return std::nullopt;
  const char lead = begin[first];
  const bool negative = lead == '-';
  const int digits_from = first + static_cast<int>(is_sign(lead));
  const unsigned points = point_mask(text);
  const unsigned number_bytes = digit_mask(text) | points;
  const int last = static_cast<int>(std::min<std::ptrdiff_t>(
      digits_from + std::countr_zero(~number_bytes >> digits_from), size));
  if (last == digits_from) {
    // No digit or point follows: no number, unless a word may begin here
    // (or the text goes on past the bytes seen).
    if (digits_from >= size) return 0.0;
    const unsigned letter =
        static_cast<unsigned char>(begin[digits_from]) | 0x20U;
    if (digits_from == 16) {
      return padded_value_after_blanks(readable, begin + first, end);
    }
    if (letter == 'i' || letter == 'n') return std::nullopt;
    return 0.0;
  }
  // The character after the decimal, when the text goes on, must be seen
  // and end a number; the decimal has at most one point and a digit beside
  // it. Judged together, with one branch: which of them holds changes from
  // field to field.
  const unsigned after = static_cast<unsigned char>(begin[last]) | 0x20U;
  const bool goes_on =
      (last < size) & ((last == 16) | (after == 'e') | (after == 'x'));
  const int decimal_length = last - digits_from;
  const unsigned decimal_points =
      (points >> digits_from) &
      ((1U << static_cast<unsigned>(decimal_length)) - 1U);
  const bool has_point = decimal_points != 0;
  const bool not_plain = ((decimal_points & (decimal_points - 1)) != 0) |
                         (decimal_length == static_cast<int>(has_point));
  if (goes_on | not_plain | (begin + last - readable < 16)) {
    // Cut by the 16 bytes after white space: read again from where the
    // white space ends, with 16 bytes of the decimal.
    if ((last == 16) & (last < size) & (first > 0)) {
      return padded_value_after_blanks(readable, begin + first, end);
    }
    return std::nullopt;
  }
  // The 16 bytes that end with the decimal, whose places are the text's
  // moved on by 16 - last: the point's place there, or the last place when
  // there is none, as in plain_decimal_digits.
  const __m128i decimal =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + last - 16));
  const int place = std::countr_zero(
      (decimal_points << static_cast<unsigned>(16 - decimal_length)) | 0x8000U);
  const std::uint64_t mantissa =
      digits_integer(decimal, 16 - decimal_length,
                     ((place + 1) & -static_cast<int>(has_point)) - 1);
  const int fraction_digits = 15 - place;
  if (!exact_plain_operands(mantissa, fraction_digits)) return std::nullopt;
  return with_sign(exact_quotient(mantissa, fraction_digits), negative);
}

// Puts a reader's value, if it gave one, in `value`.
bool taken(std::optional<double> read, double& value) {
  if (!read) return false;
  value = *read;
  return true;
}

}  // namespace
#endif

bool parse_plain_decimal([[maybe_unused]] const char* readable,
                         [[maybe_unused]] const char* begin,
                         [[maybe_unused]] const char* end,
                         [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    const auto fastest = [](const char* readable_from, const char* from,
                            const char* to, double& read) {
      return fastest_long_plain_reader()(readable_from, from, to, read);
    };
    return taken(plain_decimal_value(readable, begin, end, fastest), value);
  }
#endif
  return false;
}

bool long_decimal_steps_available(LongDecimalSteps steps) noexcept {
  switch (steps) {
    case LongDecimalSteps::kSse2:
      return kHasSse2Readers && kLittleEndian;
    case LongDecimalSteps::kAvx2:
      return SIMULATOR_AVX2 != 0 && kLittleEndian && processor_has_avx2();
  }
  return false;
}

bool parse_plain_decimal_with([[maybe_unused]] LongDecimalSteps steps,
                              [[maybe_unused]] const char* readable,
                              [[maybe_unused]] const char* begin,
                              [[maybe_unused]] const char* end,
                              [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return taken(
        plain_decimal_value(readable, begin, end, long_plain_reader(steps)),
        value);
  }
#endif
  return false;
}

bool parse_integer_decimal([[maybe_unused]] const char* readable,
                           [[maybe_unused]] const char* begin,
                           [[maybe_unused]] const char* end,
                           [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return taken(integer_decimal_value(readable, begin, end), value);
  }
#endif
  return false;
}

bool parse_padded_decimal([[maybe_unused]] const char* readable,
                          [[maybe_unused]] const char* begin,
                          [[maybe_unused]] const char* end,
                          [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return taken(padded_decimal_value(readable, begin, end), value);
  }
#endif
  return false;
}

}  // namespace simulator
