#include "run/record_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/processor.h"
#include "records/input_records.h"
#include "test_support.h"

namespace simulator {
namespace {

struct RunOutput {
  std::string x;
  std::string z;
  std::uint64_t overlong_field_line = 0;
  std::uint64_t line = 0;  // where the stream stood at the end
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
  return {testing::lf_rows(testing::read_file(dir.path("x"))),
          testing::lf_rows(testing::read_file(dir.path("z"))),
          in.overlong_field_line, in.line};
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
      "4,\r",
      "4, \r",
      "4,5\r\r",
      "4,\r5\r",
      "4,1e\r",
      "4,-\r",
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

// While most records have more columns, the second field's number is read
// up to the next comma; while most have white space around their numbers,
// each field's text is read without it (both fields at once where the
// processor has the pair reader). Records of other kinds, or whose texts so
// cut are (header lines, empty lines, words, long numbers), give the rows
// they give read one byte at a time,
// wherever they fall among the others (before, on and after the 32- and
// 64-byte reaches of the record masks, and the batches' ends).
TEST(RunRecordsTest, OddRecordsAmongCutOrPaddedOnesGiveTheRowsOfOneAtATime) {
  const std::vector<std::string> odd = {
      "1,2\n",
      "1,2\r\n",
      "1,2\r,3\n",
      "1,,3\n",
      "1,\r,3\n",
      "1,2 ,3\n",
      "1, 2,3\n",
      "1,2,\n",
      "1,2,,\n",
      "1,0x10,5\n",
      "1,1e,5\n",
      "1,2e5,x\n",
      "1,-,x\n",
      "1,inf,x\n",
      "1,nan(1,2)\n",
      "1,2\r\r,3\n",
      "\n1,2,3\n",
      "1,2,3,4,5,6\n",
      "1,12345678901234567890,3\n",
      "1,2" + std::string(40, ' ') + ",3\n",
      "1,2," + std::string(70, 'x') + "\n",
      std::string("1,2\0,3\n", 7),
      " , \n",
      "\t,\t\r\n",
      " x1 , x2 \r\n",
      " 1 2 , 3 4 \n",
      " 1e5 , 2E-3 \n",
      " -0 ,\t+0\t\n",
      " inf , -nan \n",
      " 0x1p3 , 1 \n",
      "\v1\f,\f2\v\n",
      "\r1,2\r\r\n",
      " \n\t\r\n 3 , 4 \n",
      " 5 \n 6 , 7 \n",
      " 1234567890.123456789 , 12345678901234567 \n",
      std::string(20, ' ') + "8" + std::string(20, ' ') + "," +
          std::string(20, '\t') + "9\n",
      std::string(40, ' ') + "8,9" + std::string(40, ' ') + "\n",
      std::string(" 1 ,\0 2 \n", 9),
      std::string(" 1\0 , 2 \n", 9),
      " - , + \n",
      " .5 , 5. \n",
      " . , .e1 \n",
      std::string(kMaxFieldLength - 1, ' ') + "1, 2 \n",
      "1," + std::string(kMaxFieldLength - 1, '\t') + "2\n",
      "x1,x2\r\n",
      "x1,x2\n",
      "\r\n 1.5 , 2.5 \n",
      "\n\n1.5,2.5\n",
      " id ,\tvalue\t,unit\n",
      "NA,n/a\r\n",
      "\"x\",\"y\"\n",
      " i , N \n",
      " +x , -y \n",
      " x ,2.5\n",
      "2.5, y \n",
      " 12345678901234567 , 1.5 \n",
      " 1.5 ,-12345678901234567\n",
      " 1.5 , 2.5.5 \n",
      "--1,+-2\n",
  };
  // Records with more columns; records with white space around their
  // numbers (and CRLF on some, and more columns on some); and records with
  // white space around the first number alone, or the second alone (with
  // an empty line before some, and a header line among them).
  const auto longer = [](std::size_t i) {
    return std::to_string(i) + ".5,-" + std::to_string(i % 7) + ".25,x" +
           std::string(i % 3, ',') + "\n";
  };
  const auto padded = [](std::size_t i) {
    return std::string(1 + i % 2, ' ') + std::to_string(i) + ".5 ,\t-" +
           std::to_string(i % 7) + ".25" + (i % 3 == 0 ? " ,x" : "") +
           (i % 2 == 0 ? " \r\n" : "\n");
  };
  const auto padded_first = [](std::size_t i) {
    return std::string(i % 5 == 0 ? "\n" : "") + std::string(1 + i % 2, ' ') +
           std::to_string(i) + ".5\t," + std::to_string(i % 7) + ".25\n";
  };
  const auto padded_second = [](std::size_t i) {
    return i % 10 == 7 ? std::string("a,b\r\n")
                       : std::to_string(i) + ".5, -" + std::to_string(i % 7) +
                             ".25" + std::string(1 + i % 2, ' ') + "\r\n";
  };
  const std::vector<std::pair<std::string, std::string (*)(std::size_t)>>
      backgrounds = {{"more columns", +longer},
                     {"padded", +padded},
                     {"padded first", +padded_first},
                     {"padded second", +padded_second}};
  for (const auto& [kind, background] : backgrounds) {
    for (const std::string& record : odd) {
      for (const std::size_t place :
           std::vector<std::size_t>{0, 1, 63, 64, 65, 200, 299}) {
        std::string input = "0.5,-0.25\n";
        for (std::size_t i = 0; i < 300; ++i) {
          input += i == place ? record : background(i);
        }
        const RunOutput bytes = run_over(input, 1);
        // In one block, and in blocks that records cross.
        for (const std::size_t block : {kReadBufferSize, std::size_t{4096}}) {
          const RunOutput whole = run_over(input, block);
          const std::string where = testing::shown(record) + " at " +
                                    std::to_string(place) + " among " + kind +
                                    ", blocks of " + std::to_string(block);
          EXPECT_EQ(whole.x, bytes.x) << where;
          EXPECT_EQ(whole.z, bytes.z) << where;
          EXPECT_EQ(whole.line, bytes.line) << where;
        }
      }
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

// ---------------------------------------------------------------------------
// Stretches: read_records stopped by one of its limits, then read on.

const std::string kMark = "\xEF\xBB\xBF";  // a byte-order mark

// The one-core run of `input`, read from a file a byte at a time, so that
// its records are read field by field rather than a batch at a time.
RunOutput one_core_run(const std::string& input) { return run_over(input, 1); }

// Records of every shape: numbers in several shapes, empty lines, lines
// without a comma, CRLF, blanks, empty first fields, extra columns, a NUL,
// records longer than 32 and 64 bytes, and a last line without its line
// break.
const std::string kMixture =
    "1,2\n"
    "-3.25,4e-5\n"
    "\n"
    "7\n"
    ",8\n"
    " 9 , 10 \n"
    "1,2,3\n"
    "5,6\r\n"
    "\r\n"
    "   \n"
    "x,y\n"
    "1.3927926388013963e-143,-5.4097607429647384e+124\n"
    "123456789.123,1\n" +
    std::string("4\0005,6\n", 6) +
    "0x1p3,inf\n"
    ",\n"
    "\n\n"
    "1e308,1e308\n"
    "12345678901234567890123456789012345678901234567890,"
    "0.5\n"
    "  2.5  ,\t-0\r\n"
    "8,9";

// Many ordinary records with those of kMixture among them, so that most
// are read a batch at a time.
std::string long_mixture() {
  std::string input;
  std::size_t rare = 0;
  for (std::size_t i = 0; i < 400; ++i) {
    input += std::to_string(i) + ".5," + std::to_string(i % 7) + "\n";
    if (i % 9 == 4) {
      const std::size_t end = kMixture.find('\n', rare);
      if (end == std::string::npos) {
        rare = 0;
      } else {
        input += kMixture.substr(rare, end + 1 - rare);
        rare = end + 1;
      }
    }
  }
  return input;
}

// `input` as the bytes of a stream, followed by padding that would make
// numbers and records of its own if it were read as input.
std::vector<char> bytes_of(std::string_view input) {
  constexpr std::string_view kJunk = "5,5\n5,5\n5,5\n5,5\n";
  static_assert(kJunk.size() >= kNumberPadding);
  std::vector<char> bytes(input.begin(), input.end());
  bytes.insert(bytes.end(), kJunk.begin(), kJunk.begin() + kNumberPadding);
  return bytes;
}

// Where a stream over the whole of an input stands before each record, as
// the record rule reads them one at a time, field by field, from the start
// (the first record with its first field taken even when empty, as the
// outputs' first row; a later one with an empty first field skipped, the
// rest of its line left), with the rows written before it. The record at
// the last place ends the input or breaks it.
struct RecordPlace {
  std::size_t next = 0;
  std::uint64_t line = 1;
  std::uint64_t rows = 0;
};

std::vector<RecordPlace> record_places(std::string_view input) {
  InputStream in;
  set_input_bytes(in, bytes_of(input), input.size(), 0, true);
  std::vector<RecordPlace> places;
  std::uint64_t rows = 0;
  for (bool first = true;; first = false) {
    places.push_back({in.next, in.line, rows});
    const bool skipped = read_field(in, kFieldDelimiter).empty() && !first;
    if (!skipped) read_field(in, kLineDelimiter);
    if (input_broken(in)) break;
    if (!skipped) ++rows;
    if (input_done(in)) break;
  }
  return places;
}

// The index of the place where the stream stands at `next`.
std::size_t place_index(const std::vector<RecordPlace>& places,
                        std::size_t next) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].next == next) return i;
  }
  return places.size();
}

// The first `rows` rows of an output's text.
std::string first_rows(std::string_view text, std::uint64_t rows) {
  if (rows == 0) return "";
  std::size_t from = 0;
  for (std::uint64_t row = 1;; ++row) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) return std::string(text);
    if (row == rows) return std::string(text.substr(0, end));
    from = end + 1;
  }
}

OutputStream memory_output(std::size_t rows) {
  return make_memory_output(std::vector<char>(rows * kMaxRowSize));
}

std::string held(const OutputStream& out) {
  return testing::lf_rows({out.buffer.data(), out.used});
}

// The record loop over an input read in stretches, as a run's workers and
// its one-core reading do: the stream sees the input's bytes up to a point,
// its rows go to outputs in memory, taken from them as they are replaced,
// and the stretch is carried from one call to the next.
struct Stretches {
  std::string input;
  InputStream in;
  OutputStream x_out = memory_output(input.size() + 1);
  OutputStream z_out = memory_output(input.size() + 1);
  std::string x;  // rows taken from the outputs before these
  std::string z;
  std::uint64_t rows = 0;
  RecordStretch stretch{.first_row = true};

  explicit Stretches(std::string text) : input(std::move(text)) {
    see(input.size(), true);
  }

  // Lets the stream see the first `size` bytes of the input, from where it
  // stands; `input_end` says whether it sees the input's end there. Until
  // the stream has moved, the bytes are the file's first (a byte-order mark
  // is skipped once they hold all of it).
  void see(std::size_t size, bool input_end) {
    const std::size_t start = in.next;
    take_input_bytes(in);
    set_input_bytes(in, bytes_of(std::string_view(input).substr(0, size)), size,
                    start, start == 0);
    stretch.sees_input_end = input_end;
  }

  // Takes the rows of the outputs and gives them new ones with room for
  // `room` rows.
  void new_outputs(std::size_t room) {
    x += held(x_out);
    z += held(z_out);
    rows += x_out.rows;
    x_out = memory_output(room);
    z_out = memory_output(room);
  }

  StretchEnd read() { return read_records(in, x_out, z_out, stretch); }

  std::string x_so_far() const { return x + held(x_out); }
  std::string z_so_far() const { return z + held(z_out); }
  std::uint64_t rows_so_far() const { return rows + x_out.rows; }
};

// Whether one of the outputs lacks room for another row of the longest
// kind.
bool an_output_is_full(const Stretches& s) {
  return s.x_out.buffer.size() - s.x_out.used < kMaxRowSize ||
         s.z_out.buffer.size() - s.z_out.used < kMaxRowSize;
}

// Checks that `s` stands at the place `places[index]` (before a record,
// its rows those of the one-core run `whole` before it, and the stream's
// indicators clear), and says so with `where`.
void expect_at_place(const Stretches& s, const std::vector<RecordPlace>& places,
                     std::size_t index, const RunOutput& whole,
                     const std::string& where) {
  ASSERT_LT(index, places.size()) << where;
  const RecordPlace& place = places[index];
  EXPECT_EQ(s.in.next, place.next) << where;
  EXPECT_EQ(s.in.line, place.line) << where;
  EXPECT_EQ(s.rows_so_far(), place.rows) << where;
  EXPECT_EQ(s.x_out.rows, s.z_out.rows) << where;
  ASSERT_LE(s.x_out.used, s.x_out.buffer.size()) << where;
  ASSERT_LE(s.z_out.used, s.z_out.buffer.size()) << where;
  EXPECT_EQ(s.x_so_far(), first_rows(whole.x, place.rows)) << where;
  EXPECT_EQ(s.z_so_far(), first_rows(whole.z, place.rows)) << where;
  EXPECT_FALSE(s.in.at_end || s.in.failed || s.in.read_error ||
               s.in.overlong_field_line != 0)
      << where;
}

// Checks that `s` has read the whole input as the one-core run did.
void expect_whole_run(const Stretches& s, const RunOutput& whole,
                      const std::string& where) {
  EXPECT_EQ(s.x_so_far(), whole.x) << where;
  EXPECT_EQ(s.z_so_far(), whole.z) << where;
  EXPECT_EQ(s.in.line, whole.line) << where;
  EXPECT_EQ(s.in.overlong_field_line, whole.overlong_field_line) << where;
}

TEST(ReadRecordsTest, StopsBeforeTheFirstRecordAtOrPastTheStopOffset) {
  for (const std::string& input : {kMixture, kMark + kMixture}) {
    const RunOutput whole = one_core_run(input);
    const std::vector<RecordPlace> places = record_places(input);
    ASSERT_GT(places.size(), 10U);
    for (std::size_t stop = 0; stop <= input.size() + 1; ++stop) {
      const std::string where = testing::shown(input.substr(0, 3)) +
                                " stop at " + std::to_string(stop);
      Stretches s(input);
      // The outputs' first row alone, as a run reads it.
      s.stretch.row_limit = 1;
      ASSERT_EQ(s.read(), StretchEnd::kRowLimit) << where;
      s.stretch.row_limit = UINT64_MAX;
      s.stretch.stop_at = stop;
      const StretchEnd end = s.read();
      std::size_t index = 1;
      while (index < places.size() && places[index].next < stop) ++index;
      if (index < places.size()) {
        EXPECT_EQ(end, StretchEnd::kStopOffset) << where;
        expect_at_place(s, places, index, whole, where);
      } else {
        EXPECT_EQ(end, StretchEnd::kInputDone) << where;
      }
      // And on: the rest of the run.
      s.stretch.stop_at = SIZE_MAX;
      EXPECT_EQ(s.read(), StretchEnd::kInputDone) << where;
      expect_whole_run(s, whole, where);
    }
  }
}

TEST(ReadRecordsTest, StopsAfterTheRowLimit) {
  for (const std::string& input : {kMixture, long_mixture()}) {
    const RunOutput whole = one_core_run(input);
    const std::vector<RecordPlace> places = record_places(input);
    for (const std::uint64_t limit : {1U, 2U, 64U, 65U}) {
      const std::string where = std::to_string(input.size()) + " bytes, rows " +
                                std::to_string(limit);
      Stretches s(input);
      for (;;) {
        s.stretch.row_limit = s.x_out.rows + limit;
        const StretchEnd end = s.read();
        if (end == StretchEnd::kInputDone) break;
        ASSERT_EQ(end, StretchEnd::kRowLimit) << where;
        ASSERT_EQ(s.x_out.rows, s.stretch.row_limit) << where;
        // Right after the record of the last row, before any skipped one.
        std::size_t index = 0;
        while (index < places.size() && places[index].rows < s.x_out.rows) {
          ++index;
        }
        expect_at_place(s, places, index, whole, where);
      }
      expect_whole_run(s, whole, where);
    }
  }
}

// The number reader of each column is chosen on many records, whatever the
// stretches a run reads them in: a worker reads the first records of its
// chunk one stretch each, and the plain reader declines the first of
// them, which ends within 16 bytes of the block's start; that must not
// turn it from the plain reader for the rest of the chunk. A whole input
// of another shape still turns each column to that shape's reader, and a
// column whose fields keep to plain decimals keeps the plain reader
// whatever the other column holds. Where the vector readers are not built
// they decline every field and the choice changes nothing: only the rows
// are checked.
TEST(ReadRecordsTest, TheNumberReaderIsChosenOnManyRecords) {
  const auto repeated = [](const std::string& record, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += record;
    return text;
  };
  constexpr NumberReader kInteger = NumberReader::kInteger;
  constexpr NumberReader kPlain = NumberReader::kPlain;
  constexpr NumberReader kPlainBeforeComma = NumberReader::kPlainBeforeComma;
  constexpr NumberReader kPadded = NumberReader::kPadded;
  constexpr NumberReader kEFormat = NumberReader::kEFormat;
  constexpr NumberReader kAnyExponentEFormat =
      NumberReader::kAnyExponentEFormat;
  constexpr NumberReader kScientific = NumberReader::kScientific;
  constexpr NumberReader kGeneral = NumberReader::kGeneral;
  struct Case {
    std::string input;
    FieldReaders readers;  // after the last stretch
    bool only;             // and after every stretch before it
  };
  const std::vector<Case> cases = {
      {"1,1\n2,3\n" + repeated("15,-225\n", 300), {kInteger, kInteger}, true},
      {"1,1\n2,3\n" + repeated("1.5,-2.25\n", 300), {kPlain, kPlain}, false},
      {"1,1\n" + repeated("1.5,-225\n", 300), {kPlain, kInteger}, false},
      {"1,1\n" + repeated(" 1.5, -2.25\n", 300), {kPadded, kPadded}, false},
      // An exponent without a sign or of one digit: the %e form with any
      // exponent; without a point, any decimal with an exponent (the
      // second column's seventh reader: more records to get there).
      {"1,1\n" + repeated("1.5e3,-2E-7\n", 450),
       {kAnyExponentEFormat, kScientific},
       false},
      {"1,1\n" + repeated("1.5000e+03,-2.2500E-07\n", 300),
       {kEFormat, kEFormat},
       false},
      {"1,1\n" + repeated("-1.25e+03,7.5e100\n", 300),
       {kEFormat, kAnyExponentEFormat},
       false},
      {"1,1\n" + repeated("-1.25e+03,75e+100\n", 450),
       {kEFormat, kScientific},
       false},
      {"1,1\n" + repeated("1.5,-2.25\r\n", 300), {kPlain, kPlain}, false},
      {"1,1\n" + repeated("15,-225\r\n", 300), {kInteger, kInteger}, true},
      {"1,1\n" + repeated("1.5,-2.25 \r\n", 300), {kPlain, kPadded}, false},
      {"1,1\n" + repeated("1.5,-2.25,ok,7\n", 300),
       {kPlain, kPlainBeforeComma},
       false},
      {"1,1\n" + repeated("15,-225,ok\r\n", 300),
       {kInteger, kPlainBeforeComma},
       false},
      {"1,1\n" + repeated("1.5,-2.25 ,ok\n", 300), {kPlain, kPadded}, false},
      {"1,1\n" + repeated("\n1.5,-2.25\n", 300), {kPadded, kPlain}, false},
      {"1,1\n" + repeated("-2.25,1.5e3\n", 300),
       {kPlain, kAnyExponentEFormat},
       false},
      {"1,1\n" + repeated("0x1p3,1.5\n", 450), {kGeneral, kPlain}, false},
      {"1,1\n" + repeated("0x1p3,15\n", 450), {kGeneral, kInteger}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string where = "case " + std::to_string(i);
    const RunOutput whole = one_core_run(cases[i].input);
    Stretches s(cases[i].input);
    const bool built = kHasSse2Readers && kLittleEndian;
    const auto expect_readers = [&](const std::string& at) {
      if (!built) return;
      const FieldReaders readers = s.stretch.reader.readers();
      EXPECT_EQ(readers.first, cases[i].readers.first) << at;
      EXPECT_EQ(readers.second, cases[i].readers.second) << at;
    };
    for (;;) {
      s.stretch.row_limit = s.x_out.rows + 1;
      if (s.read() == StretchEnd::kInputDone) break;
      if (cases[i].only && built) {
        expect_readers(where + ", row " + std::to_string(s.x_out.rows));
        if (HasFailure()) return;
      }
    }
    expect_readers(where);
    expect_whole_run(s, whole, where);
  }
}

// Seeing only part of the input (sees_input_end false), a record that
// meets the end of the bytes, or breaks the input, is not read: the stream
// stands before it, and a stream that sees what follows reads on from there
// as the one-core run does.
TEST(ReadRecordsTest, StandsBeforeARecordThatGoesPastTheBytes) {
  const std::string overlong(kMaxFieldLength + 1, '9');
  constexpr std::size_t kAll = SIZE_MAX;
  struct Case {
    std::string input;
    std::size_t bytes;  // seen at first
    std::error_code end_error;
    std::string x;  // the rows read from them
    std::size_t next;
    std::uint64_t line;
  };
  const std::vector<Case> cases = {
      {"1,2\n3,4\n5,6\n", 7, {}, "1,2", 4, 2},
      {"1,2\n3,4\n5,6\n", 6, {}, "1,2", 4, 2},
      {"1,2\n3,4\n5,6\n", 5, {}, "1,2", 4, 2},
      {"1,2\n3,4\n5,6\n", 8, {}, "1,2\n3,4", 8, 3},
      {"1,2\n3,4\n5,6\n", 12, {}, "1,2\n3,4\n5,6", 12, 4},
      {"1,2\n3,4\n5,6\n", 3, {}, "", 0, 1},
      {"1,2\n3,4", 7, {}, "1,2", 4, 2},
      {"", 0, {}, "", 0, 1},
      {"1,2\r\n3,4\r\n", 9, {}, "1,2", 5, 2},
      // The empty first field is skipped; what follows it runs on to the
      // end of the bytes.
      {"1,2\n,5\n6,7\n", 7, {}, "1,2", 5, 2},
      {kMark + "1,2\n3,4\n", 9, {}, "1,2", 7, 2},
      {kMark + "1,2\n3,4\n", 2, {}, "", 0, 1},
      {"1,2\n" + overlong + ",5\n6,7\n", kAll, {}, "1,2", 4, 2},
      {"1,2\n5," + overlong + "\n6,7\n", kAll, {}, "1,2", 4, 2},
      {"1,2\n3,4\n", 8, std::make_error_code(std::errc::io_error), "1,2\n3,4",
       8, 3},
      {"1,2\n3,4", 7, std::make_error_code(std::errc::io_error), "1,2", 4, 2},
  };
  for (const Case& c : cases) {
    const std::size_t bytes = std::min(c.bytes, c.input.size());
    const std::string where =
        testing::shown(c.input) + " seen to " + std::to_string(bytes);
    Stretches s(c.input);
    s.in = InputStream();
    set_input_bytes(s.in, bytes_of(std::string_view(c.input).substr(0, bytes)),
                    bytes, 0, true, AfterBytes::kInputEnd, c.end_error);
    s.stretch.sees_input_end = false;
    EXPECT_EQ(s.read(), StretchEnd::kPastBytes) << where;
    EXPECT_EQ(held(s.x_out), c.x) << where;
    EXPECT_EQ(s.x_out.rows, s.z_out.rows) << where;
    EXPECT_EQ(s.in.next, c.next) << where;
    EXPECT_EQ(s.in.line, c.line) << where;
    EXPECT_EQ(s.stretch.first_row, c.x.empty()) << where;
    EXPECT_FALSE(s.in.at_end || s.in.failed || s.in.read_error ||
                 s.in.overlong_field_line != 0)
        << where;
    // Read again as it stands, it stops there again.
    EXPECT_EQ(s.read(), StretchEnd::kPastBytes) << where;
    EXPECT_EQ(s.in.next, c.next) << where;
    // Seeing the whole input, it reads on as the one-core run.
    s.see(c.input.size(), true);
    EXPECT_EQ(s.read(), StretchEnd::kInputDone) << where;
    expect_whole_run(s, one_core_run(c.input), where);
  }
}

TEST(ReadRecordsTest, StopsWhenAnOutputInMemoryIsFull) {
  for (const std::string& input : {kMixture, long_mixture()}) {
    const RunOutput whole = one_core_run(input);
    const std::vector<RecordPlace> places = record_places(input);
    for (const std::size_t room : {1U, 2U, 3U, 64U, 65U}) {
      const std::string where = std::to_string(input.size()) +
                                " bytes, room for " + std::to_string(room);
      Stretches s(input);
      s.new_outputs(room);
      for (;;) {
        const StretchEnd end = s.read();
        ASSERT_LE(s.x_out.used, s.x_out.buffer.size()) << where;
        ASSERT_LE(s.z_out.used, s.z_out.buffer.size()) << where;
        if (end == StretchEnd::kInputDone) break;
        ASSERT_EQ(end, StretchEnd::kOutputFull) << where;
        EXPECT_TRUE(an_output_is_full(s)) << where;
        EXPECT_GE(s.x_out.rows, room) << where;
        expect_at_place(s, places, place_index(places, s.in.next), whole,
                        where);
        s.new_outputs(room);
      }
      expect_whole_run(s, whole, where);
    }
  }
}

// The outputs' first row is read with its first field taken even when it
// is empty; a later one is skipped then, and the rest of its line read as
// the next record.
TEST(ReadRecordsTest, TheFirstRowTakesAnEmptyFirstField) {
  struct Case {
    std::string input;
    bool first_row;
    std::string x;
    std::string z;
  };
  const std::vector<Case> cases = {
      {",5\n6,7\n", true, "0,5\n6,7", "25,5\n53,47"},
      {",5\n6,7\n", false, "\n5,7", "\n52,40"},
      {",5", true, "0,5", "25,5"},
      {",5", false, "\n5,0", "\n10,5"},
      {",\n", true, "0,0", "5,5"},
      {",\n", false, "\n0,0", "\n5,5"},
      {"", true, "0,0", "5,5"},
      {"", false, "", ""},
      {"\n", true, "0,0", "5,5"},
      {"\n", false, "\n0,0", "\n5,5"},
      {kMark + ",5\n", true, "0,5", "25,5"},
  };
  for (const Case& c : cases) {
    const std::string where =
        testing::shown(c.input) + (c.first_row ? " first row" : " later row");
    Stretches s(c.input);
    s.stretch.first_row = c.first_row;
    EXPECT_EQ(s.read(), StretchEnd::kInputDone) << where;
    EXPECT_EQ(held(s.x_out), c.x) << where;
    EXPECT_EQ(held(s.z_out), c.z) << where;
    EXPECT_FALSE(s.stretch.first_row) << where;
  }
}

// A stretch's limits hold for the outputs' first row too: a stretch that
// may read no record, or write no row, or whose output has no room for
// one, reads nothing, and the first row is still to come.
TEST(ReadRecordsTest, TheFirstRowIsReadWithinTheLimits) {
  struct Case {
    const char* name;
    RecordStretch stretch;
    std::size_t room;  // bytes
    StretchEnd end;
  };
  const std::vector<Case> cases = {
      {"stop at 0",
       {.stop_at = 0, .first_row = true},
       10 * kMaxRowSize,
       StretchEnd::kStopOffset},
      {"no row",
       {.row_limit = 0, .first_row = true},
       10 * kMaxRowSize,
       StretchEnd::kRowLimit},
      // (Room for the short row all the same, should it be written.)
      {"room for less than a row",
       {.first_row = true},
       kMaxRowSize - 1,
       StretchEnd::kOutputFull},
  };
  for (const Case& c : cases) {
    Stretches s("1,2\n3,4\n");
    s.x_out = make_memory_output(std::vector<char>(c.room));
    s.z_out = make_memory_output(std::vector<char>(c.room));
    s.stretch = c.stretch;
    EXPECT_EQ(s.read(), c.end) << c.name;
    EXPECT_EQ(s.x_out.rows, 0U) << c.name;
    EXPECT_EQ(s.in.next, 0U) << c.name;
    EXPECT_TRUE(s.stretch.first_row) << c.name;
  }
}

// A random input of records of every shape.
// Random numbers as wide as sizes, so that drawing an index or a length
// needs no conversion on any target.
struct SizeRandom {
  std::mt19937_64 engine;
  std::size_t operator()() { return static_cast<std::size_t>(engine()); }
};

std::string random_mixture(SizeRandom& random) {
  const std::vector<std::string> fields = {"1",
                                           "-3.25",
                                           "4e-5",
                                           " 9 ",
                                           "\t-0.5 ",
                                           "1.3927926388013963e-143",
                                           "12345678901234567",
                                           "0x1p3",
                                           "inf",
                                           "nan",
                                           "x",
                                           "",
                                           "123456789.123",
                                           "1E+300",
                                           ".5",
                                           "5.",
                                           "-",
                                           "1e400",
                                           "  12.5  ",
                                           "-0"};
  const auto field = [&] {
    if (random() % 3 == 0) {
      return std::to_string(random() % 100000) + "." +
             std::to_string(random() % 1000);
    }
    return fields[random() % fields.size()];
  };
  std::string input = random() % 4 == 0 ? kMark : "";
  const std::size_t lines = 1 + random() % 300;
  for (std::size_t i = 0; i < lines; ++i) {
    switch (random() % 24) {
      case 0:  // an empty line
        break;
      case 1:  // a line without a comma
        input += field();
        break;
      case 2:  // blanks
        input += std::string(1 + random() % 4, ' ');
        break;
      case 3:  // an empty first field
        input += "," + field();
        break;
      case 4:  // a long record
        input += std::string(40 + random() % 60, ' ') + field() + "," +
                 field() + std::string(random() % 40, ' ');
        break;
      case 5:  // a NUL in a field
        input += field() + std::string(1, '\0') + field() + "," + field();
        break;
      case 6:  // extra columns
        input += field() + "," + field() + "," + field();
        break;
      case 7:  // a field of the longest length, or one longer, rarely
        input += std::string(
                     random() % 8 == 0 ? kMaxFieldLength + 1 : kMaxFieldLength,
                     random() % 2 == 0 ? ' ' : '1') +
                 "," + field();
        break;
      default:
        input += field() + "," + field();
        break;
    }
    if (i + 1 < lines || random() % 2 == 0) {
      input += random() % 5 == 0 ? "\r\n" : "\n";
    }
  }
  return input;
}

// Inputs of every shape read in stretches whose limits are drawn at random
// at each step (the bytes seen, and whether their end is the input's, the
// stop offset, the row limit, the room of the outputs) give the one-core
// run's rows, and each stretch stops where its limit says.
TEST(ReadRecordsTest, RandomStretchesGiveTheOneCoreRun) {
  SizeRandom random{std::mt19937_64(20261226)};
  const std::vector<std::size_t> rooms = {1, 2, 3, 5, 64, 65, 1000};
  const std::vector<std::uint64_t> limits = {1, 2, 3, 63, 64, 65, 200};
  std::size_t ends_seen[6] = {};
  for (int round = 0; round < 600; ++round) {
    const std::string input = random_mixture(random);
    const RunOutput whole = one_core_run(input);
    const std::vector<RecordPlace> places = record_places(input);
    Stretches s(input);
    for (int step = 0;; ++step) {
      const std::string where =
          "round " + std::to_string(round) + " step " + std::to_string(step);
      // After a while every limit is lifted, so that the input is read to
      // its end.
      const bool last = step >= 300;
      const std::size_t start = place_index(places, s.in.next);
      ASSERT_LT(start, places.size()) << where;
      const bool whole_bytes = last || random() % 4 == 0;
      const std::size_t bytes =
          whole_bytes ? input.size()
                      : std::min(input.size(), s.in.next + random() % 300);
      s.see(bytes, bytes == input.size() && (last || random() % 2 == 0));
      // The first row is read at any stop offset, row limit and room (see
      // TheFirstRowIsReadWithinTheLimits): they leave room for one.
      const std::size_t first = s.stretch.first_row ? 1 : 0;
      s.stretch.stop_at = last || random() % 3 == 0
                              ? SIZE_MAX
                              : s.in.next + first + random() % 200;
      if (last || random() % 3 == 0) {
        s.new_outputs(last ? input.size() + 1 : rooms[random() % 7]);
      }
      s.stretch.row_limit =
          last || random() % 3 == 0
              ? UINT64_MAX
              : s.x_out.rows +
                    std::max<std::uint64_t>(first, limits[random() % 7] % 200);
      const RecordStretch stretch = s.stretch;
      const StretchEnd end = s.read();
      ASSERT_NE(end, StretchEnd::kOutputFailed) << where;
      ++ends_seen[static_cast<int>(end)];
      if (end == StretchEnd::kInputDone) {
        ASSERT_TRUE(stretch.sees_input_end) << where;
        break;
      }
      ASSERT_FALSE(last) << where;
      const std::size_t index = place_index(places, s.in.next);
      expect_at_place(s, places, index, whole, where);
      ASSERT_GE(index, start) << where;
      switch (end) {
        case StretchEnd::kStopOffset:
          EXPECT_GE(s.in.next, stretch.stop_at) << where;
          if (index > start) {
            EXPECT_LT(places[index - 1].next, stretch.stop_at) << where;
          }
          break;
        case StretchEnd::kRowLimit:
          EXPECT_EQ(s.x_out.rows, stretch.row_limit) << where;
          break;
        case StretchEnd::kOutputFull:
          EXPECT_TRUE(an_output_is_full(s)) << where;
          break;
        case StretchEnd::kPastBytes:
          // The record here meets the end of the bytes, or breaks the
          // input.
          EXPECT_FALSE(stretch.sees_input_end) << where;
          EXPECT_TRUE(index + 1 == places.size() ||
                      places[index + 1].next > bytes)
              << where;
          break;
        default:
          ADD_FAILURE() << where;
      }
      if (::testing::Test::HasFailure()) return;
    }
    expect_whole_run(s, whole, "round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }
  // Every limit stopped some stretches.
  for (const StretchEnd end :
       {StretchEnd::kStopOffset, StretchEnd::kRowLimit, StretchEnd::kOutputFull,
        StretchEnd::kPastBytes}) {
    EXPECT_GT(ends_seen[static_cast<int>(end)], 100U) << static_cast<int>(end);
  }
}

}  // namespace
}  // namespace simulator
