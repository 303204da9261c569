#pragma once

#include <string>
#include <string_view>

namespace simulator {

// What the command line asks for.
enum class CommandAction {
  kRun,         // the simulation run
  kHelp,        // the usage text on stdout
  kVersion,     // the version line on stdout
  kUsageError,  // an option the program does not know
};

// The command line, read: the action, and for kUsageError the argument that
// is not an option of this program, as given.
struct Command {
  CommandAction action = CommandAction::kRun;
  std::string bad_option;
};

// Reads the arguments after the program's name (argv[1] to argv[argc - 1]).
// The options are "--help" and "-h", and "--version"; an argument is an
// option when it begins with "-" and is not "-" alone. Options may come
// before or after operands; "--" ends the options, and every argument after
// it is an operand. Operands are ignored. The first option decides: help,
// version, or a usage error for an option that is none of these (including
// "--help=..." and bundles like "-hx"). With no option the action is kRun.
// Never fails otherwise.
Command parse_command_line(int argc, const char* const* argv);

// The usage text printed for --help, ending with a line break.
std::string_view usage_text();

// The version line printed for --version: "simulator X.Y.Z" and a line
// break.
std::string version_text();

// The two lines printed on stderr for a usage error over `bad_option`,
// ending with a line break.
std::string usage_error_text(std::string_view bad_option);

}  // namespace simulator
