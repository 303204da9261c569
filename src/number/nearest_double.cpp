#include "number/nearest_double.h"

#include <bit>

namespace simulator {

std::optional<double> nearest_double(std::uint64_t mantissa,
                                     int exponent) noexcept {
  double value = 0.0;
  if (!nearest_double_inline(mantissa, exponent, value)) return std::nullopt;
  return value;
}

bool nearest_double_to(std::uint64_t mantissa, int exponent,
                       double& value) noexcept {
  return nearest_double_inline(mantissa, exponent, value);
}

namespace nearest_steps {

std::uint64_t both_products_bits_out_of_line(std::uint64_t mantissa,
                                             int exponent) noexcept {
  return both_products_bits(mantissa, power_of_five(exponent), exponent);
}

}  // namespace nearest_steps

// Both ends by nearest_double's steps, with the one power of five.
bool nearest_double_of_span(std::uint64_t mantissa, int exponent,
                            double& value) noexcept {
  return nearest_double_of_span_inline(mantissa, exponent, value);
}

}  // namespace simulator
