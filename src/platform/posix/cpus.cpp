// The CPUs of the process on POSIX systems: its affinity mask.

#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

namespace simulator {
namespace {

// The most CPUs an affinity mask is asked for: more than any kernel
// supports, so that the loop that grows the mask ends.
constexpr std::size_t kMaxCpus = std::size_t{1} << 17;

}  // namespace

std::size_t affinity_cpu_count() {
  // A machine may have more CPUs than a cpu_set_t holds; the kernel then
  // refuses the set (EINVAL), and a larger one is tried.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= kMaxCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const bool too_small = !read && errno == EINVAL;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return static_cast<std::size_t>(std::max(count, 1));
    if (!too_small) return 1;
  }
  return 1;
}

std::optional<std::size_t> job_cpu_limit() { return std::nullopt; }

}  // namespace simulator
