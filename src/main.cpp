// simulator: reads input.csv, writes outputX.csv and outputZ.csv.
// Silent and exit status 0 on success; otherwise one line per failure on
// stderr and exit status 1.

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>

#include "file_handle.h"
#include "input_records.h"
#include "parallel_run.h"
#include "simulation_run.h"
#include "z_model.h"

namespace {

constexpr const char* kInputName = "input.csv";
constexpr const char* kOutputXName = "outputX.csv";
constexpr const char* kOutputZName = "outputZ.csv";

void report(const std::string& what) {
  std::fprintf(stderr, "simulator: %s\n", what.c_str());
}

void report(const char* action, const char* name, std::error_code error) {
  report(std::string(action) + " " + name + ": " + error.message());
}

}  // namespace

int main() {
  using namespace simulator;
  // A full disk, a file size limit or a closed pipe then shows as a failed
  // write, reported like any other, instead of killing the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  std::error_code error;
  FilePtr input_file = open_file(kInputName, "r", error);
  if (!input_file) {
    report("cannot open", kInputName, error);
    return 1;
  }
  FilePtr x_file = open_file(kOutputXName, "w", error);
  if (!x_file) {
    report("cannot open", kOutputXName, error);
    return 1;
  }
  FilePtr z_file = open_file(kOutputZName, "w", error);
  if (!z_file) {
    report("cannot open", kOutputZName, error);
    return 1;
  }

  InputStream in = make_input_stream(std::move(input_file));
  OutputStream x_out = make_output_stream(std::move(x_file));
  OutputStream z_out = make_output_stream(std::move(z_file));
  // As many workers as the CPUs the process may run on: one gives the
  // one-core run.
  run_records_parallel(in, x_out, z_out, {usable_cpu_count()});

  const std::error_code input_closed = close_input(in);
  const std::error_code x_error = close_output(x_out);
  const std::error_code z_error = close_output(z_out);

  bool ok = true;
  if (in.read_error || input_closed) {
    report("cannot read", kInputName,
           in.read_error ? in.read_error : input_closed);
    ok = false;
  } else if (in.overlong_field_line != 0) {
    report(std::string(kInputName) + ":" +
           std::to_string(in.overlong_field_line) + ": field longer than " +
           std::to_string(kMaxFieldLength) + " characters");
    ok = false;
  }
  if (x_error) {
    report("cannot write", kOutputXName, x_error);
    ok = false;
  }
  if (z_error) {
    report("cannot write", kOutputZName, z_error);
    ok = false;
  }
  return ok ? 0 : 1;
}
