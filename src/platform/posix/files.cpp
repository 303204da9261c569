// Files on POSIX systems: file descriptors under the C streams, poll for the
// stop beside a pipe, pread, writev and, on Linux, sync_file_range.

#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/statfs.h>  // fstatfs, for the reservation of blocks
#endif

#include <array>
#include <cerrno>
#include <string>

namespace simulator {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as fopen creates

// The stdio mode `mode`, binary (which POSIX systems do not tell apart).
std::string binary_mode(const char* mode) {
  std::string text = mode;
  if (text.find('b') == std::string::npos) text += 'b';
  return text;
}

FilePtr unbuffered(std::FILE* file) {
  FilePtr owned(file);
  if (owned) std::setvbuf(owned.get(), nullptr, _IONBF, 0);
  return owned;
}

// Opens `name` for writing without truncating it, and tells whether this
// call created it. O_EXCL tells a file made here from one that was there.
struct OpenedDescriptor {
  int fd = -1;
  bool created = false;
  std::error_code error;
};

OpenedDescriptor open_for_writing(const char* name) {
  errno = 0;
  int fd = ::open(name, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) return {fd, false, {}};
  if (errno != ENOENT) return {-1, false, last_system_error()};
  errno = 0;
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) return {fd, true, {}};
  if (errno != EEXIST) return {-1, false, last_system_error()};
  // A symbolic link to a missing file (O_EXCL does not follow it), or a file
  // made by someone else meanwhile: opened the ordinary way, and since this
  // call cannot tell whether it made the file, it is never removed.
  errno = 0;
  fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) return {fd, false, {}};
  return {-1, false, last_system_error()};
}

}  // namespace

FilePtr open_file(const char* path, const char* mode, std::error_code& error) {
  errno = 0;
  FilePtr file = unbuffered(std::fopen(path, binary_mode(mode).c_str()));
  if (!file) {
    error = last_system_error();
    return file;
  }
  error.clear();
  return file;
}

FilePtr open_standard_input(std::error_code& error) {
  errno = 0;
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = last_system_error();
    return nullptr;
  }
  FilePtr file = unbuffered(::fdopen(fd, "rb"));
  if (!file) {
    error = last_system_error();
    ::close(fd);
    return file;
  }
  error.clear();
  return file;
}

std::error_code close_file(FilePtr& file) {
  if (!file) return {};
  errno = 0;
  const int result = std::fclose(file.release());
  return result == 0 ? std::error_code() : last_system_error();
}

std::optional<FileIdentity> file_identity(std::FILE* file) {
  struct stat status {};
  const int fd = file != nullptr ? ::fileno(file) : -1;
  if (fd < 0 || ::fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      S_ISCHR(status.st_mode)};
}

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
  struct stat status {};
  const int fd = file != nullptr ? ::fileno(file) : -1;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::uint64_t> regular_file_position(std::FILE* file) {
  const int fd = ::fileno(file);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

// A pipe: the stop writes a byte into it, and a reading worker polls its
// other end beside the input.
StopSignal::StopSignal() : handles_{-1, -1} {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    handles_[0] = fds[0];
    handles_[1] = fds[1];
  }
}

StopSignal::~StopSignal() {
  for (const std::intptr_t fd : handles_) {
    if (fd >= 0) ::close(static_cast<int>(fd));
  }
}

bool StopSignal::valid() const { return handles_[0] >= 0; }

void StopSignal::raise() {
  if (handles_[1] < 0) return;
  const char byte = 0;
  while (::write(static_cast<int>(handles_[1]), &byte, 1) < 0 &&
         errno == EINTR) {
  }
}

bool workers_can_read(std::FILE* file) { return ::fileno(file) >= 0; }

bool read_stream(std::FILE* file, char* data, std::size_t wanted,
                 std::size_t& count, std::error_code& error) {
  errno = 0;
  // fread gives fewer bytes than asked only at the end of the file.
  count = std::fread(data, 1, wanted, file);
  if (std::ferror(file) != 0) {
    error = last_system_error();
    return false;
  }
  return true;
}

bool read_fully(std::FILE* file, char* data, std::size_t wanted,
                std::size_t& count, const StopSignal* stop,
                std::error_code& error, std::optional<std::uint64_t> offset) {
  const int fd = ::fileno(file);
  const int stop_fd = stop != nullptr ? static_cast<int>(stop->waitable()) : -1;
  count = 0;
  while (count < wanted) {
    if (stop_fd >= 0) {
      std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0},
                                   pollfd{stop_fd, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error = last_system_error();
        return false;
      }
      if (fds[1].revents != 0) return false;
    }
    const ssize_t got = offset ? ::pread(fd, data + count, wanted - count,
                                         static_cast<off_t>(*offset + count))
                               : ::read(fd, data + count, wanted - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = last_system_error();
      return false;
    }
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return true;
}

std::error_code write_gathered(std::FILE* file, std::string_view first,
                               std::string_view second) {
  const int fd = ::fileno(file);
  if (fd < 0) {
    // A stream of the C library's own making (fopencookie, fmemopen) has
    // no descriptor: the pieces are joined and written in one call.
    const std::string joined = std::string(first).append(second);
    errno = 0;
    if (std::fwrite(joined.data(), 1, joined.size(), file) != joined.size()) {
      return last_system_error();
    }
    return {};
  }
  std::array<iovec, 2> pieces = {
      iovec{const_cast<char*>(first.data()), first.size()},
      iovec{const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces.data();
  int count = 2;
  for (;;) {
    // The pieces written whole are passed over, a piece written in part
    // goes on from where the write stopped.
    while (count > 0 && next->iov_len == 0) {
      ++next;
      --count;
    }
    if (count == 0) return {};
    errno = 0;
    const ssize_t written = ::writev(fd, next, count);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return last_system_error();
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
}

void start_writeback(std::FILE* file, std::uint64_t offset,
                     std::uint64_t size) {
#if defined(SYNC_FILE_RANGE_WRITE)
  const int fd = ::fileno(file);
  if (fd >= 0) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)file;
  (void)offset;
  (void)size;
#endif
}

#if defined(FALLOC_FL_KEEP_SIZE)
namespace {

// Whether reserving blocks ahead pays on the file system of `fd`: not on
// one held in memory (tmpfs, ramfs), where a reserved block is a page
// cleared at once and then written over, which costs more than the page
// the write would have allocated itself.
bool reserving_pays(int fd) {
  constexpr std::uint32_t kTmpfs = 0x01021994U;  // TMPFS_MAGIC
  constexpr std::uint32_t kRamfs = 0x858458F6U;  // RAMFS_MAGIC
  struct statfs status {};
  if (::fstatfs(fd, &status) != 0) return false;
  // f_type is a word of 32 or 64 bits, signed on some targets; the magic
  // numbers are 32 bits.
  const auto type = static_cast<std::uint32_t>(status.f_type);
  return type != kTmpfs && type != kRamfs;
}

}  // namespace
#endif

bool reserve_blocks(std::FILE* file, std::uint64_t from, std::uint64_t to) {
#if defined(FALLOC_FL_KEEP_SIZE)
  const int fd = ::fileno(file);
  // FALLOC_FL_KEEP_SIZE: the blocks are reserved, the size is not changed.
  return fd >= 0 && reserving_pays(fd) &&
         ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                     static_cast<off_t>(to - from)) == 0;
#else
  (void)file;
  (void)from;
  (void)to;
  return false;
#endif
}

void free_blocks_past_end(std::FILE* file) {
  const int fd = ::fileno(file);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  // Truncating a file to its own size frees the blocks past its end (ext4,
  // xfs, btrfs) and leaves every byte.
  (void)::ftruncate(fd, status.st_size);
}

OpenedOutput open_output_file(const char* path) {
  OpenedDescriptor opened = open_for_writing(path);
  if (opened.fd < 0) return {nullptr, false, opened.error};
  errno = 0;
  FilePtr file = unbuffered(::fdopen(opened.fd, "wb"));
  if (!file) {
    const std::error_code error = last_system_error();
    ::close(opened.fd);
    if (opened.created) ::unlink(path);
    return {nullptr, false, error};
  }
  return {std::move(file), opened.created, {}};
}

void remove_file(const char* path) { ::unlink(path); }

Emptying empty_if_regular(std::FILE* file) {
  const int fd = ::fileno(file);
  struct stat status {};
  errno = 0;
  if (::fstat(fd, &status) != 0) return {last_system_error(), false};
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return {};
  errno = 0;
  if (::ftruncate(fd, 0) != 0) return {last_system_error(), false};
  return {{}, true};
}

std::error_code last_system_error() {
  const int code = errno != 0 ? errno : EIO;
  return {code, std::generic_category()};
}

}  // namespace simulator
