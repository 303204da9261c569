#pragma once

#include <cstdint>
#include <optional>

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
// [mantissa, mantissa + 1) * 10^exponent and returns true when
// nearest_double decides both ends and gives them the same double: rounding
// is monotonic, so every number between them rounds there too. That is the
// double of a decimal of which `mantissa` is the integer of the first
// digits, and the digits dropped after them moved the exponent. Returns
// false, leaving `value` as it is, otherwise (as nearest_double declines,
// and for a mantissa of 0 or 2^64 - 1). Does not throw.
bool nearest_double_of_span(std::uint64_t mantissa, int exponent,
                            double& value) noexcept;

}  // namespace simulator
