#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace simulator {

// Bytes of a file's blocks reserved ahead of where it is written.
inline constexpr std::uint64_t kPreallocateAhead = std::uint64_t{1} << 23;

// The blocks of an output file reserved ahead of its bytes, so that the file
// system allocates them a few MiB at a time rather than page by page as
// the bytes arrive, which is most of the kernel's time spent on a new
// file. The reservation leaves the file's size alone: it grows only with
// the bytes written, so a run stopped at any moment leaves a prefix of the
// outputs, and a full disk is still met, and reported, by a write.
struct Preallocation {
  std::uint64_t reserved_to = 0;  // reserved up to this offset of the file
  // The file takes no reservation (a pipe, a terminal, a device, a file
  // system without it, or no room): none is asked for again.
  bool refused = false;
  bool reserved = false;  // some blocks were reserved: freed at close
};

// Before `file` is written up to offset `end`: where its reservation ends
// before `end`, reserves kPreallocateAhead bytes beyond `end`, without
// changing its size. A refusal is not an error: the file is then written
// as it would be without.
void preallocate_ahead(std::FILE* file, std::uint64_t end,
                       Preallocation& preallocation);

// Frees the blocks reserved past the end of the file's bytes, where any
// were reserved; the bytes and the size stay as they are. Nothing to
// report: unfreed, the blocks only take room.
void free_preallocation(std::FILE* file, const Preallocation& preallocation);

}  // namespace simulator
