#pragma once

// Files, as the operating system has them: every call on a file that the C++
// library does not make lives behind these, in platform/posix/files.cpp and
// platform/windows/files.cpp (the build compiles one of them). A file is a C
// stream opened in binary mode and without stdio's buffering: the readers
// and writers of this program keep buffers of their own and read and write
// the bytes exactly as they are, on every system.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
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

// Opens `path` (UTF-8) with the stdio `mode` ("r" or "w", made binary) and
// switches off stdio's own buffering. On failure returns a null pointer and
// sets `error`. A folder opened for reading fails with "Is a directory" on
// every system.
FilePtr open_file(const char* path, const char* mode, std::error_code& error);

// Opens the process's standard input for reading, from where it stands
// (a file redirected after a part of it was read is read from there on),
// binary, on a descriptor (a handle) of its own, so that closing the
// stream leaves standard input open. On failure (standard input closed,
// say) returns a null pointer and sets `error`.
FilePtr open_standard_input(std::error_code& error);

// Closes `file` (if any) and releases it. Returns the error of the close
// (for an output, the last chance to learn that data did not reach the file),
// or an empty error code.
std::error_code close_file(FilePtr& file);

// Which file an open stream is: two streams with the same identity reach
// the same file, whatever paths or links they were opened through. The
// device and inode number on POSIX systems, the volume serial number and
// file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  // A terminal or a device such as /dev/null (NUL, a console), which
  // several streams may share without one spoiling the other's bytes.
  bool is_character_device = false;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
  }
};

// The identity of the file open on `file`; no value when the system cannot
// tell it.
std::optional<FileIdentity> file_identity(std::FILE* file);

// The size of the regular file open on `file`, or no value when it is not a
// regular file (a pipe, a terminal, a device) or cannot be looked at.
std::optional<std::uint64_t> regular_file_size(std::FILE* file);

// Where in the regular file open on `file` its position is; no value when
// it is not a regular file that can be read at offsets by several threads.
std::optional<std::uint64_t> regular_file_position(std::FILE* file);

// Wakes a thread that waits to read (read_fully) when a run stops. One is
// made per run; it may fail to be made (valid() is false), and then the run
// goes on without threads.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool valid() const;
  // From any thread; every wait on it then ends, now and later.
  void raise();
  // The system's object to wait on, for read_fully.
  std::intptr_t waitable() const { return handles_[0]; }

 private:
  std::intptr_t handles_[2];
};

// Whether the workers of a parallel run can read `file` themselves, with
// read_fully: it is a file of the system (not a stream of the C library's
// own making), and a worker waiting for it can be woken by a StopSignal.
// On Windows, where a read of a pipe cannot be waited for beside another
// object, only files on a disk are, which workers read at offsets without
// waiting.
bool workers_can_read(std::FILE* file);

// Reads up to `wanted` bytes of `file` from its position into `data`, fewer
// only at the end of the input, and sets `count` to how many. Gives false
// on a read error, with `error` set (a folder: "Is a directory").
bool read_stream(std::FILE* file, char* data, std::size_t wanted,
                 std::size_t& count, std::error_code& error);

// Reads up to `wanted` bytes of `file` into `data`, fewer only at the end
// of the input, as read_stream does, and sets `count` to how many. With a
// `stop`, waits for either to become ready before each read, so that a pause of
// a pipe never holds up a stop: gives false when the stop came first
// (`error` left clear). Gives false on a read error too, with `error` set.
// With an `offset`, reads from that byte of the file without moving its
// position, so that several threads can read a regular file at once.
bool read_fully(std::FILE* file, char* data, std::size_t wanted,
                std::size_t& count, const StopSignal* stop,
                std::error_code& error,
                std::optional<std::uint64_t> offset = std::nullopt);

// Writes `first` and then `second` to `file`, in one call where the system
// takes them both (a vectored write), and all of them in any case. Returns
// the error of the write that failed, or an empty error code.
std::error_code write_gathered(std::FILE* file, std::string_view first,
                               std::string_view second);

// Starts writing the `size` bytes of `file` from `offset` out to its disk,
// without waiting for them. Only a hint: where the system cannot, nothing
// happens.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t size);

// Reserves the blocks of `file` from byte `from` to byte `to` without
// changing its size (on Linux, fallocate with FALLOC_FL_KEEP_SIZE). False
// where the file or the system does not take it (a pipe, a device, a file
// system without it, no room; Windows), and on a file system held in
// memory (tmpfs, ramfs), where it costs more than it saves: the file is
// then written as it is.
bool reserve_blocks(std::FILE* file, std::uint64_t from, std::uint64_t to);

// Frees the blocks reserved past the end of the bytes of the regular file
// `file`; its bytes and its size stay as they are.
void free_blocks_past_end(std::FILE* file);

// An output opened by open_output_file: `file` is null on failure, and then
// `error` says why.
struct OpenedOutput {
  FilePtr file;
  bool created = false;  // the file did not exist before
  std::error_code error;
};

// Opens `path` for writing without emptying it, creating it when absent,
// and tells whether this call created it (so that a caller who gives it up
// removes only a file it made). Binary and unbuffered, as open_file.
OpenedOutput open_output_file(const char* path);

// Removes the file `path`; errors are ignored (for a file just created
// and given up).
void remove_file(const char* path);

// Empties `file` if it is a regular file that holds bytes; a terminal, a
// pipe or a device is left as it is.
struct Emptying {
  std::error_code error;
  bool emptied = false;
};
Emptying empty_if_regular(std::FILE* file);

// The error code for the failure of a C library call, from errno; EIO when
// the call failed without saying why. Its message is the system's reason
// in one line.
std::error_code last_system_error();

}  // namespace simulator
