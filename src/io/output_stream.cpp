#include "io/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace simulator {
namespace {

// Writes `size` bytes at `data` to the file, unless a write failed before;
// a failure is kept in `error`.
void write_to_file(OutputStream& out, const char* data, std::size_t size) {
  if (out.error || size == 0) return;
  errno = 0;
  const std::size_t written = std::fwrite(data, 1, size, out.file.get());
  if (written != size) {
    out.error = last_system_error();
    return;
  }
  out.written += size;
  if (out.write_behind &&
      out.written - out.written_behind >= kWriteBehindSize) {
    start_writeback(out.file.get(), out.written_behind,
                    out.written - out.written_behind);
    out.written_behind = out.written;
  }
}

// Writes the whole units the buffer holds and keeps the rest, moved to its
// start.
void write_units(OutputStream& out) {
  const std::size_t whole = out.used - out.used % out.unit;
  write_to_file(out, out.buffer.data(), whole);
  std::memmove(out.buffer.data(), out.buffer.data() + whole, out.used - whole);
  out.used -= whole;
}

}  // namespace

OutputStream make_output_stream(FilePtr file, std::size_t unit) {
  OutputStream out;
  out.file = std::move(file);
  out.unit = std::max<std::size_t>(unit, 1);
  out.buffer.resize(out.unit + kRowBatch * kMaxRowSize);
  return out;
}

OutputStream make_memory_output(std::vector<char> buffer) {
  OutputStream out;
  out.buffer = std::move(buffer);
  out.in_memory = true;
  return out;
}

std::vector<char> take_output_bytes(OutputStream& out) {
  return std::move(out.buffer);
}

std::size_t rows_with_room(const OutputStream& out) {
  if (!out.in_memory) return kRowBatch;
  return std::min((out.buffer.size() - out.used) / kMaxRowSize, kRowBatch);
}

char* begin_rows(OutputStream& out, std::size_t count) {
  // Short of room, the buffer of a file holds more than a unit: the rows
  // find room once the units are written.
  if (out.buffer.size() - out.used < count * kMaxRowSize) write_units(out);
  return out.buffer.data() + out.used;
}

void end_rows(OutputStream& out, const char* end, std::size_t count) {
  out.used = static_cast<std::size_t>(end - out.buffer.data());
  out.rows += count;
}

void write_rows_text(OutputStream& out, std::string_view text,
                     std::uint64_t rows) {
  out.rows += rows;
  while (text.size() > out.buffer.size() - out.used) {
    if (out.used == 0) {
      // Whole units of a long text are written as they are, without a copy.
      const std::size_t whole = text.size() - text.size() % out.unit;
      write_to_file(out, text.data(), whole);
      text.remove_prefix(whole);
      break;
    }
    if (out.used < out.unit) {
      // The buffer topped up to a unit.
      const std::size_t top_up = out.unit - out.used;
      text.copy(out.buffer.data() + out.used, top_up);
      out.used += top_up;
      text.remove_prefix(top_up);
    }
    write_units(out);
  }
  text.copy(out.buffer.data() + out.used, text.size());
  out.used += text.size();
}

std::error_code close_output(OutputStream& out) {
  write_to_file(out, out.buffer.data(), out.used);
  out.used = 0;
  const std::error_code closed = close_file(out.file);
  if (!out.error) out.error = closed;
  return out.error;
}

}  // namespace simulator
