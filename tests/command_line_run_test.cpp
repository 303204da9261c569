// Runs the built simulator with command lines that name its files, its
// threads and standard input, and checks what each run leaves: the exit
// status, the messages and every file, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "posix/program_run.h"
#include "test_support.h"

namespace simulator {
namespace {

namespace fs = std::filesystem;
using testing::Console;
using testing::exit_status;
using testing::kProgram;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the shell `command` in `dir`, with every "SIM" in it replaced by the
// program, and gives its exit status, stdout and stderr.
Console run_in(const fs::path& dir, std::string command) {
  // The search goes on behind the inserted path, not at its start: a program path that itself
  // holds "SIM" would otherwise be found and replaced again without end.
  for (std::size_t at = command.find("SIM"); at != std::string::npos;
       at = command.find("SIM", at + kProgram.size())) {
    command.replace(at, 3, kProgram);
  }
  // The captured output goes to a folder of its own, so that no extra file appears in `dir` among
  // those the case is about. Both files are read before this folder goes out of scope.
  const TempDir console;
  // The braces make one group of the whole command, so the redirections catch the messages of both
  // runs in "SIM ... && SIM ..." and of both ends of a pipe. A redirection inside the command,
  // such as "< big.csv", still holds for its own part. The single quotes keep blanks in the paths;
  // a path with a single quote in it would end them early.
  const std::string shell = "cd '" + dir.string() + "' && { " + command +
                            "; } >'" + console.path("out") + "' 2>'" +
                            console.path("err") + "'";
  // On POSIX this is a wait status, not the exit code, so it has to be converted before a case can
  // compare it with 0 or 1. For a pipe it is the status of the last command, which is the
  // simulator in "cat big.csv | SIM -i -".
  const int wait_status = std::system(shell.c_str());
  Console outcome;
  outcome.status = exit_status(wait_status);
  outcome.out = read_file(console.path("out"));
  outcome.err = read_file(console.path("err"));
  return outcome;
}

// What a file is expected to hold after a run; no value: it does not exist.
using Expected =
    std::vector<std::pair<std::string, std::optional<std::string>>>;

// Checks the listed files and no others: a file left behind by mistake goes unnoticed unless the
// case lists it with std::nullopt.
void check_files(const fs::path& dir, const Expected& expected,
                 const std::string& name) {
  for (const auto& [file, content] : expected) {
    if (!content) {
      // The link itself is looked at, not its target, so a dangling symbolic link counts as
      // existing. Plain fs::exists(path) follows the link and would report such a leftover as
      // absent.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / file)))
          << name << ": " << file;
    } else {
      // An expectation and not an assertion, so one missing file does not hide what became of the
      // others.
      EXPECT_TRUE(fs::exists(dir / file)) << name << ": " << file;
      // Maybe megabytes: compared without printing them.
      EXPECT_TRUE(read_file(dir / file) == *content)
          << name << ": " << file << " holds " << read_file(dir / file).size()
          << " bytes, expected " << content->size();
    }
  }
}

// Gives rows that differ in both fields, so lost, doubled or swapped chunks change the output. Row
// 978 is "978.25,-1e-3", as 978 % 977 is 1. The 40000 rows used below come to roughly 660 KB.
std::string many_rows(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(i) + ".25,-" + std::to_string(i % 977) + "e-3\n";
  }
  return text;
}

// The outputs of a run without options on `input`, in a folder of its own.
std::pair<std::string, std::string> default_outputs(const std::string& input) {
  // These outputs come from the program itself, so comparing with them shows that an option
  // changes no byte, not that the numbers are right. The small cases with written-out rows check
  // the numbers.
  const TempDir dir;
  write_file(dir.root() / "input.csv", input);
  EXPECT_EQ(run_in(dir.root(), "SIM").status, 0);
  return {read_file(dir.root() / "outputX.csv"),
          read_file(dir.root() / "outputZ.csv")};
}

// One run: `setup` fills an empty folder, `command` runs in it, and the rest is what must be found
// afterwards.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> setup;
  // Shell text, run after a cd into the case's folder. So "$PWD/z.csv" is an absolute path in that
  // folder, even when -C names another one, and "<&-" starts the program with its standard input
  // closed.
  std::string command;
  int status;
  // The whole of stderr, compared exactly; empty in the cases that succeed.
  std::string err;
  Expected files;
};

TEST(CommandLineRunTest, OptionsNameTheFilesAndTheThreads) {
  // Large enough to be spread over several workers.
  const std::string large = many_rows(40000);
  const auto [large_x, large_z] = default_outputs(large);
  // The rest of `large` after its first 10 bytes, "0.25,-0e-3" and a line
  // break being 11: the input's first line, cut.
  const std::string rest = large.substr(10);
  // Expected where head takes 10 bytes before the simulator starts. Both share one file offset,
  // which then stands at 10, so reading has to begin there. A reader that went back to byte 0, or
  // split the file among workers from its start, would give `large_x` and `large_z` instead.
  const auto [rest_x, rest_z] = default_outputs(rest);
  // 256 digits are one more than a field may have. The bad field is in the second row, so the
  // message says ":2:" and the first row is still expected in both outputs.
  const std::string too_long = "1,2\n" + std::string(256, '7') + ",1\n";

  // Makes a setup step out of a list of files. The list is captured by value because the parameter
  // is gone by the time the step runs. Each entry needs a content, since it is dereferenced
  // without a check.
  const auto files = [](Expected list) {
    return [list](const fs::path& dir) {
      for (const auto& [name, content] : list) {
        // For a name without a folder, such as "big.csv", the parent is the case's folder itself,
        // and creating a folder that exists does nothing.
        fs::create_directories((dir / name).parent_path());
        write_file(dir / name, *content);
      }
    };
  };
  const auto small = files({{"data/in.csv", "1,2\n3,4"}});
  // A line break stands between rows and not after the last one, so an output of one row is just
  // "1,2", even where its input line had a break.
  const std::string x = "1,2\n3,4";
  const std::string z = "8,7\n20,17";
  const auto large_file = files({{"big.csv", large}});

  // clang-format off
  const std::vector<Case> cases = {
      {"-i", small, "SIM -i data/in.csv", 0, "",
       {{"outputX.csv", x}, {"outputZ.csv", z}}},
      {"--input=", small, "SIM --input=data/in.csv", 0, "",
       {{"outputX.csv", x}, {"outputZ.csv", z}}},
      {"-x and -z", small, "SIM -i data/in.csv -x data/x.csv -zdata/z.csv", 0,
       "",
       {{"data/x.csv", x},
        {"data/z.csv", z},
        {"outputX.csv", std::nullopt},
        {"outputZ.csv", std::nullopt}}},
      {"--output-x and --output-z", small,
       "SIM --input data/in.csv --output-x data/x.csv --output-z=data/z.csv",
       0, "", {{"data/x.csv", x}, {"data/z.csv", z}}},
      {"-C: the default names in the folder",
       files({{"run/input.csv", "1,2\n3,4"}}), "SIM -C run", 0, "",
       {{"run/outputX.csv", x},
        {"run/outputZ.csv", z},
        {"outputX.csv", std::nullopt}}},
      {"--directory: relative names in it, absolute ones as given",
       files({{"run/in.csv", "1,2\n3,4"}}),
       "SIM --directory=run/ -i in.csv -z \"$PWD/z.csv\"", 0, "",
       {{"run/outputX.csv", x}, {"z.csv", z}, {"run/outputZ.csv", std::nullopt}}},
      {"-C: a missing input named with its folder", files({}), "SIM -C run",
       1, "simulator: cannot open run/input.csv: No such file or directory\n",
       {{"run", std::nullopt}}},
      {"-j 1 gives the bytes of the default", large_file,
       "SIM -j 1 -i big.csv", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"--jobs=3 gives the bytes of the default", large_file,
       "SIM --jobs=3 --input big.csv", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"--jobs 15 gives the bytes of the default", large_file,
       "SIM --jobs 15 -i big.csv", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"-q and --quiet off a terminal", small,
       "SIM -q -i data/in.csv && SIM --quiet -i data/in.csv", 0, "",
       {{"outputX.csv", x}, {"outputZ.csv", z}}},

      // Standard input.
      {"a pipe, one core", large_file, "cat big.csv | SIM -j 1 -i -", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"a pipe, every core", large_file, "cat big.csv | SIM -i -", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"a file, one core", large_file, "SIM -j1 --input=- < big.csv", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"a file, every core", large_file, "SIM -i - < big.csv", 0, "",
       {{"outputX.csv", large_x}, {"outputZ.csv", large_z}}},
      {"a file partly read already, one core", large_file,
       "{ head -c 10 >/dev/null && SIM -j 1 -i -; } < big.csv", 0, "",
       {{"outputX.csv", rest_x}, {"outputZ.csv", rest_z}}},
      {"a file partly read already, every core", large_file,
       "{ head -c 10 >/dev/null && SIM -j 4 -i -; } < big.csv", 0, "",
       {{"outputX.csv", rest_x}, {"outputZ.csv", rest_z}}},
      {"a file, with -C", files({{"run/in.csv", "1,2\n3,4"}}),
       "SIM -C run -i - < run/in.csv", 0, "",
       {{"run/outputX.csv", x}, {"run/outputZ.csv", z}}},
      {"closed", small, "SIM -i - <&-", 1,
       "simulator: cannot open standard input: Bad file descriptor\n",
       {{"outputX.csv", std::nullopt}, {"outputZ.csv", std::nullopt}}},

      // Messages name the files as given.
      {"a missing input", files({}), "SIM -i data/in.csv", 1,
       "simulator: cannot open data/in.csv: No such file or directory\n",
       {{"outputX.csv", std::nullopt}, {"outputZ.csv", std::nullopt}}},
      {"an output in a missing folder", small, "SIM -i data/in.csv -z no/z.csv",
       1, "simulator: cannot open no/z.csv: No such file or directory\n",
       {{"outputX.csv", std::nullopt}}},
      {"an overlong field", files({{"data/in.csv", too_long}}),
       "SIM -i data/in.csv", 1,
       "simulator: data/in.csv:2: field longer than 255 characters\n",
       {{"outputX.csv", "1,2"}, {"outputZ.csv", "8,7"}}},
      {"an overlong field on standard input", files({{"in.csv", too_long}}),
       "SIM -i - < in.csv", 1,
       "simulator: standard input:2: field longer than 255 characters\n",
       {{"outputX.csv", "1,2"}, {"outputZ.csv", "8,7"}}},
      {"a failed write", small, "SIM -i data/in.csv -x /dev/full", 1,
       "simulator: cannot write /dev/full: No space left on device\n",
       {{"outputZ.csv", z}}},

      // Files that must not be the same: refused, every file as it was.
      {"the outputs through a symbolic link",
       [](const fs::path& dir) {
         // The two names differ and one is a link to the other, so comparing the names would not
         // be enough. "earlier" has to survive: opening an output for writing before the check
         // would have emptied it. The link's target is relative to the folder the link is in.
         write_file(dir / "input.csv", "1,2");
         write_file(dir / "out.csv", "earlier");
         fs::create_symlink("out.csv", dir / "link.csv");
       },
       "SIM -x out.csv -z link.csv", 1,
       "simulator: out.csv and link.csv are the same file\n",
       {{"out.csv", "earlier"}, {"link.csv", "earlier"}}},
      {"the outputs through a hard link",
       [](const fs::path& dir) {
         // A hard link has no target to resolve, so even fully resolved paths differ here. The two
         // names can be told to be one file by its identity on the file system.
         write_file(dir / "input.csv", "1,2");
         write_file(dir / "outputZ.csv", "earlier");
         fs::create_hard_link(dir / "outputZ.csv", dir / "outputX.csv");
       },
       "SIM", 1, "simulator: outputX.csv and outputZ.csv are the same file\n",
       {{"outputX.csv", "earlier"}, {"outputZ.csv", "earlier"}}},
      {"the outputs through a link to a file not made yet",
       [](const fs::path& dir) {
         // Neither name leads to an existing file yet, but opening outputZ.csv for writing would
         // create outputX.csv through the link. Just outputX.csv is listed as absent, because the
         // link outputZ.csv remains and check_files would count it as existing.
         write_file(dir / "input.csv", "1,2");
         fs::create_symlink("outputX.csv", dir / "outputZ.csv");
       },
       "SIM", 1, "simulator: outputX.csv and outputZ.csv are the same file\n",
       {{"outputX.csv", std::nullopt}}},
      {"the outputs by two paths", small, "SIM -i data/in.csv -x a -z ./a",
       1, "simulator: a and ./a are the same file\n", {{"a", std::nullopt}}},
      {"an output that is the input", small,
       "SIM -i data/in.csv -z data/../data/in.csv", 1,
       "simulator: data/../data/in.csv is the input file data/in.csv\n",
       {{"data/in.csv", "1,2\n3,4"}, {"outputX.csv", std::nullopt}}},
      {"an output linked to the input",
       [](const fs::path& dir) {
         // Here writing the output would destroy the input, so the input's content is checked as
         // well as the message.
         write_file(dir / "input.csv", "1,2");
         fs::create_hard_link(dir / "input.csv", dir / "outputX.csv");
       },
       "SIM", 1, "simulator: outputX.csv is the input file input.csv\n",
       {{"input.csv", "1,2"}, {"outputZ.csv", std::nullopt}}},
      {"an output that is standard input", small,
       "SIM -i - -x data/in.csv < data/in.csv", 1,
       "simulator: data/in.csv is the input file (standard input)\n",
       {{"data/in.csv", "1,2\n3,4"}, {"outputZ.csv", std::nullopt}}},
      {"a device may be both outputs", small,
       "SIM -i data/in.csv -x /dev/null -z /dev/null", 0, "",
       {{"outputX.csv", std::nullopt}, {"outputZ.csv", std::nullopt}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new folder for each case, so that outputs of an earlier run cannot stand in for ones this
    // run failed to write.
    const TempDir dir;
    c.setup(dir.root());
    const Console outcome = run_in(dir.root(), c.command);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    // Holds for failing runs too: messages belong on stderr, and nothing may reach stdout.
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, c.err) << c.name;
    check_files(dir.root(), c.files, c.name);
  }
}

}  // namespace
}  // namespace simulator
