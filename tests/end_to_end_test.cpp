// Runs the built simulator in a fresh directory per case and compares both
// output files byte for byte, the exit status and what it printed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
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

// Runs the simulator in `dir` with `arguments` (none unless told
// otherwise); `shell_prefix` may set limits or make files first,
// `environment` is set for the simulator alone. With `standard_closed`, it
// starts with stdin, stdout and stderr closed.
Console run_simulator(const fs::path& dir, const std::string& shell_prefix,
                      const std::string& environment,
                      bool standard_closed = false,
                      const std::string& arguments = "") {
  const TempDir console;
  const std::string redirections =
      standard_closed ? " <&- >&- 2>&-"
                      : " >'" + console.path("out") + "' 2>'" +
                            console.path("err") + "' </dev/null";
  const std::string command = shell_prefix + "cd '" + dir.string() + "' && " +
                              environment + " " + kProgram + " " + arguments +
                              redirections;
  const int wait_status = std::system(command.c_str());
  Console result;
  result.status = exit_status(wait_status);
  result.out = read_file(console.path("out"));
  result.err = read_file(console.path("err"));
  return result;
}

// Expected content of an output; kAbsent: no regular file of that name;
// kAnyContent: not looked at.
const std::optional<std::string> kAbsent = std::nullopt;
const std::string kAnyContent = "\x01(any)";

struct Case {
  const char* name;
  std::function<void(const fs::path&)> setup;
  std::string shell_prefix;
  std::string environment;
  int status;
  std::string err;
  std::optional<std::string> x;
  std::optional<std::string> z;
  bool standard_closed = false;
};

// Whether the C library of this build loads the locale `name` from `dir`.
// Asked in a child process: a locale loaded through LOCPATH keeps memory
// that is never freed, which the leak sanitizer would report.
bool locale_loads(const fs::path& dir, const char* name) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("LOCPATH", dir.c_str(), 1);
    ::_exit(::newlocale(LC_ALL_MASK, name, locale_t{}) != locale_t{} ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string many_rows(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::to_string(i) + ".5,-" + std::to_string(i) + "\n";
  return text;
}

void check_output(const fs::path& file,
                  const std::optional<std::string>& expected,
                  const char* name) {
  if (!expected) {
    EXPECT_FALSE(fs::is_regular_file(file)) << name << ": " << file.filename();
  } else if (*expected != kAnyContent) {
    EXPECT_TRUE(fs::is_regular_file(file)) << name << ": " << file.filename();
    EXPECT_EQ(read_file(file), *expected) << name << ": " << file.filename();
  }
}

TEST(EndToEndTest, RunsInTheCurrentDirectory) {
  const auto input = [](const std::string& bytes) {
    return
        [bytes](const fs::path& dir) { write_file(dir / "input.csv", bytes); };
  };
  const std::vector<Case> cases = {
      {"two records", input("1,2\n3,4\n"), "", "", 0, "", "1,2\n3,4",
       "8,7\n20,17"},
      {"empty input", input(""), "", "", 0, "", "0,0", "5,5"},
      {"quirks together",
       input("\xEF\xBB\xBF"
             "a,b\r\n1,2,3\r\n\r\n3\n4,5\n,9\n7\n\n"),
       "", "", 0, "", "0,0\n1,2\n3,5\n9,0", "5,5\n8,7\n28,20\n14,5"},
      {"earlier outputs replaced",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2");
         write_file(dir / "outputX.csv", "old\nrows\nhere\n");
         write_file(dir / "outputZ.csv", "old");
       },
       "", "", 0, "", "1,2", "8,7"},
      {"missing input keeps earlier outputs",
       [](const fs::path& dir) {
         write_file(dir / "outputX.csv", "earlier X");
         write_file(dir / "outputZ.csv", "earlier Z");
       },
       "", "", 1,
       "simulator: cannot open input.csv: No such file or directory\n",
       "earlier X", "earlier Z"},
      {"missing input creates nothing", [](const fs::path&) {}, "", "", 1,
       "simulator: cannot open input.csv: No such file or directory\n", kAbsent,
       kAbsent},
      {"input is a directory",
       [](const fs::path& dir) { fs::create_directory(dir / "input.csv"); }, "",
       "", 1, "simulator: cannot read input.csv: Is a directory\n", "", ""},
      {"outputX is a directory",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_directory(dir / "outputX.csv");
       },
       "", "", 1, "simulator: cannot open outputX.csv: Is a directory\n",
       kAbsent, kAbsent},
      {"outputZ is a directory",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_directory(dir / "outputZ.csv");
       },
       "", "", 1, "simulator: cannot open outputZ.csv: Is a directory\n",
       kAbsent, kAbsent},
      {"outputZ is a directory, earlier outputX kept",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         write_file(dir / "outputX.csv", "earlier X");
         fs::create_directory(dir / "outputZ.csv");
       },
       "", "", 1, "simulator: cannot open outputZ.csv: Is a directory\n",
       "earlier X", kAbsent},
      {"outputX is a directory, earlier outputZ kept",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_directory(dir / "outputX.csv");
         write_file(dir / "outputZ.csv", "earlier Z");
       },
       "", "", 1, "simulator: cannot open outputX.csv: Is a directory\n",
       kAbsent, "earlier Z"},
      {"outputX a link to a missing file, which is made",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_symlink("made.csv", dir / "outputX.csv");
       },
       "", "", 0, "", "1,2", "8,7"},
      {"outputZ on a full disk, tiny input",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_symlink("/dev/full", dir / "outputZ.csv");
       },
       "", "", 1,
       "simulator: cannot write outputZ.csv: No space left on device\n", "1,2",
       kAbsent},
      {"outputX on a full disk, large input",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", many_rows(100000));
         fs::create_symlink("/dev/full", dir / "outputX.csv");
       },
       "", "", 1,
       "simulator: cannot write outputX.csv: No space left on device\n",
       kAbsent, kAnyContent},
      {"outputX on a full disk, tiny input",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1,2\n");
         fs::create_symlink("/dev/full", dir / "outputX.csv");
       },
       "", "", 1,
       "simulator: cannot write outputX.csv: No space left on device\n",
       kAbsent, "8,7"},
      {"outputZ on a full disk, large input",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", many_rows(100000));
         fs::create_symlink("/dev/full", dir / "outputZ.csv");
       },
       "", "", 1,
       "simulator: cannot write outputZ.csv: No space left on device\n",
       kAnyContent, kAbsent},
      {"standard descriptors closed", input("1,2\n3,4\n"), "", "", 0, "",
       "1,2\n3,4", "8,7\n20,17", true},
      {"standard descriptors closed, a failure reported nowhere",
       input("1,2\n" + std::string(300, ' ') + "3,4\n"), "", "", 1, "", "1,2",
       "8,7", true},
      {"file size limit",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", many_rows(1000));
       },
       "ulimit -f 1 && ", "", 1,
       "simulator: cannot write outputX.csv: File too large\n"
       "simulator: cannot write outputZ.csv: File too large\n",
       kAnyContent, kAnyContent},
      {"decimal-comma locale in the environment",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "1.5,2.25\n-0.125,1e-7\n");
         // A locale of our own, so the case never depends on the machine's,
         // in the byte order of the processor the program is built for,
         // which under an emulator need not be this machine's.
         const std::string make_locale =
             std::string("localedef -i de_DE -f UTF-8 ") +
             (std::endian::native == std::endian::big ? "--big-endian '"
                                                      : "--little-endian '") +
             (dir / "de_DE.utf8").string() + "'";
         EXPECT_EQ(std::system(make_locale.c_str()), 0) << make_locale;
         // A locale that does not load would leave the case nothing to test.
         EXPECT_TRUE(locale_loads(dir, "de_DE.UTF-8"))
             << "the locale made does not load";
       },
       "", "LOCPATH=\"$PWD\" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8", 0, "",
       "1.5,2.25\n-0.125,1e-07", "9.3125,8.375\n4.875,5"},
      // Each operation rounded once, to double. Arithmetic in extended
      // precision, rounded twice, gives 817.202 for z1 and reads the
      // second x1 as 3.69424e-11.
      {"double arithmetic", input("713.45,-9.45\n3.694235e-11,1\n"), "", "", 0,
       "", "713.45,-9.45\n3.69423e-11,1", "817.203,-6737.1\n5,5"},
      {"input past 4 GiB, of zero bytes",
       [](const fs::path& dir) {
         write_file(dir / "input.csv", "");
         fs::resize_file(dir / "input.csv", std::uintmax_t{5} << 30);
       },
       "", "", 1, "simulator: input.csv:1: field longer than 255 characters\n",
       "", ""},
      {"overlong field after good rows",
       input("1,2\n3,4\n" + std::string(256, '7') + ",5\n6,7\n"), "", "", 1,
       "simulator: input.csv:3: field longer than 255 characters\n", "1,2\n3,4",
       "8,7\n20,17"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    c.setup(dir.root());
    const Console console = run_simulator(dir.root(), c.shell_prefix,
                                          c.environment, c.standard_closed);
    EXPECT_EQ(console.status, c.status) << c.name;
    EXPECT_EQ(console.out, "") << c.name;
    EXPECT_EQ(console.err, c.err) << c.name;
    check_output(dir.root() / "outputX.csv", c.x, c.name);
    check_output(dir.root() / "outputZ.csv", c.z, c.name);
  }
}

// The shell command that feeds input.csv, a named pipe, with source.csv in
// pieces of `piece` bytes, pausing `pause` seconds after each, in the
// background.
std::string feeder(std::size_t size, std::size_t piece, const char* pause) {
  const std::string bytes = std::to_string(piece);
  return "{ k=0; while [ $((k * " + bytes + ")) -lt " + std::to_string(size) +
         " ]; do dd if=source.csv bs=" + bytes +
         " skip=$k count=1 status=none; k=$((k + 1)); sleep " + pause +
         "; done > input.csv & } && ";
}

// Runs the simulator with input.csv a named pipe fed `input` by another
// process, and both outputs named pipes read by other processes: the bytes
// must be those of a run on regular files. Gives the folder of the pipes,
// with source.csv in it, for more runs.
void expect_pipes_give_the_bytes_of_files(const std::string& input,
                                          std::size_t piece, const char* pause,
                                          const TempDir& pipes) {
  const TempDir files;
  write_file(files.root() / "input.csv", input);
  ASSERT_EQ(run_simulator(files.root(), "", "").status, 0);

  write_file(pipes.root() / "source.csv", input);
  for (const char* name : {"input.csv", "outputX.csv", "outputZ.csv"}) {
    ASSERT_EQ(mkfifo((pipes.root() / name).c_str(), 0600), 0) << name;
  }
  const std::string command =
      "cd '" + pipes.root().string() + "' && " +
      feeder(input.size(), piece, pause) +
      "{ cat outputX.csv > x.txt & } && { cat outputZ.csv > z.txt & } && "
      "timeout 120 " +
      kProgram + " </dev/null 2>err.txt; status=$?; wait; exit $status";
  const int wait_status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(read_file(pipes.root() / "err.txt"), "");
  // Megabytes, maybe: compared without printing them.
  for (const auto& [pipe_copy, file] :
       {std::pair{"x.txt", "outputX.csv"}, std::pair{"z.txt", "outputZ.csv"}}) {
    EXPECT_TRUE(read_file(pipes.root() / pipe_copy) ==
                read_file(files.root() / file))
        << file;
  }
}

TEST(EndToEndTest, NamedPipesGiveTheSameBytesAsFiles) {
  std::string input = many_rows(3000);
  input += "\xEF\xBB\xBF,5\n7\n8,9\r\n\n\n";
  // Fed in pieces of 97 bytes with pauses.
  const TempDir pipes;
  expect_pipes_give_the_bytes_of_files(input, 97, "0.002", pipes);
}

// The first CPU this process may run on: `taskset -c` with it gives the
// program one core, and so the one-core run.
int first_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return static_cast<int>(cpu);
  }
  return 0;
}

// Megabytes of rows with the rare features of the format sprinkled in, so
// that the run is spread over every core and chunk boundaries fall among
// them.
std::string large_messy_input() {
  const std::string features[] = {"3\n4,5\n",
                                  "\n\n",
                                  " \r\n",
                                  ",5\n",
                                  std::string(900, ','),
                                  "\n",
                                  std::string("1\0009,2\n", 6),
                                  std::string(255, '7') + ",1\n",
                                  "1,2,3,4\n",
                                  "x1,x2\n",
                                  "1e400,nan\n",
                                  std::string("\xEF\xBB\xBF") + "1,2\n"};
  std::string text;
  std::size_t k = 0;
  for (int i = 0; text.size() < 3'000'000; ++i) {
    text += std::to_string(i) + "." + std::to_string(i % 997) + ",-" +
            std::to_string(i % 1013) + "e-" + std::to_string(i % 7) + "\r\n";
    if (i % 1237 == 0) text += features[k++ % std::size(features)];
  }
  return text;
}

TEST(EndToEndTest, EveryCoreGivesTheOneCoreResult) {
  const std::string messy = large_messy_input();
  const std::string too_long(256, '8');
  struct Input {
    const char* name;
    std::string text;
    std::string shell_prefix;
    int status;
    // A write that failed leaves rows up to about where it failed, which
    // the one-core run and this one need not meet at the same row.
    bool same_outputs = true;
  };
  const std::vector<Input> inputs = {
      {"large messy input", messy, "", 0},
      {"overlong field deep in it",
       messy.substr(0, 2'000'001) + too_long + ",1\n" + messy, "", 1},
      // outputZ.csv, whose rows are the longer, meets the limit first.
      {"file size limit", many_rows(300000), "ulimit -f 100 && ", 1, false},
  };
  const std::string one_core =
      "taskset -c " + std::to_string(first_cpu()) + " ";
  for (const auto& [name, input, shell_prefix, status, same_outputs] : inputs) {
    const TempDir all_cores;
    write_file(all_cores.root() / "input.csv", input);
    const Console all = run_simulator(all_cores.root(), shell_prefix, "");
    const TempDir single;
    write_file(single.root() / "input.csv", input);
    const Console one = run_simulator(single.root(), shell_prefix, one_core);
    EXPECT_EQ(all.status, status) << name;
    EXPECT_EQ(one.status, status) << name;
    EXPECT_EQ(all.err, one.err) << name;
    if (!same_outputs) {
      // Each output holds the first bytes of what the complete run writes.
      const TempDir complete;
      write_file(complete.root() / "input.csv", input);
      ASSERT_EQ(run_simulator(complete.root(), "", "").status, 0) << name;
      for (const char* output : {"outputX.csv", "outputZ.csv"}) {
        const std::string whole = read_file(complete.root() / output);
        for (const fs::path& dir : {all_cores.root(), single.root()}) {
          const std::string part = read_file(dir / output);
          EXPECT_TRUE(whole.starts_with(part))
              << name << ": " << output << " of " << part.size()
              << " bytes is not the start of the complete run's";
        }
      }
      continue;
    }
    for (const char* output : {"outputX.csv", "outputZ.csv"}) {
      // Megabytes: compared without printing them.
      const std::string every = read_file(all_cores.root() / output);
      const std::string one_only = read_file(single.root() / output);
      EXPECT_TRUE(every == one_only)
          << name << ": " << output << " of " << every.size()
          << " bytes, on one core " << one_only.size();
    }
  }
}

TEST(EndToEndTest, EveryCoreThroughNamedPipes) {
  const std::string input = large_messy_input();
  const TempDir pipes;
  expect_pipes_give_the_bytes_of_files(input, 65537, "0.01", pipes);

  // An output whose reader goes away after a few bytes.
  const std::string run = "timeout 120 " + kProgram +
                          " </dev/null 2>err.txt; status=$?; wait; "
                          "exit $status";
  const std::string reader_leaves = "cd '" + pipes.root().string() + "' && " +
                                    feeder(input.size(), 65537, "0.01") +
                                    "{ head -c 1000 outputX.csv > x.txt & } && "
                                    "{ cat outputZ.csv > z.txt & } && " +
                                    run;
  int wait_status = std::system(reader_leaves.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_EQ(read_file(pipes.root() / "err.txt"),
            "simulator: cannot write outputX.csv: Broken pipe\n");

  // An output on a full disk while the input pauses for a long time: the
  // run ends at once, without waiting for more input (timeout would give
  // status 124). The input before the pause gives more rows than an
  // output buffer holds, so a write has been tried and has failed.
  const TempDir pausing;
  write_file(pausing.root() / "source.csv", input);
  ASSERT_EQ(mkfifo((pausing.root() / "input.csv").c_str(), 0600), 0);
  fs::create_symlink("/dev/full", pausing.root() / "outputX.csv");
  const std::string full_disk =
      "cd '" + pausing.root().string() +
      "' && { { head -c 1200000 source.csv; sleep 600; } > input.csv & } && "
      "timeout 60 " +
      kProgram +
      " </dev/null 2>err.txt; status=$?; pkill -P $! ; kill $! ; "
      "exit $status";
  wait_status = std::system(full_disk.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_EQ(read_file(pausing.root() / "err.txt"),
            "simulator: cannot write outputX.csv: No space left on device\n");
}

// Every file of `dir` with its content and time of last change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(
    const fs::path& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = {read_file(entry.path()),
                                               entry.last_write_time()};
  }
  return files;
}

TEST(EndToEndTest, OptionsOpenNoFile) {
  const std::string usage = std::string(usage_text());
  const std::string version = version_text();
  const auto usage_error = [](const std::string& error) {
    return "simulator: " + error +
           "\nTry 'simulator --help' for more information.\n";
  };
  const auto unrecognized = [&](const std::string& option) {
    return usage_error("unrecognized option '" + option + "'");
  };
  struct OptionCase {
    std::string arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<OptionCase> cases = {
      {"--help", 0, usage, ""},
      {"-h", 0, usage, ""},
      {"operand --help --bogus", 0, usage, ""},
      {"--version", 0, version, ""},
      {"--version --help", 0, version, ""},
      {"-x", 2, "", usage_error("option requires an argument -- 'x'")},
      {"--bogus", 2, "", unrecognized("--bogus")},
      {"operand --bogus --help", 2, "", unrecognized("--bogus")},
      {"--help=yes", 2, "",
       usage_error("option '--help' doesn't allow an argument")},
      {"-k", 2, "", usage_error("invalid option -- 'k'")},
      {"-i", 2, "", usage_error("option requires an argument -- 'i'")},
      {"-q --jobs", 2, "", usage_error("option '--jobs' requires an argument")},
      {"-j 0", 2, "",
       usage_error("invalid number of jobs: '0' (a whole number from 1 to "
                   "1024)")},
      {"-x - -i input.csv", 2, "",
       usage_error("'-' cannot name an output (for a file named -, give ./-)")},
      {"-x a.csv -x b.csv", 2, "",
       usage_error("option '--output-x' given twice, as 'a.csv' and 'b.csv'")},
      {"input.csv", 2, "",
       usage_error("unexpected argument 'input.csv' (to read it, use --input "
                   "input.csv)")},
      {"-q - --jobs=2", 2, "",
       usage_error("unexpected argument '-' (to read it, use --input -)")},
      {"-- --help", 2, "",
       usage_error("unexpected argument '--help' (to read it, use --input "
                   "--help)")},
  };
  for (const OptionCase& c : cases) {
    // Once among earlier files, once in an empty directory.
    const TempDir earlier;
    write_file(earlier.root() / "input.csv", "1,2\n");
    write_file(earlier.root() / "outputX.csv", "earlier X");
    write_file(earlier.root() / "outputZ.csv", "earlier Z");
    const auto long_ago =
        fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"input.csv", "outputX.csv", "outputZ.csv"}) {
      fs::last_write_time(earlier.root() / name, long_ago);
    }
    const auto before = snapshot(earlier.root());
    const TempDir empty;
    for (const TempDir* dir : {&earlier, &empty}) {
      const Console console =
          run_simulator(dir->root(), "", "", false, c.arguments);
      EXPECT_EQ(console.status, c.status) << c.arguments;
      EXPECT_EQ(console.out, c.out) << c.arguments;
      EXPECT_EQ(console.err, c.err) << c.arguments;
    }
    EXPECT_EQ(snapshot(earlier.root()), before) << c.arguments;
    EXPECT_TRUE(fs::is_empty(empty.root())) << c.arguments;
  }
}

TEST(EndToEndTest, TheUsageTextSaysWhatTheProgramDoes) {
  const std::string usage = std::string(usage_text());
  EXPECT_TRUE(usage.starts_with("Usage: simulator [OPTION]...\n")) << usage;
  for (const char* part :
       {"input.csv", "outputX.csv", "outputZ.csv", "--help", "--version",
        "Exit status", "man simulator",
        "\n  0  both outputs are complete (or this help or the version was "
        "printed)\n",
        "\n  1  something failed; each failure is one line on stderr\n",
        "\n  2  a mistake on the command line; no file was opened\n",
        "-i, --input=FILE", "-x, --output-x=FILE", "-z, --output-z=FILE",
        "-C, --directory=DIR", "-j, --jobs=N", "-q, --quiet",
        "the first running to the next ',' (across line breaks)"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(usage.ends_with(".\n") || usage.ends_with("simulator\n"));
  EXPECT_EQ(usage.find("ignored"), std::string::npos) << usage;
}

// A release names its version alone; a build between releases adds "-dev"
// and its commit, so that it never passes for the release.
TEST(EndToEndTest, TheVersionSaysWhetherItIsTheRelease) {
  const std::string release = "simulator " SIMULATOR_RELEASE;
  const std::string text = version_text();
  ASSERT_TRUE(text.starts_with(release)) << text;
  const std::string rest = text.substr(release.size());
  const bool is_release = rest == "\n";
  // "-dev (" and at least 7 hexadecimal digits of the commit, then ")";
  // only "-dev" when the build found no git to read the commit with.
  const bool is_dev =
      rest == "-dev\n" ||
      (rest.starts_with("-dev (") && rest.ends_with(")\n") &&
       rest.size() >= 6 + 7 + 2 &&
       rest.find_first_not_of("0123456789abcdef", 6) == rest.size() - 2);
  EXPECT_TRUE(is_release || is_dev) << text;
}

TEST(EndToEndTest, AHelpTextThatCannotBeWrittenIsAFailure) {
  const TempDir dir;
  const TempDir console;
  const std::string command = "cd '" + dir.root().string() + "' && " +
                              kProgram + " --help >/dev/full 2>'" +
                              console.path("err") + "'";
  const int wait_status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_EQ(read_file(console.path("err")),
            "simulator: write error: No space left on device\n");
}

// input.csv (or `name`) as a named pipe that another thread fills with `input`
// in pieces of 64 KiB, one every 100 ms, so that a run lasts as long as the
// reader waits for it.
class SlowInput {
 public:
  SlowInput(const fs::path& dir, std::string input,
            const char* name = "input.csv")
      : path_(dir / name), input_(std::move(input)) {
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
    feeder_ = std::thread([this] { feed(); });
  }
  ~SlowInput() { feeder_.join(); }
  SlowInput(const SlowInput&) = delete;
  SlowInput& operator=(const SlowInput&) = delete;

 private:
  void feed() {
    // Waits for the reader without blocking for ever if it never comes.
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
      fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    for (std::size_t done = 0; done < input_.size(); done += kPiece) {
      const std::size_t size = std::min(kPiece, input_.size() - done);
      if (::write(fd, input_.data() + done, size) !=
          static_cast<ssize_t>(size)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  }

  fs::path path_;
  std::string input_;
  std::thread feeder_;
};

struct TerminalRun {
  int status = -1;
  std::string screen;  // all the program wrote on the terminal
};

// Runs the simulator in `dir` with a pseudo-terminal as its controlling
// terminal and as stdin, stdout and stderr, with the shell words
// `arguments` (which may redirect stdin).
TerminalRun run_in_terminal(const fs::path& dir,
                            const std::string& arguments = "") {
  TerminalRun result;
  // Made before the fork: the child only calls async-signal-safe functions.
  const std::string command = "exec " + kProgram + " " + arguments;
  int master = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 24;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    ADD_FAILURE() << "forkpty";
    return result;
  }
  if (child == 0) {
    if (::chdir(dir.c_str()) == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(),
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  char buffer[4096];
  // Ends with EIO once the program has exited and the terminal is closed.
  for (;;) {
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.screen.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(master);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

// The lines a terminal shows after `bytes`, trailing blanks dropped: a
// carriage return goes back to the start of the line, a line feed down.
std::vector<std::string> shown_lines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// About 1.8 s of input at the pace of SlowInput.
const std::string kSlowRows = many_rows(80000);

TEST(EndToEndTest, ProgressOnATerminalIsRedrawnAndErased) {
  const TempDir dir;
  const TempDir reference;
  write_file(reference.root() / "input.csv", kSlowRows);
  ASSERT_EQ(run_simulator(reference.root(), "", "").status, 0);
  TerminalRun run;
  {
    const SlowInput input(dir.root(), kSlowRows);
    run = run_in_terminal(dir.root());
  }
  EXPECT_EQ(run.status, 0);
  // Drawn more than once, in place, and nothing else.
  EXPECT_GE(count_of(run.screen, "\rinput.csv: "), 2U) << run.screen;
  EXPECT_NE(run.screen.find(" read, "), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find(" rows, "), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find('\n'), std::string::npos) << run.screen;
  // The terminal left as the program found it.
  EXPECT_EQ(shown_lines(run.screen), std::vector<std::string>{""})
      << run.screen;
  EXPECT_EQ(read_file(dir.root() / "outputX.csv"),
            read_file(reference.root() / "outputX.csv"));
  EXPECT_EQ(read_file(dir.root() / "outputZ.csv"),
            read_file(reference.root() / "outputZ.csv"));
}

// The status line names the input as messages do, and --quiet leaves the
// terminal alone.
TEST(EndToEndTest, ProgressNamesTheInputAndQuietHasNone) {
  const TempDir reference;
  write_file(reference.root() / "input.csv", kSlowRows);
  ASSERT_EQ(run_simulator(reference.root(), "", "").status, 0);
  struct TerminalCase {
    std::string arguments;
    std::string shown;  // how the line starts; empty: no line at all
  };
  const std::vector<TerminalCase> cases = {
      {"-q -i slow.csv", ""},
      {"--quiet -j 2 --input=slow.csv", ""},
      {"-i slow.csv", "\rslow.csv: "},
      // No percentage: standard input is read from where it stands.
      {"-i - < slow.csv", "\rstandard input: "},
  };
  for (const TerminalCase& c : cases) {
    const TempDir dir;
    TerminalRun run;
    {
      const SlowInput input(dir.root(), kSlowRows, "slow.csv");
      run = run_in_terminal(dir.root(), c.arguments);
    }
    EXPECT_EQ(run.status, 0) << c.arguments;
    if (c.shown.empty()) {
      EXPECT_EQ(run.screen, "") << c.arguments;
    } else {
      EXPECT_GE(count_of(run.screen, c.shown), 2U)
          << c.arguments << ": " << run.screen;
      EXPECT_EQ(run.screen.find('%'), std::string::npos) << run.screen;
      EXPECT_EQ(shown_lines(run.screen), std::vector<std::string>{""})
          << run.screen;
    }
    // Megabytes: compared without printing them.
    EXPECT_TRUE(read_file(dir.root() / "outputX.csv") ==
                read_file(reference.root() / "outputX.csv"))
        << c.arguments;
  }
}

TEST(EndToEndTest, AFailureAfterProgressStandsOnACleanLine) {
  const TempDir dir;
  TerminalRun run;
  {
    const SlowInput input(dir.root(),
                          kSlowRows + std::string(300, '7') + ",1\n");
    run = run_in_terminal(dir.root());
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_GE(count_of(run.screen, "\rinput.csv: "), 1U) << run.screen;
  EXPECT_EQ(shown_lines(run.screen),
            std::vector<std::string>{
                "simulator: input.csv:80001: field longer than 255 "
                "characters"})
      << run.screen;
}

TEST(EndToEndTest, NoProgressWhenStderrIsNotATerminal) {
  const TempDir dir;
  Console console;
  {
    const SlowInput input(dir.root(), kSlowRows);
    console = run_simulator(dir.root(), "", "");
  }
  EXPECT_EQ(console.status, 0);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "");
  const std::string x = read_file(dir.root() / "outputX.csv");
  EXPECT_EQ(std::count(x.begin(), x.end(), '\n'), 79999);
}

}  // namespace
}  // namespace simulator
