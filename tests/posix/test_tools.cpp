/*
 * Supplies the tests with streams that misbehave or can be watched, built on Linux facilities such
 * as /dev/full, /proc/self/mem and fopencookie. Some streams call back into the test, some fail at
 * a chosen point, and some show the size of single writes. A tool that cannot be had returns null,
 * an empty optional or an empty function, which lets a test skip itself. The CPU functions share
 * one saved affinity, so pinning comes before restoring.
 */
#include "test_tools.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace simulator::testing {
namespace {

FilePtr unbuffered(std::FILE* file) {
  FilePtr owned(file);
  // setvbuf has to come before the first read or write on the stream. Without a buffer, a write
  // reaches the other side in the size it was made.
  if (owned) std::setvbuf(owned.get(), nullptr, _IONBF, 0);
  return owned;
}

// `good` bytes of the process's memory before a page that is not mapped.
class FailingMemory {
 public:
  explicit FailingMemory(const std::string& good) {
    const std::size_t page = page_size();
    // Rounded up to whole pages, plus the one to be unmapped. With pages of 4096, 22,003 bytes
    // take 6 + 1 pages, and the input starts at 6 * 4096 - 22,003 = 2573.
    pages_ = (good.size() + page - 1) / page + 1;
    size_ = pages_ * page;
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    memory_ = static_cast<char*>(memory);
    // The input ends at the unreadable page.
    start_ = memory_ + (pages_ - 1) * page - good.size();
    std::memcpy(start_, good.data(), good.size());
    // Not mapped: even the process's own reading of its memory fails there.
    munmap(memory_ + (pages_ - 1) * page, page);
  }
  ~FailingMemory() {
    // The last page was given back in the constructor, and something else may be mapped there by
    // now, so it is left out.
    if (memory_ != nullptr) munmap(memory_, size_ - page_size());
  }
  FailingMemory(const FailingMemory&) = delete;
  FailingMemory& operator=(const FailingMemory&) = delete;

  static std::size_t page_size() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }

  FilePtr open() const {
    if (start_ == nullptr) return nullptr;
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // An offset in /proc/self/mem is an address in this process. The descriptor is new at each
    // call, so streams opened from one object do not share a position.
    lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start_)),
          SEEK_SET);
    return unbuffered(fdopen(fd, "r"));
  }

  // Whether the file gives the input's first bytes: not where
  // /proc/self/mem shows other memory than this program's, as under an
  // emulator that places a 32-bit program at an offset in its own memory.
  bool gives(const std::string& good) const {
    const FilePtr file = open();
    if (!file) return false;
    std::string start(std::min<std::size_t>(good.size(), 64), '\0');
    return std::fread(start.data(), 1, start.size(), file.get()) ==
               start.size() &&
           good.starts_with(start);
  }

 private:
  std::size_t pages_ = 0;
  std::size_t size_ = 0;
  char* memory_ = nullptr;
  char* start_ = nullptr;
};

// The affinity from before the first pinning; it means something only once the flag is set.
cpu_set_t saved_affinity;
bool affinity_saved = false;

}  // namespace

const char* null_device() { return "/dev/null"; }

// Opening the device succeeds, and writes that reach it fail with "no space on device".
FilePtr full_device() {
  std::error_code error;
  return open_file("/dev/full", "w", error);
}

// The stream keeps the address of `read`, so the caller's object must outlive it.
FilePtr stream_reading_from(ReadCall& read) {
  cookie_io_functions_t functions{};
  functions.read = [](void* cookie, char* data, std::size_t size) {
    return static_cast<ssize_t>((*static_cast<ReadCall*>(cookie))(data, size));
  };
  return FilePtr(fopencookie(&read, "r", functions));
}

FilePtr stream_writing_to(WriteCall& write) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* data, std::size_t size) {
    return static_cast<ssize_t>((*static_cast<WriteCall*>(cookie))(data, size));
  };
  return unbuffered(fopencookie(&write, "w", functions));
}

// Nothing is received until `write` returns, so what it writes must fit in the socket's buffer,
// and it must not leave the file open elsewhere: the loop ends when the other side is closed.
std::optional<std::vector<std::string>> writes_through_packets(
    const std::function<void(FilePtr)>& write) {
  std::array<int, 2> fds{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds.data()) != 0) {
    return std::nullopt;
  }
  FilePtr file = unbuffered(fdopen(fds[0], "w"));
  if (!file) return std::nullopt;
  write(std::move(file));
  std::vector<std::string> writes;
  // A packet longer than this buffer would lose its tail, as recv drops what does not fit.
  std::vector<char> packet(1 << 16);
  for (;;) {
    const ssize_t size = recv(fds[1], packet.data(), packet.size(), 0);
    if (size <= 0) break;
    writes.emplace_back(packet.data(), static_cast<std::size_t>(size));
  }
  ::close(fds[1]);
  return writes;
}

std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  // The stream owns the read end, while the write end is a bare descriptor that the caller closes.
  // Close-on-exec keeps a child program from holding the write end open.
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{FilePtr(fdopen(fds[0], "r")), fds[1]};
}

bool write_to_descriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    // A write may take part of the bytes, so the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void close_descriptor(int fd) { ::close(fd); }

std::function<FilePtr()> input_failing_after(const std::string& good) {
  // Copies of the returned function share this memory, and it is unmapped with the last of them; a
  // stream still open does not keep it.
  auto memory = std::make_shared<FailingMemory>(good);
  if (!memory->gives(good)) return {};
  return [memory] { return memory->open(); };
}

int descriptor_of(std::FILE* file) { return fileno(file); }

std::optional<FileBlocks> blocks_of(std::FILE* file) {
  struct stat status {};
  if (::fstat(fileno(file), &status) != 0) return std::nullopt;
  // Linux counts st_blocks in units of 512 bytes, whatever the file system's block size: 8 of them
  // are 4096 bytes.
  return FileBlocks{static_cast<std::uint64_t>(status.st_size),
                    static_cast<std::uint64_t>(status.st_blocks) * 512};
}

std::size_t cpus_of_affinity() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

bool pin_to_one_cpu() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  // Saved once, so a second pinning does not replace the original set with the single CPU.
  if (!affinity_saved) {
    saved_affinity = set;
    affinity_saved = true;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the lowest CPU already allowed: from {2, 3} it pins to 2.
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

bool restore_affinity() {
  return !affinity_saved ||
         sched_setaffinity(0, sizeof saved_affinity, &saved_affinity) == 0;
}

}  // namespace simulator::testing
