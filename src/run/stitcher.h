#pragma once

// The stitcher of the run on every core: the calling thread, which joins
// the workers' chunks in input order and writes their rows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/input_stream.h"
#include "io/output_stream.h"
#include "run/parallel_pool.h"

namespace simulator {

// The calling thread's part: joins the chunks in input order. `position`
// is where the next record starts, as the one-core run would find it.
// The stream `in` reads those stretches from windows of the input's bytes,
// so its indicators and errors end as the one-core run leaves them; its
// line counter also counts the lines of the workers' rows taken.
struct Stitcher {
  Pool& pool;
  InputStream& in;
  OutputStream& x_out;
  OutputStream& z_out;
  std::uint64_t position = 0;
  bool first_row = true;  // the outputs' first row is still to come
  bool ended = false;
  std::vector<char> window{};  // bytes for one-core reading
  // The chunk (by its begin) whose checkpoints `cursor` walks.
  std::uint64_t cursor_chunk = ~std::uint64_t{0};
  std::size_t cursor = 0;
};

// Joins the chunks in input order from `s.position` until the run ends (at
// the input's end, a read failure or a failed write), and leaves `s.in` and
// the outputs as the one-core run leaves them.
void stitch(Stitcher& s);

}  // namespace simulator
