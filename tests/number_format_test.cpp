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

using testing::text_of;

constexpr double kInf = std::numeric_limits<double>::infinity();

// What printf gives, with every NaN spelled "nan".
std::string printf_text(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
  return {buffer, static_cast<std::size_t>(size)};
}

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

// The two rows of four numbers as format_number writes them.
std::pair<std::string, std::string> rows_of(const std::array<double, 4>& v) {
  return {text_of(v[0]) + "," + text_of(v[1]),
          text_of(v[2]) + "," + text_of(v[3])};
}

std::pair<std::string, std::string> written_rows(const FourRoundings& numbers) {
  std::array<char, 2 * kNumberTextSize> first{};
  std::array<char, 2 * kNumberTextSize> second{};
  const RowEnds ends = write_two_rows(numbers, first.data(), second.data());
  return {std::string(first.data(), ends.first),
          std::string(second.data(), ends.second)};
}

// Every decimal exponent a double can have, from the smallest subnormal's to
// the largest double's, with two digits and with three, either sign: each
// is written as printf writes it, one number at a time and four together.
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
  if (!avx2_rounding_available()) return;
  for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
    const std::array<double, 4> four = {values[i], values[i + 1], values[i + 2],
                                        values[i + 3]};
    const FourRoundings numbers =
        round_four_avx2(four[0], four[1], four[2], four[3]);
    ASSERT_EQ(written_rows(numbers), rows_of(four)) << std::hexfloat << four[0];
  }
}

TEST(FourRoundingsTest, RowsOfDeclinedNumbersAreFormatNumbers) {
  // Numbers no rounding has taken are written by format_number.
  FourRoundings numbers;
  numbers.values = {0.1, -2.5e-300, kInf, 123456789.0};
  EXPECT_EQ(written_rows(numbers), rows_of(numbers.values));
}

TEST(FourRoundingsTest, ZerosAreRoundedTooWithTheirSigns) {
  if (!avx2_rounding_available()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  const FourRoundings numbers = round_four_avx2(0.0, -0.0, 1e-300, 0.0);
  EXPECT_EQ(numbers.declined, 0U);
  EXPECT_EQ(written_rows(numbers),
            std::make_pair(std::string("0,-0"), std::string("1e-300,0")));
}

TEST(FourRoundingsTest, RoundedTogetherTheyAreWrittenAsFormatNumberWritesThem) {
  if (!avx2_rounding_available()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> ordinary(-2e6, 2e6);
  std::uniform_int_distribution<int> exponents(-320, 310);
  // One number of a kind picked by `kind`.
  const auto number = [&](std::uint64_t kind) {
    switch (kind % 6) {
      case 0:  // any bit pattern: every exponent, subnormals, inf and NaN
        return std::bit_cast<double>(random());
      case 1:  // short decimals, where ties at the sixth digit happen
        return std::round(ordinary(random) * 100.0) / 100.0;
      case 2:  // at and next to a tie of the sixth digit, any exponent
        return std::nextafter(
            static_cast<double>((100000 + random() % 900000) * 10 + 5) *
                std::pow(10.0, exponents(random)),
            random() % 2 == 0 ? 0.0 : kInf);
      case 3:  // next to a power of ten: the carry to a seventh digit
        return std::nextafter(std::pow(10.0, exponents(random) / 10) *
                                  (random() % 2 == 0 ? 0.9999995 : 1.0),
                              random() % 2 == 0 ? 0.0 : kInf);
      case 4: {  // rare values among the others
        const double rare[] = {0.0,
                               -0.0,
                               kInf,
                               -kInf,
                               std::nan(""),
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               1e-303,
                               9.9999e-304};
        return rare[random() % std::size(rare)];
      }
      default:  // ordinary values of the model's size
        return ordinary(random) * std::pow(10.0, exponents(random) / 40);
    }
  };
  std::size_t ordinary_lanes = 0;
  std::size_t ordinary_taken = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::array<std::uint64_t, 4> kinds = {random(), random(), random(),
                                                random()};
    const std::array<double, 4> values = {number(kinds[0]), number(kinds[1]),
                                          number(kinds[2]), number(kinds[3])};
    const FourRoundings numbers =
        round_four_avx2(values[0], values[1], values[2], values[3]);
    const auto expected = rows_of(values);
    if (written_rows(numbers) != expected) {
      ADD_FAILURE() << std::hexfloat << values[0] << " " << values[1] << " "
                    << values[2] << " " << values[3] << ": expected "
                    << expected.first << " / " << expected.second;
      break;
    }
    // Ordinary values, away from ties but by chance, are rounded here.
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if (kinds[lane] % 6 != 5) continue;
      ++ordinary_lanes;
      if (((numbers.declined >> lane) & 1U) == 0) ++ordinary_taken;
    }
  }
  EXPECT_GT(ordinary_lanes, 100'000U);
  EXPECT_GT(ordinary_taken, ordinary_lanes * 99 / 100);
}

}  // namespace
}  // namespace simulator
