#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace simulator {

// 5^q to 128 bits: 5^q = (high * 2^64 + low + f) * 2^binary_exponent with
// 0 <= f < 1 (the bits past the 128th are cut off, never rounded up), and
// high's top bit set.
struct PowerOfFive {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  int binary_exponent = 0;
};

inline constexpr int kSmallestPowerOfFive = -342;
inline constexpr int kLargestPowerOfFive = 308;
inline constexpr std::size_t kPowersOfFiveCount =
    kLargestPowerOfFive - kSmallestPowerOfFive + 1;

// Entry q - kSmallestPowerOfFive is 5^q (written by
// src/number/powers_of_five.py).
extern const std::array<PowerOfFive, kPowersOfFiveCount> kPowersOfFive;

}  // namespace simulator
