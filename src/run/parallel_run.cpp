#include "run/parallel_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "run/chunk_reading.h"
#include "run/chunk_worker.h"
#include "run/parallel_pool.h"
#include "run/record_loop.h"
#include "run/stitcher.h"

namespace simulator {
namespace {

// Tells every thread to stop, and joins them.
void stop_all(Pool& pool, std::vector<std::thread>& threads, StopSignal& stop) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.stopping = true;
  }
  stop.raise();
  pool.worker_wake.notify_all();
  pool.chunk_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  threads.clear();
}

}  // namespace

std::size_t run_records_parallel(InputStream& in, OutputStream& x_out,
                                 OutputStream& z_out,
                                 ParallelSettings settings) {
  std::FILE* const file = input_file(in);
  if (settings.workers <= 1 || !unread_input(in) || file == nullptr ||
      !workers_can_read(file)) {
    run_records(in, x_out, z_out);
    return 0;
  }
  ReadPlan plan;
  plan.block = in.block_size;
  const std::size_t blocks =
      std::max<std::size_t>(settings.chunk_size / plan.block, 1);
  // Room for the first read of the input, which takes at least 3 bytes.
  plan.capacity = blocks * plan.block + 2;
  const std::size_t min_chunk = blocks * plan.block;
  plan.chunk_bytes = plan.capacity / plan.block * plan.block;
  plan.output_capacity = 2 * plan.capacity + kMaxRowSize;

  // The first chunk decides: an input that ends within it is run on this
  // thread alone, from memory.
  std::unique_ptr<Chunk> first_chunk = make_chunk(plan);
  std::error_code error;
  if (!fill_chunk(file, plan, true, nullptr, *first_chunk, error)) {
    set_input_bytes(in, std::move(first_chunk->input), first_chunk->size, 0,
                    true, AfterBytes::kInputEnd, error);
    run_records(in, x_out, z_out);
    return 0;
  }

  StopSignal stop;
  Pool pool;
  pool.stop = &stop;
  pool.file = file;
  pool.plan = plan;
  // Enough chunks to keep every worker busy, and for one-core reading to
  // see kRecordReach bytes past any chunk however small the chunks are.
  const std::size_t slots =
      std::max(2 * settings.workers + 2, kRecordReach / min_chunk + 4);
  pool.chunks.resize(slots);
  pool.wake_batch = std::max<std::size_t>(slots / 4, 1);
  pool.chunks[0] = std::move(first_chunk);
  pool.made = 1;
  Chunk& first = *pool.chunks[0];
  first.bytes = first.input.data();
  pool.order.push_back(0);
  pool.work.push_back(0);
  first.read = true;
  pool.next_begin = first.size;
  pool.next_after_line_break = first.bytes[first.size - 1] == '\n';
  const std::optional<std::uint64_t> position = regular_file_position(file);
  if (position && *position >= first.size) {
    pool.file_origin = *position - first.size;
  }

  std::vector<std::thread> threads;
  bool started = stop.valid();
  if (started) {
    try {
      // The calling thread works too, whenever it waits on the others,
      // but it never reads a pipe: then it takes a worker's place only.
      const std::size_t workers =
          pool.file_origin ? settings.workers - 1 : settings.workers;
      threads.reserve(workers);
      for (std::size_t i = 0; i < workers; ++i) {
        threads.emplace_back(work_loop, std::ref(pool));
      }
    } catch (const std::system_error&) {
      // The workers started may have read on: they go on alone.
      started = !threads.empty();
    }
  }
  if (!started) {
    // No threads to be had: the one-core run, from the first chunk on and
    // then the rest of the file.
    stop_all(pool, threads, stop);
    set_input_bytes(in, std::move(first.input), first.size, 0, true,
                    AfterBytes::kFile);
    run_records(in, x_out, z_out);
    return 0;
  }

  Stitcher stitcher{.pool = pool, .in = in, .x_out = x_out, .z_out = z_out};
  stitch(stitcher);
  const std::size_t started_threads = threads.size();
  stop_all(pool, threads, stop);
  return started_threads;
}

}  // namespace simulator
