#include "z_model.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace simulator {
namespace {

// The longest row: two numbers, the comma and the line break before it.
constexpr std::size_t kMaxRowSize = 2 * kNumberTextSize + 2;

void flush(OutputStream& out) {
  if (!out.error && out.used > 0) {
    errno = 0;
    const std::size_t written =
        std::fwrite(out.buffer.data(), 1, out.used, out.file.get());
    if (written != out.used) out.error = last_system_error();
  }
  out.used = 0;
}

}  // namespace

ZPair compute_z(XPair x) {
  return {((x.x1 - x.x2) + x.x2 * x.x2) + kZAddend, (x.x1 * x.x2) + kZAddend};
}

char* format_number(double value, char* out) {
  if (std::isnan(value)) return std::copy_n("nan", 3, out);
  // to_chars in general form with a precision is defined as printf's %g in
  // the "C" locale, so it never sees the process locale.
  return std::to_chars(out, out + kNumberTextSize, value,
                       std::chars_format::general, 6)
      .ptr;
}

OutputStream make_output_stream(FilePtr file, std::size_t buffer_size) {
  OutputStream out;
  out.file = std::move(file);
  out.buffer.resize(std::max(buffer_size, kMaxRowSize));
  return out;
}

void write_row(OutputStream& out, double first, double second,
               bool is_first_row) {
  if (out.buffer.size() - out.used < kMaxRowSize) flush(out);
  char* p = out.buffer.data() + out.used;
  if (!is_first_row) *p++ = '\n';
  p = format_number(first, p);
  *p++ = ',';
  p = format_number(second, p);
  out.used = static_cast<std::size_t>(p - out.buffer.data());
}

std::error_code close_output(OutputStream& out) {
  flush(out);
  const std::error_code closed = close_file(out.file);
  if (!out.error) out.error = closed;
  return out.error;
}

}  // namespace simulator
