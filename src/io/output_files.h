#pragma once

#include <system_error>

#include "platform/files.h"

namespace simulator {

// Both outputs of a run, open for writing, or which one could not be opened
// and why.
struct OutputFiles {
  FilePtr first;
  FilePtr second;
  // Null when both are open; otherwise the name of the output that could not
  // be opened, and `error` says why.
  const char* failed_name = nullptr;
  std::error_code error;
  // Which of them held bytes that this call emptied.
  bool first_emptied = false;
  bool second_emptied = false;
};

// Opens the files `first_name` and `second_name` for writing, creating them
// when absent, and empties them only once both are open: when one cannot be
// opened, neither is truncated, and a file this call created is removed
// again, so both are left exactly as they were. Like open_file, switches off
// stdio's buffering. Only regular files are truncated; a terminal, a named
// pipe or a device is written as it is. With `together`, the two are
// emptied at the same time, the first on a thread of its own.
OutputFiles open_outputs(const char* first_name, const char* second_name,
                         bool together = false);

}  // namespace simulator
