#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "number/powers_of_five.h"
#include "number/uint128.h"

namespace simulator {

// The double nearest mantissa * 10^exponent, rounded correctly, when it is
// a normal double that one 128-bit product with a power of five decides;
// no value (the caller then needs a general conversion) for a mantissa of
// 0, for results near or past the ends of the normal range, and for the
// rare numbers that lie too near the midpoint between two doubles (exact
// midpoints among them). Does not throw and does not allocate.
std::optional<double> nearest_double(std::uint64_t mantissa,
                                     int exponent) noexcept;

// nearest_double(mantissa, exponent) into `value`, and whether it gave one
// (`value` is left as it is when not). The same steps without an optional:
// a caller that does not inline them would store an optional's two parts
// and load them back whole, which waits for the stores.
bool nearest_double_to(std::uint64_t mantissa, int exponent,
                       double& value) noexcept;

// Sets `value` to the double nearest every number in
// [mantissa, mantissa + 1) * 10^exponent and returns true when the one
// 128-bit product of nearest_double decides that they all round to the
// same double: that is the double of a decimal of which `mantissa` is the
// integer of the first digits, and the digits dropped after them moved the
// exponent. Returns false, leaving `value` as it is, otherwise: where
// nearest_double declines the lower end, where the span may reach a
// midpoint between doubles, for a mantissa of 0 or 2^64 - 1, and for many
// below 2^56 (every one below 2^54), where a step of 1 is large beside the
// product's rounding bit (the callers' mantissas hold 19 digits, from 10^18
// on). Does not throw.
bool nearest_double_of_span(std::uint64_t mantissa, int exponent,
                            double& value) noexcept;

namespace nearest_steps {

// The top word H of the product of both_products_bits (below) read as the
// double it rounds to: H's top bit is bit 63 or 62, its top 53 bits the
// significand and the next bit the rounding bit; `rest` the bits after
// that (9 or 10 of them, `cut`, under the mask `rest_mask`); `bits` the
// double's, with the rounding bit added, where `in_range`. The steps that
// both_products_bits and first_product_bits share.
struct RoundedHigh {
  int cut = 0;
  std::uint64_t rest_mask = 0;
  std::uint64_t rest = 0;
  std::uint64_t rounding_bit = 0;
  bool in_range = false;
  std::uint64_t bits = 0;
};

[[gnu::always_inline]] inline RoundedHigh rounded_high(std::uint64_t high,
                                                       int zeros,
                                                       const PowerOfFive& power,
                                                       int exponent) {
  RoundedHigh rounded;
  const int top = static_cast<int>(high >> 63);
  rounded.cut = 9 + top;  // bits of H after the rounding bit
  const std::uint64_t kept = high >> rounded.cut;
  // (0x1FF or 0x3FF: the bits below bit cut.)
  rounded.rest_mask = 0x1FFU | static_cast<std::uint64_t>(top) << 9;
  rounded.rest = high & rounded.rest_mask;
  rounded.rounding_bit = kept & 1;
  // In [2^52, 2^53]: rounded up to 2^53, it is 2^52 of the next exponent.
  const std::uint64_t significand = (kept >> 1) + rounded.rounding_bit;
  // The significand's lowest bit is bit cut + 1 of H, bit 129 + cut of P.
  // In [2^52, 2^53), its top bit stands for 2^(52 + e), and `biased` is e
  // with the bias; at 2^53, e is one more. Next to the subnormals the
  // rounding above could be at the wrong bit, and past the largest double
  // there is no value to give.
  const int biased =
      52 + 129 + rounded.cut + power.binary_exponent + exponent - zeros + 1023;
  const int carried = static_cast<int>(significand >> 53);
  rounded.in_range = static_cast<unsigned>(biased + carried - 2) <= 2044U;
  // The significand's top bit, 2^52, added to the exponent's field one
  // less, makes it `biased`; 2^53 makes it one more, the fraction 0.
  rounded.bits = (static_cast<std::uint64_t>(biased - 1) << 52) + significand;
  return rounded;
}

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
// These are nearest_double's steps where the first product alone does not
// decide (first_product_bits, below), and nearest_double_of_span's, for a
// mantissa that is not 0 and the power of five of an exponent within the
// table: the double's bits, or 0
// (the bits of no double it gives) when it is undecided or out of its
// range. Given as bits rather than as an optional, which would be stored
// and loaded back. Every case it declines is tested at once, with one
// branch, which those it takes never miss.
//
// With kWholeSpan, the bits are those of every number in
// [w, w + 1) * 10^q, from the one product of w. Going from w to w + 1 adds
// 2^z * (T + f) < 2^(128 + z) to P, and the part of P below the rounding
// bit's place 2^(128 + cut) (the rest R of H, then M, L and w' * f) is
// below (R + 2) * 2^128. So while R + 2 + 2^z <= 2^cut no number of the
// span carries into the rounding bit: each has P's kept bits and rounds as
// P does. With a rounding bit of 1, 2 + 2^z <= 2^cut is enough: P rounds up
// to the significand S + 1, and the span carries into the rounding bit at
// most once, so its numbers past the carry have the kept bits of S + 1 with
// a rounding bit of 0 and round down to the same double. Otherwise the
// span may reach a midpoint: no value. (For the 19 digits the readers keep,
// w >= 10^18, so z <= 4 and 2^z is small beside 2^cut >= 2^9.)
template <bool kWholeSpan = false>
[[gnu::always_inline]] inline std::uint64_t both_products_bits(
    std::uint64_t mantissa, const PowerOfFive& power, int exponent) {
  const int zeros = std::countl_zero(mantissa);
  const std::uint64_t w = mantissa << zeros;
  const Uint128 upper = full_product(w, power.high);
  const Uint128 lower = full_product(w, power.low);
  const std::uint64_t low = lower.low;
  const std::uint64_t mid = upper.low + lower.high;
  const std::uint64_t high = upper.high + (mid < lower.high);

  const RoundedHigh rounded = rounded_high(high, zeros, power, exponent);
  bool undecided =
      (mid == ~std::uint64_t{0}) |
      ((rounded.rounding_bit != 0) & ((rounded.rest | mid | low) == 0)) |
      !rounded.in_range;
  if constexpr (kWholeSpan) {
    // R counts only with a rounding bit of 0 (the mask is then all ones).
    // zeros is at most 63 and R below 2^10, so the sum cannot wrap.
    undecided |= 2 + (std::uint64_t{1} << zeros) +
                     (rounded.rest & (rounded.rounding_bit - 1)) >
                 (std::uint64_t{1} << rounded.cut);
  }
  if (undecided) return 0;
  return rounded.bits;
}

// both_products_bits<false> of the mantissa and the power of five of the
// exponent, out of line: for first_product_bits, whose callers then keep
// none of its values (the shifted mantissa, the power, the first product)
// for it, in registers or on the stack, where they inline it.
[[gnu::noinline]] std::uint64_t both_products_bits_out_of_line(
    std::uint64_t mantissa, int exponent) noexcept;

// both_products_bits<false>'s bits, from the first product alone where that
// decides, which it does for all but one number in 500 to 1000 (and for some
// that both products leave undecided, where the carry out of L is not
// known: the double is then the same, and given): the second product, and
// the carry from it, only where the first leaves the double undecided, a
// branch rarely taken and so rarely mispredicted.
//
// Why the first product decides as both do: with U = w' * T_high =
// H1 * 2^64 + M1 (T = T_high * 2^64 + T_low), P = U * 2^64 + w' * T_low +
// w' * f, and the last two are below 2^128 + 2^64. So P / 2^64 lies in
// [U, U + 2^64 + 1), whose words above 2^128 are H1 or H1 + 1. Where the
// bits of H1 below its rounding bit (R1, 9 or 10 of them) are not all ones,
// H1 + 1 has H1's top bit, kept bits and rounding bit, and so does P: the
// same significand and exponent as from H1. With a rounding bit of 0, P
// rounds down to them. With a rounding bit of 1 and R1 or M1 not 0, P is
// at least U * 2^64, past the midpoint, and rounds up. Only where R1 is all
// ones, or the rounding bit is 1 and R1 and M1 are 0, are both products
// needed, and both_products_bits decides. The ends of the range are judged
// from the same significand and exponent, so alike.
[[gnu::always_inline]] inline std::uint64_t first_product_bits(
    std::uint64_t mantissa, const PowerOfFive& power, int exponent) {
  const int zeros = std::countl_zero(mantissa);
  const std::uint64_t w = mantissa << zeros;
  const Uint128 upper = full_product(w, power.high);
  const RoundedHigh rounded = rounded_high(upper.high, zeros, power, exponent);
  if ((rounded.rest == rounded.rest_mask) |
      ((rounded.rounding_bit != 0) & ((rounded.rest | upper.low) == 0)))
      [[unlikely]] {
    return both_products_bits_out_of_line(mantissa, exponent);
  }
  return rounded.in_range ? rounded.bits : 0;
}

// Whether the table has 5^exponent, and a mantissa is not 0: what
// both_products_bits and first_product_bits need.
inline bool nearest_bits_apply(std::uint64_t mantissa, int exponent) {
  return (mantissa != 0) &
         (static_cast<unsigned>(exponent - kSmallestPowerOfFive) <
          kPowersOfFiveCount);
}

inline const PowerOfFive& power_of_five(int exponent) {
  return kPowersOfFive[static_cast<std::size_t>(exponent -
                                                kSmallestPowerOfFive)];
}

}  // namespace nearest_steps

// nearest_double_to, inlined: for the readers, where the call and the
// registers it saves and restores cost more than its steps. Both products
// at once, without a branch: for the long plain decimals, whose digits
// change in number from field to field, so that a branch on their size
// would mispredict.
[[gnu::always_inline]] inline bool nearest_double_inline(std::uint64_t mantissa,
                                                         int exponent,
                                                         double& value) {
  if (!nearest_steps::nearest_bits_apply(mantissa, exponent)) return false;
  const std::uint64_t bits = nearest_steps::both_products_bits(
      mantissa, nearest_steps::power_of_five(exponent), exponent);
  if (bits == 0) return false;
  value = std::bit_cast<double>(bits);
  return true;
}

// The smallest mantissa of 18 digits, 10^17.
inline constexpr std::uint64_t kEighteenDigits = 100'000'000'000'000'000;

// nearest_double_inline from the first product alone where that decides
// (first_product_bits), for a mantissa of up to 17 digits: for the readers
// with an exponent, whose mantissas in a column mostly have as many digits
// as each other, so that the branch on their size mostly goes the same
// way. A mantissa of 18 or 19 digits is most often a double written with
// all its digits and one or two more (numpy's "%.18e"), which lies so near
// that double that for about half of them the first product's bits below
// the rounding bit are all ones: the branch to the second would go both
// ways. Both products are taken for those at once, without it.
[[gnu::always_inline]] inline bool nearest_double_by_size_inline(
    std::uint64_t mantissa, int exponent, double& value) {
  if (!nearest_steps::nearest_bits_apply(mantissa, exponent)) return false;
  const PowerOfFive& power = nearest_steps::power_of_five(exponent);
  const std::uint64_t bits =
      mantissa >= kEighteenDigits
          ? nearest_steps::both_products_bits(mantissa, power, exponent)
          : nearest_steps::first_product_bits(mantissa, power, exponent);
  if (bits == 0) return false;
  value = std::bit_cast<double>(bits);
  return true;
}

// nearest_double_of_span, inlined, for the readers as nearest_double_inline.
[[gnu::always_inline]] inline bool nearest_double_of_span_inline(
    std::uint64_t mantissa, int exponent, double& value) {
  if (!nearest_steps::nearest_bits_apply(mantissa, exponent) ||
      mantissa == ~std::uint64_t{0}) {
    return false;
  }
  const std::uint64_t bits = nearest_steps::both_products_bits<true>(
      mantissa, nearest_steps::power_of_five(exponent), exponent);
  if (bits == 0) return false;
  value = std::bit_cast<double>(bits);
  return true;
}

}  // namespace simulator
