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

}  // namespace simulator
