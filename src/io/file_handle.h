#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

namespace simulator {

// Closes a C stream when its owner goes out of scope without an explicit
// close. The result of that close is lost, so the run closes its files with
// close_file() and looks at the result; this is only the safety net for early
// exits.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with the stdio `mode` and switches off stdio's own buffering:
// the readers and writers of this program keep buffers of their own. On
// failure returns a null pointer and sets `error` from errno.
FilePtr open_file(const char* path, const char* mode, std::error_code& error);

// Opens the process's standard input for reading, from where it stands
// (a file redirected after a part of it was read is read from there on),
// on a descriptor of its own, so that closing the stream leaves standard
// input open. Switches off stdio's buffering as open_file does. On failure
// (standard input closed, say) returns a null pointer and sets `error`.
FilePtr open_standard_input(std::error_code& error);

// Which file an open stream is: two streams with the same identity reach
// the same file, whatever paths or links they were opened through.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // A terminal or a device such as /dev/null, which several streams may
  // share without one spoiling the other's bytes.
  bool is_character_device = false;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
  }
};

// The identity of the file open on `file`, or on the descriptor `fd`, or no
// value when it cannot be looked at.
std::optional<FileIdentity> file_identity(std::FILE* file);
std::optional<FileIdentity> descriptor_identity(int fd);

// Closes `file` (if any) and releases it. Returns the error of the close
// (for an output, the last chance to learn that data did not reach the file),
// or an empty error code.
std::error_code close_file(FilePtr& file);

// Reads up to `wanted` bytes of the file descriptor `fd` into `data`, fewer
// only at the end of the input, as fread does, and sets `count` to how many.
// When `stop_fd` is not -1, waits for either to become readable before each
// read, so that a pause of a pipe never holds up a stop: gives false when
// `stop_fd` became readable first (`error` left clear). Gives false on a
// read error too, with `error` set.
// With an `offset`, reads from that byte of the file without moving its
// position (pread), so that several threads can read a regular file at once.
bool read_fully(int fd, char* data, std::size_t wanted, std::size_t& count,
                int stop_fd, std::error_code& error,
                std::optional<std::uint64_t> offset = std::nullopt);

// Starts writing the `size` bytes of `file` from `offset` out to its disk,
// without waiting for them. Only a hint: where the system cannot, nothing
// happens.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t size);

// The error code for the errno left by a failed C library call; EIO when the
// call failed without saying why.
std::error_code last_system_error();

}  // namespace simulator
