#include "number/decimal_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "number/number_parse.h"
#include "number/platform.h"
#include "test_support.h"

namespace simulator {
namespace {

using testing::same_double;
using testing::shown;

// A plain decimal: 1 to 16 characters, an optional '-', then digits with at
// most one point, at least one digit, and at most 2^53 as an integer.
bool is_plain_decimal(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  int points = 0;
  int digits = 0;
  std::uint64_t integer = 0;  // at most 16 digits: no overflow
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      ++points;
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
      integer = integer * 10 + static_cast<unsigned>(text[i] - '0');
    } else {
      return false;
    }
  }
  return points <= 1 && digits >= 1 && integer <= (std::uint64_t{1} << 53);
}

// A text the exponent reader takes as a long mantissa: 17 to 32
// characters of the same kind with at most 19 digits, leading zeros
// included.
// An optional '-', one digit, a point and 16 digits: a double's mantissa
// in scientific notation with all its digits, which is read from the text
// alone, whatever lies before it.
bool is_seventeen_digit_mantissa(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return text.size() == 18 && text[1] == '.' &&
         text.substr(0, 1).find_first_not_of("0123456789") ==
             std::string_view::npos &&
         text.substr(2).find_first_not_of("0123456789") ==
             std::string_view::npos;
}

bool is_long_decimal(std::string_view text) {
  if (text.size() < 17 || text.size() > 32) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  int points = 0;
  int digits = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      ++points;
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return points <= 1 && digits >= 1 && digits <= 19;
}

// The integer of a mantissa's digits (at most 19 of them), the point left
// out.
std::uint64_t digits_integer_of(std::string_view mantissa) {
  std::uint64_t integer = 0;
  for (const char c : mantissa) {
    if (c >= '0' && c <= '9')
      integer = integer * 10 + static_cast<unsigned>(c - '0');
  }
  return integer;
}

// The plain reader is built for SSE2 on little-endian machines; elsewhere it
// takes nothing.
constexpr bool kPlainReaderBuilt = kHasSse2Readers && kLittleEndian;

// parse_plain_decimal takes every plain decimal, when the 16 bytes up to its
// end can be read, with parse_number's value, bit for bit, whatever the
// bytes before it hold; it declines every other text, and leaves the value
// alone then.
TEST(PlainDecimalTest, TakesPlainDecimalsWithTheValuesOfParseNumber) {
  std::mt19937_64 random(20261222);
  const std::string alphabet =
      "0123456789012345678901234567890123456789..-+ eE\rx";
  const std::string before_bytes = "0123456789.-";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_before(
      0, before_bytes.size() - 1);
  std::uniform_int_distribution<int> length(1, 18);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "5",
                                    ".5",
                                    "5.",
                                    "-.5",
                                    "-5.",
                                    "000012",
                                    "0.000",
                                    "123456.789012",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "900719925474099.2",
                                    "-9007199254740992",
                                    "0000000000000001",
                                    "9999999999999999",
                                    "999999999999999",
                                    "-99999999999999.",
                                    ".000000000000001",
                                    "-",
                                    ".",
                                    "-.",
                                    "1.2.3",
                                    "--1",
                                    "+1",
                                    " 1",
                                    "1 ",
                                    "1e5",
                                    "12345678901234567",
                                    "0x10",
                                    "1-",
                                    "1\r"};
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    const int size = length(random);
    if (coin(random) == 0) {
      // Mostly digits, a point and a sign: plain decimals, most of them.
      if (coin(random) == 0) text += '-';
      while (static_cast<int>(text.size()) < size) {
        text += coin(random) == 0 && text.find('.') == std::string::npos
                    ? '.'
                    : static_cast<char>('0' + random() % 10);
      }
    } else {
      for (int c = 0; c < size; ++c) text += alphabet[pick(random)];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (const std::size_t before :
         {std::size_t{0}, std::size_t{3},
          16 - std::min<std::size_t>(text.size(), 16), std::size_t{20}}) {
      std::string buffer;
      for (std::size_t b = 0; b < before; ++b) {
        buffer += before_bytes[pick_before(random)];
      }
      buffer += text;
      buffer.append(kNumberPadding, '7');
      const char* const begin = buffer.data() + before;
      const char* const end = begin + text.size();
      const bool readable = before + text.size() >= 16;
      double value = 12.5;
      const bool taken = parse_plain_decimal(buffer.data(), begin, end, value);
      ASSERT_EQ(taken, kPlainReaderBuilt && readable && is_plain_decimal(text))
          << shown(text) << " after " << before << " bytes";
      if (taken) {
        ASSERT_TRUE(same_double(value, parse_number(begin, end)))
            << shown(text) << " gave " << value;
      } else {
        ASSERT_EQ(value, 12.5) << shown(text);
      }
    }
  }
}

// `text` after `before` bytes of digits and before kNumberPadding bytes of
// other digits, as a reader finds a field among others in a block.
std::string placed(const std::string& text, std::size_t before) {
  std::string buffer(before, '5');
  buffer += text;
  buffer.append(kNumberPadding, '7');
  return buffer;
}

// What parse_padded_decimal must take: within the first 16 characters,
// white space, a plain decimal and the end of the text or a character that
// cannot go on a number, with the 16 bytes up to the decimal's end
// readable (`before` bytes lie before the text).
bool is_padded_decimal(std::string_view text, std::size_t before) {
  const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos || first >= 16) return false;
  std::size_t last = first + (text[first] == '-' ? 1 : 0);
  while (last < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[last])) != 0 ||
          text[last] == '.')) {
    ++last;
  }
  if (last > 16 || (last == 16 && last < text.size())) return false;
  if (last < text.size()) {
    const char after = static_cast<char>(text[last] | 0x20);
    if (after == 'e' || after == 'x') return false;
  }
  return before + last >= 16 &&
         is_plain_decimal(text.substr(first, last - first));
}

// parse_padded_decimal takes a plain decimal with white space before it and
// anything after it that ends it, with parse_number's value for the whole
// text, bit for bit, and declines every other text.
TEST(PaddedDecimalTest, TakesDecimalsWithWhiteSpaceWithTheValuesOfParseNumber) {
  std::mt19937_64 random(20261223);
  const std::string spaces = " \t\n\v\f\r";
  const std::string body_bytes = "0123456789012345678901234567890123456789..-";
  const std::string after_bytes = " ,;xXeEa+-.5\r\n\t";
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<int> body_size(0, 18);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<std::string> texts = {" 12.5 ",
                                    "  -3 ,extra,columns",
                                    "\t.5\r",
                                    "7",
                                    "-0 ",
                                    " - 1",
                                    " +1",
                                    " 1e5",
                                    " 0x10",
                                    " 1.5E",
                                    " 12.5.3",
                                    "\n\n  9\n",
                                    "                5",
                                    "               5 ",
                                    std::string(" 5\0 6", 5),
                                    std::string(" \0 5", 4),
                                    " 1234567890123456 ",
                                    "1234567890123456",
                                    "12345678901234567",
                                    " 1x",
                                    " 1e",
                                    "  .",
                                    " -. ",
                                    "\v\f-.25;",
                                    " 9007199254740993 "};
  for (int i = 0; i < 100'000; ++i) {
    std::string text;
    for (int c = count(random); c > 0; --c) {
      text += spaces[random() % spaces.size()];
    }
    const int size = body_size(random);
    if (coin(random) != 0) {
      if (coin(random) == 0) text += '-';
      bool point = false;
      for (int c = 0; c < size; ++c) {
        if (!point && coin(random) == 0) {
          text += '.';
          point = true;
        } else {
          text += static_cast<char>('0' + random() % 10);
        }
      }
    } else {
      for (int c = 0; c < size; ++c) {
        text += body_bytes[random() % body_bytes.size()];
      }
    }
    for (int c = count(random); c > 0; --c) {
      text += after_bytes[random() % after_bytes.size()];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (const std::size_t before :
         {std::size_t{0}, std::size_t{7}, std::size_t{16}}) {
      const std::string buffer = placed(text, before);
      const char* const begin = buffer.data() + before;
      const char* const end = begin + text.size();
      double value = 12.5;
      const bool taken = parse_padded_decimal(buffer.data(), begin, end, value);
      ASSERT_EQ(taken, kPlainReaderBuilt && is_padded_decimal(text, before))
          << shown(text) << " after " << before << " bytes";
      if (taken) {
        ASSERT_TRUE(same_double(value, parse_number(begin, end)))
            << shown(text) << " gave " << value;
      } else {
        ASSERT_EQ(value, 12.5) << shown(text);
      }
    }
  }
}

// parse_scientific_decimal takes a plain decimal followed by an exponent of
// 1 to 3 digits, when the 16 bytes up to the 'e' can be read, with
// parse_number's value; it declines every other text. It takes every such
// number whose decimal exponent is within 22 (one exact operation); beyond,
// it declines what nearest_double leaves undecided (out of the normal
// range, near midpoints).
TEST(ScientificDecimalTest,
     TakesDecimalsWithExponentsWithTheValuesOfParseNumber) {
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> mantissa_size(0, 34);
  std::uniform_int_distribution<int> exponent_digits(0, 4);
  const std::string junk = "0123456789.-+eE x";
  std::vector<std::string> texts = {
      "1e5", "1E5", "-1.5e+05", "1.5e-07", ".5e1", "5.e1", "-0e0", "0e400",
      "1e-400", "1e308", "2e308", "1e", "1e+", "e5", "-e5", "1.e", "1e5e5",
      "1.2.3e4", "+1e5", " 1e5", "1e5 ", "1e+0005", "9007199254740993e3",
      "9007199254740992e-300",
      // Doubles written with all their digits.
      "1.3927926388013963e-143", "-5.4097607429647384e+124",
      "2.2250738585072014e-308", "4.9406564584124654e-324",
      "1.7976931348623157e+308", "1.7976931348623159e+308",
      "1234567890123456789e0", "12345678901234567890e0",
      "-0.000000000000012345678e-5", "0.0000000000000000000000000000001e1",
      "1.00000000000000000000000000000000e1", "-.1234567890123456789E+10",
      "12345678901234567.e-1", "1.2345678901234567-e5", "1.234567890123456.7e5",
      "1.234567890123456xe5", "1,2345678901234567e5", "a.2345678901234567e5",
      "12.345678901234567e5", "-1.23456789012345678e5",
      "--1.2345678901234567e5", "9.9999999999999999e+22"};
  int taken_beyond = 0;
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    if (coin(random) != 0) {
      if (coin(random) == 0) text += '-';
      const int size = mantissa_size(random);
      bool point = false;
      for (int c = 0; c < size; ++c) {
        if (!point && coin(random) == 0) {
          text += '.';
          point = true;
        } else {
          text += static_cast<char>('0' + random() % 10);
        }
      }
      text += coin(random) == 0 ? 'E' : 'e';
      const int sign = coin(random);
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      const int digits = exponent_digits(random);
      for (int d = 0; d < digits; ++d) {
        text += static_cast<char>('0' + random() % 10);
      }
    } else {
      const int size = 1 + mantissa_size(random);
      for (int c = 0; c < size; ++c) text += junk[random() % junk.size()];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (const std::size_t before :
         {std::size_t{0}, std::size_t{16}, std::size_t{32}}) {
      const std::string buffer = placed(text, before);
      const char* const begin = buffer.data() + before;
      const char* const end = begin + text.size();
      double value = 12.5;
      const bool taken =
          parse_scientific_decimal(buffer.data(), begin, end, value);
      if (taken) {
        ASSERT_TRUE(same_double(value, parse_number(begin, end)))
            << shown(text) << " gave " << value;
      } else {
        ASSERT_EQ(value, 12.5) << shown(text);
      }
      // What it must take (but for nearest_double's rare undecided ones).
      const std::size_t e = text.find_last_of("eE");
      if (e == std::string::npos) {
        ASSERT_FALSE(taken) << shown(text);
        continue;
      }
      const std::string_view mantissa(text.data(), e);
      std::string_view exponent(text.data() + e + 1, text.size() - e - 1);
      if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        exponent.remove_prefix(1);
      }
      const bool exponent_ok =
          !exponent.empty() && exponent.size() <= 3 &&
          exponent.find_first_not_of("0123456789") == std::string_view::npos;
      const bool should = kPlainReaderBuilt && exponent_ok &&
                          ((before + e >= 16 && is_plain_decimal(mantissa)) ||
                           (before + e >= 32 && is_long_decimal(mantissa)) ||
                           is_seventeen_digit_mantissa(mantissa));
      if (!should) {
        ASSERT_FALSE(taken) << shown(text) << " after " << before;
        continue;
      }
      // The decimal exponent: the written one less the digits after the
      // point. Within 22, and with an integer of at most 2^53, the value is
      // one exact operation and never left undecided.
      const std::size_t point = mantissa.find('.');
      const int fraction_digits =
          point == std::string_view::npos
              ? 0
              : static_cast<int>(mantissa.size() - point - 1);
      const int written = std::atoi(std::string(exponent).c_str());
      const int decimal_exponent =
          (text[e + 1] == '-' ? -written : written) - fraction_digits;
      if (decimal_exponent >= -22 && decimal_exponent <= 22 &&
          digits_integer_of(mantissa) <= (std::uint64_t{1} << 53)) {
        ASSERT_TRUE(taken) << shown(text) << " after " << before;
      } else if (taken) {
        ++taken_beyond;
      }
    }
  }
  // Beyond 22, through nearest_double: most of those within the range of
  // doubles are taken too.
  if (kPlainReaderBuilt) {
    EXPECT_GT(taken_beyond, 10'000);
  }
}

}  // namespace
}  // namespace simulator
