#pragma once

// Reading chunks, for the run on every core: by the entry (the first) and
// by each taker (its own).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "run/parallel_pool.h"

namespace simulator {

// Reads whole blocks into `chunk` until the next would not fit or the input
// ends, in the reads the one-core run makes. Gives false when the input
// ended: at its end, at a read error (in `error`; the block that failed is
// not kept, as the one-core run does not use it), or on a stop.
// With an `origin` (the file's offset of the input's start), reads from
// the chunk's `begin` without moving the file's position, in the same
// reads, and never waits on `stop`.
bool fill_chunk(std::FILE* file, ReadPlan plan, bool input_start,
                const StopSignal* stop, Chunk& chunk, std::error_code& error,
                std::optional<std::uint64_t> origin = std::nullopt);

// Reads the chunk in `slot`, taken to read at its `begin`, and tells the
// stitcher. Gives false when it holds no bytes.
bool read_taken_chunk(Pool& pool, std::size_t slot);

}  // namespace simulator
