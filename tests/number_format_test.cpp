#include "number/number_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace simulator {
namespace {

using testing::printf_text;
using testing::text_of;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatNumberTest, WritesSixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.0, "0"},
      {-0.0, "-0"},
      {8.0, "8"},
      {-1.0, "-1"},
      {0.1, "0.1"},
      {5.25, "5.25"},
      {2.5, "2.5"},
      {4.94, "4.94"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {999999.5, "1e+06"},
      {999999.4, "999999"},
      {1e6, "1e+06"},
      {1e7, "1e+07"},
      {1234565.0, "1.23456e+06"},
      {1234575.0, "1.23458e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123456789, "0.000123457"},
      {-0.000123456789, "-0.000123457"},
      {9.99999e-05, "9.99999e-05"},
      {0.5, "0.5"},
      {1e100, "1e+100"},
      {-1.5e-300, "-1.5e-300"},
      {std::numeric_limits<double>::max(), "1.79769e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {-2.2250738585072014e-308, "-2.22507e-308"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
      {kInf - kInf, "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << printf_text(c.value);
  }
}

TEST(FormatNumberTest, AgreesWithPrintfOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> ordinary(-2e6, 2e6);
  std::uniform_int_distribution<int> places(0, 7);
  for (int i = 0; i < 3'000'000; ++i) {
    double value = 0.0;
    switch (i % 3) {
      case 0:  // any bit pattern: every exponent, subnormals, inf and NaN
        value = std::bit_cast<double>(random());
        break;
      case 1:  // values near the switch to scientific notation
        value = ordinary(random) * std::pow(10.0, -places(random) - 4);
        break;
      default:  // short decimals, where ties at the sixth digit happen
        value = std::round(ordinary(random) * 100.0) / 100.0;
        break;
    }
    const std::string expected = printf_text(value);
    const std::string actual = text_of(value);
    if (actual != expected) {
      ADD_FAILURE() << std::hexfloat << value << " gave " << actual
                    << ", printf " << expected;
      break;
    }
  }
}

// Every decimal exponent a double can have, from the smallest subnormal's to
// the largest double's, with two digits and with three, either sign: each
// is written as printf writes it (and so in rows, see rows_test).
TEST(FormatNumberTest, WritesEveryExponentAsPrintfDoes) {
  std::vector<double> values;
  for (int exponent = -324; exponent <= 308; ++exponent) {
    for (const char* digits : {"1", "4.94066", "9.87654", "1.79769"}) {
      const std::string text =
          digits + std::string("e") + std::to_string(exponent);
      const double value = std::strtod(text.c_str(), nullptr);
      if (value == 0.0 || std::isinf(value)) continue;
      values.push_back(value);
      values.push_back(-value);
    }
  }
  ASSERT_GT(values.size(), 4000U);
  for (const double value : values) {
    ASSERT_EQ(text_of(value), printf_text(value)) << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace simulator
