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

// Whether the writing out to disk of a file this run `emptied` is started as
// it is written. A file system that writes out at close a file emptied and
// written again (ext4) does so only for the bytes whose blocks it has yet to
// allocate; with the blocks reserved ahead it has none, and the close is
// quick without: the writing out is then left to the kernel's own flusher,
// on another core, and the next run's emptying drops pages never written
// rather than waiting for those on their way to disk. Where the reservation
// is refused, the bytes wait for their blocks and the writing out is
// started as they are written, so that little is left for the close.
inline bool writes_behind(bool emptied, const Preallocation& preallocation) {
  return emptied && preallocation.refused;
}

}  // namespace simulator
