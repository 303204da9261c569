/*
 * Checks that the parallel record loop gives the same bytes as the one-core loop, over inputs
 * picked to be cut in awkward places. A test builds its input as text, and a function that opens
 * it afresh goes to run_over, which writes the X and Z rows to files in a temporary folder and
 * reads them back. The one-core result serves as the expected value, so these comparisons do not
 * spell out the rows an input ought to give. Workers, chunk size and read block vary independently
 * of the input. The last test looks instead at how many threads a run starts.
 */
#include "run/parallel_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/record_loop.h"
#include "test_support.h"
#include "test_tools.h"

namespace simulator {
namespace {

// What a run leaves behind for comparison. Equality is defaulted, so a field added here joins the
// comparison by itself, while operator<< has to be extended by hand to show it.
struct RunOutput {
  std::string x;
  std::string z;
  std::uint64_t overlong_field_line = 0;
  std::error_code read_error;

  bool operator==(const RunOutput&) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator; without it a mismatch
// would show as the raw bytes of the object.
std::ostream& operator<<(std::ostream& out, const RunOutput& run) {
  return out << "X [" << run.x << "] Z [" << run.z << "] overlong line "
             << run.overlong_field_line << " read error "
             << run.read_error.message();
}

// Runs the record loop over the file `open_input` gives, read `block`
// bytes at a time: the one-core loop when `settings` is null, else the
// parallel one.
RunOutput run_over(const std::function<FilePtr()>& open_input,
                   std::size_t block, const ParallelSettings* settings) {
  const testing::TempDir dir;
  std::error_code error;
  InputStream in = make_input_stream(open_input(), block);
  OutputStream x_out =
      make_output_stream(open_file(dir.path("x").c_str(), "w", error));
  OutputStream z_out =
      make_output_stream(open_file(dir.path("z").c_str(), "w", error));
  if (settings == nullptr) {
    run_records(in, x_out, z_out);
  } else {
    run_records_parallel(in, x_out, z_out, *settings);
  }
  // The outputs are closed before they are read back, since rows may wait in their buffers until
  // then. A run that met a read error must still close its input without failure; the error itself
  // is taken from `in` afterwards.
  EXPECT_FALSE(close_input(in));
  EXPECT_FALSE(close_output(x_out));
  EXPECT_FALSE(close_output(z_out));
  return {testing::read_file(dir.path("x")), testing::read_file(dir.path("z")),
          in.overlong_field_line, in.read_error};
}

// Compares the parallel loop with the one-core loop over `input` for
// chunks from a byte on, so that every feature of the input falls just
// before, on and just after a chunk boundary somewhere.
void expect_same_as_one_core(const std::string& input, const std::string& name,
                             const std::vector<std::size_t>& chunk_sizes) {
  // A run uses up its input, so a new file is opened for each one.
  const auto open_input = [&] { return testing::file_holding(input); };
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{3}, kReadBufferSize}) {
    // There is one expected result per block size, so that a parallel run is compared with a
    // one-core run that read in the same blocks.
    const RunOutput expected = run_over(open_input, block, nullptr);
    for (const std::size_t chunk : chunk_sizes) {
      // Two and three workers, by turns.
      const ParallelSettings settings{2 + chunk % 2, chunk};
      EXPECT_EQ(run_over(open_input, block, &settings), expected)
          << name << ": block " << block << ", chunk " << chunk << ", "
          << settings.workers << " workers";
    }
  }
}

const std::string kMark = "\xEF\xBB\xBF";  // a byte-order mark

// From a single byte, where boundaries fall between all neighbouring characters, up to sizes just
// around the 255-character fields that the cases below build. Odd sizes run with three workers and
// even ones with two.
const std::vector<std::size_t> kTinyChunks = {1, 2,  3,  4,   5,   7,
                                              8, 13, 64, 255, 256, 257};

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(ParallelRunTest, RareFeaturesAnywhereGiveTheOneCoreResult) {
  const std::string longest(kMaxFieldLength, '7');
  const std::string too_long(kMaxFieldLength + 1, '7');
  const std::string rows = "1,2\n-3.5,4e5\n0.125,6\n";
  struct Case {
    std::string name;
    std::string feature;
  };
  // The NUL case passes its length, as a plain literal would end at its first NUL. In the case of
  // 255 characters over lines, 254 line breaks and the "1" put 255 characters before the comma, so
  // the limit is reached without a long line.
  const std::vector<Case> cases = {
      {"plain rows", ""},
      {"line without a comma", "3\n4,5\n"},
      {"several lines without a comma", "3\n4\n5\n6,7\n"},
      {"empty lines", "\n\n\n"},
      {"blank lines", "  \n\t\n \r\n"},
      {"empty first fields", ",5\n,\n,,,6\n"},
      {"commas without a line break", repeated(",", 600)},
      {"NUL bytes", std::string("1\0009,2\n\0,3\n4,\0\n", 13)},
      {"first field of 255 characters", longest + ",1\n"},
      {"second field of 255 characters", "1," + longest + "\n"},
      {"both fields of 255 characters", longest + "," + longest + "\n"},
      {"255 characters over lines", repeated("\n", 254) + "1,2\n"},
      {"CRLF", "1,2\r\n3,4\r\n\r\n"},
      {"extra columns", "1,2,3,4\n5,6,,\n"},
      {"header-like line", "x1,x2\n"},
      {"numbers of every kind", "1e400,-1e400\nnan,inf\n0x10,1e-320\n"},
      {"byte-order mark inside", kMark + "1,2\n"},
  };
  for (const Case& c : cases) {
    // The feature after a few rows, at the start of the input, and before
    // a last record without its line break.
    std::string input = rows;
    input.append(c.feature).append(rows);
    expect_same_as_one_core(input, c.name, kTinyChunks);
    input = c.feature;
    input.append(rows).append(rows);
    expect_same_as_one_core(input, c.name + " at the start", kTinyChunks);
    input = rows;
    input.append(c.feature).append("8,9");
    expect_same_as_one_core(input, c.name + " at the end", kTinyChunks);
  }
  // What matters at the very start of an input: a byte-order mark followed by rows, alone, or cut
  // after two of its three bytes, and empty leading fields or lines. Chunks of one or two bytes
  // are shorter than the mark.
  const std::vector<std::string> starts = {
      kMark + "1,2\n3,4\n", ",5\n6,7\n", "\n\n1,2\n", "",
      "\xEF\xBB\xBF",       "\xEF\xBB",  "1,2\n\n\n"};
  for (const std::string& start : starts) {
    expect_same_as_one_core(start + rows, "input starting " + start,
                            kTinyChunks);
    // Without the rows, the input may be nothing but the mark, part of it, or empty.
    expect_same_as_one_core(start, "input of " + start, kTinyChunks);
  }
}

TEST(ParallelRunTest, TheFirstOverlongFieldIsReportedWithItsLine) {
  const std::string too_long(kMaxFieldLength + 1, '7');
  const std::string rows = "1,2\n3,4\n5,6\n";
  const std::vector<std::string> inputs = {
      too_long + ",1\n" + rows,
      rows + too_long + ",1\n" + rows + too_long + "\n",
      rows + "1," + too_long + "\n" + rows,
      rows + "3\n" + std::string(kMaxFieldLength, ' ') + ",4\n" + rows,
      rows + repeated("\n", 300) + rows,
      repeated(rows, 50) + too_long,
  };
  for (const std::string& input : inputs) {
    expect_same_as_one_core(input, "overlong field", kTinyChunks);
  }
}

TEST(ParallelRunTest, LongStretchesGiveTheOneCoreResult) {
  // Longer than one stretch of one-core reading, and than one chunk.
  const std::string rows = repeated("12.5,-3\n", 2000);
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"many rows", rows},
      {"many commas", rows + repeated(",", 20000) + "\n" + rows},
      {"many lines without a comma",
       rows + repeated("1\n", 5000) + ",2\n" + rows},
      {"many empty lines", rows + repeated("\n", 9000) + rows},
      {"wide rows", repeated("1e9,1e9\n", 3000)},
      {"short rows that widen", repeated("1e5,\n", 5000)},
      // Z rows of 11 characters from records of 5: more than a chunk's
      // room for its rows, so that its worker stops short of its end.
      {"rows more than twice as long", repeated("9,.7\n", 5000)},
  };
  for (const auto& [name, input] : inputs) {
    // The many rows are 2000 times 8 bytes, 16,000 in all: chunks of 7 are shorter than a row,
    // while one of 20,000 holds that whole input.
    expect_same_as_one_core(input, name, {7, 100, 1000, 4096, 20000});
  }
}

// Through a pipe, which one worker at a time reads and the calling thread
// never does, with as many workers as a large machine has, so that the
// pool is woken for several slots at a time: the writer fills the pipe and
// waits on it over and over, and the run still ends with the one-core
// result.
TEST(ParallelRunTest, AnInputThroughAPipeGivesTheOneCoreResult) {
  // 8000 times 27 bytes and 3 more, 216,003 in all, which is well over the 64 KiB a Linux pipe
  // usually holds, so the writer has to wait for the reader.
  const std::string input =
      repeated("12.5,-3\n 7 , 8e3\n,4\n\n1,2,3\n", 8000) + "5,6";
  std::vector<std::thread> writers;
  const auto open_pipe = [&] {
    std::optional<testing::Pipe> pipe = testing::make_pipe();
    if (!pipe) return FilePtr();
    // The descriptor is captured by value because `pipe` is gone when open_pipe returns. The
    // thread closes it after the last byte: until the write end is closed, the reader sees no end
    // of input and the run would not finish.
    writers.emplace_back([fd = pipe->write_end, &input] {
      testing::write_to_descriptor(fd, input);
      testing::close_descriptor(fd);
    });
    return std::move(pipe->read_end);
  };
  const RunOutput expected = run_over(
      [&] { return testing::file_holding(input); }, kReadBufferSize, nullptr);
  for (const std::size_t workers : {2U, 3U, 8U, 16U}) {
    for (const std::size_t chunk : {1U, 100U, 4096U, 65536U}) {
      const ParallelSettings settings{workers, chunk};
      EXPECT_EQ(run_over(open_pipe, kReadBufferSize, &settings), expected)
          << workers << " workers, chunk " << chunk;
      // The writers refer to `input` and must be joined before they are destroyed, or the program
      // is terminated. Clearing the list keeps the next turn from joining a finished thread again,
      // which throws.
      for (std::thread& writer : writers) writer.join();
      writers.clear();
    }
  }
}

TEST(ParallelRunTest, RandomMixturesGiveTheOneCoreResult) {
  // Pieces without a line break run into the piece after them: two of the long ones in a row make
  // a field of twice the limit, so overlong fields turn up here too.
  const std::vector<std::string> pieces = {"1,2\n",
                                           "-3.25,4e-5\n",
                                           "7\n",
                                           ",8\n",
                                           ",",
                                           "\n",
                                           " 9 , 10 \n",
                                           "1,2,3\n",
                                           "\r\n",
                                           std::string("\0", 1),
                                           "x,y\n",
                                           "123456789.123,1\n",
                                           std::string(kMaxFieldLength, '5'),
                                           "1e308,1e308\n"};
  // The seed is fixed, so the round number in a failure message is enough to build the same
  // mixture again.
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    std::string input;
    const std::size_t count = 5 + random() % 200;
    for (std::size_t i = 0; i < count; ++i) {
      input += pieces[random() % pieces.size()];
    }
    expect_same_as_one_core(input, "mixture " + std::to_string(round),
                            {1, 4, 9, 31, 200});
  }
}

TEST(ParallelRunTest, AReadErrorPartWayEndsTheRunAsOnOneCore) {
  const std::string input = repeated("1.5,2\n3,-4\n", 2000) + "5,6";
  const std::function<FilePtr()> open_input =
      testing::input_failing_after(input);
  if (!open_input) {
    GTEST_SKIP() << "no file that fails part way here (on Linux, "
                    "/proc/self/mem, where it shows this program's memory)";
  }
  for (const std::size_t block :
       {std::size_t{1000}, std::size_t{4096}, kReadBufferSize}) {
    const RunOutput expected = run_over(open_input, block, nullptr);
    // Without this, a one-core run that missed the error would be compared with parallel runs that
    // missed it as well, and the test would pass without testing anything.
    ASSERT_EQ(expected.read_error, std::errc::io_error) << block;
    for (const std::size_t chunk :
         {std::size_t{1000}, std::size_t{5000}, std::size_t{8192}}) {
      const ParallelSettings settings{3, chunk};
      EXPECT_EQ(run_over(open_input, block, &settings), expected)
          << "block " << block << ", chunk " << chunk;
    }
  }
}

TEST(ParallelRunTest, SmallInputsAndOneWorkerStartNoThread) {
  const std::string large = repeated("1.5,2\n", 60000);  // 360 KB
  struct Case {
    const char* name;
    std::string input;
    std::size_t workers;
    std::size_t threads;  // besides the calling one
  };
  // The first input is 120,000 bytes and the large one 360,000. They are set against the default
  // chunk size, since the run below gives only the number of workers; a changed default may call
  // for other sizes here.
  const std::vector<Case> cases = {
      {"an input within one chunk", repeated("1.5,2\n", 20000), 4, 0},
      {"an empty input", "", 4, 0},
      {"one worker", large, 1, 0},
      {"a large input", large, 4, 3},  // and the calling thread
  };
  for (const Case& c : cases) {
    const testing::TempDir dir;
    std::error_code error;
    InputStream in = make_input_stream(testing::file_holding(c.input));
    OutputStream x_out =
        make_output_stream(open_file(dir.path("x").c_str(), "w", error));
    OutputStream z_out =
        make_output_stream(open_file(dir.path("z").c_str(), "w", error));
    EXPECT_EQ(run_records_parallel(in, x_out, z_out, {c.workers}), c.threads)
        << c.name;
    EXPECT_FALSE(close_output(x_out));
    // The size expected is one less than the input's, 359,999 for the large one, and 3 for an
    // empty input.
    EXPECT_EQ(testing::lf_rows(testing::read_file(dir.path("x"))).size(),
              c.input.empty() ? 3 : c.input.size() - 1)
        << c.name;
  }
}

}  // namespace
}  // namespace simulator
