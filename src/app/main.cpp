// simulator: reads input.csv, writes outputX.csv and outputZ.csv, or the
// files the command line names. Silent and exit status 0 on success;
// otherwise one line per failure on stderr and exit status 1. --help and
// --version print on stdout and open no file; a mistake on the command line
// is a usage error, exit status 2, before any file is opened.

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/progress.h"
#include "io/output_files.h"
#include "model/z_model.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "records/input_records.h"
#include "run/cpu_count.h"
#include "run/parallel_run.h"
#include "run/record_loop.h"

namespace {

constexpr int kUsageErrorStatus = 2;
// From how many CPUs on outputZ.csv is written on a thread of its own.
constexpr std::size_t kOwnWriterCpus = 12;

void report(const std::string& what) {
  std::fprintf(stderr, "simulator: %s\n", what.c_str());
}

void report(const char* action, const std::string& name,
            std::error_code error) {
  report(std::string(action) + " " + name + ": " + error.message());
}

// Why the outputs were refused, naming the files as the user gave them.
std::string clash_text(simulator::FileClash clash,
                       const simulator::RunFiles& files,
                       const std::string& input_name) {
  const std::string input_text =
      files.input == simulator::kStandardInputArgument
          ? " is the input file (" + input_name + ")"
          : " is the input file " + input_name;
  switch (clash) {
    case simulator::FileClash::kFirstIsInput:
      return files.output_x + input_text;
    case simulator::FileClash::kSecondIsInput:
      return files.output_z + input_text;
    case simulator::FileClash::kOutputsSame:
    case simulator::FileClash::kNone:
      break;
  }
  return files.output_x + " and " + files.output_z + " are the same file";
}

// Prints `text` on stdout. A text that did not get there (a full disk, a
// closed pipe) is a failure like any other.
int print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    report("write error: " + simulator::last_system_error().message());
    return 1;
  }
  return 0;
}

// What the progress line of a run looks at after each block read.
struct RunProgress {
  simulator::ProgressMeter meter;
  const simulator::OutputStream* x_out = nullptr;
};

void show_progress(void* context, std::uint64_t bytes_read) {
  auto* progress = static_cast<RunProgress*>(context);
  update_progress(progress->meter, bytes_read, progress->x_out->rows);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace simulator;
  const std::vector<std::string> arguments = command_line_arguments(argc, argv);
  std::vector<const char*> argument_texts;
  for (const std::string& argument : arguments) {
    argument_texts.push_back(argument.c_str());
  }
  const Command command = parse_command_line(
      static_cast<int>(argument_texts.size()), argument_texts.data());
  switch (command.action) {
    case CommandAction::kHelp:
      return print(usage_text());
    case CommandAction::kVersion:
      return print(version_text());
    case CommandAction::kUsageError:
      std::fputs(usage_error_text(command.error).c_str(), stderr);
      return kUsageErrorStatus;
    case CommandAction::kRun:
      break;
  }

  prepare_process();

  const RunFiles files = run_files(command);
  const bool standard_input = files.input == kStandardInputArgument;
  const std::string input_name =
      standard_input ? std::string(kStandardInputName) : files.input;
  std::error_code error;
  FilePtr input_file = standard_input
                           ? open_standard_input(error)
                           : open_file(files.input.c_str(), "r", error);
  if (!input_file) {
    report("cannot open", input_name, error);
    return 1;
  }
  // As many workers as asked, or as the CPUs the process may really use:
  // one gives the one-core run, which starts no thread.
  const std::size_t cpus =
      command.jobs != 0 ? command.jobs : usable_cpu_count();
  OutputFiles outputs =
      open_outputs(files.output_x.c_str(), files.output_z.c_str(), cpus > 1,
                   file_identity(input_file.get()));
  if (outputs.clash != FileClash::kNone) {
    report(clash_text(outputs.clash, files, input_name));
    return 1;
  }
  if (outputs.failed_name != nullptr) {
    report("cannot open", outputs.failed_name, outputs.error);
    return 1;
  }

  RunProgress progress;
  // Standard input is read from where it stands, so its size says nothing
  // of how much is left: no percentage.
  progress.meter = make_progress_meter(
      command.quiet ? -1 : kStandardError,
      standard_input ? std::nullopt : regular_file_size(input_file.get()),
      input_name);
  InputStream in = make_input_stream(std::move(input_file));
  OutputStream x_out = make_output_stream(std::move(outputs.first));
  OutputStream z_out = make_output_stream(std::move(outputs.second));
  x_out.write_behind = outputs.first_emptied;
  z_out.write_behind = outputs.second_emptied;
  // On many cores the one thread that joins the workers' rows is what
  // bounds the run, and most of its time is the kernel's copying of the
  // rows into the two files: Z's are written on a thread of their own.
  if (cpus >= kOwnWriterCpus) write_on_own_thread(z_out);
  progress.x_out = &x_out;
  in.on_block = show_progress;
  in.on_block_context = &progress;
  run_records_parallel(in, x_out, z_out, {cpus});

  const std::error_code input_closed = close_input(in);
  const std::error_code x_error = close_output(x_out);
  const std::error_code z_error = close_output(z_out);
  finish_progress(progress.meter);

  bool ok = true;
  if (in.read_error || input_closed) {
    report("cannot read", input_name,
           in.read_error ? in.read_error : input_closed);
    ok = false;
  } else if (in.overlong_field_line != 0) {
    report(input_name + ":" + std::to_string(in.overlong_field_line) +
           ": field longer than " + std::to_string(kMaxFieldLength) +
           " characters");
    ok = false;
  }
  if (x_error) {
    report("cannot write", files.output_x, x_error);
    ok = false;
  }
  if (z_error) {
    report("cannot write", files.output_z, z_error);
    ok = false;
  }
  return ok ? 0 : 1;
}
