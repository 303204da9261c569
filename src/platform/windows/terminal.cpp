// The terminal on Windows: a console, told by GetConsoleMode (the C
// runtime's isatty also says yes for the NUL device), and its window's
// width.

#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace simulator {
namespace {

HANDLE handle_of(int fd) {
  return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd))
                 : INVALID_HANDLE_VALUE;
}

}  // namespace

bool is_terminal(int fd) {
  DWORD mode = 0;
  const HANDLE handle = handle_of(fd);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::optional<std::size_t> terminal_width(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (GetConsoleScreenBufferInfo(handle_of(fd), &information) == 0) {
    return std::nullopt;
  }
  const int width = information.srWindow.Right - information.srWindow.Left + 1;
  if (width <= 0) return std::nullopt;
  return static_cast<std::size_t>(width);
}

bool in_terminal_foreground(int /*fd*/) { return true; }

bool write_to_terminal(int fd, std::string_view text) {
  const HANDLE handle = handle_of(fd);
  while (!text.empty()) {
    DWORD written = 0;
    const auto asked =
        static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 16));
    if (WriteFile(handle, text.data(), asked, &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace simulator
