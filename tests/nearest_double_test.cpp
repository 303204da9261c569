#include "number/nearest_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "number/powers_of_five.h"

namespace simulator {
namespace {

std::string text_of(std::uint64_t mantissa, int exponent) {
  return std::to_string(mantissa) + "e" + std::to_string(exponent);
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(NearestDoubleTest, DecidesOrdinaryNumbers) {
  struct Case {
    std::uint64_t mantissa;
    int exponent;
    double expected;
  };
  const Case cases[] = {
      {1, 0, 1.0},
      {4, -1, 0.4},
      {12345678901234567ULL, -16, 1.2345678901234567},
      {9999999999999999999ULL, 0, 1e19},
      {90071992547409951ULL, -1, 9007199254740996.0},  // just past a midpoint
      {17976931348623157ULL, 292, 1.7976931348623157e308},
      {1, 308, 1e308},
      {1, -307, 1e-307},
      {44501477170144028ULL, -324, 4.4501477170144028e-308},
  };
  for (const Case& c : cases) {
    const std::optional<double> value = nearest_double(c.mantissa, c.exponent);
    ASSERT_TRUE(value.has_value()) << text_of(c.mantissa, c.exponent);
    EXPECT_EQ(bits(*value), bits(c.expected))
        << text_of(c.mantissa, c.exponent);
  }
}

TEST(NearestDoubleTest, LeavesZeroMidpointsAndTheEndsOfTheRange) {
  struct Case {
    std::uint64_t mantissa;
    int exponent;
  };
  const Case cases[] = {
      {0, 0},
      {1, kLargestPowerOfFive + 1},
      {1, kSmallestPowerOfFive - 1},
      {9007199254740993ULL, 0},      // 2^53 + 1, midway between doubles
      {17976931348623159ULL, 292},   // rounds past the largest double
      {22250738585072011ULL, -324},  // below the smallest normal double
      {22250738585072014ULL, -324},  // the smallest normal double
      {5, -324},                     // subnormal
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(nearest_double(c.mantissa, c.exponent).has_value())
        << text_of(c.mantissa, c.exponent);
  }
}

// Every power of the table with mantissas of 1 to 19 digits: a value given
// is strtod's, and nearly every number in the normal range gets one.
TEST(NearestDoubleTest, AgreesWithStrtodAtEveryPowerOfTen) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> digit_count(1, 19);
  int in_range = 0;
  int decided = 0;
  for (int exponent = kSmallestPowerOfFive; exponent <= kLargestPowerOfFive;
       ++exponent) {
    for (int i = 0; i < 300; ++i) {
      const int digits = digit_count(random);
      std::uint64_t mantissa = 0;
      for (int d = 0; d < digits; ++d) mantissa = mantissa * 10 + random() % 10;
      const std::string text = text_of(mantissa, exponent);
      const double expected = std::strtod(text.c_str(), nullptr);
      const std::optional<double> value = nearest_double(mantissa, exponent);
      if (value) {
        ASSERT_EQ(bits(*value), bits(expected)) << text;
        ++decided;
      }
      in_range +=
          static_cast<int>(std::isnormal(expected) && expected >= 0x1p-1021);
    }
  }
  EXPECT_GE(decided, in_range - in_range / 1000);
}

}  // namespace
}  // namespace simulator
