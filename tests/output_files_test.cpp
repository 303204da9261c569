/*
 * Checks that opening a pair of output files destroys nothing unless both can be opened. A table
 * pairs a function that prepares a directory with the state expected afterwards. Each case runs in
 * a new directory, once with the files opened one by one and once together. The handles are closed
 * before the files are read back and compared.
 */
#include "io/output_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace simulator {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A file that is not there after the call.
const std::string kAbsent = "(absent)";

std::string contents(const fs::path& path) {
  return fs::exists(path) ? read_file(path) : kAbsent;
}

TEST(OutputFilesTest, EmptiesBothOnlyOnceBothAreOpen) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    bool opened;
    const char* failed;  // the name that could not be opened
    std::string x, z;    // what each file holds after the call
    // True only where the file held bytes before: one that was already empty, or that the call
    // created, counts as not emptied.
    bool x_emptied, z_emptied;
  };
  const auto both = [](const char* x, const char* z) {
    return [x, z](const fs::path& dir) {
      write_file(dir / "x.csv", x);
      write_file(dir / "z.csv", z);
    };
  };
  const std::vector<Case> cases = {
      {"both held bytes", both("old x", "old z"), true, nullptr, "", "", true,
       true},
      {"both empty already", both("", ""), true, nullptr, "", "", false, false},
      {"the first made here",
       [](const fs::path& dir) { write_file(dir / "z.csv", "old z"); }, true,
       nullptr, "", "", false, true},
      {"the second cannot be opened: the first kept, nothing made",
       [](const fs::path& dir) {
         // A directory in place of z.csv makes opening it for writing fail, whatever the user's
         // permissions.
         write_file(dir / "x.csv", "old x");
         fs::create_directory(dir / "z.csv");
       },
       false, "z.csv", "old x", "", false, false},
      {"the first cannot be opened: the second not made",
       [](const fs::path& dir) { fs::create_directory(dir / "x.csv"); }, false,
       "x.csv", "", kAbsent, false, false},
  };
  for (const bool together : {false, true}) {
    for (const Case& c : cases) {
      const TempDir dir;
      c.setup(dir.root());
      const std::string first = dir.path("x.csv");
      const std::string second = dir.path("z.csv");
      OutputFiles files = open_outputs(first.c_str(), second.c_str(), together);
      const std::string label =
          std::string(c.name) + (together ? ", together" : ", one by one");
      EXPECT_EQ(files.failed_name == nullptr, c.opened) << label;
      if (!c.opened) {
        // Ends the test on null, since the next line builds a path from this pointer.
        ASSERT_NE(files.failed_name, nullptr) << label;
        EXPECT_EQ(fs::path(files.failed_name).filename(), c.failed) << label;
        EXPECT_TRUE(files.error) << label;
      }
      EXPECT_EQ(files.first_emptied, c.x_emptied) << label;
      EXPECT_EQ(files.second_emptied, c.z_emptied) << label;
      files.first.reset();
      files.second.reset();
      // Skips a name that the case made a directory, so the empty text given for it in the two
      // failing cases is not compared.
      if (!fs::is_directory(first)) {
        EXPECT_EQ(contents(first), c.x) << label;
      }
      if (!fs::is_directory(second)) {
        EXPECT_EQ(contents(second), c.z) << label;
      }
    }
  }
}

}  // namespace
}  // namespace simulator
