#pragma once

// What the record-loop harnesses share: a check that traps, and a memory
// buffer for an output.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// Traps (a finding for the fuzzer) and says which check failed.
#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                             \
      __builtin_trap();                                                     \
    }                                                                       \
  } while (0)

namespace simulator::fuzzing {

// A memory buffer that an open_memstream output writes into; freed here.
struct MemoryOutput {
  char* data = nullptr;
  std::size_t size = 0;
  MemoryOutput() = default;
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput() { std::free(data); }
};

}  // namespace simulator::fuzzing
