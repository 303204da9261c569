#include "app/progress.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/terminal.h"

namespace simulator {
namespace {

// Used when the terminal does not tell its width.
constexpr std::size_t kDefaultWidth = 80;

std::string format_size(double bytes) {
  char text[32];
  if (bytes < 1e3) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else if (bytes < 1e6) {
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else if (bytes < 1e9) {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else if (bytes < 1e12) {
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.2f TB", bytes / 1e12);
  }
  return text;
}

std::string format_duration(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
  char text[32];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64,
                  whole / 3600, whole / 60 % 60, whole % 60);
  }
  return text;
}

// The columns a line may take: one less than the terminal's width, since
// writing into the last column wraps on some terminals and a carriage
// return then goes back to the wrong line.
std::size_t line_width(int fd) {
  const std::optional<std::size_t> width = terminal_width(fd);
  return width && *width > 1 ? *width - 1 : kDefaultWidth - 1;
}

}  // namespace

ProgressMeter make_progress_meter(int fd,
                                  std::optional<std::uint64_t> total_bytes,
                                  std::string name) {
  ProgressMeter meter;
  meter.fd = fd;
  meter.name = std::move(name);
  meter.active = is_terminal(fd);
  meter.total_bytes = total_bytes;
  meter.start = std::chrono::steady_clock::now();
  meter.next_draw = meter.start + kProgressDelay;
  return meter;
}

void update_progress(ProgressMeter& meter, std::uint64_t bytes_read,
                     std::uint64_t rows_written) {
  if (!meter.active) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < meter.next_draw) return;
  meter.next_draw = now + kProgressInterval;
  // A process in the background of the terminal must not draw on it: a
  // run started with "&" would scribble over the shell's line (or be
  // stopped, with "stty tostop").
  if (!in_terminal_foreground(meter.fd)) return;
  const double seconds =
      std::chrono::duration<double>(now - meter.start).count();
  const std::string line =
      progress_line(meter.name, meter.total_bytes, bytes_read, rows_written,
                    seconds, line_width(meter.fd));
  // Blanks over what is left of a longer earlier line.
  std::string text = "\r" + line;
  if (line.size() < meter.drawn_width) {
    text.append(meter.drawn_width - line.size(), ' ');
  }
  if (!write_to_terminal(meter.fd, text)) {
    meter.active = false;
    return;
  }
  meter.drawn_width = std::max(line.size(), meter.drawn_width);
}

void finish_progress(ProgressMeter& meter) {
  if (meter.active && meter.drawn_width > 0) {
    // Blanks rather than an escape sequence: every terminal, "dumb" ones
    // too, erases that way.
    write_to_terminal(meter.fd,
                      "\r" + std::string(meter.drawn_width, ' ') + "\r");
  }
  meter.drawn_width = 0;
  meter.active = false;
}

std::string progress_line(std::string_view name,
                          std::optional<std::uint64_t> total_bytes,
                          std::uint64_t bytes_read, std::uint64_t rows_written,
                          double seconds, std::size_t width) {
  const auto bytes = static_cast<double>(bytes_read);
  std::string line = std::string(name) + ": " + format_size(bytes);
  if (total_bytes) {
    const auto total = static_cast<double>(*total_bytes);
    // A file that grew while it was read is past 100% only on paper.
    const double percent =
        total > bytes ? std::floor(100.0 * bytes / total) : 100.0;
    char text[16];
    std::snprintf(text, sizeof text, " (%.0f%%)", percent);
    line += " of " + format_size(total) + text;
  } else {
    line += " read";
  }
  line += ", " + std::to_string(rows_written) + " rows";
  if (seconds > 0 && bytes_read > 0) {
    const double speed = bytes / seconds;
    line += ", " + format_size(speed) + "/s";
    if (total_bytes && static_cast<double>(*total_bytes) > bytes) {
      line +=
          ", " +
          format_duration((static_cast<double>(*total_bytes) - bytes) / speed) +
          " left";
    }
  }
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace simulator
