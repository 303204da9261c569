/*
 * Pins down what parse_command_line makes of an argument list: run, help, version or a usage
 * error. A table of argument lists goes through the helper parse, which puts the program's name in
 * front, and a last test calls the parser without one.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simulator {
namespace {

Command parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "simulator");
  return parse_command_line(static_cast<int>(arguments.size()),
                            arguments.data());
}

// Operands are passed over until an option settles the action, and what follows it is not judged:
// `--help --bogus` is help, `--bogus --help` an error naming `--bogus`. A lone `-` is an operand,
// and `--` ends the options, so `--bogus` after it is one too.
TEST(ParseCommandLineTest, TheFirstOptionDecides) {
  struct Case {
    std::vector<const char*> arguments;
    CommandAction action;
    std::string bad_option;
  };
  const std::vector<Case> cases = {
      {{}, CommandAction::kRun, ""},
      {{"input.csv", "more", "operands"}, CommandAction::kRun, ""},
      {{"-"}, CommandAction::kRun, ""},
      {{"--"}, CommandAction::kRun, ""},
      {{"--", "--bogus", "--help", "-x"}, CommandAction::kRun, ""},
      {{"--help"}, CommandAction::kHelp, ""},
      {{"-h"}, CommandAction::kHelp, ""},
      {{"operand", "-", "--help"}, CommandAction::kHelp, ""},
      {{"--help", "--bogus"}, CommandAction::kHelp, ""},
      {{"--help", "--version"}, CommandAction::kHelp, ""},
      {{"--version"}, CommandAction::kVersion, ""},
      {{"--version", "-h"}, CommandAction::kVersion, ""},
      {{"operand", "--version", "--", "--help"}, CommandAction::kVersion, ""},
      {{"-x"}, CommandAction::kUsageError, "-x"},
      {{"--bogus"}, CommandAction::kUsageError, "--bogus"},
      {{"--bogus", "--help"}, CommandAction::kUsageError, "--bogus"},
      {{"operand", "-v", "--version"}, CommandAction::kUsageError, "-v"},
      {{"--help=yes"}, CommandAction::kUsageError, "--help=yes"},
      {{"-hx"}, CommandAction::kUsageError, "-hx"},
      {{"--HELP"}, CommandAction::kUsageError, "--HELP"},
      {{"--vers"}, CommandAction::kUsageError, "--vers"},
      {{"---"}, CommandAction::kUsageError, "---"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments)
      shown += std::string(argument) + " ";
    const Command got = parse(c.arguments);
    EXPECT_EQ(got.action, c.action) << shown;
    EXPECT_EQ(got.bad_option, c.bad_option) << shown;
  }
}

TEST(ParseCommandLineTest, NoArgumentVectorAtAllIsARun) {
  // With a count of 0 not even the program's name is there, so the parser may not take it for
  // granted.
  const char* const none[] = {nullptr};
  EXPECT_EQ(parse_command_line(0, none).action, CommandAction::kRun);
}

}  // namespace
}  // namespace simulator
