/*
 * Feeds argument lists to parse_command_line and compares the resulting Command field by field,
 * then checks how run_files turns a Command into the three file names of a run. The parser reports
 * help, version and mistakes through the action and an error text in its result, so the tests need
 * no process and no captured output. Accepted and rejected command lines have separate tables: the
 * first expects an empty error and exact values, the second a usage error with its exact message.
 * Nothing is shared between the tests, and no file is opened by them.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each case names only the fields it sets; the others keep their defaults,
// which is what the cases mean.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace simulator {
namespace {

// Puts a program name in front, as argv has one, so a case lists just what follows it. The vector
// is a copy, which leaves the case unchanged for its failure message. No null pointer is added at
// the end, so the parser has to stop by the count. The array is gone on return, while the strings
// are literals and remain.
Command parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "simulator");
  return parse_command_line(static_cast<int>(arguments.size()),
                            arguments.data());
}

// Labels a failed case. Each argument is followed by a blank, so a case without arguments gives an
// empty label.
std::string shown(const std::vector<const char*>& arguments) {
  std::string text;
  for (const char* argument : arguments) text += std::string(argument) + " ";
  return text;
}

TEST(ParseCommandLineTest, AcceptedCommandLines) {
  struct Case {
    std::vector<const char*> arguments;
    // Fields a case does not name are compared at their defaults, so a case also shows that an
    // option changes nothing but its own field.
    Command expected;
  };
  using A = CommandAction;
  // Short options may share one argument: in "-qj4", q takes no value and parsing goes on, then j
  // takes the rest, "4". In "-hx" help is reached before x can miss its value, so there is no
  // error. Parsing stops at help or version but keeps what was read before: "--jobs=2 --help
  // --jobs=x" has jobs 2 and no complaint about x. Operands wait until the options are read, which
  // is why "operand - --help" is help.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--"}, {}},
      {{"-i", "in.csv"}, {.input = "in.csv"}},
      {{"--input", "in.csv"}, {.input = "in.csv"}},
      {{"--input=in.csv"}, {.input = "in.csv"}},
      {{"-iin.csv"}, {.input = "in.csv"}},
      {{"-i", "-"}, {.input = "-"}},
      {{"--input=-"}, {.input = "-"}},
      // A value is taken whatever it looks like, as getopt takes it.
      {{"-i", "--help"}, {.input = "--help"}},
      {{"--input", "-q"}, {.input = "-q"}},
      {{"--input==x"}, {.input = "=x"}},
      {{"-x", "a.csv", "--output-z", "b.csv"},
       {.output_x = "a.csv", .output_z = "b.csv"}},
      {{"--output-x=a.csv", "-zb.csv"},
       {.output_x = "a.csv", .output_z = "b.csv"}},
      {{"-C", "runs/today"}, {.directory = "runs/today"}},
      {{"--directory=runs"}, {.directory = "runs"}},
      {{"-Cruns"}, {.directory = "runs"}},
      {{"-j", "4"}, {.jobs = 4}},
      {{"-j4"}, {.jobs = 4}},
      {{"--jobs=1"}, {.jobs = 1}},
      {{"--jobs", "1024"}, {.jobs = 1024}},
      {{"-j", "007"}, {.jobs = 7}},
      {{"-q"}, {.quiet = true}},
      {{"--quiet"}, {.quiet = true}},
      {{"-qj4"}, {.jobs = 4, .quiet = true}},
      {{"-qj", "4"}, {.jobs = 4, .quiet = true}},
      {{"-qi-"}, {.input = "-", .quiet = true}},
      {{"-q", "--quiet", "-q"}, {.quiet = true}},
      // The same value twice drops nothing.
      {{"-j", "3", "--jobs=03"}, {.jobs = 3}},
      {{"-i", "a", "--input=a"}, {.input = "a"}},
      {{
           "-i",
           "a",
           "--",
       },
       {.input = "a"}},
      {{"--help"}, {.action = A::kHelp}},
      {{"-h"}, {.action = A::kHelp}},
      {{"-qh"}, {.action = A::kHelp, .quiet = true}},
      // The first of help, version and a mistake decides.
      {{"-hx"}, {.action = A::kHelp}},
      {{"--help", "--bogus"}, {.action = A::kHelp}},
      {{"--help", "--version"}, {.action = A::kHelp}},
      {{"operand", "-", "--help"}, {.action = A::kHelp}},
      {{"--jobs=2", "--help", "--jobs=x"}, {.action = A::kHelp, .jobs = 2}},
      {{"--version"}, {.action = A::kVersion}},
      {{"--version", "-h"}, {.action = A::kVersion}},
      {{"operand", "--version", "--", "--help"}, {.action = A::kVersion}},
  };
  for (const Case& c : cases) {
    const Command got = parse(c.arguments);
    const std::string name = shown(c.arguments);
    // Checked for help and version as well, where the other fields still hold the options read
    // before: "-qh" gives help with quiet set.
    EXPECT_EQ(got.action, c.expected.action) << name;
    EXPECT_EQ(got.input, c.expected.input) << name;
    EXPECT_EQ(got.output_x, c.expected.output_x) << name;
    EXPECT_EQ(got.output_z, c.expected.output_z) << name;
    EXPECT_EQ(got.directory, c.expected.directory) << name;
    EXPECT_EQ(got.jobs, c.expected.jobs) << name;
    EXPECT_EQ(got.quiet, c.expected.quiet) << name;
    EXPECT_EQ(got.error, "") << name;
  }
}

// The first mistake among the options is the one reported, and it wins over a later --help.
// Operands come last: "operand --bogus" complains about --bogus, although the operand stands
// first.
TEST(ParseCommandLineTest, RejectedCommandLines) {
  struct Case {
    std::vector<const char*> arguments;
    // The full message. It names an option by its long form even where the short one was given, as
    // "-x" with an empty value is reported for --output-x; an unknown or incomplete short option
    // is named by its letter.
    const char* error;
  };
  // The job count has to be digits from end to end: " 4", "+4" and "4x" are refused, though strtol
  // would read a 4 from each. The 20-digit number does not fit in 64 bits and must be refused, not
  // wrapped round into the range. Repeated job counts are compared as numbers but quoted as
  // written: "3" and "03" agree and are accepted above, "1" and "2" are an error.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
      {{"operand", "--bogus"}, "unrecognized option '--bogus'"},
      {{"--HELP"}, "unrecognized option '--HELP'"},
      {{"---"}, "unrecognized option '---'"},
      // Never abbreviated.
      {{"--vers"}, "unrecognized option '--vers'"},
      {{"--in", "a.csv"}, "unrecognized option '--in'"},
      {{"-v"}, "invalid option -- 'v'"},
      {{"-qv"}, "invalid option -- 'v'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--quiet="}, "option '--quiet' doesn't allow an argument"},
      {{"--version=1"}, "option '--version' doesn't allow an argument"},
      {{"--input"}, "option '--input' requires an argument"},
      {{"--jobs"}, "option '--jobs' requires an argument"},
      {{"-q", "--directory"}, "option '--directory' requires an argument"},
      {{"-i"}, "option requires an argument -- 'i'"},
      {{"-qj"}, "option requires an argument -- 'j'"},
      {{"-C"}, "option requires an argument -- 'C'"},
      {{"--input="}, "empty name given to --input"},
      {{"-x", ""}, "empty name given to --output-x"},
      {{"-C", ""}, "empty name given to --directory"},
      {{"-x", "-"}, "'-' cannot name an output (for a file named -, give ./-)"},
      {{"--output-z=-"},
       "'-' cannot name an output (for a file named -, give ./-)"},
      {{"-j", "0"},
       "invalid number of jobs: '0' (a whole number from 1 to 1024)"},
      {{"-j-1"},
       "invalid number of jobs: '-1' (a whole number from 1 to 1024)"},
      {{"--jobs=abc"},
       "invalid number of jobs: 'abc' (a whole number from 1 to 1024)"},
      {{"--jobs=4x"},
       "invalid number of jobs: '4x' (a whole number from 1 to 1024)"},
      {{"--jobs= 4"},
       "invalid number of jobs: ' 4' (a whole number from 1 to 1024)"},
      {{"--jobs=+4"},
       "invalid number of jobs: '+4' (a whole number from 1 to 1024)"},
      {{"--jobs="},
       "invalid number of jobs: '' (a whole number from 1 to 1024)"},
      {{"-j", "1025"},
       "invalid number of jobs: '1025' (a whole number from 1 to 1024)"},
      {{"-j", "99999999999999999999"},
       "invalid number of jobs: '99999999999999999999' (a whole number from "
       "1 to 1024)"},
      {{"-i", "a", "-i", "b"}, "option '--input' given twice, as 'a' and 'b'"},
      {{"-x", "a", "--output-x=b"},
       "option '--output-x' given twice, as 'a' and 'b'"},
      {{"-za", "-zb"}, "option '--output-z' given twice, as 'a' and 'b'"},
      {{"-C", "a", "-Cb"}, "option '--directory' given twice, as 'a' and 'b'"},
      {{"-j1", "-j2"}, "option '--jobs' given twice, as '1' and '2'"},
      // An operand, wherever it stands, once the options hold no mistake.
      {{"data.csv"},
       "unexpected argument 'data.csv' (to read it, use --input data.csv)"},
      {{"-q", "data.csv", "-j2"},
       "unexpected argument 'data.csv' (to read it, use --input data.csv)"},
      {{"a.csv", "b.csv"},
       "unexpected argument 'a.csv' (to read it, use --input a.csv)"},
      {{"-"}, "unexpected argument '-' (to read it, use --input -)"},
      {{"--", "--help"},
       "unexpected argument '--help' (to read it, use --input --help)"},
      {{"-i", "a", "--", "b"},
       "unexpected argument 'b' (to read it, use --input b)"},
      {{""}, "unexpected argument '' (to name an input, use --input FILE)"},
  };
  for (const Case& c : cases) {
    const Command got = parse(c.arguments);
    // The other fields are left unchecked: with a usage error there is no run to use them.
    EXPECT_EQ(got.action, CommandAction::kUsageError) << shown(c.arguments);
    EXPECT_EQ(got.error, c.error) << shown(c.arguments);
  }
}

TEST(ParseCommandLineTest, NoArgumentVectorAtAllIsARun) {
  // A process can be started with an argument count of 0, without even a program name. The array
  // holds the null that ends every argv, so a parser that read the first entry regardless of the
  // count would meet a null pointer. Such a start counts as a run with the defaults.
  const char* const none[] = {nullptr};
  EXPECT_EQ(parse_command_line(0, none).action, CommandAction::kRun);
}

// The folder is put before relative names, default names included. Absolute names and the "-" of
// standard input stay as given.
TEST(RunFilesTest, NamesArePlacedInTheDirectory) {
  struct Case {
    Command command;
    RunFiles expected;
  };
  // With "runs/" the slash is not doubled. Without a folder the names pass through untouched:
  // "./x" is not shortened to "x", so messages can show what the user typed. With the folder
  // "/data", "/tmp/x.csv" stays while the default outputZ.csv becomes "/data/outputZ.csv".
  const std::vector<Case> cases = {
      {{}, {"input.csv", "outputX.csv", "outputZ.csv"}},
      {{.directory = "runs"},
       {"runs/input.csv", "runs/outputX.csv", "runs/outputZ.csv"}},
      {{.directory = "runs/"},
       {"runs/input.csv", "runs/outputX.csv", "runs/outputZ.csv"}},
      {{.input = "-", .output_x = "/tmp/x.csv", .directory = "/data"},
       {"-", "/tmp/x.csv", "/data/outputZ.csv"}},
      {{.input = "in/a.csv", .output_z = "z.csv", .directory = "runs"},
       {"runs/in/a.csv", "runs/outputX.csv", "runs/z.csv"}},
      {{.input = "in/a.csv", .output_x = "./x", .output_z = "../z"},
       {"in/a.csv", "./x", "../z"}},
  };
  for (const Case& c : cases) {
    const RunFiles got = run_files(c.command);
    EXPECT_EQ(got.input, c.expected.input) << c.expected.input;
    EXPECT_EQ(got.output_x, c.expected.output_x) << c.expected.output_x;
    EXPECT_EQ(got.output_z, c.expected.output_z) << c.expected.output_z;
  }
}

}  // namespace
}  // namespace simulator
