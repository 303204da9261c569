#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/cpus.h"

namespace simulator {

// The CPUs that the text of a cgroup v2 "cpu.max" file allows: a quota of
// CPU time and the period it is granted in, both in microseconds, so that
// "200000 100000" gives 2. A quota that is not a whole number of periods
// is rounded up ("150000 100000" gives 2), so the result is at least 1.
// Returns no value when the text sets no limit ("max 100000") and when it
// is not a positive quota (or "max") and a positive period, separated by
// one blank and followed by nothing but white space: a file that cannot be
// made sense of limits nothing.
std::optional<std::size_t> cpu_max_limit(std::string_view text);

// The same for cgroup v1, from the texts of "cpu.cfs_quota_us" and
// "cpu.cfs_period_us", each one number followed by nothing but white
// space. A quota of -1 sets no limit; any other quota that is not a
// positive number, and a period that is not, give no value as well.
std::optional<std::size_t> cfs_quota_limit(std::string_view quota,
                                           std::string_view period);

// The fewest CPUs that a CPU quota of the process's cgroups allows, read
// from the file tree whose root is `fs_root`, with the process's own files
// at `proc_root`/self: "/proc" and "/" for the running process, fixture
// folders for a test. The cgroups are those "self/cgroup" names (the cgroup
// v2 one, and the cgroup v1 one of the cpu controller), found where
// "self/mountinfo" says their hierarchies are mounted; each cgroup's own
// folder and every parent up to the mount point are looked at, since a
// parent's quota limits its children too (cpu.max for v2,
// cpu.cfs_quota_us over cpu.cfs_period_us for v1). Returns no value when
// no quota is set, and also when the files needed are missing, unreadable
// or malformed, or the cgroup lies outside what is mounted: a quota that
// cannot be found limits nothing.
std::optional<std::size_t> cgroup_cpu_limit(
    const std::filesystem::path& proc_root,
    const std::filesystem::path& fs_root);

// The number of CPUs this process may really use, at least 1: its affinity
// mask, or fewer when a CPU quota of its cgroups (cgroup_cpu_limit, from
// "/proc" and "/") allows fewer, as a container's CPU limit does, or a
// job object's CPU rate limit on Windows (job_cpu_limit).
std::size_t usable_cpu_count();

}  // namespace simulator
