#include "io/output_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "number/number_format.h"
#include "rows/rows.h"
#include "test_support.h"
#include "test_tools.h"

namespace simulator {
namespace {

using testing::text_of;

// A stream that keeps what is written to it and the size of each write.
struct RecordedWrites {
  std::string bytes;
  std::vector<std::size_t> sizes;
  testing::WriteCall call = [this](const char* data, std::size_t size) {
    bytes.append(data, size);
    sizes.push_back(size);
    return static_cast<std::ptrdiff_t>(size);
  };
};

FilePtr recording_file(RecordedWrites& writes) {
  return testing::stream_writing_to(writes.call);
}

// Every write but the last is of whole units.
void expect_whole_units(const RecordedWrites& writes, std::size_t unit) {
  // Adding one to `i`, rather than subtracting one from the size, keeps the bound from wrapping
  // round when nothing was written.
  for (std::size_t i = 0; i + 1 < writes.sizes.size(); ++i) {
    EXPECT_EQ(writes.sizes[i] % unit, 0U)
        << "write " << i << " of " << writes.sizes[i] << " bytes";
  }
}

// Each case on this thread, and with the writes on a thread of their own.
const bool kWays[] = {false, true};

// With a thread of its own, the stream fills `writes` from that thread, so the tests look at it
// only after close_output has returned.
OutputStream recording_stream(RecordedWrites& writes, std::size_t unit,
                              bool on_own_thread) {
  OutputStream out = make_output_stream(recording_file(writes), unit);
  if (on_own_thread) {
    EXPECT_TRUE(write_on_own_thread(out));
  }
  return out;
}

TEST(OutputStreamTest, WritesWholeUnitsButTheLast) {
  RecordedWrites probe;
  if (!recording_file(probe)) GTEST_SKIP() << testing::kNoSuchTool;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1e7, 1e7);
  for (const bool own_thread : kWays) {
    for (const std::size_t unit : {1U, 7U, 100U, 4096U, 65536U}) {
      SCOPED_TRACE(::testing::Message()
                   << "unit " << unit << ", own thread " << own_thread);
      RecordedWrites writes;
      OutputStream out = recording_stream(writes, unit, own_thread);
      ASSERT_TRUE(out.file);
      std::string expected;
      bool first = true;
      // Rows one at a time and a batch at a time, and texts of every size
      // from empty to longer than the buffer, between them.
      for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 30; ++i) {
          const double a = spread(random);
          const double b = spread(random) / 1e5;
          write_row(out, a, b, first);
          if (!first) expected += '\n';
          expected += text_of(a);
          expected += ',';
          expected += text_of(b);
          first = false;
        }
        char* p = begin_rows(out, kRowBatch);
        for (std::size_t i = 0; i < kRowBatch; ++i) {
          const double a = spread(random);
          *p++ = '\n';
          p = format_number(a, p);
          *p++ = ',';
          p = format_number(-a, p);
          expected += '\n';
          expected += text_of(a);
          expected += ',';
          expected += text_of(-a);
        }
        end_rows(out, p, kRowBatch);
        const std::string text(static_cast<std::size_t>(round) *
                                   (unit + kRowBatch * kMaxRowSize) / 13,
                               static_cast<char>('a' + round % 26));
        write_rows_text(out, text, 0);
        expected += text;
      }
      EXPECT_FALSE(close_output(out));
      EXPECT_EQ(writes.bytes, expected);
      EXPECT_GT(writes.sizes.size(), 1U);
      expect_whole_units(writes, unit);
    }
  }
}

TEST(OutputStreamTest, TextsLongerThanTheBufferAreWrittenInWholeUnits) {
  RecordedWrites probe;
  if (!recording_file(probe)) GTEST_SKIP() << testing::kNoSuchTool;
  constexpr std::size_t kUnit = 1000;
  for (const bool own_thread : kWays) {
    SCOPED_TRACE(own_thread);
    RecordedWrites writes;
    OutputStream out = recording_stream(writes, kUnit, own_thread);
    ASSERT_TRUE(out.file);
    std::string expected;
    for (const std::size_t size : {5U, 9000U, 0U, 999U, 1U, 25000U, 3333U}) {
      const std::string text(size, static_cast<char>('a' + size % 26));
      write_rows_text(out, text, 0);
      expected += text;
    }
    EXPECT_FALSE(close_output(out));
    EXPECT_EQ(writes.bytes, expected);
    expect_whole_units(writes, kUnit);
  }
}

// The writing out of a file this run emptied is started as it is written
// where its blocks are not reserved ahead, and left to the kernel where
// they are; a file not emptied is never started.
TEST(OutputStreamTest,
     AnEmptiedFileIsStartedToDiskWhereItsBlocksAreNotReserved) {
  struct Case {
    bool emptied;
    bool refuse;  // the reservation taken as refused before the first write
  };
  for (const Case c :
       {Case{true, true}, Case{true, false}, Case{false, true}}) {
    for (const bool own_thread : kWays) {
      SCOPED_TRACE(::testing::Message() << c.emptied << c.refuse << own_thread);
      const testing::TempDir dir;
      std::error_code error;
      const std::string name = dir.path("out.csv");
      OutputStream out =
          make_output_stream(open_file(name.c_str(), "w", error));
      ASSERT_TRUE(out.file) << error.message();
      out.write_behind = c.emptied;
      out.preallocation.refused = c.refuse;
      if (own_thread) {
        ASSERT_TRUE(write_on_own_thread(out));
      }
      std::string expected;
      for (std::size_t i = 0; expected.size() < 2 * kWriteBehindSize + 12345;
           ++i) {
        const std::string text(1 + i % 70001, static_cast<char>('a' + i % 26));
        write_rows_text(out, text, 1);
        expected += text;
      }
      std::uint64_t written = out.written;
      std::uint64_t written_behind = out.written_behind;
      bool refused = out.preallocation.refused;
      if (own_thread) {
        // What the thread has written once it is done.
        EXPECT_FALSE(out.thread->finish());
        written = out.thread->written();
        written_behind = out.thread->written_behind();
        refused = out.thread->preallocation().refused;
      }
      // Where the file system takes no reservation, both cases of an
      // emptied file are started.
      const bool started = c.emptied && (c.refuse || refused);
      const std::uint64_t steps = written / kWriteBehindSize;
      EXPECT_GE(steps, 1U);
      EXPECT_EQ(written_behind / kWriteBehindSize, started ? steps : 0U);
      EXPECT_FALSE(close_output(out));
      EXPECT_TRUE(testing::read_file(name) == expected);
    }
  }
}

// The file's blocks are reserved ahead of its bytes as it is written (where
// its file system takes a reservation), its size is never more than the
// bytes written so far, and the blocks past its end are freed at close.
TEST(OutputStreamTest, BlocksAreReservedAheadAndFreedAtClose) {
  for (const bool own_thread : kWays) {
    SCOPED_TRACE(own_thread);
    const testing::TempDir dir;
    std::error_code error;
    const std::string name = dir.path("out.csv");
    OutputStream out = make_output_stream(open_file(name.c_str(), "w", error));
    ASSERT_TRUE(out.file) << error.message();
    if (own_thread) {
      ASSERT_TRUE(write_on_own_thread(out));
    }
    std::string expected;
    bool reserved_ahead = false;
    for (std::size_t i = 0; expected.size() < 3 * kPreallocateAhead / 2; ++i) {
      const std::string text(1 + i % 90001, static_cast<char>('a' + i % 26));
      write_rows_text(out, text, 1);
      expected += text;
      if (own_thread) continue;  // the thread's writes are not in step
      const std::optional<testing::FileBlocks> blocks =
          testing::blocks_of(out.file.get());
      ASSERT_TRUE(blocks);
      ASSERT_EQ(blocks->size, out.written);
      if (blocks->allocated >= out.written + kPreallocateAhead / 2) {
        reserved_ahead = true;
      }
    }
    const bool refused = own_thread ? false : out.preallocation.refused;
    EXPECT_FALSE(close_output(out));
    EXPECT_TRUE(testing::read_file(name) == expected);
    FilePtr written = open_file(name.c_str(), "r", error);
    ASSERT_TRUE(written) << error.message();
    const std::optional<testing::FileBlocks> blocks =
        testing::blocks_of(written.get());
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->size, expected.size());
    EXPECT_LT(blocks->allocated, expected.size() + (std::uint64_t{1} << 20));
    if (!own_thread && !refused) {
      EXPECT_TRUE(reserved_ahead);
    }
  }
}

TEST(OutputStreamTest, TextsWrittenFromWhereTheyLieGoInWholeUnits) {
  // A socket of packets keeps each write apart, so the sizes of the writes
  // to a file descriptor show.
  constexpr std::size_t kUnit = 1000;
  std::string expected;
  const auto packets = testing::writes_through_packets([&](FilePtr file) {
    OutputStream out = make_output_stream(std::move(file), kUnit);
    for (const std::size_t size :
         {5U, 9000U, 0U, 999U, 1U, 25000U, 3333U, 1000U, 667U, 2000U}) {
      const std::string text(size, static_cast<char>('a' + size % 26));
      write_rows_text(out, text, 1);
      expected += text;
    }
    EXPECT_EQ(out.rows, 10U);
    EXPECT_FALSE(close_output(out));
  });
  if (!packets) GTEST_SKIP() << testing::kNoSuchTool;
  RecordedWrites writes;
  for (const std::string& packet : *packets) {
    writes.bytes += packet;
    writes.sizes.push_back(packet.size());
  }
  EXPECT_EQ(writes.bytes, expected);
  EXPECT_GT(writes.sizes.size(), 3U);
  expect_whole_units(writes, kUnit);
}

// On a thread of its own, a failed write shows in the stream once a buffer
// after it is handed over, and nothing more is written; and at close.
TEST(OutputStreamTest, AFailedWriteOnItsOwnThreadShows) {
  FilePtr full = testing::full_device();
  if (!full) GTEST_SKIP() << testing::kNoSuchTool;
  OutputStream out = make_output_stream(std::move(full));
  ASSERT_TRUE(write_on_own_thread(out));
  const std::string text(out.unit, '7');
  for (int i = 0; i < 100 && !out.error; ++i) write_rows_text(out, text, 1);
  EXPECT_EQ(out.error, std::errc::no_space_on_device);
  EXPECT_EQ(close_output(out), std::errc::no_space_on_device);
}

TEST(OutputStreamTest, ReportsAFailedWriteAtClose) {
  FilePtr full = testing::full_device();
  if (!full) GTEST_SKIP() << testing::kNoSuchTool;
  OutputStream out = make_output_stream(std::move(full));
  write_rows_text(out, "1,2", 1);
  EXPECT_FALSE(out.error);  // still buffered
  EXPECT_EQ(close_output(out), std::errc::no_space_on_device);
}

}  // namespace
}  // namespace simulator
