#include "number/decimal_readers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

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

// For each n from 0 to 33, 32 bytes of which the first n (at most 32) are
// all ones and the rest zeros: masks of the places below n, loaded at once
// (SSE2 has no byte broadcast from a register). places_below gives the
// first 16 bytes, the masks of 16 bytes; places_below_in_last the last 16,
// so that both halves of 32 bytes come from one entry, without a branch on
// which half n falls in.
struct alignas(32) PlaceMask {
  std::array<char, 32> bytes{};
};
constexpr auto kPlacesBelow = [] {
  std::array<PlaceMask, 34> masks{};
  for (std::size_t n = 0; n < masks.size(); ++n) {
    for (std::size_t i = 0; i < 32 && i < n; ++i) masks[n].bytes[i] = '\xFF';
  }
  return masks;
}();
__m128i places_below(int n) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(
      kPlacesBelow[static_cast<std::size_t>(n)].bytes.data()));
}
__m128i places_below_in_last(int n) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(
      kPlacesBelow[static_cast<std::size_t>(n)].bytes.data() + 16));
}

// `digits` with every place of `moved_places` taking the byte before it:
// a point at the last of those places is taken out, the digits before it
// moved one place on.
__m128i point_taken_out(__m128i digits, __m128i moved_places) {
  return _mm_or_si128(_mm_and_si128(moved_places, _mm_slli_si128(digits, 1)),
                      _mm_andnot_si128(moved_places, digits));
}

// The integer of 16 digits (byte values 0 to 9), the first the highest.
std::uint64_t sixteen_digits_value(__m128i integer) {
  // Sixteen digits to an integer: pairs (16-bit), fours (32-bit), eights.
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(integer, _mm_set1_epi16(0xFF)),
                      _mm_set1_epi16(10)),
      _mm_srli_epi16(integer, 8));
  const __m128i fours =
      _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                     _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  // Stored, not moved to a register: only x86-64 moves 64 bits at once.
  std::uint64_t both = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&both), eights);
  return (both & 0xFFFFFFFFU) * 100000000U + (both >> 32);
}

// The integer of the digits in bytes [first, 16) of `bytes`, which holds
// digits there but for one point where `point_place` (0 to 15) says, or
// none (`point_place` -1); at most 16 digits, leading zeros included. The
// point is taken out by moving every byte before it one place on; the
// places before the digits are then zeroed, leading zeros of the integer.
std::uint64_t digits_integer(__m128i bytes, int first, int point_place) {
  const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i moved = point_taken_out(digits, places_below(point_place + 1));
  const int first_digit = first + static_cast<int>(point_place >= 0);
  return sixteen_digits_value(
      _mm_andnot_si128(places_below(first_digit), moved));
}

// digits_integer for 32 bytes, `low` the first 16 and `high` the last:
// the integer of the digits in places [first, 32) but for the point at
// `point_place` (0 to 31, or -1), of which at most 19 lie there, leading
// zeros aside; so all of those lie in the last 19 places once the point is
// out, and the first 16 places hold at most 3, in their last 3, which are
// read as one word rather than with sixteen_digits_value.
[[gnu::always_inline]] inline std::uint64_t long_digits_integer(
    __m128i low, __m128i high, int first, int point_place) {
  const __m128i zeros = _mm_set1_epi8('0');
  const __m128i low_digits = _mm_sub_epi8(low, zeros);
  const __m128i high_digits = _mm_sub_epi8(high, zeros);
  // Every place before the point takes the byte before it; the last byte
  // of the first half moves into the second.
  const __m128i low_moved_places = places_below(point_place + 1);
  const __m128i high_moved_places = places_below_in_last(point_place + 1);
  const __m128i low_moved = point_taken_out(low_digits, low_moved_places);
  const __m128i high_shifted = _mm_or_si128(_mm_slli_si128(high_digits, 1),
                                            _mm_srli_si128(low_digits, 15));
  const __m128i high_moved =
      _mm_or_si128(_mm_and_si128(high_moved_places, high_shifted),
                   _mm_andnot_si128(high_moved_places, high_digits));
  const int first_digit = first + static_cast<int>(point_place >= 0);
  const __m128i low_integer =
      _mm_andnot_si128(places_below(first_digit), low_moved);
  const __m128i high_integer =
      _mm_andnot_si128(places_below_in_last(first_digit), high_moved);
  // Places 13 to 15: hundreds, tens and ones in bytes 0 to 2, whose pairs
  // sum without a carry from byte to byte (at most 99 each).
  const auto top = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_srli_si128(low_integer, 13)));
  const std::uint32_t pairs = top * 10 + (top >> 8);
  const std::uint64_t top_value = (pairs & 0xFFU) * 10 + ((top >> 16) & 0xFFU);
  return top_value * 10000000000000000ULL + sixteen_digits_value(high_integer);
}

// A plain decimal's sign, digits (as one integer) and digits after its
// point.
struct PlainDigits {
  std::uint64_t mantissa = 0;
  int fraction_digits = 0;
  bool negative = false;
};

// Bytes of `bytes` that are digits, all ones each, the others zero.
__m128i digit_bytes(__m128i bytes) {
  // A digit's byte minus '0' is at most 9 as an unsigned byte.
  const __m128i from_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_subs_epu8(from_zero, _mm_set1_epi8(9)),
                        _mm_setzero_si128());
}

// Bytes of `bytes` that are digits, one bit each.
unsigned digit_mask(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(digit_bytes(bytes)));
}

// Bytes of `bytes` that are points, one bit each.
unsigned point_mask(__m128i bytes) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
}

// Whether a text's first character is a sign, '-' or '+'.
bool is_sign(char first) { return first == '-' || first == '+'; }

// Whether the bytes of a text (the bits of `field`) are all digits (the
// bits of `digit_bits`), but for a sign at the first (`minus_bit`) and at
// most one point (`point_bits`), with a digit among them.
bool plain_decimal_bytes(std::uint32_t field, std::uint32_t digit_bits,
                         std::uint32_t point_bits, std::uint32_t sign_bit) {
  return (digit_bits | point_bits | sign_bit) == field &&
         (point_bits & (point_bits - 1)) == 0 && digit_bits != 0;
}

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

// A text of 17 to 32 characters as read from the 32 bytes that end where
// it does, `low` the first 16 and `high` the last: the text's places
// (from `first` on), and those of its digits and points, one bit each.
struct LongText {
  __m128i low;
  __m128i high;
  int first = 0;
  std::uint32_t field = 0;
  std::uint32_t digit_bits = 0;
  std::uint32_t point_bits = 0;
  bool negative = false;
  bool sign = false;
};

[[gnu::always_inline]] inline LongText long_text(const char* begin,
                                                 const char* end) {
  const auto length = static_cast<int>(end - begin);
  const char* const start = end - 32;
  LongText text{_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16))};
  text.first = 32 - length;
  text.field = ~std::uint32_t{0} << text.first;
  text.digit_bits =
      (digit_mask(text.low) | digit_mask(text.high) << 16) & text.field;
  text.point_bits =
      (point_mask(text.low) | point_mask(text.high) << 16) & text.field;
  text.negative = *begin == '-';
  text.sign = is_sign(*begin);
  return text;
}

// Whether a LongText is a plain decimal, as plain_decimal_bytes.
bool is_plain_decimal(const LongText& text) {
  return plain_decimal_bytes(text.field, text.digit_bits, text.point_bits,
                             std::uint32_t{text.sign} << text.first);
}

// plain_decimal_digits for `length` 17 to 32, from the 32 bytes that end
// where the text does: the same kind of text with at most 19 digits
// (leading zeros included), so that the integer is below 10^19 and fits;
// it may exceed 2^53.
std::optional<PlainDigits> long_decimal_digits(const char* begin, int length) {
  const LongText text = long_text(begin, begin + length);
  // Every character is a digit but the sign and the point.
  const int digit_count = length - static_cast<int>(text.sign) -
                          static_cast<int>(text.point_bits != 0);
  if (!is_plain_decimal(text) || digit_count > 19) return std::nullopt;
  // As in plain_decimal_digits.
  const int place = std::countr_zero(text.point_bits | 0x80000000U);
  const int has_point = static_cast<int>(text.point_bits != 0);
  return PlainDigits{
      long_digits_integer(text.low, text.high,
                          text.first + static_cast<int>(text.sign),
                          (place + 1) * has_point - 1),
      31 - place, text.negative};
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

// The digits of the `length` characters at `begin` when they are an
// optional sign, one digit, a point and 15 to 18 digits, into `digits`, and
// whether they are: the mantissa of a double in scientific notation with
// all 16 of its significant digits or more, as printf's "%.15e" to "%.16e"
// and "%.17g" and numpy's "%.18e" write it. The last 16 characters are the
// 16 bytes that end the text, read at once: 16 digits, or with 15 after
// the point that point and those 15, the point's byte zeroed; the first
// digit and the 0 to 2 after the point before them are read one by one.
//
// The integer and the digits after the point are long_decimal_digits':
// those first digits' integer times 10^16 (10^15 when the point is among
// the 16 bytes) plus the integer of the 16 bytes' digits (below 10^19, so
// it fits), and 15 to 18.
[[gnu::always_inline]] inline bool point_after_first_mantissa(
    const char* begin, int length, PlainDigits& digits) {
  const bool sign = is_sign(*begin);
  const char* const first = begin + static_cast<int>(sign);
  const int fraction_digits = length - static_cast<int>(sign) - 2;
  const auto digit = [](char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c - '0'));
  };
  if (static_cast<unsigned>(fraction_digits - 15) > 3U || digit(first[0]) > 9 ||
      first[1] != '.') {
    return false;
  }
  // The digits before the last 16 characters: the first, then those after
  // the point when there are 17 or 18 after it. (How many there are
  // changes only from one writer to another.)
  unsigned before = digit(first[0]);
  if (fraction_digits > 16) [[unlikely]] {
    for (int i = 2; i < fraction_digits - 14; ++i) {
      if (digit(first[i]) > 9) return false;
      before = before * 10 + digit(first[i]);
    }
  }
  // 1 when the point is the first of the 16 bytes, whose byte is then
  // zeroed with the bytes that are not digits.
  const auto point_in = static_cast<unsigned>(fraction_digits == 15);
  const __m128i text =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length - 16));
  const __m128i is_digit = digit_bytes(text);
  if (static_cast<unsigned>(_mm_movemask_epi8(is_digit)) !=
      (0xFFFFU ^ point_in)) {
    return false;
  }
  constexpr std::uint64_t kTenToSixteen = 10'000'000'000'000'000;
  digits.mantissa =
      before * (point_in != 0 ? kTenToSixteen / 10 : kTenToSixteen) +
      sixteen_digits_value(
          _mm_and_si128(is_digit, _mm_sub_epi8(text, _mm_set1_epi8('0'))));
  digits.fraction_digits = fraction_digits;
  digits.negative = *begin == '-';
  return true;
}

// long_decimal_digits of the `length` characters at `begin` when they are
// 17 to 32 and the 32 bytes that end where they do lie from `readable` on,
// into `digits`; whether it took them. The commonest long mantissas, those
// of doubles written with all their digits in scientific notation, are
// taken before by point_after_first_mantissa, which does less work.
//
// Out of line, so that those do not pay for the registers that reading 32
// bytes needs, and its result given through a reference: an optional
// returned would be stored field by field and loaded back whole, which the
// processor cannot forward from the stores and waits for.
[[gnu::noinline]] bool long_decimal_mantissa(const char* readable,
                                             const char* begin, int length,
                                             PlainDigits& digits) {
  if (length > 32 || begin + length - readable < 32) return false;
  const std::optional<PlainDigits> taken = long_decimal_digits(begin, length);
  if (!taken) return false;
  digits.mantissa = taken->mantissa;
  digits.fraction_digits = taken->fraction_digits;
  digits.negative = taken->negative;
  return true;
}

// plain_decimal_digits' steps for the mantissa of a number with an
// exponent: the digits of the `length` (1 to 16) characters at `begin` into
// `digits`, and whether they are a plain decimal. Inlined, with its result
// given through a reference, so that the digits stay in registers: an
// optional returned, or copied whole, is stored field by field and loaded
// back whole, which the processor cannot forward from the stores and waits
// for. The checks are combined into one, which holds for every number of
// the inputs this reader is chosen for.
[[gnu::always_inline]] inline bool short_mantissa_digits(const char* begin,
                                                         int length,
                                                         PlainDigits& digits) {
  const __m128i text =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length - 16));
  const int first = 16 - length;
  const unsigned field = (0xFFFFU << first) & 0xFFFFU;
  const unsigned digit_bits = digit_mask(text) & field;
  const unsigned point_bits = point_mask(text) & field;
  const bool sign = is_sign(*begin);
  const unsigned sign_bit = static_cast<unsigned>(sign) << first;
  const int place = std::countr_zero(point_bits | 0x8000U);
  const int has_point = static_cast<int>(point_bits != 0);
  digits.mantissa = digits_integer(text, first + static_cast<int>(sign),
                                   (place + 1) * has_point - 1);
  digits.fraction_digits = 15 - place;
  digits.negative = *begin == '-';
  return static_cast<bool>(
      static_cast<int>((digit_bits | point_bits | sign_bit) == field) &
      static_cast<int>((point_bits & (point_bits - 1)) == 0) &
      static_cast<int>(digit_bits != 0));
}

// The inverses of 5^0 to 5^5 modulo 2^64 (5 is odd, so each has one): an
// integer that 5^t divides is divided exactly by a multiplication by the
// inverse of 5^t, modulo 2^64.
constexpr auto kFivePowerInverses = [] {
  std::array<std::uint64_t, 6> inverses{};
  std::uint64_t power = 1;
  for (std::uint64_t& inverse : inverses) {
    // An odd number is its own inverse modulo 8, and each Newton step
    // doubles the bits that are right: 3, 6, 12, 24, 48, 96.
    std::uint64_t x = power;
    for (int step = 0; step < 5; ++step) x *= 2 - power * x;
    inverse = x;
    power *= 5;
  }
  return inverses;
}();
static_assert(kFivePowerInverses[5] * 3125 == 1);

// For each n from 0 to 16, the bits below bit n.
constexpr auto kBitsBelow = [] {
  std::array<std::uint32_t, 17> bits{};
  for (std::size_t n = 0; n < bits.size(); ++n) {
    bits[n] = (std::uint32_t{1} << n) - 1;
  }
  return bits;
}();

// The exponent that ends a text of four characters or more, from a word
// of its last four, without a branch: how many digits end the text (at
// most 3, also when a fourth comes before them: the exponent is then too
// long, and the 'e' is not where it is looked for), their value, whether a
// '-' comes before them, and so how many characters lie from the 'e' on
// (the digits, the sign if any, and the 'e'). In data written in
// scientific notation how many digits an exponent has and its sign change
// from number to number.
struct ExponentEnd {
  unsigned count = 0;
  // Not 0 when count is, as a bit to put among other failed checks.
  unsigned no_digit = 0;
  int written = 0;
  bool negative = false;
  unsigned tail = 0;
};

[[gnu::always_inline]] inline ExponentEnd exponent_end(const char* end) {
  std::uint32_t last_four = 0;  // end[-4] in the lowest byte
  std::memcpy(&last_four, end - 4, sizeof last_four);
  // Per byte, 0 for a digit: its high half is 3 and its low half at most
  // 9, so that adding 6 to it does not reach 16 (no byte carries into the
  // next).
  const std::uint32_t low = last_four & 0x0F0F0F0FU;
  const std::uint32_t not_digit = ((last_four & 0xF0F0F0F0U) ^ 0x30303030U) |
                                  ((low + 0x06060606U) & 0x10101010U);
  const auto count =
      static_cast<unsigned>(std::countl_zero(not_digit | 1U)) / 8;
  // Hundreds, tens and ones in bytes 0 to 2 of `places`, 0 where there is
  // no such digit, whose pairs then sum without a carry from byte to byte
  // (at most 99 each).
  const auto places = static_cast<std::uint32_t>(
      (low & (0xFFFFFFFF00000000ULL >> (8 * count))) >> 8);
  const std::uint32_t pairs = places * 10 + (places >> 8);
  const auto sign = static_cast<char>(last_four >> (24 - 8 * count));
  const bool negative = sign == '-';
  return ExponentEnd{count, not_digit >> 24,
                     static_cast<int>((pairs & 0xFFU) * 10 + (places >> 16)),
                     negative,
                     count + 1 +
                         (static_cast<unsigned>(negative) |
                          static_cast<unsigned>(sign == '+'))};
}

// The value of the text [begin, end), of 5 to 16 characters, when it is a
// plain decimal followed by an exponent as scientific_decimal_value takes
// it and the 16 bytes that end where the text does lie from a readable
// place on, into `value`; whether it took it.
//
// The whole text is read at once, so that nothing waits for the 'e' to be
// found: the exponent from a word of its last four characters, the mantissa
// from the 16 bytes that end the text, with the places from the 'e' on
// zeroed. The places up to the point take the byte before them, which takes
// the point out, as in digits_integer; with no point, the places up to the
// 'e' do, which moves every digit up one place. Either way the digits then
// lie in the places up to the t that end the 16, and their integer is the
// mantissa times 10^t (below 10^16), which is divided exactly: by 2^t with
// a shift, and by 5^t with a multiplication by its inverse. So the
// mantissa and the decimal exponent are those of scientific_decimal_value's
// other steps, and so is the value. How many digits the exponent has and
// its sign change from number to number in data written in scientific
// notation: they are found without a branch.
[[gnu::always_inline]] inline bool short_scientific_value(const char* begin,
                                                          const char* end,
                                                          double& value) {
  const ExponentEnd exponent = exponent_end(end);
  const unsigned e_place = 16 - exponent.tail;
  const auto first = static_cast<unsigned>(16 - (end - begin));
  // (From a table rather than by shifts, which x86-64 makes only by the
  // one register cl, and so with moves.)
  const std::uint32_t below_e = kBitsBelow[e_place];
  const std::uint32_t below_first = kBitsBelow[first];
  const std::uint32_t field = below_e & ~below_first;
  const __m128i text =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const unsigned digit_bits = digit_mask(text) & field;
  const unsigned point_bits = point_mask(text) & field;
  const auto sign = static_cast<unsigned>(is_sign(*begin));
  // Every check in one: a bit set where one fails. The last character is
  // a digit, the character before the exponent an 'e', the mantissa's all
  // digits but a sign and one point, with a digit among them (then it is
  // not empty, and the 'e' lies within the text).
  const unsigned failed =
      exponent.no_digit |
      (static_cast<unsigned char>(end[-static_cast<int>(exponent.tail)] |
                                  0x20) ^
       static_cast<unsigned>('e')) |
      ((digit_bits | point_bits | (kBitsBelow[first + sign] ^ below_first)) ^
       field) |
      (point_bits & (point_bits - 1)) | ((digit_bits - 1) >> 16);
  if (failed != 0) return false;
  const auto has_point = static_cast<unsigned>(point_bits != 0);
  const auto moved_to =
      static_cast<unsigned>(std::countr_zero(point_bits | (below_e + 1)));
  const __m128i digits = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i moved =
      point_taken_out(digits, places_below(static_cast<int>(moved_to + 1)));
  const unsigned digits_end = e_place + 1 - has_point;
  const __m128i integer = _mm_andnot_si128(
      places_below(static_cast<int>(first + 1 + sign)),
      _mm_and_si128(places_below(static_cast<int>(digits_end)), moved));
  const unsigned t = 16 - digits_end;
  const std::uint64_t mantissa =
      (sixteen_digits_value(integer) >> t) * kFivePowerInverses[t];
  const auto fraction_digits = static_cast<int>(e_place - moved_to - has_point);
  // The sign applied without a branch: -written is ~written + 1.
  const int negate = -static_cast<int>(exponent.negative);
  return decimal_value_to(
      mantissa, ((exponent.written ^ negate) - negate) - fraction_digits,
      *begin == '-', value);
}

// The value of the text [begin, end) when it is a plain decimal followed by
// an exponent: up to 16 characters as plain_decimal_digits takes them or
// 17 to 32 as long_decimal_digits does, then 'e' or 'E', an optional sign,
// 1 to 3 digits, ending the text, into `value`; whether it took it. It
// declines other texts, and when the 16 or 32 bytes before the 'e' lie
// before `readable`.
//
// The result is parse_number's: the same integer and the same decimal
// exponent (the written one less the digits after the point) take the
// same steps, decimal_value_to; when that gives nothing, the text is left
// to parse_number.
//
// Every text whose mantissa has up to 16 characters takes the same steps,
// whatever the text's length: in a column whose texts are 5 to 21
// characters long ("137877e+11", "+1.234567890123E-05"), a branch on
// whether a text has more than 16 would go both ways from number to number
// and mispredict. Only where the 16 bytes before the 'e' are not readable
// (at the start of the bytes) is a text of 5 to 16 characters read from
// the 16 that end it instead, by short_scientific_value.
bool scientific_decimal_value(const char* readable, const char* begin,
                              const char* end, double& value) {
  // The exponent's digits, from the end, and its sign. In the texts this
  // reader is for (five characters or more), how many digits and which
  // sign change from number to number, so they are computed from the last
  // four characters, read as one word, without a branch; the loop below
  // gives the same for shorter texts.
  int count = 0;
  int written = 0;
  bool exponent_negative = false;
  const char* e = nullptr;
  if (end - begin >= 5) [[likely]] {
    const ExponentEnd exponent = exponent_end(end);
    count = static_cast<int>(exponent.count);
    written = exponent.written;
    exponent_negative = exponent.negative;
    e = end - exponent.tail;
  } else {
    while (count < 3 && end - count > begin &&
           static_cast<unsigned char>(end[-1 - count] - '0') <= 9) {
      ++count;
    }
    for (const char* p = end - count; p != end; ++p) {
      written = written * 10 + (*p - '0');
    }
    e = end - count - 1;
    exponent_negative = e >= begin && *e == '-';
    if (e >= begin && (*e == '-' || *e == '+')) --e;
  }
  if (count == 0) return false;
  if (e <= begin || (*e | 0x20) != 'e') return false;
  const auto length = static_cast<int>(e - begin);
  // Up to 16 characters before the 'e' from 16 bytes; those of doubles
  // written with all their digits from the text alone; up to 32 from 32,
  // out of line.
  PlainDigits digits;
  if (length <= 16) [[likely]] {
    if (e - readable < 16) [[unlikely]] {
      return (static_cast<unsigned>(end - begin - 5) <= 11U) &
                 (end - readable >= 16) &&
             short_scientific_value(begin, end, value);
    }
    if (!short_mantissa_digits(begin, length, digits)) return false;
  } else if (!point_after_first_mantissa(begin, length, digits)) {
    // Apart from `digits`, so that those stay in registers on the paths
    // above.
    PlainDigits long_digits;
    if (!long_decimal_mantissa(readable, begin, length, long_digits)) {
      return false;
    }
    digits = long_digits;
  }
  // The sign applied without a branch: -written is ~written + 1.
  const int negate = -static_cast<int>(exponent_negative);
  const int exponent = ((written ^ negate) - negate) - digits.fraction_digits;
  return decimal_value_to(digits.mantissa, exponent, digits.negative, value);
}

// The value of the text [begin, end) when it is a decimal in the form
// printf's %e writes with an exponent of kExponentDigits (2 or 3) digits:
// an optional sign, one digit, a point, one digit or more, 'e' or 'E', a
// sign and those digits ("-1.2500e+03", "6.02E-07", "1.5e+300", and
// "1.5e+005" as some libraries write every exponent), with at most 16
// characters before the 'e'; whether it took it. The caller has checked
// the text's length and that the 16 bytes that end at the 'e' lie in a
// readable buffer, and so do the 8 that end the text.
//
// Every place is known from the text's two ends, so it does less work than
// the general reader: the exponent is its last characters, and the digits
// are those of the 16 bytes that end at the 'e', each byte that is not a
// digit zeroed (the point, and the sign and what lies before the text, in
// places before the first digit). With the point's place as a 0 between
// the first digit d and the k after it, they are the integer
// d * 10^(k + 1) + f of the written digits' d * 10^k + f, which is that
// less 9 * d * 10^k. At most 16 digits, below 10^16: the mantissa and the
// decimal exponent (the written one less k) are those of
// scientific_decimal_value, and so is the value.
// The exponent that ends a text in the form printf's %e writes, with
// kExponentDigits (2 or 3) digits: whether its last characters are 'e' or
// 'E', '+' or '-' and those digits, and the exponent they write. The
// letter, the sign and the digits come from a word of the last four
// characters, or of the last eight, which the caller has checked can be
// read.
struct EFormatExponent {
  bool written = false;
  int value = 0;
};

template <int kExponentDigits>
[[gnu::always_inline]] inline EFormatExponent e_format_exponent(
    const char* end) {
  // The letter in the lowest byte.
  constexpr int kTail = 2 + kExponentDigits;
  std::uint64_t tail = 0;
  if constexpr (kExponentDigits == 2) {
    std::uint32_t last_four = 0;  // end[-4] in the lowest byte
    std::memcpy(&last_four, end - 4, sizeof last_four);
    tail = last_four;
  } else {
    std::uint64_t last_eight = 0;  // end[-8] in the lowest byte
    std::memcpy(&last_eight, end - 8, sizeof last_eight);
    tail = last_eight >> (8 * (8 - kTail));
  }
  const auto letter = static_cast<unsigned>(tail & 0xFFU) | 0x20U;
  const auto exponent_sign = static_cast<unsigned>((tail >> 8) & 0xFFU);
  const unsigned first_digit =
      static_cast<unsigned>((tail >> 16) & 0xFFU) - '0';
  const unsigned second_digit =
      static_cast<unsigned>((tail >> 24) & 0xFFU) - '0';
  // With two digits, 0 less '0': not a digit, and not looked at.
  const unsigned third_digit =
      static_cast<unsigned>((tail >> 32) & 0xFFU) - '0';
  const unsigned two_digits = first_digit * 10 + second_digit;
  const auto written = static_cast<int>(
      kExponentDigits == 2 ? two_digits : two_digits * 10 + third_digit);
  // The sign applied without a branch: -written is ~written + 1.
  const int negate = -static_cast<int>(exponent_sign == '-');
  return EFormatExponent{
      static_cast<bool>((letter == 'e') &
                        ((exponent_sign == '+') | (exponent_sign == '-')) &
                        (first_digit < 10) & (second_digit < 10) &
                        ((kExponentDigits == 2) | (third_digit < 10))),
      (written ^ negate) - negate};
}

// The value of a decimal in the form printf's %e writes whose mantissa is
// the `mantissa_length` characters at `begin` (the 16 bytes that end where
// it does readable) and whose exponent, with its sign, is `exponent`, into
// `value`; whether it took it: where `exponent_read` (the caller found the
// exponent's letter, sign and digits as its form has them) and the
// mantissa is an optional sign, one digit, a point and one digit or more,
// at most 16 characters. The steps of e_format_value and of
// any_exponent_e_format_decimal_value, which find the exponent each in its
// own way.
[[gnu::always_inline]] inline bool e_format_mantissa_value(const char* begin,
                                                           int mantissa_length,
                                                           bool exponent_read,
                                                           int exponent,
                                                           double& value) {
  const int sign = static_cast<int>(is_sign(*begin));
  // The places of the 16 bytes before the 'e': the first digit's, and the
  // point after it. (Held within the table for a text too short, which
  // the checks below decline.)
  const auto first = static_cast<unsigned>(16 - mantissa_length + sign) & 15U;
  const __m128i text = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(begin + mantissa_length - 16));
  const __m128i is_digit = digit_bytes(text);
  const auto digit_bits = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  const std::uint32_t field = 0xFFFFU & ~kBitsBelow[first];
  // Every check in one: the exponent, and digits in every place from the
  // first on but the point's, which holds a point, with at least one digit
  // after it.
  const bool taken = exponent_read &
                     ((digit_bits & field) == (field & ~(2U << first))) &
                     (begin[sign + 1] == '.') & (mantissa_length - sign >= 3);
  if (!taken) return false;
  const __m128i digits = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i integer = _mm_andnot_si128(
      places_below(static_cast<int>(first)), _mm_and_si128(digits, is_digit));
  const int fraction_digits = mantissa_length - sign - 2;
  const std::uint64_t lead = static_cast<unsigned char>(begin[sign]) - '0';
  const std::uint64_t mantissa =
      sixteen_digits_value(integer) -
      9 * lead * kPowersOfTen[static_cast<std::size_t>(fraction_digits)];
  return decimal_value_to(mantissa, exponent - fraction_digits, *begin == '-',
                          value);
}

template <int kExponentDigits>
[[gnu::always_inline]] inline bool e_format_value(const char* begin,
                                                  const char* end,
                                                  double& value) {
  constexpr int kTail = 2 + kExponentDigits;
  const EFormatExponent exponent = e_format_exponent<kExponentDigits>(end);
  return e_format_mantissa_value(begin, static_cast<int>(end - begin) - kTail,
                                 exponent.written, exponent.value, value);
}

// The value of the text [begin, end) when it is in the form printf's %e
// writes with the digits of a double written whole: an optional sign, one
// digit, a point and 15 to 17 digits (point_after_first_mantissa), then
// 'e' or 'E', a sign and kExponentDigits digits; whether it took it. As
// printf's "%.15e" to "%.17e" and "%.17g" write doubles: without it, each
// would be declined to the reader of any exponent. The 18 digits after
// the point of numpy's "%.18e" are declined, and their column left to
// that reader, which read them in less time. The caller has checked that
// the text has 17 characters or more before the exponent. The mantissa and
// the decimal exponent (the written one less the digits after the point)
// are those of scientific_decimal_value, and so is the value.
// long_e_format_value's steps, for the mantissa of `mantissa_length`
// characters at `begin` and the exponent `exponent`, where
// `exponent_read`: shared with any_exponent_e_format_decimal_value.
[[gnu::always_inline]] inline bool long_e_format_mantissa_value(
    const char* begin, int mantissa_length, bool exponent_read, int exponent,
    double& value) {
  // At most 19 characters after the sign: 17 digits after the point.
  if (mantissa_length - static_cast<int>(is_sign(*begin)) > 19) return false;
  PlainDigits digits;
  if (!exponent_read ||
      !point_after_first_mantissa(begin, mantissa_length, digits)) {
    return false;
  }
  return decimal_value_to(digits.mantissa, exponent - digits.fraction_digits,
                          digits.negative, value);
}

template <int kExponentDigits>
[[gnu::always_inline]] inline bool long_e_format_value(const char* begin,
                                                       const char* end,
                                                       double& value) {
  constexpr int kTail = 2 + kExponentDigits;
  const EFormatExponent exponent = e_format_exponent<kExponentDigits>(end);
  return long_e_format_mantissa_value(begin,
                                      static_cast<int>(end - begin) - kTail,
                                      exponent.written, exponent.value, value);
}

// The value of the text [begin, end) when it is a decimal in the form
// printf's %e writes, with an exponent of two or three digits, and the 16
// bytes that end at its 'e' lie from `readable` on; whether it took it.
// An exponent of three digits has a sign four characters from the end. The
// texts of a column mostly have as many exponent digits as each other, so
// the branch on it mostly goes the same way.
//
// Or, when it has 17 to 21 characters before the exponent, a double
// written with all its digits, as long_e_format_value takes it.
bool e_format_decimal_value(const char* readable, const char* begin,
                            const char* end, double& value) {
  if (end - readable < 20) return false;
  const auto length = end - begin;
  if (!is_sign(end[-4])) [[likely]] {
    if (static_cast<unsigned>(length - 7) <= 13U) {
      return e_format_value<2>(begin, end, value);
    }
    return static_cast<unsigned>(length - 21) <= 4U &&
           long_e_format_value<2>(begin, end, value);
  }
  if (static_cast<unsigned>(length - 8) <= 13U) {
    return end - readable >= 21 && e_format_value<3>(begin, end, value);
  }
  return static_cast<unsigned>(length - 22) <= 4U &&
         long_e_format_value<3>(begin, end, value);
}

// The exponent that exponent_end found, with its sign, and whether it is
// 'e' or 'E', an optional sign and one to three digits ending the text:
// for a column whose exponents have no sign or one digit too ("1.5e5",
// "-2.0E-7", "7.5e100"), as some writers give every exponent. Whether the
// exponent has a sign and how many digits it has change from number to
// number in such columns ("1.5e5", "1.5e-17"), so its place is found from
// where the text ends, without a branch, rather than from the text's last
// four or five characters as e_format_exponent finds it.
struct AnyExponent {
  bool read = false;
  int value = 0;
};

[[gnu::always_inline]] inline AnyExponent any_exponent(
    const char* end, const ExponentEnd& exponent) {
  // The sign applied without a branch: -written is ~written + 1.
  const int negate = -static_cast<int>(exponent.negative);
  const auto letter =
      static_cast<unsigned char>(end[-static_cast<int>(exponent.tail)] | 0x20);
  return AnyExponent{
      static_cast<bool>((exponent.no_digit == 0) & (letter == 'e')),
      (exponent.written ^ negate) - negate};
}

// e_format_decimal_value for an exponent without a sign or of one digit
// too (any_exponent), by e_format_mantissa_value, or, with 17 to 21
// characters before the exponent, by long_e_format_mantissa_value. Apart from
// e_format_decimal_value: the exponent found from where the text ends
// costs the columns of printf's %e, whose exponent's place is known, a
// tenth or more of their time.
bool any_exponent_e_format_decimal_value(const char* readable,
                                         const char* begin, const char* end,
                                         double& value) {
  if (end - readable < 4) return false;
  const ExponentEnd ends = exponent_end(end);
  const char* const e = end - ends.tail;
  const auto mantissa_length = static_cast<int>(e - begin);
  // The exponent's letter is read only once its place is known to lie in
  // the text or the readable bytes before it.
  if (mantissa_length <= 16) [[likely]] {
    if (e - readable < 16) return false;
    const AnyExponent exponent = any_exponent(end, ends);
    return e_format_mantissa_value(begin, mantissa_length, exponent.read,
                                   exponent.value, value);
  }
  if (mantissa_length > 21) return false;
  const AnyExponent exponent = any_exponent(end, ends);
  return long_e_format_mantissa_value(begin, mantissa_length, exponent.read,
                                      exponent.value, value);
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

bool parse_e_format_decimal([[maybe_unused]] const char* readable,
                            [[maybe_unused]] const char* begin,
                            [[maybe_unused]] const char* end,
                            [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return e_format_decimal_value(readable, begin, end, value);
  }
#endif
  return false;
}

bool parse_any_exponent_e_format_decimal(
    [[maybe_unused]] const char* readable, [[maybe_unused]] const char* begin,
    [[maybe_unused]] const char* end, [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return any_exponent_e_format_decimal_value(readable, begin, end, value);
  }
#endif
  return false;
}

bool parse_scientific_decimal([[maybe_unused]] const char* readable,
                              [[maybe_unused]] const char* begin,
                              [[maybe_unused]] const char* end,
                              [[maybe_unused]] double& value) noexcept {
#if SIMULATOR_SSE2
  if constexpr (kLittleEndian) {
    return scientific_decimal_value(readable, begin, end, value);
  }
#endif
  return false;
}

}  // namespace simulator
