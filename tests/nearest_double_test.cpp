#include "number/nearest_double.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "number/exact_decimal.h"
#include "number/powers_of_five.h"

namespace simulator {
namespace {

std::string text_of(std::uint64_t mantissa, int exponent) {
  return std::to_string(mantissa) + "e" + std::to_string(exponent);
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A mantissa of 1 to 19 random digits, leading zeros among them.
std::uint64_t random_mantissa(std::mt19937_64& random) {
  std::uniform_int_distribution<int> digit_count(1, 19);
  const int digits = digit_count(random);
  std::uint64_t mantissa = 0;
  for (int d = 0; d < digits; ++d) mantissa = mantissa * 10 + random() % 10;
  return mantissa;
}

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

// The readers' final step: the exact operation where the operands are
// exact, the 128-bit product otherwise, and where the product declines, the
// integer of the mantissa and the power of five where it is one below
// 2^64, scaled by the power of two. Each gives strtod's double, with the
// sign (zero's too); a midpoint of exact operands is the exact operation's,
// one of such an integer the integer's; a midpoint whose integer is past
// 2^64 and a number past the largest double are left, and the value with
// them.
TEST(NearestDoubleTest, DecimalValuesAreStrtodsWhereTheyAreGiven) {
  struct Case {
    std::uint64_t mantissa;
    int exponent;
    bool decided;
  };
  const Case cases[] = {
      {0, 0, true},
      {0, -5, true},
      {4, -1, true},
      {12345678901234567ULL, -16, true},    // past 2^53: the product
      {1801439850948199ULL, 1, true},       // exact operands, a midpoint
      {9007199254740993ULL, 0, true},       // a midpoint past 2^53
      {90071992547409930ULL, -1, true},     // the same, a digit after
      {54058450984369356ULL, 0, true},      // an even midpoint
      {17321069762909550ULL, -1, true},     // exactly a double, whole
      {17321069762909555ULL, -1, true},     // exactly a double, a half
      {7450580596923828125ULL, -27, true},  // 5^27 * 10^-27 = 2^-27
      {461168601842738944ULL, 1, true},     // a midpoint, in tens
      {9223372036854778880ULL, 0, true},    // a midpoint past 2^63
      {16, 23, true},                       // a midpoint, 16 * 5^23 < 2^64
      {2048, 23, false},                    // a midpoint, 2048 * 5^23 > 2^64
      {0, 23, true},                        // zeros, whatever the exponent
      {0, -400, true},
      {0, 999, true},
      {123456789, 22, true},               // the largest exact power
      {123456789, -30, true},              // past it: the product
      {17976931348623159ULL, 292, false},  // past the largest double
  };
  for (const Case& c : cases) {
    const std::string text = text_of(c.mantissa, c.exponent);
    for (const bool negative : {false, true}) {
      double value = 7.0;
      EXPECT_EQ(decimal_value_to(c.mantissa, c.exponent, negative, value),
                c.decided)
          << text;
      const double expected =
          c.decided
              ? std::strtod(((negative ? "-" : "") + text).c_str(), nullptr)
              : 7.0;
      EXPECT_EQ(bits(value), bits(expected)) << text;
    }
  }
}

// Every power of the table with mantissas of 1 to 19 digits: a value given
// is strtod's, and nearly every number in the normal range gets one.
TEST(NearestDoubleTest, AgreesWithStrtodAtEveryPowerOfTen) {
  std::mt19937_64 random(20261222);
  int in_range = 0;
  int decided = 0;
  for (int exponent = kSmallestPowerOfFive; exponent <= kLargestPowerOfFive;
       ++exponent) {
    for (int i = 0; i < 300; ++i) {
      const std::uint64_t mantissa = random_mantissa(random);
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

// The first product alone against both, and strtod: where both products
// give a double, the first gives the same; where the first gives one, it
// is strtod's. Hard cases first: midpoints and the numbers just beside
// them, exact doubles with a negative exponent (whose product lies just
// below them, so the first leaves them to both), the ends of the normal
// range, 19-digit mantissas, and every power of ten of the table; then
// random mantissas of 1 to 19 digits at every power, and the digits of
// midpoints between random doubles with the mantissas next to them.
TEST(NearestDoubleTest, FirstProductAgreesWithBothAndWithStrtod) {
  const auto check = [](std::uint64_t mantissa, int exponent, int& first_given,
                        int& both_given) {
    if (!nearest_steps::nearest_bits_apply(mantissa, exponent)) return;
    const PowerOfFive& power = nearest_steps::power_of_five(exponent);
    const std::uint64_t first =
        nearest_steps::first_product_bits(mantissa, power, exponent);
    const std::uint64_t both =
        nearest_steps::both_products_bits(mantissa, power, exponent);
    const std::string text = text_of(mantissa, exponent);
    if (both != 0) {
      ++both_given;
      ASSERT_EQ(first, both) << text;
    }
    if (first != 0) {
      ++first_given;
      ASSERT_EQ(first, bits(std::strtod(text.c_str(), nullptr))) << text;
    }
  };
  struct Case {
    std::uint64_t mantissa;
    int exponent;
    bool given;
  };
  const Case cases[] = {
      {9007199254740993ULL, 0, false},  // 2^53 + 1, a midpoint
      {90071992547409931ULL, -1, true},
      {90071992547409929ULL, -1, true},
      {5, -1, false},      // 0.5, exactly a double
      {125, -3, false},    // 0.125
      {12345, -1, false},  // 1234.5
      {12345, 3, true},    // 5^3 is exact in the table, and so is P
      {17976931348623157ULL, 292, true},
      {17976931348623159ULL, 292, false},   // rounds past the largest double
      {22250738585072014ULL, -324, false},  // the smallest normal double
      {22250738585072014ULL, -323, true},
      {9999999999999999999ULL, -342, false},
      {9999999999999999999ULL, 0, true},
      {1844674407370955161ULL, 1, true},  // near 2^64
      {1, 308, true},
      {1, -307, true},
  };
  int first_given = 0;
  int both_given = 0;
  for (const Case& c : cases) {
    const int before = first_given;
    check(c.mantissa, c.exponent, first_given, both_given);
    EXPECT_EQ(first_given > before, c.given) << text_of(c.mantissa, c.exponent);
  }
  for (int exponent = kSmallestPowerOfFive; exponent <= kLargestPowerOfFive;
       ++exponent) {
    for (const std::uint64_t mantissa :
         std::array<std::uint64_t, 3>{1, 10, 1'000'000'000'000'000'000ULL}) {
      check(mantissa, exponent, first_given, both_given);
    }
  }
  std::mt19937_64 random(20270104);
  for (int exponent = kSmallestPowerOfFive; exponent <= kLargestPowerOfFive;
       ++exponent) {
    for (int i = 0; i < 300; ++i) {
      const std::uint64_t mantissa = random_mantissa(random);
      check(mantissa, exponent, first_given, both_given);
    }
  }
  if constexpr (std::numeric_limits<long double>::digits >= 54) {
    std::uniform_int_distribution<int> binary_exponent(-1000, 1000);
    for (int i = 0; i < 20'000; ++i) {
      const double low =
          std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                     binary_exponent(random));
      const long double midpoint =
          (static_cast<long double>(low) +
           static_cast<long double>(std::nextafter(low, INFINITY))) /
          2;
      // The midpoint's first 17 to 19 digits: exact for a few, and the
      // mantissas beside them lie within a few units of it.
      const int kept = 17 + i % 3;
      std::array<char, 64> text{};
      std::snprintf(text.data(), text.size(), "%.*Le", kept - 1, midpoint);
      const std::string printed = text.data();
      const std::uint64_t w =
          std::stoull(printed.substr(0, 1) +
                      printed.substr(2, static_cast<std::size_t>(kept - 1)));
      const int exponent =
          std::stoi(printed.substr(printed.find('e') + 1)) - (kept - 1);
      for (std::uint64_t mantissa = w - 2; mantissa <= w + 2; ++mantissa) {
        check(mantissa, exponent, first_given, both_given);
      }
    }
  }
  // The first product decides at least what both do.
  EXPECT_GE(first_given, both_given);
}

// [w, w + 1) * 10^q: the double when both ends round to it, nothing when
// they round apart (a midpoint or a double between them), at the largest
// mantissa, or where nearest_double declines an end.
TEST(NearestDoubleTest, SpansRoundWhereBothEndsRoundAlike) {
  struct Case {
    std::uint64_t mantissa;
    int exponent;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {1234567890123456789ULL, 0, 1234567890123456789.0},
      {9999999999999999999ULL, 0, 1e19},  // w + 1 is 10^19
      {1797693134862315700ULL, 290, 1.7976931348623157e308},
      {9007199254740992ULL, 0, std::nullopt},  // w + 1 is a midpoint
      {9007199254740993ULL, 0, std::nullopt},  // w is one
      {9007199254740993000ULL, -5, 90071992547409.93},
      {900719925474099312ULL, -3, std::nullopt},  // .312 and .313 round apart
      // A mantissa too small beside the product's rounding bit, though both
      // ends round alike.
      {9007199254740993ULL, -2, std::nullopt},
      {1, 0, std::nullopt},                         // the span holds doubles
      {1797693134862315807ULL, 290, std::nullopt},  // w + 1 past the largest
      {0, 0, std::nullopt},
      {~std::uint64_t{0}, 0, std::nullopt},
      {1, kLargestPowerOfFive + 1, std::nullopt},
      {22250738585072014ULL, -324, std::nullopt},
  };
  for (const Case& c : cases) {
    double value = 12.5;
    const bool given = nearest_double_of_span(c.mantissa, c.exponent, value);
    EXPECT_EQ(given, c.expected.has_value()) << text_of(c.mantissa, c.exponent);
    EXPECT_EQ(bits(value), bits(c.expected.value_or(12.5)))
        << text_of(c.mantissa, c.exponent);
  }
  // Random spans: a double given is strtod's for both ends and for the
  // number halfway between them, and most spans are decided.
  std::mt19937_64 random(20261225);
  std::uniform_int_distribution<int> exponent(-340, 300);
  int decided = 0;
  for (int i = 0; i < 100'000; ++i) {
    const std::uint64_t mantissa =
        1'000'000'000'000'000'000ULL + random() % 9'000'000'000'000'000'000ULL;
    const int q = exponent(random);
    double value = 0.0;
    if (!nearest_double_of_span(mantissa, q, value)) continue;
    ++decided;
    for (const std::string& text :
         {text_of(mantissa, q), text_of(mantissa + 1, q),
          std::to_string(mantissa) + "5e" + std::to_string(q - 1)}) {
      ASSERT_EQ(bits(value), bits(std::strtod(text.c_str(), nullptr))) << text;
    }
  }
  EXPECT_GE(decided, 90'000);
}

// Spans next to a midpoint between two doubles, where one end may round
// apart from the other: the midpoint's first 19 digits w, and the spans of
// w - 2 to w + 2. A double given is strtod's for both ends, and a span that
// holds the midpoint is declined.
TEST(NearestDoubleTest, SpansNextToAMidpointAreDeclinedOrRight) {
  // The midpoint of two doubles has 54 significant bits: exact in a long
  // double of 64 or more, whose digits printf gives exactly.
  if constexpr (std::numeric_limits<long double>::digits < 54) {
    GTEST_SKIP() << "no long double holds a midpoint exactly";
  }
  std::mt19937_64 random(20261226);
  std::uniform_int_distribution<int> binary_exponent(-1000, 1000);
  int decided = 0;
  int holding_midpoint = 0;
  for (int i = 0; i < 20'000; ++i) {
    const double low =
        std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                   binary_exponent(random));
    const double high = std::nextafter(low, INFINITY);
    const long double midpoint =
        (static_cast<long double>(low) + static_cast<long double>(high)) / 2;
    // d.ddddddddddddddddde±x: 19 digits, truncated rather than rounded
    // below, so that the span of w holds the midpoint.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.30Le", midpoint);
    const std::string printed = text.data();
    const std::string digits = printed.substr(0, 1) + printed.substr(2, 18);
    const int exponent = std::stoi(printed.substr(printed.find('e') + 1)) - 18;
    const std::uint64_t w = std::stoull(digits);
    for (std::uint64_t mantissa = w - 2; mantissa <= w + 2; ++mantissa) {
      double value = 0.0;
      const bool given = nearest_double_of_span(mantissa, exponent, value);
      if (mantissa == w) {
        ++holding_midpoint;
        EXPECT_FALSE(given) << text_of(mantissa, exponent);
      }
      if (!given) continue;
      ++decided;
      for (const std::string& end :
           {text_of(mantissa, exponent), text_of(mantissa + 1, exponent)}) {
        ASSERT_EQ(bits(value), bits(std::strtod(end.c_str(), nullptr))) << end;
      }
    }
  }
  EXPECT_EQ(holding_midpoint, 20'000);
  // Most spans beside the one holding the midpoint round alike.
  EXPECT_GE(decided, 20'000 * 3);
}

}  // namespace
}  // namespace simulator
