#pragma once

// The CPUs the system lets this process use: platform/posix/cpus.cpp and
// platform/windows/cpus.cpp. The CPU quotas of Linux's cgroups, which are
// read from files, are worked out in run/cpu_count.

#include <cstddef>
#include <optional>

namespace simulator {

// The number of CPUs in this process's affinity mask (`taskset -c 0`
// gives 1, as does `start /affinity 1` on Windows); 1 when the mask cannot
// be read.
std::size_t affinity_cpu_count();

// The CPUs a limit of the system's own allows, other than the affinity
// mask and cgroups: on Windows, a job object's CPU rate limit (a rate of
// 25% on 8 CPUs gives 2, rounded up, at least 1). No value when none is set,
// and on POSIX systems.
std::optional<std::size_t> job_cpu_limit();

}  // namespace simulator
