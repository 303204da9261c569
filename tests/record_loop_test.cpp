#include "run/record_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace simulator {
namespace {

struct RunOutput {
  std::string x;
  std::string z;
  std::uint64_t overlong_field_line = 0;
};

// Runs the record loop over `input`, read `block` bytes at a time.
RunOutput run_over(const std::string& input, std::size_t block) {
  const testing::TempDir dir;
  std::error_code error;
  InputStream in = make_input_stream(testing::file_holding(input), block);
  OutputStream x_out =
      make_output_stream(open_file(dir.path("x").c_str(), "w", error));
  OutputStream z_out =
      make_output_stream(open_file(dir.path("z").c_str(), "w", error));
  run_records(in, x_out, z_out);
  EXPECT_FALSE(close_input(in));
  EXPECT_FALSE(close_output(x_out));
  EXPECT_FALSE(close_output(z_out));
  return {testing::read_file(dir.path("x")), testing::read_file(dir.path("z")),
          in.overlong_field_line};
}

// Block sizes for reading in pieces: whatever they are, the result is the
// same.
const std::vector<std::size_t> kBlocks = {1, 2, 3, 7, 4096};

TEST(RunRecordsTest, WritesOneRowPerRecordInBothFiles) {
  struct Case {
    std::string input;
    std::string x;
    std::string z;
  };
  const std::vector<Case> cases = {
      {"", "0,0", "5,5"},
      {"1,2", "1,2", "8,7"},
      {"1,2\n", "1,2", "8,7"},
      {"1,2\n3,4\n", "1,2\n3,4", "8,7\n20,17"},
      {"1,2\n\n", "1,2\n0,0", "8,7\n5,5"},
      {"1,2\n\n\n \n", "1,2\n0,0", "8,7\n5,5"},
      {"1,2\n\n3,4\n", "1,2\n3,4", "8,7\n20,17"},
      {",5\n", "0,5", "25,5"},
      {"1,2\n,5\n6,7\n", "1,2\n5,7", "8,7\n52,40"},
      {"1,2\r\n3,4\r\n", "1,2\n3,4", "8,7\n20,17"},
      {"1,2\r\n\r\n", "1,2\n0,0", "8,7\n5,5"},
      {"\xEF\xBB\xBF"
       "1,2\n",
       "1,2", "8,7"},
      {"x1,x2\n1,2\n", "0,0\n1,2", "5,5\n8,7"},
      {"1,2,3\n4,5,6\n", "1,2\n4,5", "8,7\n29,25"},
      {"3\n4,5\n7", "3,5\n7,0", "28,20\n12,5"},
      {" 2.50 , -3 \n", "2.5,-3", "19.5,-2.5"},
      {"1e7,0\n0.1,0.2\n", "1e+07,0\n0.1,0.2", "1e+07,5\n4.94,5.02"},
      {"1e400,-1e400\nnan,1\n", "inf,-inf\nnan,1", "inf,-inf\nnan,nan"},
      {std::string("1\0009,2\n", 6), "1,2", "8,7"},
  };
  for (const std::size_t block : kBlocks) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const RunOutput got = run_over(c.input, block);
      EXPECT_EQ(got.x, c.x) << "case " << i << " block " << block;
      EXPECT_EQ(got.z, c.z) << "case " << i << " block " << block;
      EXPECT_EQ(got.overlong_field_line, 0U) << "case " << i;
    }
  }
}

TEST(RunRecordsTest, AFieldOfTheLongestLengthIsRead) {
  const std::string padding(kMaxFieldLength - 1, ' ');
  std::string input = "1,2\n";
  input.append(padding).append("3,").append(padding).append("4");
  for (const std::size_t block : kBlocks) {
    const RunOutput got = run_over(input, block);
    EXPECT_EQ(got.x, "1,2\n3,4") << block;
    EXPECT_EQ(got.overlong_field_line, 0U);
  }
}

TEST(RunRecordsTest, StopsBeforeTheRecordWithAnOverlongField) {
  const std::string padding(kMaxFieldLength, ' ');
  struct Case {
    std::string input;
    std::string x;
    std::uint64_t line;
  };
  const std::vector<Case> cases = {
      {padding + "1,2\n3,4\n", "", 1},
      {"1,2\n3,4\n" + padding + "5,6\n7,8\n", "1,2\n3,4", 3},
      {"1,2\n3," + padding + "4\n7,8\n", "1,2", 2},
      {"1,2\n3\n" + padding + ",4\n", "1,2", 2},
      {"1,2\n\n\n" + std::string(300, '\n') + "5,6\n", "1,2", 2},
  };
  for (const std::size_t block : kBlocks) {
    for (const Case& c : cases) {
      const RunOutput got = run_over(c.input, block);
      EXPECT_EQ(got.x, c.x) << c.line << " block " << block;
      EXPECT_EQ(std::count(got.z.begin(), got.z.end(), '\n'),
                std::count(got.x.begin(), got.x.end(), '\n'));
      EXPECT_EQ(got.z.empty(), got.x.empty());
      EXPECT_EQ(got.overlong_field_line, c.line) << c.x << " block " << block;
    }
  }
}

// Records that lie whole in the block are read ahead a batch at a time; read
// one byte at a time, none is. Both give the same rows, and stop at the same
// overlong field, wherever a record that is read otherwise falls among
// ordinary ones (at the start, in the middle or at the end of a batch).
TEST(RunRecordsTest, RecordsReadAheadGiveTheRowsOfOneAtATime) {
  const std::vector<std::string> rare = {
      "",
      ",5",
      "7",
      " 2.5 , -3 ",
      "1,2,3",
      "4,5\r",
      std::string("6\0007,8", 5),
      "9," + std::string(1, '\0') + "1",
      "1e5,2",
      std::string(kMaxFieldLength, '1') + ",2",
      "3," + std::string(kMaxFieldLength + 1, '4'),
  };
  const std::vector<std::size_t> places = {0,  1,  2,   31,  32,  33, 63,
                                           64, 65, 127, 128, 129, 200};
  for (const std::string& odd : rare) {
    for (const std::size_t place : places) {
      std::string input = "0.5,-0.25\n";
      for (std::size_t i = 0; i < 300; ++i) {
        input += i == place
                     ? odd
                     : std::to_string(i) + ".5," + std::to_string(i % 7) + "\n";
        if (i == place) input += "\n";
      }
      // An overlong field at the end: the line it reports shows that every
      // line before it was counted.
      input += "8," + std::string(kMaxFieldLength + 1, '9') + "\n";
      const RunOutput whole = run_over(input, kReadBufferSize);
      const RunOutput bytes = run_over(input, 1);
      EXPECT_EQ(whole.x, bytes.x) << odd << " at " << place;
      EXPECT_EQ(whole.z, bytes.z) << odd << " at " << place;
      EXPECT_EQ(whole.overlong_field_line, bytes.overlong_field_line)
          << odd << " at " << place;
    }
  }
}

// Batches are read with the plain-decimal reader while the numbers are
// plain decimals, with the reader of decimals with white space around them
// or with exponents while they are those, and with parse_number alone
// otherwise, trying the plain reader
// again now and then. Inputs whose numbers change from one
// kind to the other, in long stretches and mixed within batches, give the
// rows they give read one byte at a time (never in batches).
TEST(RunRecordsTest, InputsThatChangeKindGiveTheRowsOfOneAtATime) {
  const auto plain = [](std::size_t i) {
    return "-" + std::to_string(i % 977) + "." + std::to_string(i % 13) + "," +
           std::to_string(i * 7919 % 100003) + "\n";
  };
  const auto scientific = [](std::size_t i) {
    return std::to_string(i % 89) + ".5e" + std::to_string(i % 41) + ",-" +
           std::to_string(i % 7) + "E-" + std::to_string(i % 30) + "\n";
  };
  const auto other = [](std::size_t i) {
    return " " + std::to_string(i % 31) + ".25e" + std::to_string(i % 9) +
           " ,+" + std::to_string(i) + "\n";
  };
  const auto blanks = [](std::size_t i) {
    return std::string(1 + i % 3, ' ') + "-" + std::to_string(i % 97) + "." +
           std::to_string(i % 1000) + " ,\t" + std::to_string(i) +
           (i % 2 == 0 ? " ,extra\r\n" : "\n");
  };
  // Records of a stretch: plain, with every `other_every`-th one (1: all,
  // 0: none) of another kind: 'e' with an exponent, 'o' with blanks, an
  // exponent and a '+', 'b' with blanks and more columns.
  struct Stretch {
    std::size_t records;
    std::size_t other_every;
    char kind;
  };
  const std::vector<std::vector<Stretch>> inputs = {
      {{100, 0, 'o'},
       {3000, 1, 'o'},
       {100, 0, 'o'},
       {2000, 1, 'e'},
       {500, 0, 'o'}},
      {{3000, 1, 'o'}, {3000, 0, 'o'}, {3000, 1, 'e'}, {3000, 1, 'o'}},
      {{1000, 2, 'e'},
       {1000, 3, 'o'},
       {1000, 5, 'e'},
       {1000, 64, 'o'},
       {1000, 1, 'e'},
       {1000, 0, 'o'}},
      {{3000, 1, 'b'},
       {1000, 4, 'o'},
       {3000, 1, 'b'},
       {2000, 1, 'e'},
       {1000, 2, 'b'},
       {1000, 0, 'b'}},
  };
  for (const auto& stretches : inputs) {
    std::string input;
    std::size_t i = 0;
    for (const Stretch& stretch : stretches) {
      for (std::size_t r = 0; r < stretch.records; ++r, ++i) {
        const bool odd =
            stretch.other_every != 0 && i % stretch.other_every == 0;
        input += !odd                  ? plain(i)
                 : stretch.kind == 'e' ? scientific(i)
                 : stretch.kind == 'b' ? blanks(i)
                                       : other(i);
      }
    }
    const RunOutput whole = run_over(input, kReadBufferSize);
    const RunOutput bytes = run_over(input, 1);
    EXPECT_EQ(whole.x, bytes.x) << stretches.size() << " stretches";
    EXPECT_EQ(whole.z, bytes.z) << stretches.size() << " stretches";
  }
}

}  // namespace
}  // namespace simulator
