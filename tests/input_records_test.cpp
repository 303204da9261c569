#include "records/input_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number/decimal_readers.h"
#include "number/platform.h"
#include "records/record_batch.h"
#include "test_support.h"

namespace simulator {
namespace {

using testing::file_holding;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMin = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Same bits (so -0 differs from 0), or both NaN.
bool same_double(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(ReadFieldTest, CutsOneFieldAndSetsTheIndicators) {
  const std::string longest(kMaxFieldLength, 'x');
  struct Case {
    std::string input;
    char delimiter;
    std::string text;
    bool at_end;
    bool failed;
    std::uint64_t overlong_line;
  };
  const std::vector<Case> cases = {
      {"abc,def", ',', "abc", false, false, 0},
      {",x", ',', "", false, false, 0},
      {"", ',', "", true, true, 0},
      {"abc", ',', "abc", true, false, 0},
      {"a\nb\n,c", ',', "a\nb\n", false, false, 0},
      {"2\r\n", '\n', "2\r", false, false, 0},
      {"1,2,3\n", '\n', "1,2,3", false, false, 0},
      {std::string("ab\0cd,", 6), ',', "ab", false, false, 0},
      {std::string("\0ab,", 4), ',', "", false, false, 0},
      {"\xEF\xBB\xBF"
       "7,",
       ',', "7", false, false, 0},
      {"\xEF\xBB"
       "7,",
       ',',
       "\xEF\xBB"
       "7",
       false, false, 0},
      {longest + ",", ',', longest, false, false, 0},
      {longest, '\n', longest, true, false, 0},
      {longest + "yz,", ',', longest, false, true, 1},
      {"\n\n" + longest + "y", ',', "\n\n" + longest.substr(2), false, true, 1},
  };
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, kReadBufferSize}) {
    for (const Case& c : cases) {
      InputStream in = make_input_stream(file_holding(c.input), block);
      const std::string text(read_field(in, c.delimiter));
      const std::string where =
          shown(c.input) + " block " + std::to_string(block);
      EXPECT_EQ(text, c.text) << where;
      EXPECT_EQ(in.at_end, c.at_end) << where;
      EXPECT_EQ(in.failed, c.failed) << where;
      EXPECT_EQ(in.overlong_field_line, c.overlong_line) << where;
    }
  }
}

TEST(ReadFieldTest, AfterTheEndOrAFailureEveryFieldIsEmpty) {
  InputStream in = make_input_stream(file_holding("7"));
  EXPECT_EQ(read_field(in, ','), "7");
  EXPECT_TRUE(in.at_end);
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(read_field(in, '\n'), "");
  EXPECT_TRUE(in.failed);

  InputStream overlong = make_input_stream(
      file_holding("1,2\n3,4\n" + std::string(300, 'x') + ",5\n6,7\n"));
  for (int i = 0; i < 4; ++i) read_field(overlong, i % 2 == 0 ? ',' : '\n');
  EXPECT_EQ(read_field(overlong, ',').size(), kMaxFieldLength);
  EXPECT_EQ(overlong.overlong_field_line, 3U);
  EXPECT_EQ(read_field(overlong, '\n'), "");
  EXPECT_EQ(read_field(overlong, ','), "");
  EXPECT_FALSE(overlong.at_end);
}

TEST(ReadFieldTest, AReadErrorFailsTheStream) {
  // Reading a stream opened only for writing fails like an unreadable file.
  InputStream in = make_input_stream(FilePtr(std::tmpfile()));
  std::error_code error;
  in.file = open_file("/dev/null", "w", error);
  ASSERT_TRUE(in.file);
  EXPECT_EQ(read_field(in, ','), "");
  EXPECT_TRUE(in.failed);
  EXPECT_FALSE(in.at_end);
  EXPECT_TRUE(in.read_error);
  EXPECT_TRUE(input_broken(in));
}

TEST(FieldValueTest, ReadsTheLongestNumberPrefix) {
  struct Case {
    std::string text;
    double value;
  };
  const std::vector<Case> cases = {
      {"1", 1.0},
      {"-1", -1.0},
      {"+2", 2.0},
      {" \t\n\v\f\r2.5", 2.5},
      {"2.50", 2.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"+.5e1x", 5.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1E-2", 0.01},
      {"2e3.5", 2000.0},
      {"1.5.5", 1.5},
      {"1,2", 1.0},
      {"3 4", 3.0},
      {"4\r", 4.0},
      {"-0", -0.0},
      {"-0.0e5", -0.0},
      {"0.1", 0.1},
      {"123456789012345678901234567890e-10", 12345678901234567890.0},
      {"0.000000000000000000000000000000000000000000000000000000000001", 1e-60},
      {"1.7976931348623157e308", kMax},
      {"4.9e-324", kMin},
      {"3e-324", kMin},
      {"2.4703282292062328e-324", kMin},
      {"2.2250738585072011e-308", 2.2250738585072009e-308},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.0000000000000000001", 9007199254740994.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_double(field_value(c.text), c.value))
        << shown(c.text) << " gave " << field_value(c.text);
  }
}

TEST(FieldValueTest, OutOfRangeAndWordsReadAsTheCLibraryReadsThem) {
  struct Case {
    std::string text;
    double value;
  };
  const std::vector<Case> cases = {
      {"1e309", kInf},
      {"-1e309", -kInf},
      {"1.7976931348623159e308", kInf},
      {"1e99999999999999999999", kInf},
      {"2e-324", 0.0},
      {"-1e-400", -0.0},
      {"2.4703282292062327e-324", 0.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {" +INF,", kInf},
      {"infinit", kInf},
      {"nan", std::nan("")},
      {"-NaN(123)", std::nan("")},
      {"0x10", 16.0},
      {"-0x1p-2", -0.25},
      {"0x", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_double(field_value(c.text), c.value))
        << shown(c.text) << " gave " << field_value(c.text);
  }
}

TEST(FieldValueTest, TextWithoutANumberIsZero) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "\n\n",
      ".",
      "-",
      "+",
      "-.",
      "e5",
      ".e5",
      "a",
      "a,b",
      "+-5",
      "--5",
      "..5",
      "x1",
      "i",
      "n",
      std::string("\0005", 2),
      std::string("\xEF\xBB\xBF") + "1",
  };
  for (const std::string& text : cases) {
    EXPECT_TRUE(same_double(field_value(text), 0.0)) << shown(text);
  }
}

TEST(FieldValueTest, AgreesWithStrtodOnRandomDecimals) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> digit('0', '9');
  std::uniform_int_distribution<int> count(0, 24);
  std::uniform_int_distribution<int> exponent(-345, 315);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string text;
  for (int i = 0; i < 1'000'000; ++i) {
    text.clear();
    if (coin(random) == 0) text += ' ';
    if (coin(random) == 0) text += '-';
    const int integer_digits = count(random) % 20;
    for (int d = 0; d < integer_digits; ++d)
      text += static_cast<char>(digit(random));
    if (coin(random) != 0) {
      text += '.';
      const int fraction_digits = count(random);
      for (int d = 0; d < fraction_digits; ++d)
        text += static_cast<char>(digit(random));
    }
    if (coin(random) != 0) text += coin(random) == 0 ? 'E' : 'e';
    text += std::to_string(exponent(random));
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = field_value(text);
    if (!same_double(actual, expected)) {
      ADD_FAILURE() << shown(text) << " gave " << actual << ", strtod "
                    << expected;
      break;
    }
  }
}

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
      text += spaces[static_cast<std::size_t>(random() % spaces.size())];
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
        text +=
            body_bytes[static_cast<std::size_t>(random() % body_bytes.size())];
      }
    }
    for (int c = count(random); c > 0; --c) {
      text +=
          after_bytes[static_cast<std::size_t>(random() % after_bytes.size())];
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
      for (int c = 0; c < size; ++c)
        text += junk[static_cast<std::size_t>(random() % junk.size())];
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

TEST(ReadXPairTest, ReadsRecordsLikeTheFormatSays) {
  struct Case {
    std::string input;
    bool skip_if_empty;
    std::vector<ReadResult> records;  // in order, then the input is at its end
  };
  const std::vector<Case> cases = {
      {"1,2,3\n", false, {XPair{1, 2}}},
      {" 1 , 2 \n", false, {XPair{1, 2}}},
      {"a,b\n", false, {XPair{0, 0}}},
      {"3\n4,5\n", false, {XPair{3, 5}}},
      {"7", false, {XPair{7, 0}}},
      {"1,2\r\n3,4\r\n", false, {XPair{1, 2}, XPair{3, 4}}},
      {",5\n6,7\n", true, {std::nullopt, XPair{5, 7}}},
      {"\n\n", true, {XPair{0, 0}}},
      {"", true, {std::nullopt}},
      {"", false, {XPair{0, 0}}},
      // Short fields after long ones: what an earlier field left in the
      // buffers is never read as part of a later one.
      {"123456789,987654321\n7,8\n,\n",
       false,
       {XPair{123456789, 987654321}, XPair{7, 8}, XPair{0, 0}}},
      {"1.25e3,-2.5e-1\n.5,5.\n", false, {XPair{1250, -0.25}, XPair{0.5, 5}}},
  };
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{8},
        kReadBufferSize}) {
    for (const Case& c : cases) {
      InputStream in = make_input_stream(file_holding(c.input), block);
      for (std::size_t i = 0; i < c.records.size(); ++i) {
        const ReadResult got = read_x_pair(in, c.skip_if_empty);
        const ReadResult& want = c.records[i];
        const std::string where =
            shown(c.input) + " record " + std::to_string(i);
        ASSERT_EQ(got.has_value(), want.has_value()) << where;
        if (want) {
          EXPECT_EQ(got->x1, want->x1) << where;
          EXPECT_EQ(got->x2, want->x2) << where;
        }
      }
      EXPECT_FALSE(read_x_pair(in, true)) << shown(c.input);
      EXPECT_TRUE(in.at_end) << shown(c.input);
    }
  }
}

// Every record of `input` as read_x_pair gives it, with the line it leaves
// the stream on, until the input ends or fails.
struct ReadRecord {
  ReadResult record;
  std::uint64_t line = 0;
};

std::vector<ReadRecord> all_records(const std::string& input, std::size_t block,
                                    bool skip_if_empty) {
  InputStream in = make_input_stream(file_holding(input), block);
  std::vector<ReadRecord> records;
  while (!in.at_end && !in.failed) {
    records.push_back({read_x_pair(in, skip_if_empty), in.line});
  }
  return records;
}

// A record is found where it lies in the block by whole-stretch scans; read
// one byte at a time (a block of 1 byte, where no record lies whole in the
// block) nothing is found that way. Both must give the same records and
// lines, wherever the comma and the line break fall (before, on and after
// the 8- and 32-byte boundaries of the scans), and when a NUL, line breaks
// (one or several) or a carriage return sit where the scans look for the
// ends.
TEST(ReadXPairTest, RecordsFoundWholeReadAsByteByByte) {
  // What follows the record under test: enough that the block holds at
  // least 32 more bytes wherever the record ends.
  const std::string after = "\n1.5,2.5\n-3,4e2\n5,6\n7.25,-8\n9,10\n11,12\n";
  const std::vector<std::string> inserts = {
      "", std::string(1, '\0'), "\n", "\r", ",", "\r\n\n", "\n\n\n"};
  for (std::size_t comma = 0; comma <= 40; ++comma) {
    for (std::size_t second = 0; second + comma <= 48; ++second) {
      // Fields of digits and a point, so that each record's values differ.
      std::string first_field;
      for (std::size_t i = 0; i < comma; ++i) {
        first_field += i == 2 ? '.' : static_cast<char>('1' + (i + comma) % 9);
      }
      std::string second_field;
      for (std::size_t i = 0; i < second; ++i) {
        second_field +=
            i == 1 ? '.' : static_cast<char>('1' + (i + second) % 9);
      }
      for (const std::string& insert : inserts) {
        // The insert inside the first field, inside the second, or nowhere.
        for (int where = 0; where < (insert.empty() ? 1 : 3); ++where) {
          std::string a = first_field;
          std::string b = second_field;
          if (where == 1) a.insert(a.size() / 2, insert);
          if (where == 2) b.insert(b.size() / 2, insert);
          // The first record of a stream is always read byte by byte (it
          // fills the first block): the one under test comes second.
          const std::string input = "0,0\n" + a + "," + b + after;
          for (const bool skip : {true, false}) {
            const auto whole = all_records(input, kReadBufferSize, skip);
            const auto bytes = all_records(input, 1, skip);
            ASSERT_EQ(whole.size(), bytes.size()) << shown(input);
            for (std::size_t i = 0; i < whole.size(); ++i) {
              ASSERT_EQ(whole[i].record.has_value(),
                        bytes[i].record.has_value())
                  << shown(input) << " record " << i;
              EXPECT_EQ(whole[i].line, bytes[i].line)
                  << shown(input) << " record " << i;
              if (whole[i].record) {
                EXPECT_TRUE(
                    same_double(whole[i].record->x1, bytes[i].record->x1) &&
                    same_double(whole[i].record->x2, bytes[i].record->x2))
                    << shown(input) << " record " << i;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace simulator
