/*
 * Sizes a chunk's buffers from the read plan, and tells takers whether another chunk can be
 * started.
 */
#include "run/parallel_pool.h"

#include <memory>

#include "number/number_parse.h"

namespace simulator {

void size_chunk(Chunk& chunk, const ReadPlan& plan) {
  chunk.input.resize(plan.capacity + kNumberPadding);
  chunk.x_text.resize(plan.output_capacity);
  chunk.z_text.resize(plan.output_capacity);
  // A row takes at least 3 bytes of input ("1,\n").
  chunk.marks.resize(plan.capacity / 3 / std::size_t{kRowsPerMark} + 1);
}

std::unique_ptr<Chunk> make_chunk(const ReadPlan& plan) {
  auto chunk = std::make_unique<Chunk>();
  size_chunk(*chunk, plan);
  return chunk;
}

bool may_take_chunk(const Pool& pool) {
  // UINT64_MAX means no reader has met the input's end; input without a file origin has one reader
  // at a time, and a slot must be free or still unmade.
  return pool.input_end == UINT64_MAX && (pool.file_origin || !pool.reading) &&
         (!pool.free_slots.empty() || pool.made < pool.chunks.size());
}

}  // namespace simulator
