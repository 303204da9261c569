// The terminal on POSIX systems: isatty, TIOCGWINSZ and the terminal's
// foreground process group.

#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace simulator {

bool is_terminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

std::optional<std::size_t> terminal_width(int fd) {
  winsize size{};
  // A terminal whose size was never set can report zero columns; that counts as unknown, so a
  // returned width is at least 1.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return std::size_t{size.ws_col};
}

// On failure tcgetpgrp gives -1, which no process group has, so an `fd` that is no terminal gives
// false.
bool in_terminal_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

bool write_to_terminal(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted before any byte went out: the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace simulator
