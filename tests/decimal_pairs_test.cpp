#include "number/decimal_pairs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/input_stream.h"
#include "number/decimal_readers.h"
#include "number/number_parse.h"
#include "platform/processor.h"
#include "records/record_batch.h"
#include "test_support.h"

namespace simulator {
namespace {

using testing::is_plain_form;
using testing::same_double;
using testing::shown;

// Fields that are hard to read or must be declined: signs and points
// alone or at either end, leading zeros, 16 digits past 2^53, the largest
// integers with 15 digits after a point, 17 characters, and bytes that
// are not digits next to digits.
const std::vector<std::string> kHardFields = {
    "0", "5", "-0", "+0", "-5", "+9", "5.", ".5", "-.5", "+5.", "-0.0", "0.",
    ".0", "00000000000000.0", "0000000000000000", "-000000000000001",
    "9007199254740992", "9007199254740993", "9999999999999999",
    "1234567890123456", "+123456789012345", "-999999999999999",
    "999999999999999.", ".999999999999999", "9.99999999999999",
    "0.000000000000001", "-.00000000000001", "4503599627370497",
    "4503599627370496", "2.5", "0.1", "123.456", "99999.99999", "64.9858",
    "77039.0", ".6441", "84.796990",
    // Declined.
    "", ".", "-", "+", "-.", "+.", "..", "1.2.3", "1..", "--1", "+-1", "1-",
    "1+", "12a", "a1", "1e5", "1E5", " 1", "1 ", "1\r", "\t1", "0x1", "inf",
    "nan", "12345678901234567", "1.2345678901234567", "-1234567890123456",
    "1/2", "1:2", ",1", "1,"};

// Every length from 1 to 16 with every place of the point (or none), and
// a sign or none, its digits from `random`.
std::vector<std::string> every_length_and_point(std::mt19937_64& random) {
  std::vector<std::string> fields;
  for (int length = 1; length <= 16; ++length) {
    for (int point = -1; point < length; ++point) {
      for (const std::string_view sign : {"", "-", "+"}) {
        std::string field(sign);
        for (int i = 0; i < length; ++i) {
          field += i == point ? '.' : static_cast<char>('0' + random() % 10);
        }
        if (field.size() <= 17) fields.push_back(field);
      }
    }
  }
  return fields;
}

// The two fields as a record ("first,second\n") after `before` bytes of
// `filler`, the stream's padding after it: nothing before the buffer is
// readable.
struct Record {
  std::vector<char> buffer;
  const char* first_begin;
  const char* first_end;
  const char* second_begin;
  const char* second_end;
};

Record record_of(std::string_view first, std::string_view second,
                 std::size_t before, char filler) {
  Record record;
  record.buffer.assign(before, filler);
  record.buffer.insert(record.buffer.end(), first.begin(), first.end());
  record.buffer.push_back(',');
  record.buffer.insert(record.buffer.end(), second.begin(), second.end());
  record.buffer.push_back('\n');
  record.buffer.insert(record.buffer.end(), kNumberPadding, filler);
  record.first_begin = record.buffer.data() + before;
  record.first_end = record.first_begin + first.size();
  record.second_begin = record.first_end + 1;
  record.second_end = record.second_begin + second.size();
  return record;
}

// Reads the pair and checks it: taken exactly when both fields are short
// plain decimals and the 16 bytes up to the first field's end are readable
// (never where the pair reader does not run), then with parse_number's
// values and parse_plain_decimal's, bit for bit; left alone otherwise.
bool check_pair(std::string_view first, std::string_view second,
                std::size_t before, char filler) {
  const Record record = record_of(first, second, before, filler);
  const bool expected = decimal_pairs_available() && is_plain_form(first) &&
                        is_plain_form(second) && before + first.size() >= 16;
  double x1 = 12.5;
  double x2 = 12.5;
  const bool taken = read_plain_decimal_pair(
      record.buffer.data(), record.first_begin, record.first_end,
      record.second_begin, record.second_end, x1, x2);
  const std::string where = shown(first) + "," + shown(second) + " after " +
                            std::to_string(before) + " bytes";
  EXPECT_EQ(taken, expected) << where;
  if (!taken) {
    EXPECT_EQ(x1, 12.5) << where;
    EXPECT_EQ(x2, 12.5) << where;
    return false;
  }
  const double parsed1 = parse_number(record.first_begin, record.first_end);
  const double parsed2 = parse_number(record.second_begin, record.second_end);
  EXPECT_TRUE(same_double(x1, parsed1))
      << where << ": " << x1 << " against " << parsed1;
  EXPECT_TRUE(same_double(x2, parsed2))
      << where << ": " << x2 << " against " << parsed2;
  // The readers of one field at a time give the same doubles.
  double field1 = 0.0;
  double field2 = 0.0;
  EXPECT_TRUE(parse_plain_decimal(record.buffer.data(), record.first_begin,
                                  record.first_end, field1) &&
              same_double(x1, field1))
      << where;
  EXPECT_TRUE(parse_plain_decimal(record.buffer.data(), record.second_begin,
                                  record.second_end, field2) &&
              same_double(x2, field2))
      << where;
  return true;
}

// Every hard field and every length and point place beside every hard
// field, in both places of the record, at the very start of the buffer
// and after bytes that could go on a number.
TEST(DecimalPairTest, TakesBothShortDecimalsAsParseNumber) {
  std::mt19937_64 random(20270104);
  std::vector<std::string> fields = every_length_and_point(random);
  fields.insert(fields.end(), kHardFields.begin(), kHardFields.end());
  for (const std::string& field : fields) {
    for (const std::string& partner : kHardFields) {
      for (const std::size_t before : {0U, 1U, 7U, 15U, 16U, 40U}) {
        for (const char filler : {'9', '.'}) {
          check_pair(field, partner, before, filler);
          check_pair(partner, field, before, filler);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// A field of 0 to 18 random digits, points, signs and a few other bytes.
std::string random_field(std::mt19937_64& random) {
  const std::string_view bytes = "0123456789012345678901234567890.-+e ";
  std::string field(static_cast<std::size_t>(random() % 19), ' ');
  for (char& c : field) {
    c = bytes[static_cast<std::size_t>(random() % bytes.size())];
  }
  return field;
}

// Random fields of digits, points, signs and a few other bytes, of 0 to
// 18 characters: mostly declined, many taken.
TEST(DecimalPairTest, RandomFieldsAsParseNumber) {
  std::mt19937_64 random(4);
  std::size_t taken = 0;
  for (int i = 0; i < 200'000; ++i) {
    taken += check_pair(random_field(random), random_field(random), 16, '7')
                 ? 1U
                 : 0U;
    if (::testing::Test::HasFailure()) return;
  }
  if (decimal_pairs_available()) {
    EXPECT_GT(taken, 5'000U);
  }
}

// The four fields as two records ("a,b\nc,d\n") after `before` bytes of
// `filler`, the stream's padding after them; reads them with the reader
// of four fields and checks them as check_pair does: taken exactly when
// all four are short plain decimals and the 16 bytes up to the first
// one's end are readable, then with parse_number's values, bit for bit;
// left alone otherwise.
bool check_quad(const std::array<std::string_view, 4>& texts,
                std::size_t before, char filler) {
  std::vector<char> buffer(before, filler);
  std::array<std::size_t, 4> begins{};
  for (std::size_t i = 0; i < 4; ++i) {
    begins[i] = buffer.size();
    buffer.insert(buffer.end(), texts[i].begin(), texts[i].end());
    buffer.push_back(i % 2 == 0 ? ',' : '\n');
  }
  buffer.insert(buffer.end(), kNumberPadding, filler);
  FourFields fields{};
  bool expected = decimal_quads_available() && before + texts[0].size() >= 16;
  std::string where;
  for (std::size_t i = 0; i < 4; ++i) {
    fields.begins[i] = buffer.data() + begins[i];
    fields.ends[i] = fields.begins[i] + texts[i].size();
    expected = expected && is_plain_form(texts[i]);
    where += shown(texts[i]) + (i == 3 ? "" : ",");
  }
  where += " after " + std::to_string(before) + " bytes";
  double values[4] = {12.5, 12.5, 12.5, 12.5};
  const bool taken = read_plain_decimal_quad(buffer.data(), fields, values);
  EXPECT_EQ(taken, expected) << where;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!taken) {
      EXPECT_EQ(values[i], 12.5) << where;
      continue;
    }
    const double parsed = parse_number(fields.begins[i], fields.ends[i]);
    EXPECT_TRUE(same_double(values[i], parsed))
        << where << ", field " << i << ": " << values[i] << " against "
        << parsed;
  }
  return taken;
}

// Every hard field and every length and point place in each of the four
// places, beside three hard fields (declined ones among them), at the very
// start of the buffer and after bytes that could go on a number.
TEST(DecimalQuadTest, TakesFourShortDecimalsAsParseNumber) {
  std::mt19937_64 random(20270105);
  std::vector<std::string> fields = every_length_and_point(random);
  fields.insert(fields.end(), kHardFields.begin(), kHardFields.end());
  const std::size_t hard = kHardFields.size();
  for (const std::string& field : fields) {
    for (std::size_t j = 0; j < hard; ++j) {
      for (std::size_t place = 0; place < 4; ++place) {
        std::array<std::string_view, 4> texts;
        for (std::size_t i = 0, other = j; i < 4; ++i) {
          texts[i] = i == place ? std::string_view(field)
                                : std::string_view(kHardFields[other++ % hard]);
        }
        for (const std::size_t before : {0U, 1U, 15U, 16U, 40U}) {
          check_quad(texts, before, (j + place) % 2 == 0 ? '9' : '.');
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Random fields of digits, points, signs and a few other bytes, of 0 to
// 18 characters, the short plain ones most often.
TEST(DecimalQuadTest, RandomFieldsAsParseNumber) {
  std::mt19937_64 random(5);
  const auto mostly_plain_field = [&] {
    std::string field = random_field(random);
    if (random() % 2 == 0) {
      // Mostly plain: digits, a point in some place, a sign now and then.
      field.assign(static_cast<std::size_t>(1 + random() % 16), '0');
      for (char& c : field) c = static_cast<char>('0' + random() % 10);
      if (random() % 3 != 0) {
        field[static_cast<std::size_t>(random() % field.size())] = '.';
      }
      if (random() % 3 == 0) field[0] = random() % 2 == 0 ? '-' : '+';
    }
    return field;
  };
  std::size_t taken = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::array<std::string, 4> texts = {
        mostly_plain_field(), mostly_plain_field(), mostly_plain_field(),
        mostly_plain_field()};
    taken += check_quad({texts[0], texts[1], texts[2], texts[3]},
                        static_cast<std::size_t>(random() % 20), '7')
                 ? 1U
                 : 0U;
    if (::testing::Test::HasFailure()) return;
  }
  if (decimal_quads_available()) {
    EXPECT_GT(taken, 2'000U);
  }
}

// Two columns of plain decimals read in batches, both fields at once where
// the processor can: short fields alone, long ones (17 to 32 characters)
// now and then and then in long stretches, fields the plain reader
// declines, and a stretch of short ones again. Every record has
// parse_number's values, the stream ends past the last, and the fields
// that the plain reader declines are counted, as read one field at a time.
TEST(DecimalPairTest, BatchesOfPlainColumnsAsParseNumber) {
  if constexpr (!kLittleEndian) {
    GTEST_SKIP() << "the batch reader finds records from masks of bytes in "
                    "little-endian order; elsewhere it leaves every record "
                    "to read_x_pair";
  }
  std::mt19937_64 random(7);
  const auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += static_cast<char>('0' + random() % 10);
    return text;
  };
  const auto short_field = [&] {
    std::string text(random() % 4 == 0 ? "-" : "");
    text += digits(static_cast<std::size_t>(random() % 7));
    text += '.';
    text += digits(static_cast<std::size_t>(1 + random() % 6));
    return text;
  };
  const auto long_field = [&] {
    std::string text = digits(static_cast<std::size_t>(1 + random() % 10));
    text += '.';
    text += digits(static_cast<std::size_t>(8 + random() % 10));
    return text;
  };
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 300; ++i)
    records.emplace_back(short_field(), short_field());
  for (int i = 0; i < 300; ++i) {
    records.emplace_back(i % 9 == 0 ? long_field() : short_field(),
                         i % 13 == 0 ? "7e5" : short_field());
  }
  for (int i = 0; i < 300; ++i) {
    records.emplace_back(short_field(), long_field());
    records.emplace_back(long_field(), "1234567890123456");
  }
  for (int i = 0; i < 300; ++i)
    records.emplace_back(short_field(), short_field());
  std::string text;
  for (const auto& [first, second] : records)
    text += first + "," + second + "\n";
  std::vector<char> bytes(text.begin(), text.end());
  bytes.resize(text.size() + kNumberPadding, '9');
  // Each field's value by parse_number and whether the plain reader
  // declines it, where it lies in the block.
  DeclinedFields expected_declined;
  std::vector<XPair> expected;
  const char* field = bytes.data();
  const auto value_of = [&](const std::string& written, DeclinedCount& count) {
    double value = 0.0;
    const char* const end = field + written.size();
    if (!parse_plain_decimal(bytes.data(), field, end, value)) ++count.fields;
    value = parse_number(field, end);
    field = end + 1;
    return value;
  };
  for (const auto& [first, second] : records) {
    const double x1 = value_of(first, expected_declined.first);
    const double x2 = value_of(second, expected_declined.second);
    expected.push_back({x1, x2});
  }
  InputStream in;
  set_input_bytes(in, std::move(bytes), text.size(), 0, false);
  std::vector<XPair> pairs;
  DeclinedFields declined;
  for (;;) {
    std::vector<XPair> batch(64);
    const std::size_t count = read_x_pairs_in_block(
        in, batch, {NumberReader::kPlain, NumberReader::kPlain}, declined);
    if (count == 0) break;
    batch.resize(count);
    pairs.insert(pairs.end(), batch.begin(), batch.end());
  }
  ASSERT_EQ(pairs.size(), records.size());
  EXPECT_EQ(in.next, text.size());
  EXPECT_EQ(in.line, records.size() + 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(same_double(pairs[i].x1, expected[i].x1))
        << i << ": " << records[i].first;
    EXPECT_TRUE(same_double(pairs[i].x2, expected[i].x2))
        << i << ": " << records[i].second;
  }
  EXPECT_EQ(declined.first.fields, expected_declined.first.fields);
  EXPECT_EQ(declined.second.fields, expected_declined.second.fields);
}

}  // namespace
}  // namespace simulator
