#pragma once

// The line break written between two rows of an output: the system's own,
// a line feed on POSIX systems and a carriage return and line feed on
// Windows. The build chooses it (SIMULATOR_CRLF_ROWS, set for Windows);
// every other byte of the outputs is the same on every system, and the
// input is read by the same rules everywhere.

#include <cstddef>
#include <string_view>

namespace simulator {

#if defined(SIMULATOR_CRLF_ROWS)
inline constexpr std::string_view kRowSeparator = "\r\n";
#else
inline constexpr std::string_view kRowSeparator = "\n";
#endif

// Writes the row separator at `p` and gives the byte after it.
inline char* write_row_separator(char* p) {
  for (const char c : kRowSeparator) *p++ = c;
  return p;
}

}  // namespace simulator
