#include "run/chunk_worker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "io/input_stream.h"
#include "io/output_stream.h"
#include "rows/rows.h"
#include "run/chunk_reading.h"
#include "run/record_loop.h"

namespace simulator {
namespace {

// Rows a worker writes between two moves into its chunk's text: a stretch
// of kRowsPerMark rows, and room for a batch of rows after them, so that a
// stretch finds as much room in them as in the chunk's text.
constexpr std::size_t kStagedRows = kRowsPerMark + kRowBatch;

// One output of a worker's chunk. Its rows are written into a small buffer
// of the worker's thread (`stream`'s), which stays in that processor's
// cache, and copied into the chunk's text after each stretch. Written
// straight into the chunk's memory, which the stitcher read last on another
// processor, the stores of each row waited on that memory, and a run took
// 7 % longer on 4 CPUs (5 % on 2): the copy of a whole stretch fetches it
// much faster.
class StagedOutput {
 public:
  StagedOutput(std::vector<char>& text, std::vector<char>& stage)
      : text_(text), stage_(stage) {
    stage_.resize(room_for_stage());
    stream = make_memory_output(std::move(stage_));
  }
  ~StagedOutput() { stage_ = take_output_bytes(stream); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // The bytes of the chunk's text its rows take so far.
  [[nodiscard]] std::size_t used() const { return moved_ + stream.used; }

  // Moves the rows written into the chunk's text, and leaves the stage as
  // much room as the text has left, up to kStagedRows rows: the rows then
  // find as much room as in the text itself, and stop where they would.
  void move_rows() {
    if (stream.used == 0) return;
    std::memcpy(text_.data() + moved_, stream.buffer.data(), stream.used);
    moved_ += stream.used;
    stream.used = 0;
    const std::size_t room = room_for_stage();
    if (room < stream.buffer.size()) stream.buffer.resize(room);
  }

  OutputStream stream;

 private:
  [[nodiscard]] std::size_t room_for_stage() const {
    return std::min(text_.size() - moved_, kStagedRows * kMaxRowSize);
  }

  std::vector<char>& text_;
  std::vector<char>& stage_;
  std::size_t moved_ = 0;
};

// Each thread's stages, made once.
struct RowStages {
  std::vector<char> x;
  std::vector<char> z;
};
thread_local RowStages row_stages;

// The worker's part: the records of the chunk on the guess that one starts
// right after its first line break (or at its start, after one), until one
// would need a byte past the chunk, goes past its end or does not fit in
// the output. Each record is read exactly as the one-core run reads it from
// the same place, by the same loop, which sees the same bytes up to where
// it stops and leaves a record that reaches the end of the chunk, where
// the worker cannot see what follows, to the stitcher. Where the guess was
// right is for the stitcher to find.
void work_on(Chunk& chunk) {
  chunk.checkpoint_count = 0;
  chunk.mark_count = 0;
  chunk.x_used = chunk.z_used = 0;
  chunk.lines = chunk.rows = 0;
  chunk.stop = chunk.size;
  std::size_t start = 0;
  if (!chunk.after_line_break) {
    const void* line_break = std::memchr(chunk.bytes, '\n', chunk.size);
    if (line_break == nullptr) return;
    start = static_cast<std::size_t>(static_cast<const char*>(line_break) -
                                     chunk.bytes) +
            1;
  }
  InputStream in;
  set_input_bytes(in, std::move(chunk.input), chunk.size, start, false);
  StagedOutput x_out(chunk.x_text, row_stages.x);
  StagedOutput z_out(chunk.z_text, row_stages.z);
  RecordStretch stretch{.stop_at = chunk.size, .sees_input_end = false};
  for (;;) {
    // The first records are read one at a time, each after a checkpoint;
    // then kRowsPerMark rows at a time, each stretch ended by a mark.
    const bool at_checkpoint = chunk.checkpoint_count < kCheckpoints;
    const std::uint64_t rows = x_out.stream.rows;
    if (at_checkpoint) {
      chunk.checkpoints[chunk.checkpoint_count++] = {
          in.next, x_out.used(), z_out.used(), in.line - 1, rows};
      stretch.row_limit = rows + 1;
    } else {
      stretch.row_limit = (rows / kRowsPerMark + 1) * kRowsPerMark;
    }
    const StretchEnd end =
        read_records(in, x_out.stream, z_out.stream, stretch);
    x_out.move_rows();
    z_out.move_rows();
    if (end != StretchEnd::kRowLimit) break;
    if (x_out.stream.rows % kRowsPerMark == 0 &&
        chunk.mark_count < chunk.marks.size()) {
      chunk.marks[chunk.mark_count++] = {x_out.used(), z_out.used(),
                                         x_out.stream.rows};
    }
  }
  chunk.stop = in.next;
  chunk.lines = in.line - 1;
  chunk.rows = x_out.stream.rows;
  chunk.x_used = x_out.used();
  chunk.z_used = z_out.used();
  chunk.input = take_input_bytes(in);
}

}  // namespace

bool take_and_work(Pool& pool, std::unique_lock<std::mutex>& lock,
                   bool may_read) {
  std::size_t slot = 0;
  bool to_read = false;
  if (!pool.work.empty()) {
    slot = pool.work.front();
    pool.work.pop_front();
  } else if (may_read && may_take_chunk(pool)) {
    to_read = true;
    if (pool.free_slots.empty()) {
      // Its buffers are made once it is in `order`, outside the lock;
      // until it is read, nothing else looks at them.
      slot = pool.made++;
      pool.chunks[slot] = std::make_unique<Chunk>();
    } else {
      slot = pool.free_slots.back();
      pool.free_slots.pop_back();
    }
    Chunk& chunk = *pool.chunks[slot];
    chunk.begin = pool.next_begin;
    chunk.read = chunk.worked = false;
    pool.next_begin += pool.plan.chunk_bytes;
    pool.reading = !pool.file_origin;
    pool.order.push_back(slot);
  } else {
    return false;
  }
  lock.unlock();
  if (!to_read || read_taken_chunk(pool, slot)) {
    work_on(*pool.chunks[slot]);
    lock.lock();
    pool.chunks[slot]->worked = true;
    lock.unlock();
    pool.chunk_ready.notify_all();
  }
  lock.lock();
  return true;
}

void work_loop(Pool& pool) {
  std::unique_lock lock(pool.mutex);
  while (!pool.stopping) {
    if (!take_and_work(pool, lock)) pool.worker_wake.wait(lock);
  }
}

}  // namespace simulator
