#include "io/input_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/input_records.h"
#include "test_support.h"
#include "test_tools.h"

namespace simulator {
namespace {

using testing::file_holding;
using testing::shown;

const std::string kMark = "\xEF\xBB\xBF";  // the UTF-8 byte-order mark

// What read_block gives of a stream, block by block, until it gives no
// more: the bytes, the size of each read and the counts on_block was
// called with.
struct Blocks {
  std::string bytes;
  std::vector<std::size_t> sizes;
  std::vector<std::uint64_t> reported;
};

Blocks all_blocks(InputStream& in) {
  Blocks blocks;
  in.on_block_context = &blocks.reported;
  in.on_block = [](void* context, std::uint64_t bytes_read) {
    static_cast<std::vector<std::uint64_t>*>(context)->push_back(bytes_read);
  };
  while (read_block(in)) {
    blocks.bytes.append(in.buffer.data() + in.next, in.filled - in.next);
    blocks.sizes.push_back(in.filled);
  }
  return blocks;
}

const std::vector<std::size_t> kBlocks = {1, 2, 3, 4, 7, kReadBufferSize};

TEST(InputStreamTest, SkipsAByteOrderMarkAtTheStartOfTheFileOnly) {
  struct Case {
    std::string file;
    std::string bytes;  // what the reads give
  };
  const std::vector<Case> cases = {
      {kMark + "1,2\n", "1,2\n"},
      {kMark, ""},
      {kMark + "\n", "\n"},
      {kMark + kMark + "1", kMark + "1"},
      {"1," + kMark + "2", "1," + kMark + "2"},
      {"\n" + kMark, "\n" + kMark},
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF\xBB,1", "\xEF\xBB,1"},
      {"\xEF\xBF\xBB"
       "1",
       "\xEF\xBF\xBB"
       "1"},
      {"", ""},
  };
  for (const std::size_t block : kBlocks) {
    for (const Case& c : cases) {
      const std::string where =
          shown(c.file) + " block " + std::to_string(block);
      InputStream in = make_input_stream(file_holding(c.file), block);
      EXPECT_TRUE(unread_input(in)) << where;
      const Blocks blocks = all_blocks(in);
      EXPECT_EQ(blocks.bytes, c.bytes) << where;
      EXPECT_FALSE(unread_input(in)) << where;
      EXPECT_FALSE(in.read_error) << where;
      // The mark is counted among the bytes read.
      EXPECT_EQ(in.bytes_read, c.file.size()) << where;
      if (!blocks.reported.empty()) {
        EXPECT_EQ(blocks.reported.back(), c.file.size()) << where;
      }
    }
  }
}

// The first read takes at least the 3 bytes of a mark, whatever the size
// of the blocks, and every later one a block (a first block that holds the
// mark alone is not given); each read is reported with the bytes read so
// far, the last, empty one at the end of the file too.
TEST(InputStreamTest, TheFirstReadTakesAtLeastThreeBytes) {
  struct Case {
    std::string file;
    std::size_t block;
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> reported;
  };
  const std::vector<Case> cases = {
      {"1,2\n", 1, {3, 1}, {3, 4, 4}},
      {"1,2\n", 2, {3, 1}, {3, 4, 4}},
      {"1,2\n", 3, {3, 1}, {3, 4, 4}},
      {"1,2\n", 4, {4}, {4, 4}},
      {"1,2\n", kReadBufferSize, {4}, {4, 4}},
      {kMark + "1,2\n", 1, {1, 1, 1, 1}, {3, 4, 5, 6, 7, 7}},
      {kMark + "1,2\n", 2, {2, 2}, {3, 5, 7, 7}},
      {kMark + "1,2\n", 3, {3, 1}, {3, 6, 7, 7}},
      {kMark + "1,2\n", 4, {4, 3}, {4, 7, 7}},
      {kMark + "1,2\n", 7, {7}, {7, 7}},
      {"12", 1, {2}, {2, 2}},
  };
  for (const Case& c : cases) {
    const std::string where =
        shown(c.file) + " block " + std::to_string(c.block);
    InputStream in = make_input_stream(file_holding(c.file), c.block);
    const Blocks blocks = all_blocks(in);
    EXPECT_EQ(blocks.bytes, c.file.substr(byte_order_mark_size(c.file)))
        << where;
    EXPECT_EQ(blocks.sizes, c.sizes) << where;
    EXPECT_EQ(blocks.reported, c.reported) << where;
  }
}

// A stream whose reads give `bytes` and then fail with `error`.
struct FailingRead {
  std::string bytes;
  int error = EIO;
  std::size_t given = 0;
  testing::ReadCall call = [this](char* data, std::size_t size) {
    if (given == bytes.size()) {
      errno = error;
      return std::ptrdiff_t{-1};
    }
    const std::size_t count = std::min(size, bytes.size() - given);
    bytes.copy(data, count, given);
    given += count;
    return static_cast<std::ptrdiff_t>(count);
  };
};

FilePtr failing_file(FailingRead& read) {
  return testing::stream_reading_from(read.call);
}

// A read error fails the stream, and the block it met is not given: of a
// file that fails after 8 bytes, the reads that took whole blocks (the
// first of at least 3 bytes, then of `kBlocks` bytes) before it.
TEST(InputStreamTest, AReadErrorEndsTheBlocksAndFailsTheStream) {
  const testing::TempDir dir;
  std::error_code error;
  struct Case {
    const char* name;
    FilePtr file;
    std::vector<std::size_t> given;  // bytes given, for each of kBlocks
    std::errc expected;
  };
  FailingRead after_bytes{"1,2\n3,4\n", ENOTCONN};
  FailingRead at_once{"", EBADMSG};
  if (!failing_file(at_once)) GTEST_SKIP() << testing::kNoSuchTool;
  const std::vector<std::size_t> none(kBlocks.size(), 0);
  std::vector<Case> cases;
  cases.push_back({"a directory",
                   open_file(dir.root().string().c_str(), "r", error), none,
                   std::errc::is_a_directory});
  cases.push_back({"a stream opened for writing",
                   open_file(testing::null_device(), "w", error), none,
                   std::errc::bad_file_descriptor});
  cases.push_back({"an error after 8 bytes",
                   failing_file(after_bytes),
                   {8, 7, 6, 8, 7, 0},
                   std::errc::not_connected});
  cases.push_back({"an error at once", failing_file(at_once), none,
                   std::errc::bad_message});
  for (std::size_t b = 0; b < kBlocks.size(); ++b) {
    const std::size_t block = kBlocks[b];
    for (Case& c : cases) {
      after_bytes.given = at_once.given = 0;
      ASSERT_TRUE(c.file) << c.name;
      std::rewind(c.file.get());
      InputStream in = make_input_stream(std::move(c.file), block);
      const Blocks blocks = all_blocks(in);
      EXPECT_EQ(blocks.bytes, after_bytes.bytes.substr(0, c.given[b]))
          << c.name << " block " << block;
      EXPECT_EQ(in.read_error, c.expected) << c.name << " block " << block;
      EXPECT_TRUE(in.failed) << c.name;
      EXPECT_FALSE(in.at_end) << c.name;
      EXPECT_TRUE(input_broken(in)) << c.name;
      // Once failed, nothing more is read.
      EXPECT_FALSE(read_block(in)) << c.name;
      EXPECT_EQ(in.read_error, c.expected) << c.name;
      c.file = std::move(in.file);
    }
  }
}

// `text` as the bytes of set_input_bytes, with room for the padding and
// for a block of `block` bytes read after them.
std::vector<char> bytes_of(std::string_view text, std::size_t block) {
  std::vector<char> bytes(std::max(text.size(), block) + kNumberPadding, '9');
  text.copy(bytes.data(), text.size());
  return bytes;
}

// Every record of the stream as read_x_pair(in, true) gives it, as text.
std::string records_of(InputStream& in) {
  std::string rows;
  while (!input_done(in)) {
    const ReadResult record = read_x_pair(in, true);
    if (!record || input_broken(in)) continue;
    rows +=
        testing::text_of(record->x1) + "," + testing::text_of(record->x2) + ";";
  }
  return rows;
}

TEST(InputStreamTest, BytesGivenAreReadAsTheBlockThenTheInputEndsOrGoesOn) {
  struct Case {
    std::string bytes;
    std::size_t start;
    bool at_file_start;
    AfterBytes after;
    std::string file;  // the rest of the file, where the stream stands
    std::string records;
    std::uint64_t lines;
  };
  const std::vector<Case> cases = {
      {"1,2\n3,4", 0, false, AfterBytes::kInputEnd, "5,6\n", "1,2;3,4;", 2},
      {"x\n1,2\n3,4\n", 2, false, AfterBytes::kInputEnd, "", "1,2;3,4;", 3},
      {kMark + "1,2\n", 0, true, AfterBytes::kInputEnd, "", "1,2;", 2},
      {kMark + "1,2\n", 0, false, AfterBytes::kInputEnd, "", "0,2;", 2},
      {"9\n" + kMark + "1,2\n", 2, true, AfterBytes::kInputEnd, "", "1,2;", 2},
      {"", 0, true, AfterBytes::kInputEnd, "1,2\n", "", 1},
      // The file goes on from where it stands: a record cut between the
      // bytes and the file is read whole, and a mark there is no mark.
      {"1,2\n3,", 0, false, AfterBytes::kFile, "4\n5,6\n", "1,2;3,4;5,6;", 4},
      {"1,2\n3", 0, false, AfterBytes::kFile, "7,8", "1,2;37,8;", 2},
      {kMark + "1,2\n", 0, true, AfterBytes::kFile, kMark + "7,8\n", "1,2;0,8;",
       3},
      {"", 0, true, AfterBytes::kFile, "1,2\n", "1,2;", 2},
  };
  for (const std::size_t block : kBlocks) {
    for (const Case& c : cases) {
      const std::string where = shown(c.bytes) + " then " + shown(c.file) +
                                " block " + std::to_string(block);
      InputStream in = make_input_stream(file_holding(c.file), block);
      set_input_bytes(in, bytes_of(c.bytes, block), c.bytes.size(), c.start,
                      c.at_file_start, c.after);
      EXPECT_FALSE(unread_input(in)) << where;
      EXPECT_EQ(records_of(in), c.records) << where;
      EXPECT_EQ(in.line, c.lines) << where;
      EXPECT_TRUE(in.at_end) << where;
      EXPECT_FALSE(input_broken(in)) << where;
      // The file is read only when it goes on.
      EXPECT_EQ(std::ftell(in.file.get()) != 0,
                c.after == AfterBytes::kFile && !c.file.empty())
          << where;
      // The bytes are given back for another use.
      const std::vector<char> taken = take_input_bytes(in);
      if (c.after == AfterBytes::kInputEnd) {
        EXPECT_EQ(std::string_view(taken.data(), c.bytes.size()), c.bytes)
            << where;
      }
      EXPECT_GE(taken.size(), c.bytes.size() + kNumberPadding) << where;
    }
  }
}

TEST(InputStreamTest, BytesGivenEndWithTheErrorGiven) {
  InputStream in;
  set_input_bytes(in, bytes_of("1,2\n3,4", 0), 7, 0, false,
                  AfterBytes::kInputEnd,
                  std::make_error_code(std::errc::io_error));
  EXPECT_EQ(read_field(in, ','), "1");
  EXPECT_EQ(read_field(in, '\n'), "2");
  EXPECT_EQ(read_field(in, ','), "3");
  EXPECT_EQ(read_field(in, '\n'), "4");
  EXPECT_EQ(in.read_error, std::errc::io_error);
  EXPECT_TRUE(in.failed);
  EXPECT_FALSE(in.at_end);
  EXPECT_TRUE(input_broken(in));
}

// Whatever stopped the reading after a place (the end of the input, an
// overlong field, a read error), the stream put back there reads the same
// records again, with every indicator and error cleared.
TEST(InputStreamTest, RewoundTheStreamReadsAgainFromThePlace) {
  struct Case {
    std::string bytes;
    std::error_code end_error;
    std::string records;  // after the first record
  };
  const std::vector<Case> cases = {
      {"1,2\n3,4\n5,6", {}, "3,4;5,6;"},
      {"1,2\n3,4\n5," + std::string(kMaxFieldLength + 1, '6'), {}, "3,4;"},
      {"1,2\n3,4\n5,6", std::make_error_code(std::errc::io_error), "3,4;"},
      {"1,2\n", std::make_error_code(std::errc::io_error), ""},
  };
  for (const Case& c : cases) {
    InputStream in;
    set_input_bytes(in, bytes_of(c.bytes, 0), c.bytes.size(), 0, true,
                    AfterBytes::kInputEnd, c.end_error);
    ASSERT_TRUE(read_x_pair(in, true)) << shown(c.bytes);
    const InputPlace place = input_place(in);
    EXPECT_EQ(place.next, 4U);
    EXPECT_EQ(place.line, 2U);
    const std::string records = records_of(in);
    EXPECT_EQ(records, c.records) << shown(c.bytes);
    const InputPlace stopped_at = input_place(in);
    const bool at_end = in.at_end;
    const std::error_code read_error = in.read_error;
    const std::uint64_t overlong_field_line = in.overlong_field_line;
    for (int again = 0; again < 2; ++again) {
      rewind_input(in, place);
      EXPECT_EQ(in.next, 4U) << shown(c.bytes);
      EXPECT_EQ(in.line, 2U) << shown(c.bytes);
      EXPECT_FALSE(in.at_end || in.failed || input_broken(in))
          << shown(c.bytes);
      EXPECT_EQ(records_of(in), records) << shown(c.bytes);
      EXPECT_EQ(in.next, stopped_at.next) << shown(c.bytes);
      EXPECT_EQ(in.line, stopped_at.line) << shown(c.bytes);
      EXPECT_EQ(in.at_end, at_end) << shown(c.bytes);
      EXPECT_EQ(in.read_error, read_error) << shown(c.bytes);
      EXPECT_EQ(in.overlong_field_line, overlong_field_line) << shown(c.bytes);
    }
  }
}

}  // namespace
}  // namespace simulator
