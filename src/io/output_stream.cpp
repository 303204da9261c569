#include "io/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace simulator {
namespace {

// Counts `size` bytes more written to the file, and starts writing them
// out to disk every kWriteBehindSize bytes where the stream does so.
void note_written(OutputStream& out, std::size_t size) {
  out.written += size;
  if (out.write_behind &&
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

// Writes the `first` bytes the buffer holds and then `second` to the file
// descriptor `fd` of the stream's file, in one call where it takes them
// all, unless a write failed before; a failure is kept in `error`.
void write_gathered(OutputStream& out, int fd, std::string_view first,
                    std::string_view second) {
  if (out.error) return;
  std::array<iovec, 2> pieces = {
      iovec{const_cast<char*>(first.data()), first.size()},
      iovec{const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces.data();
  int count = 2;
  preallocate_ahead(out.file.get(), out.written + first.size() + second.size(),
                    out.preallocation);
  for (;;) {
    // The pieces written whole are passed over, a piece written in part
    // goes on from where the write stopped.
    while (count > 0 && next->iov_len == 0) {
      ++next;
      --count;
    }
    if (count == 0) break;
    errno = 0;
    const ssize_t written = ::writev(fd, next, count);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      out.error = last_system_error();
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      next->iov_len = 0;
      ++next;
      --count;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  note_written(out, first.size() + second.size());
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

#if defined(FALLOC_FL_KEEP_SIZE)
// Whether reserving blocks ahead pays on the file system of `fd`: not on
// one held in memory (tmpfs, ramfs), where a reserved block is a page
// cleared at once and then written over, which costs more than the page
// the write would have allocated itself.
bool reserving_pays(int fd) {
  constexpr std::uint32_t kTmpfs = 0x01021994U;  // TMPFS_MAGIC
  constexpr std::uint32_t kRamfs = 0x858458F6U;  // RAMFS_MAGIC
  struct statfs status {};
  if (fd < 0 || ::fstatfs(fd, &status) != 0) return false;
  // f_type is a word of 32 or 64 bits, signed on some targets; the magic
  // numbers are 32 bits.
  const auto type = static_cast<std::uint32_t>(status.f_type);
  return type != kTmpfs && type != kRamfs;
}
#endif

}  // namespace

void preallocate_ahead(std::FILE* file, std::uint64_t end,
                       Preallocation& preallocation) {
  if (preallocation.refused || end <= preallocation.reserved_to) return;
#if defined(FALLOC_FL_KEEP_SIZE)
  const int fd = fileno(file);
  if (!preallocation.reserved && !reserving_pays(fd)) {
    preallocation.refused = true;
    return;
  }
  const std::uint64_t from = preallocation.reserved_to;
  const std::uint64_t to = end + kPreallocateAhead;
  // FALLOC_FL_KEEP_SIZE: the blocks are reserved, the size is not changed.
  // An error (ESPIPE, ENODEV, EOPNOTSUPP, ENOSPC, ...) may have reserved
  // some blocks all the same: they are freed at close too.
  preallocation.reserved = true;
  if (fd < 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                            static_cast<off_t>(to - from)) != 0) {
    preallocation.refused = true;
    return;
  }
  preallocation.reserved_to = to;
#else
  (void)file;
  (void)end;
  preallocation.refused = true;
#endif
}

void free_preallocation(std::FILE* file, const Preallocation& preallocation) {
  if (!preallocation.reserved) return;
  const int fd = fileno(file);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  // Truncating a file to its own size frees the blocks past its end (ext4,
  // xfs, btrfs) and leaves every byte.
  if (::ftruncate(fd, status.st_size) != 0) return;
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
  const int fd = out.in_memory || out.thread ? -1 : fileno(out.file.get());
  const std::size_t total = out.used + text.size();
  const std::size_t units = total - total % out.unit;
  if (fd >= 0 && units > out.used) {
    const std::size_t head = units - out.used;
    write_gathered(out, fd, std::string_view(out.buffer.data(), out.used),
                   text.substr(0, head));
    out.used = 0;
    text.remove_prefix(head);
  }
  // Without a file descriptor, or with a thread of its own, the text is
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
        out.file.get(), out.buffer.size(), out.write_behind);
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
