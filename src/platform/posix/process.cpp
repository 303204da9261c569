// The process on POSIX systems: SIGPIPE and SIGXFSZ ignored, the arguments
// as they are.

#include "platform/process.h"

#include <csignal>

namespace simulator {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace simulator
