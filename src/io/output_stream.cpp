#include "io/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace simulator {
namespace {

// Counts `size` bytes more written to the file, and starts writing them
// out to disk every kWriteBehindSize bytes where the stream does so.
void note_written(OutputStream& out, std::size_t size) {
  out.written += size;
  if (writes_behind(out.write_behind, out.preallocation) &&
      out.written - out.written_behind >= kWriteBehindSize) {
    start_writeback(out.file.get(), out.written_behind,
                    out.written - out.written_behind);
    out.written_behind = out.written;
  }
}

// Writes `size` bytes at `data` to the file, unless a write failed before;
// a failure is kept in `error`.
void write_to_file(OutputStream& out, const char* data, std::size_t size) {
  if (out.error || size == 0) return;
  preallocate_ahead(out.file.get(), out.written + size, out.preallocation);
  errno = 0;
  const std::size_t written = std::fwrite(data, 1, size, out.file.get());
  if (written != size) {
    out.error = last_system_error();
    return;
  }
  note_written(out, size);
}

// Writes the `first` bytes the buffer holds and then `second` to the
// stream's file, in one call where the system takes them all, unless a
// write failed before; a failure is kept in `error`.
void write_gathered(OutputStream& out, std::string_view first,
                    std::string_view second) {
  if (out.error) return;
  preallocate_ahead(out.file.get(), out.written + first.size() + second.size(),
                    out.preallocation);
  out.error = simulator::write_gathered(out.file.get(), first, second);
  if (!out.error) note_written(out, first.size() + second.size());
}

// Hands the first `whole` bytes of the buffer to the stream's thread, and
// goes on in the buffer it gives back, with the rest moved to its start
// (the thread only reads the bytes it writes, and only this thread writes
// into buffers). Once a write has failed, drops them as write_to_file does.
void hand_over(OutputStream& out, std::size_t whole) {
  const std::size_t rest = out.used - whole;
  if (!out.error) out.error = out.thread->error();
  if (out.error) {
    std::memmove(out.buffer.data(), out.buffer.data() + whole, rest);
  } else {
    const char* const old = out.buffer.data();
    out.buffer = out.thread->write(std::move(out.buffer), whole);
    // The same buffer comes back once the thread has finished.
    std::memmove(out.buffer.data(), old + whole, rest);
  }
  out.used = rest;
}

// Writes the whole units the buffer holds and keeps the rest, moved to its
// start.
void write_units(OutputStream& out) {
  const std::size_t whole = out.used - out.used % out.unit;
  if (out.thread) {
    if (whole > 0) hand_over(out, whole);
    return;
  }
  write_to_file(out, out.buffer.data(), whole);
  std::memmove(out.buffer.data(), out.buffer.data() + whole, out.used - whole);
  out.used -= whole;
}

}  // namespace

void preallocate_ahead(std::FILE* file, std::uint64_t end,
                       Preallocation& preallocation) {
  if (preallocation.refused || end <= preallocation.reserved_to) return;
  const std::uint64_t to = end + kPreallocateAhead;
  // A refusal (a pipe, a device, a file system without it, no room) may
  // have reserved some blocks all the same: they are freed at close too.
  preallocation.reserved = true;
  if (!reserve_blocks(file, preallocation.reserved_to, to)) {
    preallocation.refused = true;
    return;
  }
  preallocation.reserved_to = to;
}

void free_preallocation(std::FILE* file, const Preallocation& preallocation) {
  if (preallocation.reserved) free_blocks_past_end(file);
}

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
  // The whole units of what the buffer holds and the text are written from
  // where they lie, the text without a copy into the buffer first.
  const bool gathered = !out.in_memory && !out.thread;
  const std::size_t total = out.used + text.size();
  const std::size_t units = total - total % out.unit;
  if (gathered && units > out.used) {
    const std::size_t head = units - out.used;
    write_gathered(out, std::string_view(out.buffer.data(), out.used),
                   text.substr(0, head));
    out.used = 0;
    text.remove_prefix(head);
  }
  // In memory, or with a thread of its own, the text is
  // copied into the buffer.
  while (text.size() > out.buffer.size() - out.used) {
    if (out.used == 0 && !out.thread) {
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

bool write_on_own_thread(OutputStream& out) {
  if (out.in_memory || out.thread) return false;
  try {
    out.thread = std::make_unique<OutputThread>(
        out.file.get(), out.buffer.size(), out.write_behind, out.preallocation);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::error_code close_output(OutputStream& out) {
  if (out.thread) {
    if (out.used > 0) hand_over(out, out.used);
    const std::error_code failed = out.thread->finish();
    if (!out.error) out.error = failed;
    if (out.file)
      free_preallocation(out.file.get(), out.thread->preallocation());
    out.thread.reset();
  }
  write_to_file(out, out.buffer.data(), out.used);
  out.used = 0;
  if (out.file) free_preallocation(out.file.get(), out.preallocation);
  const std::error_code closed = close_file(out.file);
  if (!out.error) out.error = closed;
  return out.error;
}

}  // namespace simulator
