#include "number/number_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "number/exact_decimal.h"
#include "number/nearest_double.h"
#include "platform/processor.h"

namespace simulator {
namespace {

constexpr std::uint64_t kIntegerPowers[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
};

// Blank, tab, line feed, vertical tab, form feed or carriage return (the
// last five are '\t' to '\r').
bool is_space(char c) {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtod on a copy that is terminated where the text ends.
[[gnu::noinline]] double library_value(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  constexpr std::size_t kOnStack = 256;
  if (size < kOnStack) {
    char terminated[kOnStack];
    std::memcpy(terminated, begin, size);
    terminated[size] = '\0';
    return std::strtod(terminated, nullptr);
  }
  const std::string terminated(begin, size);
  return std::strtod(terminated.c_str(), nullptr);
}

// Eight characters from `p` as one word, the first in the lowest byte.
std::uint64_t load_eight(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many of the word's characters, from the first, are decimal digits.
// A byte gets its top bit set when it is below '0' (the subtraction
// borrows), above '9' (the addition reaches 0x80) or not ASCII. Carries and
// borrows run only towards later characters, and only from a byte that is
// not a digit, so every byte up to the first non-digit is judged right.
int digit_run(std::uint64_t word) {
  const std::uint64_t flags =
      ((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL) | word) &
      0x8080808080808080ULL;
  return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// The value of the first `count` (0 to 8) digit characters of the word:
// shifting them to the top leaves zero bytes in front, which read as
// leading zeros; then pairs, quads and octets of digits are combined with
// one multiplication each.
std::uint64_t digits_value(std::uint64_t word, int count) {
  const int shift = 4 * (8 - count);  // in two steps: 64 is out of range
  word = (word << shift) << shift;
  word = ((word & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return ((word & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// Takes the run of digits at `p`, never past `end`, into `mantissa`
// (exact while there are at most 19 digits in all) and returns its length.
[[gnu::always_inline]] inline int take_digits(const char*& p, const char* end,
                                              std::uint64_t& mantissa) {
  int count = 0;
  if constexpr (kLittleEndian) {
    for (;;) {
      const std::uint64_t word = load_eight(p);
      const int run = std::min(digit_run(word), static_cast<int>(end - p));
      mantissa = mantissa * kIntegerPowers[run] + digits_value(word, run);
      p += run;
      count += run;
      if (run < 8) return count;
    }
  }
  for (; p != end && is_digit(*p); ++p, ++count) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  return count;
}

// The digits of a decimal number: all of them as one integer (exact while
// there are at most 19), how many there are, how many of them follow the
// point, and where they end (past the point, if it ends them).
struct Digits {
  std::uint64_t mantissa = 0;
  int count = 0;
  int fraction_count = 0;
  const char* end = nullptr;
};

// The digits of a number at `p` (never past `end`) with at most 7 digits
// before its point: one word for the integer part and one for the first 8
// digits of the fraction (if it has one), each converted at once, and the
// rest of a longer fraction word by word. Gives Digits with a null `end`
// for a number with more digits before its point.
Digits take_short_number(const char* p, const char* end) {
  if constexpr (!kLittleEndian) return {};
  const std::ptrdiff_t limit = end - p;
  const std::uint64_t word = load_eight(p);
  const int run =
      static_cast<int>(std::min<std::ptrdiff_t>(digit_run(word), limit));
  if (run == 8) return {};
  const bool point = run < limit && static_cast<char>(word >> (8 * run)) == '.';
  if (!point) return {digits_value(word, run), run, 0, p + run};
  const char* const fraction = p + run + 1;
  const std::uint64_t fraction_word = load_eight(fraction);
  const int fraction_run = static_cast<int>(
      std::min<std::ptrdiff_t>(digit_run(fraction_word), end - fraction));
  const std::uint64_t mantissa =
      digits_value(word, run) * kIntegerPowers[fraction_run] +
      digits_value(fraction_word, fraction_run);
  if (fraction_run < 8) {
    return {mantissa, run + fraction_run, fraction_run,
            fraction + fraction_run};
  }
  // A longer fraction (as every double written whole has) goes on from the
  // word already taken.
  Digits digits{mantissa, 0, 0, fraction + 8};
  const int more = take_digits(digits.end, end, digits.mantissa);
  digits.fraction_count = 8 + more;
  digits.count = run + digits.fraction_count;
  return digits;
}

// The digits of any number at `p`. Out of line: most numbers are short.
[[gnu::noinline]] Digits take_long_number(const char* p, const char* end) {
  Digits digits;
  digits.count = take_digits(p, end, digits.mantissa);
  // Without a point, the character here is no digit (or the text ends), so
  // the fraction's run is empty.
  p += static_cast<int>(p != end && *p == '.');
  digits.fraction_count = take_digits(p, end, digits.mantissa);
  digits.count += digits.fraction_count;
  digits.end = p;
  return digits;
}

// mantissa * 10^exponent, with the sign, where nearest_double left it
// undecided, when it is exact all the same: a mantissa of 0 is a zero
// whatever the exponent; an integer that fits in 64 bits (a midpoint past
// 2^53, say) converts to a double with one correct rounding; a mantissa
// with its trailing zeros taken off, each moving the exponent up by one
// (the same number), may make exact operands, as numbers written with zeros
// after their digits do ("8.837814140779693750e+14", which lies on a
// double), or a positive exponent, which nearest_double decides unless the
// number is a midpoint; and with a negative exponent -k (k at most 27), the
// number is m / 5^k * 2^-k: when 5^k divides m, the quotient is an integer,
// whose conversion rounds correctly, and the power of two then scales it
// exactly (far from the subnormals), so the one rounding is correct. None
// otherwise. Out of line: rare.
[[gnu::noinline]] std::optional<double> exact_without_trailing_zeros(
    std::uint64_t mantissa, int exponent, bool negative) {
  if (mantissa == 0) return with_sign(0.0, negative);
  if (exponent >= 0 && exponent <= 19 &&
      mantissa <= ~std::uint64_t{0} /
                      kPowersOfTen[static_cast<std::size_t>(exponent)]) {
    return with_sign(
        static_cast<double>(mantissa *
                            kPowersOfTen[static_cast<std::size_t>(exponent)]),
        negative);
  }
  for (; mantissa % 10 == 0; mantissa /= 10) ++exponent;
  if (exact_operands(mantissa, exponent)) {
    return with_sign(exact_product(mantissa, exponent), negative);
  }
  if (exponent > 0) {
    double nearest = 0.0;
    if (!nearest_double_to(mantissa, exponent, nearest)) return std::nullopt;
    return with_sign(nearest, negative);
  }
  if (exponent < -27) return std::nullopt;
  const auto k = static_cast<std::size_t>(-exponent);
  const std::uint64_t five_to_k = kIntegerPowersOfFive[k];
  if (mantissa % five_to_k != 0) return std::nullopt;
  const std::uint64_t quotient = mantissa / five_to_k;
  const auto two_to_minus_k =
      std::bit_cast<double>(static_cast<std::uint64_t>(1023 - k) << 52);
  return with_sign(static_cast<double>(quotient) * two_to_minus_k, negative);
}

// The first 19 significant digits of a decimal's digits [number,
// digits_end) (digits with at most one point among them) as an integer,
// and how many of them there are (fewer when the digits hold fewer): the
// leading zeros and the point are skipped, then whole words of digits
// taken as take_digits takes them, each cut to the digits still wanted.
struct SignificantDigits {
  std::uint64_t integer = 0;
  int count = 0;
  int leading_zeros = 0;
};

SignificantDigits take_significant_digits(const char* p,
                                          const char* digits_end) {
  SignificantDigits taken;
  for (; p != digits_end && (*p == '0' || *p == '.'); ++p) {
    taken.leading_zeros += static_cast<int>(*p == '0');
  }
  if constexpr (!kLittleEndian) {
    for (; p != digits_end && taken.count < 19; ++p) {
      if (*p == '.') continue;
      taken.integer = taken.integer * 10 + static_cast<unsigned>(*p - '0');
      ++taken.count;
    }
    return taken;
  }
  while (taken.count < 19) {
    const std::uint64_t word = load_eight(p);
    const int run = std::min(
        {digit_run(word), static_cast<int>(digits_end - p), 19 - taken.count});
    taken.integer =
        taken.integer * kIntegerPowers[run] + digits_value(word, run);
    taken.count += run;
    p += run;
    if (run < 8 && taken.count < 19) {
      // The run ended before the digits wanted: at the point, or at the end.
      if (p == digits_end || *p != '.') break;
      ++p;
    }
  }
  return taken;
}

// The value of a decimal of `count` digits, more than 19, that is
// digits * 10^exponent, the digits [number, digits_end) read as one integer
// D, into `value`; whether it found it. With w the integer of D's first 19
// significant digits and r the number of digits after them, D lies in
// [w, w + 1) * 10^r, so the number lies in [w, w + 1) * 10^(exponent + r),
// and nearest_double_of_span gives its double where both ends round to the
// same (w + 1 is at most 10^19, which fits). When the significant digits
// are 19 or fewer, w is D itself, and the number is exactly
// w * 10^exponent: decimal_value's steps.
[[gnu::noinline]] bool many_digits_value(const char* number,
                                         const char* digits_end, int count,
                                         int exponent, double& value) {
  const SignificantDigits significant =
      take_significant_digits(number, digits_end);
  if (significant.count == 0) {
    value = 0.0;  // all the digits are 0s: a zero, whatever the exponent
    return true;
  }
  const int rest = count - significant.leading_zeros - significant.count;
  if (rest > 0) {
    return nearest_double_of_span(significant.integer, exponent + rest, value);
  }
  const std::optional<double> exact =
      decimal_value(significant.integer, exponent, false);
  if (!exact) return false;
  value = *exact;
  return true;
}

// The value of the decimal number [number, last) that the fast path does
// not take (more digits, or a larger exponent); `begin` and `end` bound the
// whole text. Out of line: it is rare, and keeping it apart keeps the fast
// path small.
[[gnu::noinline]] double long_number_value(const char* begin, const char* end,
                                           const char* number, const char* last,
                                           bool negative) {
  // from_chars rounds correctly but takes no "+" and leaves its result unset
  // out of range; the sign is applied here (rounding to nearest is symmetric)
  // and out of range goes to strtod, which gives the infinity or tiny value.
  double value = 0.0;
  const auto [stop, error] = std::from_chars(number, last, value);
  if (error != std::errc() || stop != last) return library_value(begin, end);
  return with_sign(value, negative);
}

}  // namespace

double parse_number(const char* const begin, const char* end) noexcept {
  // A NUL is neither blank, sign nor digit, so the scan stops there, and
  // strtod stops there too.
  const char* p = begin;
  while (p != end && is_space(*p)) ++p;
  // The sign, the point and the digit runs are taken without branches: they
  // change from number to number, and the reads past the end are padded.
  const char sign = p != end ? *p : '\0';
  const bool negative = sign == '-';
  p += static_cast<int>(sign == '-' || sign == '+');
  const char* const number = p;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    return library_value(begin, end);
  }
  Digits taken = take_short_number(p, end);
  if (taken.end == nullptr) taken = take_long_number(p, end);
  const std::uint64_t mantissa = taken.mantissa;
  const int digits = taken.count;
  int exponent = -taken.fraction_count;
  const char* const digits_end = taken.end;
  p = digits_end;
  if (digits == 0) {
    // Not a decimal number; the words for infinity and not-a-number are left
    // to the C library, anything else has no value.
    const bool word = number != end && (*number == 'i' || *number == 'I' ||
                                        *number == 'n' || *number == 'N');
    return word ? library_value(begin, end) : 0.0;
  }
  int written = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool exponent_negative = q != end && *q == '-';
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q != end && is_digit(*q)) {
      for (; q != end && is_digit(*q); ++q) {
        // Past 10^5 the value is 0 or infinite, or the digits are too many
        // for the fast paths anyway; only they use this number.
        if (written < 100000) written = written * 10 + (*q - '0');
      }
      exponent += exponent_negative ? -written : written;
      p = q;
    }
  }
  // All the digits fit in the mantissa, and a written exponent stops growing
  // only once it is at least 100000, so one below that is exact: the
  // number is exactly mantissa * 10^exponent (decimal_value's steps, taken
  // here without its optional result).
  if (digits <= 19 && exact_operands(mantissa, exponent)) {
    return with_sign(exact_product(mantissa, exponent), negative);
  }
  if (digits <= 19 && written < 100000) {
    double nearest = 0.0;
    if (nearest_double_to(mantissa, exponent, nearest)) {
      return with_sign(nearest, negative);
    }
    const std::optional<double> exact =
        exact_without_trailing_zeros(mantissa, exponent, negative);
    if (exact) return *exact;
  }
  double value = 0.0;
  if (digits > 19 && written < 100000 &&
      many_digits_value(number, digits_end, digits, exponent, value)) {
    return with_sign(value, negative);
  }
  return long_number_value(begin, end, number, p, negative);
}

}  // namespace simulator
