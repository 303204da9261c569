#pragma once

// Running the built simulator from a test through the shell, on POSIX
// systems.

#include <sys/wait.h>

#include <string>

namespace simulator::testing {

// The shell words that start the built program: in a cross build, the
// emulator's command and then the program.
inline const std::string kProgram =
    std::string(SIMULATOR_EMULATOR) + "'" + SIMULATOR_PATH + "'";

// What a run of the program left on the console.
struct Console {
  int status = -1;  // see exit_status
  std::string out;
  std::string err;
};

// The exit status that std::system's `wait_status` stands for, as a shell
// gives it: 128 plus the signal's number when a signal ended the process,
// -1 when neither.
inline int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace simulator::testing
