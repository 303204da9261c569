#include "number/nearest_double.h"

#include <bit>
#include <cstddef>

#include "number/powers_of_five.h"
#include "number/uint128.h"

namespace simulator {
namespace {

// The number is w * 10^q = w * 5^q * 2^q. With w shifted left until its top
// bit is set (w' = w * 2^z) and 5^q = (T + f) * 2^b from the table
// (2^127 <= T < 2^128, 0 <= f < 1), it is P * 2^(b + q - z), where
// P = w' * T + w' * f. The 192-bit A = w' * T = H * 2^128 + M * 2^64 + L is
// computed exactly; the rest, w' * f, is below 2^64, so P lies in
// [A, A + 2^64). Only a carry out of L can make P's words above L differ
// from A's, and it reaches H only when M is all ones: then no value.
// Otherwise H is exact. A lies in [2^190, 2^192), so H's top bit is bit 63
// or 62: its top 53 bits are the double's significand and the next bit is
// the rounding bit; everything after (the rest of H, M, L and w' * f)
// decides only whether P lies exactly on the midpoint. When the rounding bit
// is 0 the value rounds down; when it is 1 and some bit after it in H, M or
// L is set, P is past the midpoint and it rounds up; when all of those are
// 0, P is the midpoint or lies within w' * f above it, which is not known
// here: no value.
//
// These are nearest_double's steps, for a mantissa that is not 0 and the power
// of five of an exponent within the table: the double's bits, or 0 (the bits of
// no double it gives) when it is undecided or out of its range. Given as bits
// rather than as an optional, which would be stored and loaded back.
[[gnu::always_inline]] inline std::uint64_t nearest_bits(
    std::uint64_t mantissa, const PowerOfFive& power, int exponent) {
  const int zeros = std::countl_zero(mantissa);
  const std::uint64_t w = mantissa << zeros;
  const Uint128 upper = full_product(w, power.high);
  const Uint128 lower = full_product(w, power.low);
  const std::uint64_t low = lower.low;
  const std::uint64_t mid = upper.low + lower.high;
  const std::uint64_t high = upper.high + (mid < lower.high);
  if (mid == ~std::uint64_t{0}) return 0;

  const int top = static_cast<int>(high >> 63);
  const int cut = 9 + top;  // bits of H after the rounding bit
  const std::uint64_t kept = high >> cut;
  const std::uint64_t rest = high & ((std::uint64_t{1} << cut) - 1);
  const std::uint64_t rounding_bit = kept & 1;
  if (rounding_bit != 0 && rest == 0 && mid == 0 && low == 0) return 0;
  std::uint64_t significand = (kept >> 1) + rounding_bit;
  // The significand's lowest bit is bit cut + 1 of H, bit 129 + cut of P.
  int binary_exponent = 129 + cut + power.binary_exponent + exponent - zeros;
  if (significand == std::uint64_t{1} << 53) {
    significand >>= 1;
    ++binary_exponent;
  }
  // The significand is in [2^52, 2^53): its top bit stands for 2^(52 + e).
  // Next to the subnormals the rounding above could be at the wrong bit,
  // and past the largest double there is no value to give.
  const int biased = 52 + binary_exponent + 1023;
  if (biased < 2 || biased > 2046) return 0;
  constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;
  return static_cast<std::uint64_t>(biased) << 52 |
         (significand & kFractionBits);
}

bool in_table(int exponent) {
  return exponent >= kSmallestPowerOfFive && exponent <= kLargestPowerOfFive;
}

const PowerOfFive& power_of_five(int exponent) {
  return kPowersOfFive[static_cast<std::size_t>(exponent -
                                                kSmallestPowerOfFive)];
}

}  // namespace

std::optional<double> nearest_double(std::uint64_t mantissa,
                                     int exponent) noexcept {
  if (mantissa == 0 || !in_table(exponent)) return std::nullopt;
  const std::uint64_t bits =
      nearest_bits(mantissa, power_of_five(exponent), exponent);
  if (bits == 0) return std::nullopt;
  return std::bit_cast<double>(bits);
}

bool nearest_double_to(std::uint64_t mantissa, int exponent,
                       double& value) noexcept {
  if (mantissa == 0 || !in_table(exponent)) return false;
  const std::uint64_t bits =
      nearest_bits(mantissa, power_of_five(exponent), exponent);
  if (bits == 0) return false;
  value = std::bit_cast<double>(bits);
  return true;
}

// Both ends by nearest_double's steps, with the one power of five.
bool nearest_double_of_span(std::uint64_t mantissa, int exponent,
                            double& value) noexcept {
  if (mantissa == 0 || mantissa == ~std::uint64_t{0} || !in_table(exponent)) {
    return false;
  }
  const PowerOfFive& power = power_of_five(exponent);
  const std::uint64_t below = nearest_bits(mantissa, power, exponent);
  const std::uint64_t above = nearest_bits(mantissa + 1, power, exponent);
  if (below == 0 || below != above) return false;
  value = std::bit_cast<double>(below);
  return true;
}

}  // namespace simulator
