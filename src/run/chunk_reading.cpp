#include "run/chunk_reading.h"

#include <mutex>

#include "io/input_stream.h"

namespace simulator {
namespace {

// Whether the byte before `offset` (above 0) of the regular file `file` is
// a line break; false when it cannot be read. Only a guess for the worker:
// where it is wrong, the stitcher reads the chunk's first records itself.
bool line_break_before(std::FILE* file, std::uint64_t offset) {
  char byte = 0;
  std::size_t count = 0;
  std::error_code error;
  return read_fully(file, &byte, 1, count, nullptr, error, offset - 1) &&
         count == 1 && byte == '\n';
}

}  // namespace

bool fill_chunk(std::FILE* file, ReadPlan plan, bool input_start,
                const StopSignal* stop, Chunk& chunk, std::error_code& error,
                std::optional<std::uint64_t> origin) {
  chunk.size = 0;
  for (;;) {
    const std::size_t wanted = input_start && chunk.size == 0
                                   ? first_read_size(plan.block)
                                   : plan.block;
    if (chunk.size + wanted > plan.capacity) return true;
    std::size_t count = 0;
    const auto offset = origin
                            ? std::optional(*origin + chunk.begin + chunk.size)
                            : std::nullopt;
    if (!read_fully(file, chunk.input.data() + chunk.size, wanted, count,
                    origin ? nullptr : stop, error, offset)) {
      return false;
    }
    chunk.size += count;
    if (count < wanted) return false;
  }
}

bool read_taken_chunk(Pool& pool, std::size_t slot) {
  Chunk& chunk = *pool.chunks[slot];
  if (chunk.input.empty()) size_chunk(chunk, pool.plan);
  chunk.bytes = chunk.input.data();
  std::error_code error;
  const bool more = fill_chunk(pool.file, pool.plan, false, pool.stop, chunk,
                               error, pool.file_origin);
  if (pool.file_origin) {
    chunk.after_line_break =
        chunk.begin > 0 &&
        line_break_before(pool.file, *pool.file_origin + chunk.begin);
  }
  {
    const std::lock_guard lock(pool.mutex);
    chunk.read = true;
    if (!pool.file_origin) {
      chunk.after_line_break = pool.next_after_line_break;
      if (chunk.size > 0) {
        pool.next_after_line_break = chunk.bytes[chunk.size - 1] == '\n';
      }
      pool.reading = false;
    }
    if (!more && chunk.end() < pool.input_end) {
      pool.input_end = chunk.end();
      pool.input_error = error;
    }
    if (chunk.size == 0) chunk.worked = true;  // nothing to work on
  }
  // Another worker may read next, once this one has: only one at a time
  // reads an input that is not a regular file.
  if (!pool.file_origin) pool.worker_wake.notify_one();
  pool.chunk_ready.notify_all();
  return chunk.size > 0;
}

}  // namespace simulator
