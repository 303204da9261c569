/*
 * Tests the layer between the simulator and the operating system: splitting a command line into
 * words, opening, reading, writing and removing files, and telling terminals from other streams.
 * The file tests work in a temporary folder of their own and go through the same functions the
 * program uses, then look at the result with the test helpers. Expectations are the same on POSIX
 * systems and Windows, down to the wording of some error messages. Errors come back through an
 * error_code or a result object, which is why failed openings are checked as values.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/command_line_words.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "test_support.h"
#include "test_tools.h"

namespace simulator {
namespace {

using testing::TempDir;

TEST(CommandLineWordsTest, SplitsAsTheCRuntimeDoes) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> words;
  };
  // Read the literals without their C++ escapes. In a\\"b c" two backslashes before a quote give
  // one backslash, and the quote opens a quoted part: a\b c. In a\"b the quote is an ordinary
  // character. Backslashes not followed by a quote stay as they are, a doubled quote inside quotes
  // gives one quote, and "" alone gives an empty word.
  const std::vector<Case> cases = {
      {L"simulator", {L"simulator"}},
      {L"simulator.exe  -i  in.csv\t", {L"simulator.exe", L"-i", L"in.csv"}},
      {L"\"C:\\Program Files\\s.exe\" a", {L"C:\\Program Files\\s.exe", L"a"}},
      {L"s \"a b\" c\"d e\"f", {L"s", L"a b", L"cd ef"}},
      {L"s a\\b \\\\server\\x", {L"s", L"a\\b", L"\\\\server\\x"}},
      {L"s a\\\\\"b c\"", {L"s", L"a\\b c"}},
      {L"s a\\\"b", {L"s", L"a\"b"}},
      {L"s \"a\"\"b\"", {L"s", L"a\"b"}},
      {L"s \"\" x", {L"s", L"", L"x"}},
      {L"s \u00e9t\u00e9.csv", {L"s", L"\u00e9t\u00e9.csv"}},
  };
  for (const Case& c : cases) {
    // The words are compared as wide strings; the message narrows the line character by character,
    // so accented letters may print oddly.
    EXPECT_EQ(command_line_words(c.line), c.words)
        << std::string(c.line.begin(), c.line.end());
  }
}

TEST(FilesTest, TwoOpeningsOfOneFileHaveOneIdentity) {
  const TempDir dir;
  // Both files hold the same bytes, so an identity drawn from the contents would fail the last
  // check.
  testing::write_file(dir.path("a.csv"), "1,2");
  testing::write_file(dir.path("b.csv"), "1,2");
  std::error_code error;
  FilePtr a = open_file(dir.path("a.csv").c_str(), "r", error);
  FilePtr again = open_file(dir.path("a.csv").c_str(), "r", error);
  FilePtr b = open_file(dir.path("b.csv").c_str(), "r", error);
  OpenedOutput written = open_output_file(dir.path("a.csv").c_str());
  ASSERT_TRUE(a && again && b && written.file);
  const auto identity = file_identity(a.get());
  // Two missing identities would compare equal, so there has to be one before the comparisons mean
  // anything.
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(file_identity(again.get()), identity);
  EXPECT_EQ(file_identity(written.file.get()), identity);
  EXPECT_NE(file_identity(b.get()), identity);
}

// A folder given as a file says so, on every system, in the words POSIX
// systems use: opened for reading, its first read fails; opened as an
// output, the opening fails.
TEST(FilesTest, AFolderIsADirectory) {
  const TempDir dir;
  const std::string folder = dir.path("folder");
  std::filesystem::create_directory(folder);
  std::error_code error;
  FilePtr file = open_file(folder.c_str(), "r", error);
  ASSERT_TRUE(file) << error.message();
  char byte = 0;
  std::size_t count = 0;
  EXPECT_FALSE(read_stream(file.get(), &byte, 1, count, error));
  EXPECT_EQ(error.message(), "Is a directory");
  // A folder has no size to report, which is different from a size of 0.
  EXPECT_EQ(regular_file_size(file.get()), std::nullopt);
  const OpenedOutput output = open_output_file(folder.c_str());
  EXPECT_FALSE(output.file);
  EXPECT_EQ(output.error.message(), "Is a directory");
}

// The system's reason for a failure is one line, without the line break
// or the period a system's message may end with.
TEST(FilesTest, AFailureGivesTheSystemsReasonInOneLine) {
  const TempDir dir;
  std::error_code error;
  EXPECT_FALSE(open_file(dir.path("missing.csv").c_str(), "r", error));
  const std::string reason = error.message();
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
  // Here the folders on the way are missing. A missing file alone would not fail, since opening an
  // output creates it.
  EXPECT_EQ(open_output_file(dir.path("no/such/folder.csv").c_str())
                .error.message()
                .find_first_of("\r\n"),
            std::string::npos);
}

TEST(FilesTest, AnOutputIsEmptiedOnlyWhenAskedAndRemovedOnlyIfMadeHere) {
  const TempDir dir;
  testing::write_file(dir.path("old.csv"), "old rows");
  OpenedOutput old = open_output_file(dir.path("old.csv").c_str());
  OpenedOutput made = open_output_file(dir.path("new.csv").c_str());
  ASSERT_TRUE(old.file && made.file);
  EXPECT_FALSE(old.created);
  EXPECT_TRUE(made.created);
  // Opening must leave the old rows in place; they go only at the call to empty_if_regular below.
  EXPECT_EQ(testing::read_file(dir.path("old.csv")), "old rows");
  const Emptying emptying = empty_if_regular(old.file.get());
  EXPECT_FALSE(emptying.error);
  EXPECT_TRUE(emptying.emptied);
  // The two pieces are written one after the other, giving "abcd" with nothing left of the longer
  // "old rows".
  EXPECT_FALSE(write_gathered(old.file.get(), "ab", "cd"));
  EXPECT_FALSE(close_file(old.file));
  EXPECT_EQ(testing::read_file(dir.path("old.csv")), "abcd");
  // Closed before it is removed, as Windows does not normally remove a file that is still open.
  made.file.reset();
  remove_file(dir.path("new.csv").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir.path("new.csv")));
}

// Names are UTF-8 on every system (on Windows, not the ANSI code page).
TEST(FilesTest, NamesAreUtf8) {
  const TempDir dir;
  const std::filesystem::path input = dir.root() / u8"\u00e9t\u00e9 \u6570.csv";
  const std::filesystem::path output = dir.root() / u8"\u00fcber \u0416.csv";
  testing::write_file(input, "1,2");
  // These strings are kept in variables because the pointers passed below point into them. The
  // cast changes the type from char8_t to char and leaves the UTF-8 bytes alone.
  const std::u8string input_name = input.u8string();
  const std::u8string output_name = output.u8string();
  std::error_code error;
  FilePtr file =
      open_file(reinterpret_cast<const char*>(input_name.c_str()), "r", error);
  ASSERT_TRUE(file) << error.message();
  char bytes[8] = {};
  std::size_t count = 0;
  // The buffer is larger than the file: a read cut short by the end of the file still succeeds,
  // and `count` tells that 3 bytes came.
  ASSERT_TRUE(read_stream(file.get(), bytes, sizeof bytes, count, error));
  EXPECT_EQ(std::string(bytes, count), "1,2");
  OpenedOutput written =
      open_output_file(reinterpret_cast<const char*>(output_name.c_str()));
  ASSERT_TRUE(written.file) << written.error.message();
  EXPECT_TRUE(written.created);
  EXPECT_FALSE(write_gathered(written.file.get(), "3,", "4"));
  EXPECT_FALSE(close_file(written.file));
  EXPECT_EQ(testing::read_file(output), "3,4");
}

// Neither a file nor the null device is a terminal, and neither has a
// width (the C runtime of Windows calls NUL a terminal: the status line
// would be drawn into it).
TEST(TerminalTest, AFileOrTheNullDeviceIsNoTerminal) {
  const TempDir dir;
  std::error_code error;
  FilePtr file = open_file(dir.path("file.txt").c_str(), "w", error);
  FilePtr null = open_file(testing::null_device(), "w", error);
  ASSERT_TRUE(file && null) << error.message();
  for (std::FILE* stream : {file.get(), null.get()}) {
    const int fd = testing::descriptor_of(stream);
    EXPECT_FALSE(is_terminal(fd)) << fd;
    EXPECT_EQ(terminal_width(fd), std::nullopt) << fd;
  }
  // A number that is no descriptor gives false as well, not a failure.
  EXPECT_FALSE(is_terminal(-1));
}

TEST(FilesTest, ReadsAtAnOffsetWithoutMovingThePosition) {
  FilePtr file = testing::file_holding("0123456789");
  ASSERT_TRUE(file);
  char bytes[4] = {};
  std::size_t count = 0;
  std::error_code error;
  ASSERT_TRUE(read_stream(file.get(), bytes, 2, count, error));
  EXPECT_EQ(std::string(bytes, count), "01");
  EXPECT_EQ(regular_file_position(file.get()), 2U);
  // Four bytes are asked for at offset 7 of 10, so three come, and that counts as success. The
  // next read goes on at position 2 and gives "2345"; had this one moved the position, it would
  // find the end of the file.
  ASSERT_TRUE(read_fully(file.get(), bytes, 4, count, nullptr, error, 7));
  EXPECT_EQ(std::string(bytes, count), "789");
  ASSERT_TRUE(read_stream(file.get(), bytes, 4, count, error));
  EXPECT_EQ(std::string(bytes, count), "2345");
  EXPECT_EQ(regular_file_size(file.get()), 10U);
}

}  // namespace
}  // namespace simulator
