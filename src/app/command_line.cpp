/*
 * Turns the program's arguments into a Command and supplies the texts that go with its outcomes.
 * The functions share no mutable state and print nothing, so output and exit status are left to
 * the caller. Text rejected by parse_command_line is carried in the Command and can be handed to
 * usage_error_text.
 */
#include "app/command_line.h"

#include <span>

#include "version.h"

namespace simulator {
namespace {

// Adjacent literals join with nothing between them, so each line needs its own \n.
constexpr std::string_view kUsage =
    "Usage: simulator [OPTION]...\n"
    "Evaluate a fixed two-input, two-output model on every record of\n"
    "input.csv in the current directory, in one streaming pass.\n"
    "\n"
    "Reads input.csv: one record per line, two fields separated by ',',\n"
    "each read as a number the way C's strtod reads it (text that is not a\n"
    "number is 0; '.' is the decimal point in every locale).\n"
    "Writes, replacing them, one row per record, in input order:\n"
    "  outputX.csv  the record's two numbers, x1,x2\n"
    "  outputZ.csv  z1,z2 where z1 = ((x1 - x2) + x2*x2) + 5\n"
    "                       and z2 = (x1*x2) + 5\n"
    "Numbers are written as printf(\"%g\") writes them; rows are separated by\n"
    "a line break, with none after the last row.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Arguments that are not options are ignored. When stderr is a terminal,\n"
    "a run that lasts more than a second shows its progress there. The run\n"
    "uses every CPU it may (one worker thread each), with the same result\n"
    "as on one: 'taskset -c 0 simulator' runs it on one core.\n"
    "\n"
    "Exit status:\n"
    "  0  both outputs are complete (or this help or the version was printed)\n"
    "  1  something failed; each failure is one line on stderr\n"
    "  2  an unknown option; no file was opened\n"
    "\n"
    "Full documentation: man simulator\n";

}  // namespace

// The first argument that decides wins: "--help --bad" gives help, "--bad --help" a usage error.
// Options match whole, so "-hh" and "--help=x" are errors too.
Command parse_command_line(int argc, const char* const* argv) {
  // Skips the program name. With argc 0 there is none to skip, and the span is empty.
  const std::span<const char* const> arguments(
      argv + (argc > 0 ? 1 : 0),
      argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  for (const char* argument : arguments) {
    const std::string_view text(argument);
    // Whatever follows is an operand, so "-- --help" does not ask for help.
    if (text == "--") break;
    // "-" alone is an operand by the usual convention (it often names
    // standard input), so it is ignored like any other operand.
    if (!text.starts_with('-') || text == "-") continue;
    if (text == "--help" || text == "-h") return {CommandAction::kHelp, {}};
    if (text == "--version") return {CommandAction::kVersion, {}};
    // Running anyway would replace both outputs, whatever the option meant.
    return {CommandAction::kUsageError, std::string(text)};
  }
  // Reached with no arguments, with operands only, or after "--".
  return {};
}

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view usage_text() { return kUsage; }

std::string version_text() {
  return "simulator " + std::string(kVersion) + "\n";
}

std::string usage_error_text(std::string_view bad_option) {
  return "simulator: unrecognized option '" + std::string(bad_option) +
         "'\nTry 'simulator --help' for more information.\n";
}

}  // namespace simulator
