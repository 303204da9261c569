/*
 * Checks 128-bit products, shifts and comparisons on values held as two 64-bit words, high word
 * first. Fixed tables cover carries and word boundaries; where the compiler has a 128-bit type of
 * its own, random operands are also compared with its arithmetic. Both product functions are
 * reached through one table of pointers, so they face the same inputs and must give the same
 * answers.
 */
#include "number/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <random>
#include <sstream>
#include <string>

namespace simulator {
namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The low word is not padded with zeros, so {1, 0} reads 0x1:0 and the colon marks the word
// boundary.
std::string hex(Uint128 value) {
  std::ostringstream text;
  text << std::hex << "0x" << value.high << ":" << value.low;
  return text.str();
}

struct Multiplier {
  const char* name;
  Uint128 (*multiply)(std::uint64_t, std::uint64_t) noexcept;
};
// The product used on this target, and the portable one, which is that
// product only where the compiler has no 128-bit integer type.
const Multiplier kMultipliers[] = {
    {"full_product", full_product},
    {"full_product_portable", full_product_portable},
};

TEST(Uint128Test, FullProducts) {
  struct Case {
    std::uint64_t a;
    std::uint64_t b;
    Uint128 expected;
  };
  // The largest factors give (2^64 - 1)^2 = 2^128 - 2^65 + 1, hence a high word of 2^64 - 2 and a
  // low word of 1. In the row with 2^63 + 2^31 squared, the two cross products add up to 2^95,
  // which sets bit 31 of the high word.
  const Case cases[] = {
      {0, kAllOnes, {0, 0}},
      {1, kAllOnes, {0, kAllOnes}},
      {kAllOnes, kAllOnes, {0xFFFFFFFFFFFFFFFEU, 1}},
      {0x100000000U, 0x100000000U, {1, 0}},
      {0xFFFFFFFFU, 0xFFFFFFFFU, {0, 0xFFFFFFFE00000001U}},
      {0x8000000000000000U, 2, {1, 0}},
      {0xFFFFFFFF00000000U, 0xFFFFFFFF00000000U, {0xFFFFFFFE00000001U, 0}},
      {0xFFFFFFFFU, 0xFFFFFFFF00000000U, {0xFFFFFFFEU, 0x100000000U}},
      {0x8000000080000000U,
       0x8000000080000000U,
       {0x4000000080000000U, 0x4000000000000000U}},
      // 10^19 times 5^27; 12345678901234567 times 10^19.
      {10000000000000000000U,
       7450580596923828125U,
       {0x380D4BD8A8678C1BU, 0xB542C80DEB480000U}},
      {12345678901234567U,
       10000000000000000000U,
       {0x17C6E3BFD70FDEU, 0x6F64B7C3B1580000U}},
  };
  for (const Multiplier& multiplier : kMultipliers) {
    for (const Case& c : cases) {
      EXPECT_EQ(multiplier.multiply(c.a, c.b), c.expected)
          << multiplier.name << "(0x" << std::hex << c.a << ", 0x" << c.b
          << ") = " << hex(multiplier.multiply(c.a, c.b));
    }
  }
}

TEST(Uint128Test, Shifts) {
  struct Case {
    Uint128 value;
    int count;
    Uint128 left;
    Uint128 right;
  };
  // Counts 63, 64 and 65 straddle the word boundary, where bits stop coming from both words and
  // start coming from one. In the first row, shifting left by 1 moves the top bit of the low word
  // into the high word: 1 becomes 3 and the low word becomes 2.
  const Case cases[] = {
      {{1, 0x8000000000000001U}, 1, {3, 2}, {0, 0xC000000000000000U}},
      {{0, 1}, 127, {0x8000000000000000U, 0}, {0, 0}},
      {{0x8000000000000000U, 0}, 127, {0, 0}, {0, 1}},
      {{0x0123456789ABCDEFU, 0xFEDCBA9876543210U},
       64,
       {0xFEDCBA9876543210U, 0},
       {0, 0x0123456789ABCDEFU}},
      {{0x0123456789ABCDEFU, 0xFEDCBA9876543210U},
       63,
       {0xFF6E5D4C3B2A1908U, 0},
       {0, 0x02468ACF13579BDFU}},
      {{0x0123456789ABCDEFU, 0xFEDCBA9876543210U},
       65,
       {0xFDB97530ECA86420U, 0},
       {0, 0x0091A2B3C4D5E6F7U}},
      {{0xF000000000000000U, 0xF}, 4, {0, 0xF0}, {0x0F00000000000000U, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shift_left(c.value, c.count), c.left)
        << hex(c.value) << " << " << c.count << " = "
        << hex(shift_left(c.value, c.count));
    EXPECT_EQ(shift_right(c.value, c.count), c.right)
        << hex(c.value) << " >> " << c.count << " = "
        << hex(shift_right(c.value, c.count));
  }
}

TEST(Uint128Test, ComparesAsNumbers) {
  EXPECT_LT((Uint128{0, kAllOnes}), (Uint128{1, 0}));
  EXPECT_GT((Uint128{1, 0}), (Uint128{0, kAllOnes}));
  EXPECT_LT((Uint128{1, 1}), (Uint128{1, 2}));
  EXPECT_EQ((Uint128{7, 9}), (Uint128{7, 9}));
  // Swapped words must not compare equal.
  EXPECT_NE((Uint128{7, 9}), (Uint128{9, 7}));
}

#if defined(__SIZEOF_INT128__)
__extension__ using Native = unsigned __int128;

// The high word is widened before the shift, since shifting a 64-bit value by 64 is undefined.
Native native(Uint128 value) { return Native{value.high} << 64 | value.low; }

// A random number of a random width, so that small factors and carries
// between the words come up as often as full-width ones.
std::uint64_t random_word(std::mt19937_64& random) {
  // The remainder keeps the shift between 0 and 63, within what a 64-bit operand allows.
  return random() >> (random() % 64);
}
#endif

TEST(Uint128Test, AgreesWithTheCompilersType) {
#if defined(__SIZEOF_INT128__)
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240519);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = random_word(random);
    const std::uint64_t b = random_word(random);
    for (const Multiplier& multiplier : kMultipliers) {
      const Uint128 product = multiplier.multiply(a, b);
      // Widening one factor makes the whole multiplication 128 bits wide, and two 64-bit factors
      // cannot overflow it.
      ASSERT_TRUE(native(product) == Native{a} * b)
          << multiplier.name << "(0x" << std::hex << a << ", 0x" << b
          << ") = " << hex(product);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const Uint128 value{random_word(random), random_word(random)};
    // Stops at 127 because the native shift is undefined from 128 on; a count of 0 is not
    // exercised.
    for (int count = 1; count < 128; ++count) {
      ASSERT_TRUE(native(shift_left(value, count)) == native(value) << count)
          << hex(value) << " << " << count;
      ASSERT_TRUE(native(shift_right(value, count)) == native(value) >> count)
          << hex(value) << " >> " << count;
    }
  }
#else
  GTEST_SKIP() << "the compiler has no 128-bit integer type here";
#endif
}

}  // namespace
}  // namespace simulator
