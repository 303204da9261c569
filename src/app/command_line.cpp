/*
 * Turns the program's arguments into a Command, and a Command into the paths a run opens and the
 * texts it prints. parse_command_line hands the arguments to a Parser, which walks them once,
 * looks each option up in one table and stores its effect through a single switch. The Command's
 * action doubles as the stop signal: once it is no longer kRun, nothing more is read. run_files is
 * meant for the finished Command, since only there do empty names become the default ones.
 */
#include "app/command_line.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "version.h"

namespace simulator {
namespace {

// The numbers and names here are plain text, so they have to be kept in step by hand with
// kMaxJobs, kOptions and the default names in run_files.
constexpr std::string_view kUsage =
    "Usage: simulator [OPTION]...\n"
    "Evaluate a fixed two-input, two-output model on every record of a CSV\n"
    "file, in one streaming pass on every core.\n"
    "\n"
    "Reads input.csv, text without header or quoting: a record is two\n"
    "fields, the first running to the next ',' (across line breaks), the\n"
    "second to the end of the line; each is read as a number the way C's\n"
    "strtod reads it (text that is not a number is 0; '.' is the decimal\n"
    "point in every locale). Writes, replacing them, one row per record, in\n"
    "input order:\n"
    "  outputX.csv  the record's two numbers, x1,x2\n"
    "  outputZ.csv  z1,z2 where z1 = ((x1 - x2) + x2*x2) + 5\n"
    "                       and z2 = (x1*x2) + 5\n"
    "Numbers are written as printf(\"%g\") writes them; rows are separated by\n"
    "a line break, with none after the last row.\n"
    "\n"
    "  -i, --input=FILE     read FILE instead of input.csv; '-' reads\n"
    "                       standard input (-i data.csv, -i -)\n"
    "  -x, --output-x=FILE  write the records to FILE instead of outputX.csv\n"
    "                       (-x pairs.csv)\n"
    "  -z, --output-z=FILE  write the results to FILE instead of outputZ.csv\n"
    "                       (-z results.csv)\n"
    "  -C, --directory=DIR  take the default names, and relative FILEs,\n"
    "                       inside DIR (-C runs/today)\n"
    "  -j, --jobs=N         run N worker threads, 1 to 1024 (-j 1: one core);\n"
    "                       default: one per CPU the process may use\n"
    "  -q, --quiet          show no status line (-q)\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "An argument that is not an option is an error: name the input with\n"
    "--input. When stderr is a terminal, a run that lasts more than a second\n"
    "shows its progress there unless --quiet is given. The bytes are the\n"
    "same whatever the number of jobs.\n"
    "\n"
    "Exit status:\n"
    "  0  both outputs are complete (or this help or the version was printed)\n"
    "  1  something failed; each failure is one line on stderr\n"
    "  2  a mistake on the command line; no file was opened\n"
    "\n"
    "Full documentation: man simulator\n";

// The options that take a value, and those that do not.
enum class OptionId {
  kHelp,
  kVersion,
  kInput,
  kOutputX,
  kOutputZ,
  kDirectory,
  kJobs,
  kQuiet
};

// One row per option, shared by the short and the long spelling, so that both end in the same case
// of Parser::apply.
struct OptionRule {
  OptionId id;
  char short_name;  // '\0': none
  std::string_view long_name;
  bool takes_value;
};

constexpr OptionRule kOptions[] = {
    {OptionId::kHelp, 'h', "help", false},
    {OptionId::kVersion, '\0', "version", false},
    {OptionId::kInput, 'i', "input", true},
    {OptionId::kOutputX, 'x', "output-x", true},
    {OptionId::kOutputZ, 'z', "output-z", true},
    {OptionId::kDirectory, 'C', "directory", true},
    {OptionId::kJobs, 'j', "jobs", true},
    {OptionId::kQuiet, 'q', "quiet", false},
};

const OptionRule* find_short(char name) {
  for (const OptionRule& rule : kOptions) {
    // The first test keeps '\0' from matching the row of --version, which uses it to mark that it
    // has no short name.
    if (rule.short_name != '\0' && rule.short_name == name) return &rule;
  }
  return nullptr;
}

const OptionRule* find_long(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    // The whole name has to match, so "--in" does not find "input", and the empty name of "--=x"
    // finds nothing.
    if (rule.long_name == name) return &rule;
  }
  return nullptr;
}

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// A number of jobs: decimal digits only, from 1 to kMaxJobs.
std::optional<std::size_t> jobs_value(std::string_view text) {
  // Eight digits are at most 99999999, so the sum below cannot overflow. Leading zeros count
  // towards the length: "00000004" is 4, but nine characters are refused whatever their value.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  // Refusing 0 also matters to the caller, because 0 in Command::jobs stands for "not given".
  if (value < 1 || value > kMaxJobs) return std::nullopt;
  return value;
}

// Reads the command line in order; the first action other than a run, or
// the first mistake, ends the reading.
class Parser {
 public:
  explicit Parser(std::span<const char* const> arguments)
      : arguments_(arguments) {}

  Command parse() {
    // The header does not advance next_: the body does, and an option that takes its value from
    // the next argument advances it once more.
    for (next_ = 0; next_ < arguments_.size() && !done();) {
      const std::string_view text(arguments_[next_++]);
      // Tested before the "--" prefix, since otherwise it would be looked up as a long option with
      // an empty name.
      if (text == "--") {
        while (next_ < arguments_.size()) add_operand(arguments_[next_++]);
      } else if (text.starts_with("--")) {
        long_option(text);
      } else if (text.starts_with('-') && text != "-") {
        short_options(text);
      } else {
        add_operand(text);
      }
    }
    // An operand is reported only after everything has been read, so a later --help or mistake
    // wins: "data.csv --help" prints the help.
    if (!done() && !first_operand_.empty()) {
      fail("unexpected argument " + quoted(first_operand_) +
           " (to read it, use --input " + first_operand_ + ")");
    } else if (!done() && has_operand_) {
      fail("unexpected argument '' (to name an input, use --input FILE)");
    }
    return command_;
  }

 private:
  bool done() const { return command_.action != CommandAction::kRun; }

  // Besides storing the message, this makes done() true, which ends both the loop of parse() and
  // that of short_options().
  void fail(std::string error) {
    command_.action = CommandAction::kUsageError;
    command_.error = std::move(error);
  }

  void add_operand(std::string_view text) {
    // The message names one operand, the first, so later ones are dropped.
    if (has_operand_) return;
    has_operand_ = true;
    first_operand_ = std::string(text);
  }

  // "--name" or "--name=value"; the value of "--name" is the next argument.
  void long_option(std::string_view text) {
    const std::string_view body = text.substr(2);
    // For "--jobs=4" the '=' is at 4, giving the name "jobs" and the value "4". Without '=' this
    // is npos, and substr then takes the whole body as the name.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionRule* rule = find_long(name);
    if (rule == nullptr) {
      fail("unrecognized option " + quoted(text));
      return;
    }
    const std::string shown = "--" + std::string(name);
    if (!rule->takes_value) {
      // Looks for the '=' and not for a value, so "--quiet=" is refused too.
      if (equals != std::string_view::npos) {
        fail("option " + quoted(shown) + " doesn't allow an argument");
        return;
      }
      apply(*rule, {});
      return;
    }
    if (equals != std::string_view::npos) {
      // "--input=" passes an empty value on and does not take the next argument; set_once then
      // refuses it.
      apply(*rule, body.substr(equals + 1));
    } else if (next_ < arguments_.size()) {
      apply(*rule, arguments_[next_++]);
    } else {
      fail("option " + quoted(shown) + " requires an argument");
    }
  }

  // "-abc": each letter an option, until one that takes a value, which is
  // the rest of the argument or else the next argument.
  void short_options(std::string_view text) {
    // With "-qj4", q is applied at 1, then j at 2 takes "4". done() ends the bundle early: in
    // "-h?" the help is chosen before '?' is looked at.
    for (std::size_t at = 1; at < text.size() && !done(); ++at) {
      const OptionRule* rule = find_short(text[at]);
      if (rule == nullptr) {
        fail("invalid option -- " + quoted(text.substr(at, 1)));
        return;
      }
      if (!rule->takes_value) {
        apply(*rule, {});
        continue;
      }
      if (at + 1 < text.size()) {
        apply(*rule, text.substr(at + 1));
      } else if (next_ < arguments_.size()) {
        apply(*rule, arguments_[next_++]);
      } else {
        fail("option requires an argument -- " + quoted(text.substr(at, 1)));
      }
      // The rest of the argument, if any, was the value and must not be read as more options.
      return;
    }
  }

  // Sets `field` to `value`; the same option with another value a second
  // time is a mistake, since one of the two would be dropped unseen.
  void set_once(std::string& field, bool& given, std::string_view value,
                const OptionRule& rule) {
    // An empty field means the default name to run_files, so storing an empty value would silently
    // select the default file.
    if (value.empty()) {
      fail("empty name given to --" + std::string(rule.long_name));
      return;
    }
    // Repeating the same value is accepted: "-i a -i a" is the same as "-i a".
    if (given && field != value) {
      fail("option '--" + std::string(rule.long_name) + "' given twice, as " +
           quoted(field) + " and " + quoted(value));
      return;
    }
    field = std::string(value);
    given = true;
  }

  void apply(const OptionRule& rule, std::string_view value) {
    switch (rule.id) {
      case OptionId::kHelp:
        command_.action = CommandAction::kHelp;
        return;
      case OptionId::kVersion:
        command_.action = CommandAction::kVersion;
        return;
      case OptionId::kInput:
        set_once(command_.input, input_given_, value, rule);
        return;
      case OptionId::kOutputX:
      case OptionId::kOutputZ:
        // Checked before set_once, so that "-" never reaches an output field.
        if (value == kStandardInputArgument) {
          // Not standard output: two outputs cannot share it, and a file
          // named "-" is still ./-.
          fail("'-' cannot name an output (for a file named -, give ./-)");
          return;
        }
        if (rule.id == OptionId::kOutputX) {
          set_once(command_.output_x, output_x_given_, value, rule);
        } else {
          set_once(command_.output_z, output_z_given_, value, rule);
        }
        return;
      case OptionId::kDirectory:
        set_once(command_.directory, directory_given_, value, rule);
        return;
      case OptionId::kJobs: {
        const std::optional<std::size_t> jobs = jobs_value(value);
        if (!jobs) {
          fail("invalid number of jobs: " + quoted(value) +
               " (a whole number from 1 to " + std::to_string(kMaxJobs) + ")");
        } else if (command_.jobs != 0 && command_.jobs != *jobs) {
          // Compared as numbers, not as texts: "-j 4 -j 04" is accepted, while "-j 4 -j 8" ends
          // here. No separate flag is needed, as a valid count is never 0.
          fail("option '--jobs' given twice, as '" +
               std::to_string(command_.jobs) + "' and " + quoted(value));
        } else {
          command_.jobs = *jobs;
        }
        return;
      }
      case OptionId::kQuiet:
        command_.quiet = true;
        return;
    }
  }

  // A view only: the argument array has to outlive the Parser. The Command holds its own copies of
  // the texts.
  std::span<const char* const> arguments_;
  // Index of the first argument not yet taken, either as an option, a value or an operand.
  std::size_t next_ = 0;
  Command command_;
  bool input_given_ = false;
  bool output_x_given_ = false;
  bool output_z_given_ = false;
  bool directory_given_ = false;
  // Kept apart from first_operand_ because an operand may be the empty string, which is still an
  // error.
  bool has_operand_ = false;
  std::string first_operand_;
};

}  // namespace

Command parse_command_line(int argc, const char* const* argv) {
  // Skips the program's name if there is one: an argc of 3 gives two arguments from argv + 1,
  // while an argc of 0 or 1 gives an empty span.
  const std::span<const char* const> arguments(
      argv + (argc > 0 ? 1 : 0),
      argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  return Parser(arguments).parse();
}

std::string path_in_directory(std::string_view directory,
                              std::string_view name) {
  if (directory.empty() || name.starts_with('/')) return std::string(name);
  std::string path(directory);
  // Avoids a doubled slash: "runs" and "runs/" both give "runs/input.csv" for "input.csv".
  if (!path.ends_with('/')) path += '/';
  return path + std::string(name);
}

RunFiles run_files(const Command& command) {
  const auto placed = [&](const std::string& name, std::string_view fallback) {
    return path_in_directory(command.directory,
                             name.empty() ? fallback : std::string_view(name));
  };
  RunFiles files;
  // "-" must not be placed in the directory: with "-C runs -i -" it would become "runs/-", and
  // main, which compares this field with "-", would open a file instead of standard input.
  files.input = command.input == kStandardInputArgument
                    ? std::string(kStandardInputArgument)
                    : placed(command.input, "input.csv");
  files.output_x = placed(command.output_x, "outputX.csv");
  files.output_z = placed(command.output_z, "outputZ.csv");
  return files;
}

std::string_view usage_text() { return kUsage; }

std::string version_text() {
  return "simulator " + std::string(kVersion) + "\n";
}

std::string usage_error_text(std::string_view error) {
  return "simulator: " + std::string(error) +
         "\nTry 'simulator --help' for more information.\n";
}

}  // namespace simulator
