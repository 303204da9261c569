#pragma once

#include <cstddef>

#include "io/input_stream.h"
#include "io/output_stream.h"

namespace simulator {

// Input bytes per chunk of the parallel run (rounded down to whole reads).
inline constexpr std::size_t kChunkSize = std::size_t{1} << 17;

// How the record loop is spread over threads.
struct ParallelSettings {
  // Threads that read records, the calling thread among them (it works
  // whenever it waits on the others); with 1 or fewer, or an input that
  // fits in one chunk, the run stays on the calling thread and starts no
  // thread at all.
  std::size_t workers = 1;
  // Input bytes per chunk: at least one read of the input stream's block
  // size, and any size from 1 byte gives the same result.
  std::size_t chunk_size = kChunkSize;
};

// The record loop of run_records, spread over `settings.workers` threads,
// with exactly its result for every input: the same bytes in both outputs,
// the same fields of `in` (read_error, overlong_field_line) and of the
// output streams (error) left set, so that what is reported is the same.
// The input is read in chunks, each by the worker that then reads the
// records of its chunk on the guess that one begins after its first line
// break: a regular file by every worker at once, each chunk at its own
// offset, any other input by one worker at a time, in order. The calling
// thread joins the chunks in order, reading the one-core way wherever the
// guess was wrong or a record crosses chunks, writes the rows in input
// order, and works on chunks itself whenever it would wait. Memory is
// bounded by the chunks in flight (a fixed pool of about two per worker),
// whatever the size of the input. Every thread is joined before it
// returns. Does not close the streams. Returns how many threads the run
// started besides the calling one: 0 when it was the one-core run.
std::size_t run_records_parallel(InputStream& in, OutputStream& x_out,
                                 OutputStream& z_out,
                                 ParallelSettings settings);

}  // namespace simulator
