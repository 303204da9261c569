#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simulator {

// How long a run goes before its progress is first shown, and the least time
// between two draws.
inline constexpr std::chrono::milliseconds kProgressDelay{1000};
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// A status line on a terminal: how much of the input a run has read and how
// many rows it has written. Drawn in place with a carriage return, and erased
// at the end. Holds no thread and no signal handler: the run calls
// update_progress as it goes.
struct ProgressMeter {
  int fd = -1;                               // the terminal drawn on
  std::string name;                          // the input, as messages name it
  bool active = false;                       // false: every call does nothing
  std::optional<std::uint64_t> total_bytes;  // the input's size, when known
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point next_draw;  // no draw before this
  std::size_t drawn_width = 0;  // characters on the line now, 0 when clear
};

// Makes the meter for a run that starts now and draws on `fd`. It is active
// only when `fd` is a terminal; otherwise nothing is ever written to `fd`.
// `total_bytes` is the size of the whole input when it is known (a regular
// file), which adds the percentage and the time left; `name` is the
// input's name, which the line starts with.
ProgressMeter make_progress_meter(int fd,
                                  std::optional<std::uint64_t> total_bytes,
                                  std::string name);

// Tells the meter that `bytes_read` bytes of input have been read and
// `rows_written` rows written so far. Looks at the clock once; draws only
// once the run has lasted kProgressDelay, at most once per
// kProgressInterval, and only while the process is in the terminal's
// foreground. Cheap enough to call once per block read. A write to the
// terminal that fails switches the meter off.
void update_progress(ProgressMeter& meter, std::uint64_t bytes_read,
                     std::uint64_t rows_written);

// Erases the line, if one is drawn, leaving the cursor at its start, and
// switches the meter off. A message written afterwards stands on a clean
// line.
void finish_progress(ProgressMeter& meter);

// The text of the status line after `seconds` of a run, without carriage
// return: the input's `name`, the input read (of the total, with percentage and
// time left, when the total is known), the rows written, and the speed. At most
// `width` characters: cut there when longer.
std::string progress_line(std::string_view name,
                          std::optional<std::uint64_t> total_bytes,
                          std::uint64_t bytes_read, std::uint64_t rows_written,
                          double seconds, std::size_t width);

}  // namespace simulator
