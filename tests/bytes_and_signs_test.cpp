// The bytes the outputs hold for inputs whose bytes or signs a C runtime
// reads in its own way: line ends, a Ctrl-Z, a NUL, a sign without digits,
// a NaN with a payload. The expected rows are written out here, not asked
// of the system's strtod (mingw's gives -0 for "-x", glibc's 0), and are
// the same on every system but for the line break between rows, which is
// the system's own (CRLF on Windows).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line_break.h"
#include "run/parallel_run.h"
#include "run/record_loop.h"
#include "test_support.h"

namespace simulator {
namespace {

// `rows` with each "\n" the system's row separator.
std::string with_row_separators(const std::string& rows) {
  std::string text;
  for (const char c : rows) {
    if (c == '\n') {
      text += kRowSeparator;
    } else {
      text += c;
    }
  }
  return text;
}

struct Outputs {
  std::string x;
  std::string z;
};

// Runs `input` from a file, on one core or on `workers` with small chunks.
Outputs run_over(const std::string& input, std::size_t workers) {
  const testing::TempDir dir;
  std::error_code error;
  InputStream in = make_input_stream(testing::file_holding(input), 4);
  OutputStream x_out =
      make_output_stream(open_file(dir.path("x").c_str(), "w", error));
  OutputStream z_out =
      make_output_stream(open_file(dir.path("z").c_str(), "w", error));
  run_records_parallel(in, x_out, z_out, {workers, 16});
  EXPECT_FALSE(close_input(in));
  EXPECT_FALSE(close_output(x_out));
  EXPECT_FALSE(close_output(z_out));
  return {testing::read_file(dir.path("x")), testing::read_file(dir.path("z"))};
}

TEST(BytesAndSignsTest, GiveTheSameRowsOnEverySystem) {
  struct Case {
    const char* what;
    std::string input;
    std::string x;  // rows separated by "\n"
    std::string z;
  };
  const std::vector<Case> cases = {
      {"CRLF line ends", "1,2\r\n3,4\r\n", "1,2\n3,4", "8,7\n20,17"},
      {"a lone CR is kept in its field", "1,2\r3\n4,5", "1,2\n4,5",
       "8,7\n29,25"},
      {"a Ctrl-Z is data, not the end",
       "7\x1a,8\n\x1a"
       "9,1\n2,3",
       "7,8\n0,1\n2,3", "68,61\n5,5\n13,11"},
      {"a NUL ends a number",
       std::string("1\0"
                   "2,3\n4,5",
                   9),
       "1,3\n4,5", "12,8\n29,25"},
      {"a sign alone is 0, not -0", "-x,-.\n--1,-\n+,.", "0,0\n0,0\n0,0",
       "5,5\n5,5\n5,5"},
      {"a NaN's payload is not written", "nan(123),-nan", "nan,nan", "nan,nan"},
  };
  for (const Case& c : cases) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " +
                   std::to_string(workers));
      const Outputs outputs = run_over(c.input, workers);
      EXPECT_EQ(testing::shown(outputs.x),
                testing::shown(with_row_separators(c.x)));
      EXPECT_EQ(testing::shown(outputs.z),
                testing::shown(with_row_separators(c.z)));
    }
  }
}

}  // namespace
}  // namespace simulator
