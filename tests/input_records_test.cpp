#include "records/input_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/processor.h"
#include "records/record_ends.h"
#include "test_support.h"

namespace simulator {
namespace {

using testing::file_holding;
using testing::same_double;
using testing::shown;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMin = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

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
  const testing::TempDir dir;
  InputStream in = make_input_stream(testing::file_holding(""));
  std::error_code error;
  in.file = open_file(dir.path("written").c_str(), "w", error);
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
  if (!testing::kStrtodIsAReference) {
    GTEST_SKIP() << "this C runtime's strtod does not read decimals exactly";
  }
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

// The exact decimal of the midpoint between `value` (positive, finite, at
// least 2^-1022) and the next double up, with 1100 digits after the point:
// value plus half its unit in the last place, both written exactly by
// printf in the same width of 1500 (their point in the same place) and
// added digit by digit.
std::string exact_midpoint(double value) {
  int binary_exponent = 0;
  std::frexp(value, &binary_exponent);
  const double half_unit = std::ldexp(1.0, binary_exponent - 54);
  const auto written = [](double x) {
    std::vector<char> text(1600);
    std::snprintf(text.data(), text.size(), "%01500.1100f", x);
    return std::string(text.data());
  };
  std::string sum = written(value);
  const std::string half = written(half_unit);
  int carry = 0;
  for (std::size_t i = sum.size(); i-- > 0;) {
    if (sum[i] == '.') continue;
    const int digit = (sum[i] - '0') + (half[i] - '0') + carry;
    sum[i] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  return sum;
}

// Numbers of more than 19 significant digits, which are read from their
// first 19 digits when those decide the double: the cases where they do not
// (a tail that crosses a midpoint, a rounding up to the next power of ten),
// and the ends of the range.
TEST(FieldValueTest, ManyDigitsRoundAsStrtodRoundsThem) {
  if (!testing::kStrtodIsAReference) {
    GTEST_SKIP() << "this C runtime's strtod does not read decimals exactly";
  }
  std::vector<std::string> texts = {
      "9999999999999999999.5",
      "99999999999999999999",
      "-9999999999999999999999999999e-9",
      "1000000000000000000000000",
      "1.00000000000000000000000000",
      "00000000000000000000000000001.5",
      "0.0000000000000000000000123456789012345678901234567",
      "123456789012345678901234567890e-10",
      ".12345678901234567890123456789e300",
      "17976931348623157081452742373170435679807e268",
      "17976931348623158079372897140530341507993e268",
      "2.22507385850720138309023271733240406421921598046233e-308",
      "4.94065645841246544176568792868221372365059802614325e-324",
      "1234567890123456789012345e-99990",
      "1234567890123456789012345e99990",
      "0.00000000000000000000000000000000000000000000000000000000000",
      "9007199254740993.000000000000000000000000000000000001",
      "9007199254740992.999999999999999999999999999999999999",
      "9007199254740993.000000000000000000000000000000000000",
  };
  std::mt19937_64 random(20261225);
  std::uniform_int_distribution<int> cut(20, 40);
  for (int i = 0; i < 3000; ++i) {
    // Doubles of every size from 10^-300 to 10^300, and their midpoints
    // written whole, cut short (below the midpoint), cut short and raised in
    // the last digit kept (above it), and with zeros after.
    const double value =
        std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                   static_cast<int>(random() % 1990) - 995);
    const std::string midpoint = exact_midpoint(value);
    const std::size_t first = midpoint.find_first_not_of("0.");
    const std::size_t last = midpoint.find_last_not_of('0');
    const std::string whole = midpoint.substr(first, last + 1 - first);
    std::string digits;
    for (const char c : whole) {
      if (c != '.') digits += c;
    }
    const std::size_t point = midpoint.find('.');
    // The text d.ddd...e(N) of the digits, N the place of the first.
    const int place = first < point ? static_cast<int>(point - first - 1)
                                    : -static_cast<int>(first - point);
    const auto scientific = [place](const std::string& mantissa) {
      return mantissa.substr(0, 1) + "." + mantissa.substr(1) + "e" +
             std::to_string(place);
    };
    texts.push_back(scientific(digits));
    texts.push_back(scientific(digits + "000000"));
    const auto kept = std::min<std::size_t>(
        digits.size(), static_cast<std::size_t>(cut(random)));
    std::string below = digits.substr(0, kept);
    texts.push_back(scientific(below));
    std::string above = below;
    for (std::size_t d = above.size(); d-- > 0;) {
      if (above[d] != '9') {
        ++above[d];
        break;
      }
      above[d] = '0';
    }
    texts.push_back(scientific(above));
    // And in fixed notation, where the midpoint's digits are not too many.
    const std::size_t start = std::min(first, point - 1);
    const std::size_t end = std::max(last + 1, point);
    if (end - start < 250) texts.push_back(midpoint.substr(start, end - start));
  }
  for (const std::string& text : texts) {
    for (const std::string& signed_text : {text, "-" + text}) {
      const double expected = std::strtod(signed_text.c_str(), nullptr);
      EXPECT_TRUE(same_double(field_value(signed_text), expected))
          << shown(signed_text) << " gave " << field_value(signed_text)
          << ", strtod " << expected;
    }
  }
}

// Numbers q / 2^k written with their exact digits and zeros after them (the
// digits of q * 5^k with k after the point), on a double (q of at most 53
// bits) or between two (more, and midpoints among them), as strtod reads
// them.
TEST(FieldValueTest, NumbersOnADoubleWrittenWithZerosReadAsStrtodReadsThem) {
  std::mt19937_64 random(20261226);
  std::uint64_t five_to_k = 1;
  for (std::size_t k = 0; k <= 27; ++k, five_to_k *= 5) {
    const std::uint64_t most = 9'000'000'000'000'000'000ULL / five_to_k;
    for (int i = 0; i < 500; ++i) {
      const std::uint64_t q =
          1 + random() % std::min<std::uint64_t>(most, std::uint64_t{1} << 55);
      const std::string digits = std::to_string(q * five_to_k);
      const std::string zeros(static_cast<std::size_t>(random() % 4), '0');
      const std::size_t point = digits.size() > k ? digits.size() - k : 0;
      const std::string fixed =
          (point == 0 ? "0." + std::string(k - digits.size(), '0') + digits
                      : digits.substr(0, point) + "." + digits.substr(point)) +
          zeros;
      for (const std::string& text :
           {fixed, digits + zeros + "e-" + std::to_string(k + zeros.size()),
            "-" + fixed}) {
        const double expected = std::strtod(text.c_str(), nullptr);
        ASSERT_TRUE(same_double(field_value(text), expected))
            << shown(text) << " gave " << field_value(text) << ", strtod "
            << expected;
      }
    }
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

// The ends of records found from AVX2 registers are those found from
// SSE2's (or word by word), field texts without their white space too, for
// records of random bytes of every kind that matters to them (commas, line
// breaks, NULs, each kind of white space, bytes above 0x7F next to the
// white-space ones), ending within 32 bytes, within 64, or past them.
TEST(RecordEndsTest, Avx2MasksFindTheEndsOfTheOtherMasks) {
  if (!processor_has_avx2()) GTEST_SKIP() << "this processor has no AVX2";
  const std::string kinds = std::string("0123456789.-+x,\n \t\v\f\r") +
                            std::string(1, '\0') + "\x80\x89\x8d\xa0\xff";
  std::mt19937_64 random(20270104);
  // A random number below `count`.
  const auto below = [&random](std::size_t count) {
    return static_cast<std::size_t>(random() % count);
  };
  std::vector<char> bytes(96 + kNumberPadding);
  std::size_t found = 0;
  std::size_t found_past_32 = 0;
  for (int round = 0; round < 200'000; ++round) {
    // Mostly digits, with commas, line breaks and the rest one byte in
    // `rare` or so, so that the ends fall anywhere.
    const std::size_t rare = 2 + below(30);
    for (char& c : bytes) {
      c = below(rare) == 0 ? kinds[12 + below(kinds.size() - 12)]
                           : kinds[below(12)];
    }
    // Most with a comma and a line break after it placed at random too.
    if (round % 4 != 0) {
      const std::size_t comma = below(48);
      bytes[comma] = ',';
      bytes[comma + 1 + below(47)] = '\n';
    }
    const std::size_t size = below(97);
    for (const bool trimmed : {false, true}) {
      const std::optional<RecordEnds> expected =
          trimmed ? find_record_ends<true, true, true>(bytes.data(), size)
                  : find_record_ends(bytes.data(), size);
      const std::optional<RecordEnds> ends =
          find_record_ends_avx2(bytes.data(), size, trimmed);
      const std::string where =
          shown({bytes.data(), size}) + (trimmed ? ", trimmed" : "");
      ASSERT_EQ(ends.has_value(), expected.has_value()) << where;
      if (!ends) continue;
      ++found;
      if (ends->line_break >= 32) ++found_past_32;
      EXPECT_EQ(ends->comma, expected->comma) << where;
      EXPECT_EQ(ends->line_break, expected->line_break) << where;
      EXPECT_EQ(ends->first_field_line_breaks,
                expected->first_field_line_breaks)
          << where;
      EXPECT_EQ(ends->second_end, expected->second_end) << where;
      if (trimmed) {
        EXPECT_EQ(ends->first_text.begin, expected->first_text.begin) << where;
        EXPECT_EQ(ends->first_text.end, expected->first_text.end) << where;
        EXPECT_EQ(ends->second_text.begin, expected->second_text.begin)
            << where;
        EXPECT_EQ(ends->second_text.end, expected->second_text.end) << where;
      }
    }
  }
  EXPECT_GT(found, 50'000U) << found_past_32;
  EXPECT_GT(found_past_32, 10'000U) << found;
}

#if SIMULATOR_AVX512
// Two records found at once from the masks of 64 bytes: exactly where
// find_record_ends finds each of them, neither's first field holds a line
// break nor its second a comma, and both end within the 64 bytes; then
// with the same ends. A NUL, a line break, a carriage return or a comma
// put in either field of either record, or none; records of every length
// up to past the 64 bytes.
TEST(FindRecordEndsTest, TwoRecordsFoundAtOnceAsOneByOne) {
  if (!processor_has_avx512_readers()) {
    GTEST_SKIP() << "the processor has not the AVX-512 readers' features";
  }
  const std::vector<std::string> inserts = {
      "", std::string(1, '\0'), "\n", "\r", ",", "\r\n\n"};
  const auto field = [](std::size_t length, std::size_t seed) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>('0' + (i * 7 + seed) % 10);
    return text;
  };
  std::size_t taken = 0;
  for (std::size_t first = 0; first <= 34; first += 1) {
    for (std::size_t second = 0; second <= 34; second += 3) {
      for (const std::string& insert : inserts) {
        for (int where = 0; where < (insert.empty() ? 1 : 4); ++where) {
          std::string fields[4] = {field(first, 1), field(second, 2),
                                   field(second, 3), field(first, 4)};
          if (where > 0 || !insert.empty()) {
            std::string& changed = fields[where];
            changed.insert(changed.size() / 2, insert);
          }
          std::string text = fields[0] + "," + fields[1] + "\n" + fields[2] +
                             "," + fields[3] + "\n";
          const std::size_t size = text.size();
          text.append(std::max<std::size_t>(64, size + 8) - size, '5');
          // Each record as find_record_ends finds it alone.
          const std::optional<RecordEnds> one =
              find_record_ends(text.data(), text.size() - 8);
          std::optional<RecordEnds> two;
          if (one) {
            const std::size_t after = one->line_break + 1;
            two =
                find_record_ends(text.data() + after, text.size() - 8 - after);
          }
          const auto no_comma = [&](std::size_t from, std::size_t to) {
            return text.find(',', from) >= to;
          };
          const bool expected = one && two &&
                                one->first_field_line_breaks == 0 &&
                                two->first_field_line_breaks == 0 &&
                                one->line_break + 1 + two->line_break < 64 &&
                                no_comma(one->comma + 1, one->line_break) &&
                                no_comma(one->line_break + 1 + two->comma + 1,
                                         one->line_break + 1 + two->line_break);
          TwoRecordEnds found;
          const bool at_once = find_two_record_ends(text.data(), found);
          ASSERT_EQ(at_once, expected) << shown(text);
          if (!at_once) continue;
          ++taken;
          const std::size_t after = one->line_break + 1;
          EXPECT_EQ(found.first.comma, one->comma) << shown(text);
          EXPECT_EQ(found.first.line_break, one->line_break) << shown(text);
          EXPECT_EQ(found.first.second_end, one->second_end) << shown(text);
          EXPECT_EQ(found.second.comma, after + two->comma) << shown(text);
          EXPECT_EQ(found.second.line_break, after + two->line_break)
              << shown(text);
          EXPECT_EQ(found.second.second_end, after + two->second_end)
              << shown(text);
        }
      }
    }
  }
  EXPECT_GT(taken, 500U);
}
#endif

}  // namespace
}  // namespace simulator
