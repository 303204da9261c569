#pragma once

// Fixtures that need a tool of the operating system: tests/posix/ and
// tests/windows/ implement them, and the build takes one. Where a system
// lacks the tool, the fixture is empty (a null stream, no value) and the
// test that needs it skips itself with kNoSuchTool.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace simulator::testing {

inline constexpr const char* kNoSuchTool =
    "this system has no such fixture (a POSIX tool)";

// The device that takes every write and gives no byte: "/dev/null", "NUL".
const char* null_device();

// A stream opened for writing whose every write fails for lack of room
// ("/dev/full"); null where the system has no such device.
FilePtr full_device();

// A C stream, without stdio's buffer, that hands each read to `read` (the
// bytes given, or -1 with errno set) or each write to `write` (the bytes
// taken); null where the C library cannot make one (fopencookie). The
// function must outlive the stream.
using ReadCall = std::function<std::ptrdiff_t(char* data, std::size_t size)>;
using WriteCall =
    std::function<std::ptrdiff_t(const char* data, std::size_t size)>;
FilePtr stream_reading_from(ReadCall& read);
FilePtr stream_writing_to(WriteCall& write);

// Gives `write` a stream over one end of a socket of packets, which keeps
// each write apart, and, once `write` has closed it, the bytes of each
// write in order; no value where the system has no such socket.
std::optional<std::vector<std::string>> writes_through_packets(
    const std::function<void(FilePtr)>& write);

// A pipe: `read_end` for the run, `write_end` a C runtime descriptor for
// write_to_descriptor and close_descriptor.
struct Pipe {
  FilePtr read_end;
  int write_end = -1;
};
std::optional<Pipe> make_pipe();
bool write_to_descriptor(int fd, std::string_view bytes);
void close_descriptor(int fd);

// Opens anew, on each call, a file that gives `good` and whose next read
// then fails with EIO (on Linux, the process's own memory through
// /proc/self/mem, up to a page that is not mapped). Empty where the system
// cannot make one.
std::function<FilePtr()> input_failing_after(const std::string& good);

// The C runtime's number of the open file under `file` (fileno, _fileno).
int descriptor_of(std::FILE* file);

// The size of the file open on `file`, and the bytes of the blocks it
// takes on its disk (st_blocks, or Windows's allocation size).
struct FileBlocks {
  std::uint64_t size = 0;
  std::uint64_t allocated = 0;
};
std::optional<FileBlocks> blocks_of(std::FILE* file);

// The CPUs of this process's affinity mask, as the system gives them to
// the test; pin_to_one_cpu leaves one of them, restore_affinity puts the
// mask back as it was before the first pin.
std::size_t cpus_of_affinity();
bool pin_to_one_cpu();
bool restore_affinity();

}  // namespace simulator::testing
