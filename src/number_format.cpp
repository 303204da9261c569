#include "number_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace simulator {
namespace {

__extension__ using Uint128 = unsigned __int128;

constexpr int kDigits = 6;
constexpr std::uint64_t kLowest = 100000;   // 10^(kDigits - 1)
constexpr std::uint64_t kBeyond = 1000000;  // 10^kDigits

constexpr std::uint64_t kPowersOfTen[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// 10^-22 to 10^22 as the nearest doubles; those of 10^0 to 10^22 are exact,
// each of the others is within a relative 2^-53 of its power.
constexpr int kMaxPower = 22;
constexpr double kDoublePowers[] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
    1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
    1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
    1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,
};
static_assert(std::size(kDoublePowers) == 2 * kMaxPower + 1);

double power_of_ten(int k) { return kDoublePowers[k + kMaxPower]; }

// `quotient` rounded up by a remainder of `twice_remainder / 2` out of
// `divisor`, to nearest with ties to even.
template <typename Unsigned>
std::uint64_t round_half_even(std::uint64_t quotient, Unsigned twice_remainder,
                              Unsigned divisor) {
  if (twice_remainder > divisor ||
      (twice_remainder == divisor && (quotient & 1U) != 0)) {
    ++quotient;
  }
  return quotient;
}

// m * 2^q * 10^k rounded to an integer, ties to even, or 0 when this
// function does not handle that range. Every step is exact integer
// arithmetic on the exact binary value m * 2^q, so the rounding is exact.
[[gnu::noinline, gnu::cold]] std::uint64_t exactly_scaled(std::uint64_t m,
                                                          int q, int k) {
  if (k >= 0) {
    // Only reached for values below 10^7, where q <= -30.
    if (k >= 20 || q >= 0 || q < -120) return 0;
    const Uint128 product = Uint128{m} * kPowersOfTen[k];
    const int shift = -q;
    const Uint128 mask = (Uint128{1} << shift) - 1;
    const auto quotient = static_cast<std::uint64_t>(product >> shift);
    // 2 * (product & mask) < 2^121: no overflow.
    return round_half_even(quotient, (product & mask) << 1,
                           Uint128{1} << shift);
  }
  const int j = -k;
  if (q >= 0) {
    // An integer: m * 2^q / 10^j, when m * 2^q fits in 64 bits.
    if (q > 11 || j >= 20) return 0;
    const std::uint64_t whole = m << q;
    const std::uint64_t divisor = kPowersOfTen[j];
    return round_half_even(whole / divisor, (whole % divisor) << 1, divisor);
  }
  // m / (10^j * 2^-q). The quotient is at least 10^5 and m < 2^53, so the
  // divisor is below 2^37 whenever this is reached for a 6-digit result;
  // the check only keeps the shift in range.
  if (j >= 20 || std::countl_zero(kPowersOfTen[j]) <= -q) return 0;
  const std::uint64_t divisor = kPowersOfTen[j] << -q;
  return round_half_even(m / divisor, (m % divisor) << 1, divisor);
}

// value = m * 2^q times 10^k, rounded to an integer with ties to even, or
// 0 when not handled. Called with k such that the result has 6 or 7 digits.
inline std::uint64_t scaled(double value, std::uint64_t m, int q, int k) {
  if (k >= -kMaxPower && k <= kMaxPower) {
    // One multiplication by the double nearest 10^k: for y below 2^21 its
    // rounding adds at most 2^-33 and the power's own error at most
    // 2^21 * 2^-53 = 2^-32, so y is within 2^-31 of the exact value. When
    // y is farther than 2^-28 from a half-integer, the exact value rounds
    // to the same integer as y; only near a tie is exact arithmetic needed.
    const double y = value * power_of_ten(k);
    if (y < 0x1p21) {
      // Through a signed integer: the conversion to unsigned takes a
      // slower instruction sequence on some targets.
      const auto whole = static_cast<std::int64_t>(y);
      const double fraction = y - static_cast<double>(whole);  // exact
      if (std::abs(fraction - 0.5) > 0x1p-28) {
        return static_cast<std::uint64_t>(whole) +
               static_cast<std::uint64_t>(fraction > 0.5);
      }
    }
  }
  return exactly_scaled(m, q, k);
}

struct Rounded {
  std::uint64_t digits = 0;  // kLowest to kBeyond - 1; 0: not handled
  int exponent = 0;          // decimal exponent of the first digit
};

// `value` (positive, finite, normal) rounded to 6 significant digits.
Rounded round_to_six_digits(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return {};  // subnormal: left to the general conversion
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = biased - 1075;
  const int binary_exponent = biased - 1023;
  // floor(binary_exponent * log10(2)), exact for |binary_exponent| < 1650.
  // value lies in [2^binary_exponent, 2^(binary_exponent + 1)), so its
  // decimal exponent is this or one more; a comparison with the power of
  // ten picks one. The guess only saves work: digits outside [10^5, 10^6)
  // show a wrong one, and the neighbour is taken.
  int exponent = (binary_exponent * 78913) >> 18;
  if (exponent + 1 >= -kMaxPower && exponent + 1 <= kMaxPower) {
    exponent += static_cast<int>(value >= power_of_ten(exponent + 1));
  }
  std::uint64_t digits = scaled(value, m, q, kDigits - 1 - exponent);
  if (digits >= kBeyond) {
    // The decimal exponent is one more, or the rounding carried into a
    // seventh digit (999999.5 and up), which %g also reads as one more.
    ++exponent;
    digits = scaled(value, m, q, kDigits - 1 - exponent);
  } else if (digits < kLowest && digits != 0) {
    --exponent;
    digits = scaled(value, m, q, kDigits - 1 - exponent);
  }
  if (digits < kLowest || digits >= kBeyond) return {};
  return {digits, exponent};
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

char* write_exponent(int exponent, char* out) {
  out[0] = 'e';
  out[1] = exponent < 0 ? '-' : '+';
  auto magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    out[2] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(out + 3, kPairs + 2 * (magnitude % 100), 2);
    return out + 5;
  }
  std::memcpy(out + 2, kPairs + 2 * magnitude, 2);
  return out + 4;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Eight characters held in a word in memory order, so that one store writes
// them all. Built in registers: storing the pieces and loading the word
// back would stall on store forwarding.
using CharWord = std::uint64_t;

CharWord pair_word(std::uint32_t pair) {
  std::uint16_t chars = 0;
  std::memcpy(&chars, kPairs + 2 * pair, 2);
  return chars;
}

// The word without its first `count` characters.
CharWord drop_chars(CharWord word, int count) {
  return kLittleEndian ? word >> (8 * count) : word << (8 * count);
}

void store(char* out, CharWord word) { std::memcpy(out, &word, sizeof word); }

// Writes six significant digits with the decimal exponent `exponent` as
// %g does: fixed for -4 <= exponent < 6, scientific otherwise, without
// trailing zeros. The stores are of whole words and may write up to 15
// characters from `out` on, past the returned end.
char* write_digits(Rounded rounded, char* out) {
  const auto digits = static_cast<std::uint32_t>(rounded.digits);
  const CharWord high = pair_word(digits / 10000);
  const CharWord middle = pair_word(digits / 100 % 100);
  const CharWord low = pair_word(digits % 100);
  constexpr CharWord kZeros = 0x3030;  // "00"
  // The six digits and then "00".
  const CharWord text = kLittleEndian
                            ? high | middle << 16 | low << 32 | kZeros << 48
                            : high << 48 | middle << 32 | low << 16 | kZeros;
  // The number of digits up to the last that is not '0' (the first is not).
  const CharWord nonzero = text ^ 0x3030303030303030ULL;
  const int significant = kLittleEndian
                              ? (63 - std::countl_zero(nonzero)) / 8 + 1
                              : 8 - std::countr_zero(nonzero) / 8;

  const int exponent = rounded.exponent;
  if (exponent < -4 || exponent >= kDigits) {
    store(out, text);
    out[1] = '.';
    store(out + 2, drop_chars(text, 1));
    const int size = significant > 1 ? significant + 1 : 1;
    return write_exponent(exponent, out + size);
  }
  if (exponent < 0) {
    std::memcpy(out, "0.000000", 8);
    store(out + 1 - exponent, text);
    return out + 1 - exponent + significant;
  }
  const int integer_digits = exponent + 1;
  store(out, text);
  out[integer_digits] = '.';
  store(out + integer_digits + 1, drop_chars(text, integer_digits));
  return out +
         (significant > integer_digits ? significant + 1 : integer_digits);
}

}  // namespace

char* format_number(double value, char* out) noexcept {
  if (std::isnan(value)) return std::copy_n("nan", 3, out);
  *out = '-';
  out += static_cast<int>(std::signbit(value));
  value = std::abs(value);
  if (value == 0.0) {
    *out = '0';
    return out + 1;
  }
  if (std::isinf(value)) return std::copy_n("inf", 3, out);
  const Rounded rounded = round_to_six_digits(value);
  if (rounded.digits != 0) return write_digits(rounded, out);
  // Subnormals and magnitudes beyond the integer arithmetic above: to_chars
  // with a precision is defined as printf's %g in the "C" locale.
  return std::to_chars(out, out + kNumberTextSize - 1, value,
                       std::chars_format::general, kDigits)
      .ptr;
}

}  // namespace simulator
