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
constexpr std::uint32_t kLowest = 100000;   // 10^(kDigits - 1)
constexpr std::uint32_t kBeyond = 1000000;  // 10^kDigits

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

// Powers of ten as doubles, for the guess of the decimal exponent.
constexpr int kFirstPower = -15;
constexpr int kLastPower = 22;
constexpr double kDoublePowers[] = {
    1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,  1e2,  1e3,  1e4,
    1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11, 1e12, 1e13, 1e14,
    1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22,
};
static_assert(std::size(kDoublePowers) == kLastPower - kFirstPower + 1);

// `quotient` rounded by a remainder, to nearest with ties to even: the
// remainder is `twice_remainder / 2` out of a divisor `divisor`.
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
std::uint64_t scaled(std::uint64_t m, int q, int k) {
  if (k >= 0) {
    // Only reached for values below 10^6, where q <= -33.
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

struct Rounded {
  std::uint32_t digits = 0;  // kLowest to kBeyond - 1; 0: not handled
  int exponent = 0;          // decimal exponent of the first digit
};

// |value| (positive, finite, normal) rounded to 6 significant digits.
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
  // ten picks one. Near a power of ten below 1 the comparison may pick
  // wrong, and then the digits fall outside [10^5, 10^6) and the other is
  // taken: the guess only saves work, the digits decide.
  int exponent = (binary_exponent * 78913) >> 18;
  if (exponent + 1 >= kFirstPower && exponent + 1 <= kLastPower &&
      value >= kDoublePowers[exponent + 1 - kFirstPower]) {
    ++exponent;
  }
  std::uint64_t digits = scaled(m, q, kDigits - 1 - exponent);
  if (digits >= kBeyond) {
    // The decimal exponent is one more, or the rounding carried into a
    // seventh digit (999999.5 and up), which %g also reads as one more.
    ++exponent;
    digits = scaled(m, q, kDigits - 1 - exponent);
  } else if (digits < kLowest && digits != 0) {
    --exponent;
    digits = scaled(m, q, kDigits - 1 - exponent);
  }
  if (digits < kLowest || digits >= kBeyond) return {};
  return {static_cast<std::uint32_t>(digits), exponent};
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

char* write_exponent(int exponent, char* out) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  auto magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(out, kPairs + 2 * magnitude, 2);
  return out + 2;
}

// Writes six significant digits with the decimal exponent `exponent` as
// %g does: fixed for -4 <= exponent < 6, scientific otherwise, without
// trailing zeros.
char* write_digits(Rounded rounded, char* out) {
  char text[kDigits];
  const std::uint32_t high = rounded.digits / 10000;
  const std::uint32_t middle = rounded.digits / 100 % 100;
  const std::uint32_t low = rounded.digits % 100;
  std::memcpy(text, kPairs + 2 * high, 2);
  std::memcpy(text + 2, kPairs + 2 * middle, 2);
  std::memcpy(text + 4, kPairs + 2 * low, 2);
  int significant = kDigits;
  while (text[significant - 1] == '0') --significant;  // text[0] is not '0'

  const int exponent = rounded.exponent;
  if (exponent < -4 || exponent >= kDigits) {
    *out++ = text[0];
    if (significant > 1) {
      *out++ = '.';
      std::memcpy(out, text + 1, static_cast<std::size_t>(significant - 1));
      out += significant - 1;
    }
    return write_exponent(exponent, out);
  }
  if (exponent < 0) {
    const auto zeros = static_cast<std::size_t>(-exponent - 1);
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', zeros);
    out += zeros;
    std::memcpy(out, text, static_cast<std::size_t>(significant));
    return out + significant;
  }
  const int integer_digits = exponent + 1;
  std::memcpy(out, text, static_cast<std::size_t>(integer_digits));
  out += integer_digits;
  if (significant > integer_digits) {
    *out++ = '.';
    const auto fraction =
        static_cast<std::size_t>(significant - integer_digits);
    std::memcpy(out, text + integer_digits, fraction);
    out += fraction;
  }
  return out;
}

}  // namespace

char* format_number(double value, char* out) noexcept {
  if (std::isnan(value)) return std::copy_n("nan", 3, out);
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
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
