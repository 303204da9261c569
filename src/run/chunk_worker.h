#pragma once

// The worker of the run on every core: it takes a chunk, reads it and reads
// its records.

#include <mutex>

#include "run/parallel_pool.h"

namespace simulator {

// One step of a worker, with `lock` held: takes a chunk put in `work`, or
// when there is none the next chunk of the input (while a slot is free),
// reads it and works on it at once, while its bytes are in this
// processor's cache. Gives false when there was nothing to take.
bool take_and_work(Pool& pool, std::unique_lock<std::mutex>& lock,
                   bool may_read = true);

// A worker's thread: takes and works until the pool is stopping.
void work_loop(Pool& pool);

}  // namespace simulator
