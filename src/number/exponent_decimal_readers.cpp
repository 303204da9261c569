#include "number/decimal_readers.h"

// The readers of a decimal with an exponent: of the form printf's %e
// writes, of the same with any exponent, and of any plain decimal followed
// by an exponent.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "number/decimal_steps.h"
#include "number/exact_decimal.h"
#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
#endif

namespace simulator {

#if SIMULATOR_SSE2
namespace {

using namespace decimal_steps;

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

}  // namespace
#endif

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
