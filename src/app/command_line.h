#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace simulator {

// What the command line asks for.
enum class CommandAction {
  kRun,         // the simulation run
  kHelp,        // the usage text on stdout
  kVersion,     // the version line on stdout
  kUsageError,  // a mistake on the command line: nothing is opened
};

// The most worker threads --jobs accepts: far more than any machine this
// runs on has CPUs, and small enough that the run's memory (about 2 MiB per
// worker) stays reasonable.
inline constexpr std::size_t kMaxJobs = 1024;

// The name --input takes for standard input, and the name messages give it.
inline constexpr std::string_view kStandardInputArgument = "-";
inline constexpr std::string_view kStandardInputName = "standard input";

// The command line, read. Empty names mean the defaults: input.csv,
// outputX.csv and outputZ.csv, in `directory` when one is given.
struct Command {
  CommandAction action = CommandAction::kRun;
  std::string input;      // -i, --input; "-" is standard input
  std::string output_x;   // -x, --output-x
  std::string output_z;   // -z, --output-z
  std::string directory;  // -C, --directory
  std::size_t jobs = 0;   // -j, --jobs; 0: one per CPU the process may use
  bool quiet = false;     // -q, --quiet: no status line
  // For kUsageError: the first line of the message, after "simulator: ".
  std::string error;
};

// Reads the arguments after the program's name (argv[1] to argv[argc - 1])
// as getopt_long does. Short options may be bundled ("-qj4") and take a
// value attached ("-j4") or as the next argument ("-j 4"); long options
// take it as "--jobs=4" or "--jobs 4", and are never abbreviated. A value
// is taken whatever it looks like ("-i -x" reads a file named "-x").
// Options may come before or after operands; "--" ends the options.
//
// The options are met in order, and the first of --help, --version or a
// mistake decides; with none of them, any operand (an argument that is not
// an option, "-" alone and everything after "--" included) is a usage
// error, since running would read another file than the one named. The
// mistakes: an unknown option, a missing value, a value given to --help,
// --version or --quiet, an empty name, "-" as an output, a number of jobs
// that is not a whole number from 1 to kMaxJobs, and an option given twice
// with different values. Never fails otherwise.
Command parse_command_line(int argc, const char* const* argv);

// Where a file named `name` on the command line lies, as a path to open and
// to show in messages: `name` itself when `directory` is empty or `name` is
// absolute, otherwise `name` inside `directory`.
std::string path_in_directory(std::string_view directory,
                              std::string_view name);

// The paths of a run's three files: those of `command`, or the default
// names, each placed by path_in_directory. The input is "-" for standard
// input.
struct RunFiles {
  std::string input;
  std::string output_x;
  std::string output_z;
};
RunFiles run_files(const Command& command);

// The usage text printed for --help, ending with a line break.
std::string_view usage_text();

// The version line printed for --version: "simulator X.Y.Z" (or, for a
// build between releases, "simulator X.Y.Z-dev (COMMIT)") and a line break.
std::string version_text();

// The two lines printed on stderr for a usage error whose first line is
// "simulator: " and `error`, ending with a line break.
std::string usage_error_text(std::string_view error);

}  // namespace simulator
