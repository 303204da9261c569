// The CPUs of the process on Windows: its affinity mask, and the CPU rate
// limit of the job object it runs in.

#include "platform/cpus.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace simulator {
namespace {

// JOB_OBJECT_CPU_RATE_CONTROL_MIN_MAX_RATE, which mingw-w64's headers lack:
// the rate's word then holds a least rate in its low half and a greatest
// in its high half (MinRate and MaxRate).
constexpr DWORD kMinMaxRate = 0x10;

}  // namespace

std::size_t affinity_cpu_count() {
  // The mask of the process's processor group: a process runs in one group
  // of at most 64 CPUs unless it asks for more.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
    return 1;
  }
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

std::optional<std::size_t> job_cpu_limit() {
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation,
                                &rate, sizeof rate, nullptr) == 0) {
    return std::nullopt;  // in no job, or one without a rate
  }
  const DWORD flags = rate.ControlFlags;
  if ((flags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) == 0) return std::nullopt;
  // The rate is in hundredths of a percent of all the system's CPUs; a
  // weight shares them out and limits nothing by itself.
  DWORD hundredths = 0;
  if ((flags & kMinMaxRate) != 0) {
    hundredths = HIWORD(rate.CpuRate);
  } else if ((flags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED) == 0) {
    hundredths = rate.CpuRate;
  }
  if (hundredths == 0 || hundredths >= 10000) return std::nullopt;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::uint64_t cpus = system.dwNumberOfProcessors;
  const std::uint64_t allowed = (cpus * hundredths + 9999) / 10000;
  return static_cast<std::size_t>(allowed > 0 ? allowed : 1);
}

}  // namespace simulator
