#include "rows/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Numbers where writing goes wrong first: every decimal exponent a double
// can have, with two digits and three, and texts of 1 to 6 significant
// digits at each; each side of a tie of the sixth digit; next to every
// power of ten, where the rounding carries into a seventh digit; the
// switches of %g between fixed and scientific notation; zeros, subnormals,
// infinities and NaN. Each with both signs.
std::vector<double> hard_numbers() {
  std::vector<double> values;
  const auto add = [&](double value) {
    values.push_back(value);
    values.push_back(-value);
  };
  for (int exponent = -324; exponent <= 308; ++exponent) {
    for (const char* digits :
         {"1", "1.5", "2.05", "9.876", "1.2345", "4.94066", "9.87654",
          "1.79769", "1.000005", "2.345675", "9.999995"}) {
      const std::string text =
          digits + std::string("e") + std::to_string(exponent);
      const double value = std::strtod(text.c_str(), nullptr);
      if (value == 0.0 || std::isinf(value)) continue;
      add(value);
      add(std::nextafter(value, 0.0));
      add(std::nextafter(value, kInf));
    }
  }
  for (const double value : {0.0,
                             0.5,
                             2.5,
                             0.125,
                             999999.5,
                             999999.4999,
                             1e6,
                             1234565.0,
                             0.0001,
                             0.00001,
                             9.999995e-5,
                             9.999994e-5,
                             99999.95,
                             999999.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             1e-303,
                             9.9999e-304,
                             kInf,
                             std::nan("")}) {
    add(value);
  }
  return values;
}

// The outputs' bytes when `values` are written as rows by `path`, four
// numbers a record (two for the X row, two for the Z row), in batches of
// `batch` records, the first batch starting the outputs.
std::pair<std::string, std::string> rows_by_path(
    const std::vector<double>& values, RowPath path, std::size_t batch) {
  const std::size_t records = values.size() / 4;
  OutputStream x_out =
      make_memory_output(std::vector<char>((records + 1) * kMaxRowSize));
  OutputStream z_out =
      make_memory_output(std::vector<char>((records + 1) * kMaxRowSize));
  std::vector<XPair> x(records);
  std::vector<ZPair> z(records);
  for (std::size_t i = 0; i < records; ++i) {
    x[i] = {values[4 * i], values[4 * i + 1]};
    z[i] = {values[4 * i + 2], values[4 * i + 3]};
  }
  for (std::size_t start = 0; start < records; start += batch) {
    const std::size_t count = std::min(batch, records - start);
    write_rows(std::span(x).subspan(start, count),
               std::span(z).subspan(start, count), x_out, z_out, start == 0,
               path);
  }
  EXPECT_EQ(x_out.rows, records);
  EXPECT_EQ(z_out.rows, records);
  const std::vector<char> x_bytes = take_output_bytes(x_out);
  const std::vector<char> z_bytes = take_output_bytes(z_out);
  return {testing::lf_rows({x_bytes.data(), x_out.used}),
          testing::lf_rows({z_bytes.data(), z_out.used})};
}

// What printf writes for them: the reference of every path.
std::pair<std::string, std::string> printf_rows(
    const std::vector<double>& values) {
  std::string x_text;
  std::string z_text;
  for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
    if (i != 0) {
      x_text += '\n';
      z_text += '\n';
    }
    x_text += printf_text(values[i]) + "," + printf_text(values[i + 1]);
    z_text += printf_text(values[i + 2]) + "," + printf_text(values[i + 3]);
  }
  return {x_text, z_text};
}

// The first lines that differ, for a failure message.
std::string first_difference(const std::string& actual,
                             const std::string& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(),
                                    expected.begin(), expected.end());
  const auto line_start = [](const std::string& text, auto at) {
    const std::size_t from = static_cast<std::size_t>(at - text.begin());
    const std::size_t start = text.rfind('\n', from == 0 ? 0 : from - 1);
    return text.substr(start == std::string::npos ? 0 : start, 40);
  };
  return "wrote " + testing::shown(line_start(actual, a)) + ", expected " +
         testing::shown(line_start(expected, e));
}

// Every path that runs here writes the hard numbers as printf does, and so
// as the portable path does, in batches of every size up to kRowBatch.
TEST(WriteRowsTest, EveryPathWritesHardNumbersAsPrintfDoes) {
  std::vector<double> values = hard_numbers();
  ASSERT_GT(values.size(), 20000U);
  // Shuffled, so that each record mixes kinds as data does.
  std::mt19937_64 random(20270104);
  std::shuffle(values.begin(), values.end(), random);
  values.resize(values.size() / 4 * 4);
  const auto expected = printf_rows(values);
  for (const RowPath path :
       {RowPath::kPortable, RowPath::kAvx2, RowPath::kAvx512}) {
    if (!row_path_available(path)) continue;
    for (const std::size_t batch :
         {std::size_t{1}, std::size_t{7}, kRowBatch}) {
      const auto written = rows_by_path(values, path, batch);
      EXPECT_TRUE(written.first == expected.first)
          << "path " << static_cast<int>(path) << ", batch " << batch << ": "
          << first_difference(written.first, expected.first);
      EXPECT_TRUE(written.second == expected.second)
          << "path " << static_cast<int>(path) << ", batch " << batch << ": "
          << first_difference(written.second, expected.second);
    }
  }
}

// The path chosen is the first that runs here of AVX-512's, AVX2's and the
// portable one, which runs everywhere; the others can still be asked for
// (EveryPathWritesHardNumbersAsPrintfDoes writes with each).
TEST(WriteRowsTest, TheFastestPathIsTheFirstThatRunsHere) {
  EXPECT_TRUE(row_path_available(RowPath::kPortable));
  EXPECT_TRUE(row_path_available(fastest_row_path()));
  const RowPath first_available =
      row_path_available(RowPath::kAvx512) ? RowPath::kAvx512
      : row_path_available(RowPath::kAvx2) ? RowPath::kAvx2
                                           : RowPath::kPortable;
  EXPECT_EQ(fastest_row_path(), first_available);
  // Rows of AVX-512 need the AVX2 rounding's processor and more.
  if (row_path_available(RowPath::kAvx512)) {
    EXPECT_TRUE(row_path_available(RowPath::kAvx2));
  }
}

TEST(WriteRowTest, SeparatesRowsWithoutATrailingLineBreak) {
  const testing::TempDir dir;
  const std::string path = dir.path("rows.csv");
  std::error_code error;
  OutputStream out = make_output_stream(open_file(path.c_str(), "w", error));
  ASSERT_TRUE(out.file) << error.message();
  write_row(out, 1, 2, true);
  write_row(out, 3.5, -4, false);
  write_row(out, 1e-5, 0, false);
  EXPECT_FALSE(close_output(out));
  EXPECT_EQ(testing::lf_rows(testing::read_file(path)), "1,2\n3.5,-4\n1e-05,0");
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
