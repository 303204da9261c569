/*
 * Wraps the C and POSIX calls that open, identify, read and close files, and turns errno into
 * std::error_code values. Streams are opened unbuffered, so stdio holds back no bytes from code
 * that reads the descriptor beneath them. Calls that might fail without setting errno are preceded
 * by clearing it, so that last_system_error cannot report a stale code.
 */
#include "io/file_handle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace simulator {

FilePtr open_file(const char* path, const char* mode, std::error_code& error) {
  errno = 0;
  FilePtr file(std::fopen(path, mode));
  if (!file) {
    error = last_system_error();
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  error.clear();
  return file;
}

FilePtr open_standard_input(std::error_code& error) {
  errno = 0;
  // The duplicate shares its file offset with standard input, and is closed on exec.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = last_system_error();
    return nullptr;
  }
  errno = 0;
  FilePtr file(::fdopen(fd, "r"));
  if (!file) {
    // The error is taken before ::close, which may change errno; fd is still owned here because
    // fdopen failed.
    error = last_system_error();
    ::close(fd);
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  error.clear();
  return file;
}

std::optional<FileIdentity> file_identity(std::FILE* file) {
  return descriptor_identity(file != nullptr ? fileno(file) : -1);
}

std::optional<FileIdentity> descriptor_identity(int fd) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      S_ISCHR(status.st_mode)};
}

std::error_code close_file(FilePtr& file) {
  if (!file) return {};
  errno = 0;
  // Released first, so that FileCloser cannot close the stream again, even when fclose fails.
  const int result = std::fclose(file.release());
  return result == 0 ? std::error_code() : last_system_error();
}

bool read_fully(int fd, char* data, std::size_t wanted, std::size_t& count,
                int stop_fd, std::error_code& error,
                std::optional<std::uint64_t> offset) {
  count = 0;
  while (count < wanted) {
    if (stop_fd >= 0) {
      std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0},
                                   pollfd{stop_fd, POLLIN, 0}};
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error = last_system_error();
        return false;
      }
      // Any event on stop_fd counts, a hang-up included, and wins over data ready on fd; count
      // keeps what was read so far.
      if (fds[1].revents != 0) return false;
    }
    // With offset 100 and 30 bytes already read, the next pread starts at byte 130.
    const ssize_t got = offset ? ::pread(fd, data + count, wanted - count,
                                         static_cast<off_t>(*offset + count))
                               : ::read(fd, data + count, wanted - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = last_system_error();
      return false;
    }
    // End of input is a success: the caller sees it as count below wanted.
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return true;
}

void start_writeback(std::FILE* file, std::uint64_t offset,
                     std::uint64_t size) {
#if defined(SYNC_FILE_RANGE_WRITE)
  const int fd = fileno(file);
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

std::error_code last_system_error() {
  const int code = errno != 0 ? errno : EIO;
  return {code, std::generic_category()};
}

}  // namespace simulator
