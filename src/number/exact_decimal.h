#pragma once

// The exact steps that turn a decimal's digits into the nearest double,
// shared by parse_number and the vector readers, which must give its
// values bit for bit.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "number/nearest_double.h"

namespace simulator {

// base^0 to base^(count - 1), as 64-bit integers.
template <std::size_t kCount>
constexpr std::array<std::uint64_t, kCount> integer_powers(std::uint64_t base) {
  std::array<std::uint64_t, kCount> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= base;
  }
  return powers;
}

// 10^0 to 10^19 and 5^0 to 5^27: the powers below 2^64.
inline constexpr auto kPowersOfTen = integer_powers<20>(10);
inline constexpr auto kIntegerPowersOfFive = integer_powers<28>(5);

inline constexpr double kExactPowers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// `magnitude` (not negative) negated when `negative`: multiplying by -1 is
// exact (0 becomes -0), and stays in the floating-point registers. The
// factor is loaded from a table, not chosen by a branch: the sign changes
// from number to number.
inline double with_sign(double magnitude, bool negative) {
  static constexpr double kSigns[] = {1.0, -1.0};
  return magnitude * kSigns[static_cast<int>(negative)];
}

inline constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;

// Whether mantissa * 10^exponent is one exact operation: an integer of at
// most 2^53 and a power of ten of at most 10^22 are both exact doubles, so
// one multiplication or division rounds correctly.
inline bool exact_operands(std::uint64_t mantissa, int exponent) {
  // One test rather than three, each a branch.
  return (mantissa <= kExactIntegers) &
         (static_cast<unsigned>(exponent + 22) <= 44U);
}

// Whether a plain decimal's mantissa * 10^-fraction_digits is one exact
// operation: exact_operands, or no digit after the point, an integer of any
// size, whose conversion to a double rounds correctly (then divided by 1).
inline bool exact_plain_operands(std::uint64_t mantissa, int fraction_digits) {
  return exact_operands(mantissa, -fraction_digits) | (fraction_digits == 0);
}

// mantissa * 10^exponent, correctly rounded, for exact_operands. Without a
// branch on the exponent's sign, which in data written in scientific
// notation changes from number to number: one of the two powers is 10^0,
// and dividing or multiplying by 1 is exact, so the one rounding is that of
// the one operation by 10^|exponent|. (std::max here compiles to a branch;
// a mask of the sign does not.)
inline double exact_product(std::uint64_t mantissa, int exponent) {
  const auto whole = static_cast<double>(mantissa);
  const int sign = exponent >> 31;  // -1 when negative, 0 otherwise
  const auto below = static_cast<std::size_t>(-exponent & sign);
  const auto above = static_cast<std::size_t>(exponent & ~sign);
  return whole / kExactPowers[below] * kExactPowers[above];
}

// exact_product for an exponent of -fraction_digits (0 to 22), as a plain
// decimal has: the one division, without the multiplication by 1 that the
// exponents of either sign need. For exact_operands.
inline double exact_quotient(std::uint64_t mantissa, int fraction_digits) {
  return static_cast<double>(mantissa) /
         kExactPowers[static_cast<std::size_t>(fraction_digits)];
}

// The double nearest mantissa * 10^exponent, a decimal whose digits were all
// kept, with the sign, by the steps parse_number takes first: exact_product
// when it can, otherwise nearest_double's 128-bit product; none when that
// leaves it undecided (parse_number then tries more, which the readers
// leave to it).
inline std::optional<double> decimal_value(std::uint64_t mantissa, int exponent,
                                           bool negative) {
  if (exact_operands(mantissa, exponent)) {
    return with_sign(exact_product(mantissa, exponent), negative);
  }
  double nearest = 0.0;
  if (!nearest_double_to(mantissa, exponent, nearest)) return std::nullopt;
  return with_sign(nearest, negative);
}

// The double of mantissa * 10^exponent = mantissa * 5^exponent *
// 2^exponent when the first two make an integer below 2^64 (mantissa *
// 5^exponent, or mantissa / 5^-exponent when that divides); 0 for a
// mantissa of 0, whatever the exponent; -1 (no double it gives) otherwise.
// The integer's conversion to a double rounds correctly (a midpoint to the
// even double), and the multiplication by 2^exponent (-27 to 27: 5^28 is
// past 2^64) is exact, the result lying between 2^-27 and 2^91: one
// rounding, the correct one. For numbers that decimal_value's steps leave:
// exactly a double past 2^53 or with a negative exponent, whose product
// lies just below it ("1.7321069762909555e+15"), a midpoint
// ("5.4058450984369356e+16", odd, is one; "16e23"), and zeros with an
// exponent past 22 ("0e+23"). Out of line: rare. The value is returned,
// not stored through a reference, so that the callers keep no place in
// memory for it.
[[gnu::noinline]] inline double scaled_integer(std::uint64_t mantissa,
                                               int exponent) {
  if (mantissa == 0) return 0.0;
  if (static_cast<unsigned>(exponent + 27) > 54U) return -1.0;
  std::uint64_t integer = 0;
  if (exponent >= 0) {
    const std::uint64_t power =
        kIntegerPowersOfFive[static_cast<std::size_t>(exponent)];
    if (mantissa > ~std::uint64_t{0} / power) return -1.0;
    integer = mantissa * power;
  } else {
    const std::uint64_t power =
        kIntegerPowersOfFive[static_cast<std::size_t>(-exponent)];
    if (mantissa % power != 0) return -1.0;
    integer = mantissa / power;
  }
  // 2^exponent: the exponent's field, the fraction 0.
  const auto scale =
      std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
  return static_cast<double>(integer) * scale;
}

// decimal_value into `value`, and whether it gave one (`value` is left as
// it is when not): the same steps without an optional, and nearest_double's
// inlined, for the readers, whose result then stays in a register rather
// than being stored and loaded back; where those leave the double, it is
// still given where scaled_integer gives it, which parse_number would
// otherwise be called for.
inline bool decimal_value_to(std::uint64_t mantissa, int exponent,
                             bool negative, double& value) {
  double magnitude = 0.0;
  if (exact_operands(mantissa, exponent)) {
    magnitude = exact_product(mantissa, exponent);
  } else if (!nearest_double_by_size_inline(mantissa, exponent, magnitude)) {
    magnitude = scaled_integer(mantissa, exponent);
    if (magnitude < 0.0) return false;
  }
  value = with_sign(magnitude, negative);
  return true;
}

}  // namespace simulator
