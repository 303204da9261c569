#pragma once

// The terminal a status line is drawn on, named by the C runtime's number
// of an open file (2 for standard error): platform/posix/terminal.cpp and
// platform/windows/terminal.cpp.

#include <cstddef>
#include <optional>
#include <string_view>

namespace simulator {

// The C runtime's number of standard error.
inline constexpr int kStandardError = 2;

// Whether `fd` is a terminal (on Windows, a console; the NUL device, which
// the C runtime also calls a terminal, is not one).
bool is_terminal(int fd);

// The width of the terminal `fd` in columns; no value when it does not say.
std::optional<std::size_t> terminal_width(int fd);

// Whether this process may draw on the terminal `fd`: on POSIX systems,
// whether it is in the terminal's foreground process group, so that a run
// started with "&" does not scribble over the shell's line. A console on
// Windows has no background: always true there.
bool in_terminal_foreground(int fd);

// Writes all of `text` to `fd`; false when it cannot be written.
bool write_to_terminal(int fd, std::string_view text);

}  // namespace simulator
