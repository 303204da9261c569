/*
 * Backs the tests' fixtures with the C runtime and Win32. Bytes sent with write_to_descriptor come
 * out of the pipe's read_end, and end of file follows once close_descriptor has closed the write
 * end, which Pipe does not close itself. The affinity calls share one saved mask, so pinning comes
 * before restoring.
 */
#include "test_tools.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace simulator::testing {
namespace {

DWORD_PTR saved_affinity = 0;

}  // namespace

const char* null_device() { return "NUL"; }

FilePtr full_device() { return nullptr; }

FilePtr stream_reading_from(ReadCall& /*read*/) { return nullptr; }

FilePtr stream_writing_to(WriteCall& /*write*/) { return nullptr; }

std::optional<std::vector<std::string>> writes_through_packets(
    const std::function<void(FilePtr)>& /*write*/) {
  return std::nullopt;
}

std::optional<Pipe> make_pipe() {
  int fds[2] = {-1, -1};
  // Binary mode keeps line feeds from becoming CRLF; a child process inheriting the write end
  // would hold off end of file.
  if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return std::nullopt;
  FilePtr read_end(_fdopen(fds[0], "rb"));
  if (read_end) std::setvbuf(read_end.get(), nullptr, _IONBF, 0);
  return Pipe{std::move(read_end), fds[1]};
}

bool write_to_descriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // _write may take fewer bytes than asked, so the loop resumes after those taken. With whole
    // writes, 2.5 MiB goes as 1, 1 and 0.5 MiB.
    const int count = _write(
        fd, bytes.data(),
        static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20)));
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void close_descriptor(int fd) { _close(fd); }

std::function<FilePtr()> input_failing_after(const std::string& /*good*/) {
  return {};
}

int descriptor_of(std::FILE* file) { return _fileno(file); }

std::optional<FileBlocks> blocks_of(std::FILE* file) {
  FILE_STANDARD_INFO information{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &information,
                                   sizeof information) == 0) {
    return std::nullopt;
  }
  return FileBlocks{
      static_cast<std::uint64_t>(information.EndOfFile.QuadPart),
      static_cast<std::uint64_t>(information.AllocationSize.QuadPart)};
}

std::size_t cpus_of_affinity() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
    return 0;
  }
  return static_cast<std::size_t>(
      std::popcount(static_cast<std::uint64_t>(process)));
}

bool pin_to_one_cpu() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 ||
      process == 0) {
    return false;
  }
  // Only the first pin saves the mask; a second would save the single CPU.
  if (saved_affinity == 0) saved_affinity = process;
  // Keeps the lowest set bit: 1100 in binary gives 0100.
  return SetProcessAffinityMask(GetCurrentProcess(),
                                process & (~process + 1)) != 0;
}

bool restore_affinity() {
  // Zero means nothing was pinned, which counts as success.
  return saved_affinity == 0 ||
         SetProcessAffinityMask(GetCurrentProcess(), saved_affinity) != 0;
}

}  // namespace simulator::testing
