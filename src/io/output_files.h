#pragma once

#include <optional>
#include <system_error>

#include "platform/files.h"

namespace simulator {

// Why a run refuses outputs that opened: writing them would overwrite other
// bytes of the run.
enum class FileClash {
  kNone,
  kOutputsSame,    // both outputs are one file
  kFirstIsInput,   // the first output is the input
  kSecondIsInput,  // the second output is the input
};

// Both outputs of a run, open for writing, or which one could not be opened
// and why, or why they were refused.
struct OutputFiles {
  FilePtr first;
  FilePtr second;
  // Null when both are open; otherwise the name of the output that could not
  // be opened, and `error` says why.
  const char* failed_name = nullptr;
  std::error_code error;
  // Not kNone when the outputs opened but were refused; both are then
  // closed and left as they were.
  FileClash clash = FileClash::kNone;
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
//
// Once both are open, and before either is emptied, they are refused (see
// `clash`, and left as they were) when they are one file, or when one of
// them is the file `input` (the input's identity, when given), whatever
// paths or links lead there; character devices such as /dev/null are never
// refused, since sharing one spoils no bytes. A file that did not exist
// before this call cannot be the input.
OutputFiles open_outputs(const char* first_name, const char* second_name,
                         bool together = false,
                         std::optional<FileIdentity> input = std::nullopt);

}  // namespace simulator
