/*
 * Computes the model's results and gathers rows in a buffer to spare the file small writes.
 * begin_rows hands out a place in the buffer and end_rows moves `used` past what was put there;
 * write_text appends behind it. Bytes go to the file when room runs out and in close_output, which
 * must be called last. After a failed write, further output is dropped.
 */
#include "z_model.h"

#include <algorithm>
#include <cerrno>

namespace simulator {
namespace {

// Writes `size` bytes at `data` to the file, unless a write failed before;
// a failure is kept in `error`.
void write_to_file(OutputStream& out, const char* data, std::size_t size) {
  if (out.error || size == 0) return;
  errno = 0;
  const std::size_t written = std::fwrite(data, 1, size, out.file.get());
  if (written != size) out.error = last_system_error();
}

// `used` goes back to 0 even after a failure, so a caller can go on formatting rows without
// overrunning the buffer.
void flush(OutputStream& out) {
  write_to_file(out, out.buffer.data(), out.used);
  out.used = 0;
}

}  // namespace

ZPair compute_z(XPair x) {
  return {((x.x1 - x.x2) + x.x2 * x.x2) + kZAddend, (x.x1 * x.x2) + kZAddend};
}

OutputStream make_output_stream(FilePtr file, std::size_t buffer_size) {
  OutputStream out;
  out.file = std::move(file);
  out.buffer.resize(std::max(buffer_size, kRowBatch * kMaxRowSize));
  return out;
}

char* begin_rows(OutputStream& out, std::size_t count) {
  if (out.buffer.size() - out.used < count * kMaxRowSize) flush(out);
  return out.buffer.data() + out.used;
}

void end_rows(OutputStream& out, const char* end, std::size_t count) {
  out.used = static_cast<std::size_t>(end - out.buffer.data());
  out.rows += count;
}

void write_row(OutputStream& out, double first, double second,
               bool is_first_row) {
  char* p = begin_rows(out, 1);
  if (!is_first_row) *p++ = '\n';
  p = format_number(first, p);
  *p++ = ',';
  end_rows(out, format_number(second, p), 1);
}

void write_text(OutputStream& out, std::string_view text) {
  if (text.size() > out.buffer.size() - out.used) {
    // What is held goes first, or the text would land before rows written earlier.
    flush(out);
    if (text.size() >= out.buffer.size()) {
      // Larger than the buffer: written as it is, without a copy.
      write_to_file(out, text.data(), text.size());
      return;
    }
  }
  text.copy(out.buffer.data() + out.used, text.size());
  out.used += text.size();
}

std::error_code close_output(OutputStream& out) {
  flush(out);
  const std::error_code closed = close_file(out.file);
  if (!out.error) out.error = closed;
  return out.error;
}

}  // namespace simulator
