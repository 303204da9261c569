#include "run/stitcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "run/chunk_worker.h"
#include "run/record_loop.h"

namespace simulator {
namespace {

// The record starts one stretch of one-core reading covers at most, so that
// a wrong guess near the start of a chunk costs a copy of a few kilobytes,
// not of the whole chunk.
constexpr std::size_t kWindowSpan = 4096;

// How the stitcher waits until `ready`: doing a worker's part meanwhile
// whenever there is one to do, so that on few processors the run needs no
// thread beyond one per processor. It reads only a regular file: a pipe
// can keep a read waiting for as long as its writer pauses, and the
// stitcher must stay free to meet a failed write and stop the run.
// Before it sleeps, it wakes a worker while there is a chunk to take,
// since it may not have woken one for every slot it gave back.
template <typename Ready>
void wait_working(Pool& pool, std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready()) {
    if (!take_and_work(pool, lock, pool.file_origin.has_value())) {
      if (may_take_chunk(pool)) pool.worker_wake.notify_one();
      pool.chunk_ready.wait(lock);
    }
  }
}

// The chunk at `index` in input order, once it is read; null when the
// input ends before it. The stitcher asks for the chunks in order, so every
// chunk before `index` is read already and `input_end` is known for them.
const Chunk* chunk_at(Pool& pool, std::size_t index) {
  std::unique_lock lock(pool.mutex);
  wait_working(pool, lock, [&] {
    return index < pool.order.size() ? pool.chunks[pool.order[index]]->read
                                     : pool.input_end != UINT64_MAX;
  });
  if (index >= pool.order.size()) return nullptr;
  const Chunk* chunk = pool.chunks[pool.order[index]].get();
  return chunk->begin < pool.input_end ? chunk : nullptr;
}

void wait_worked(Pool& pool, const Chunk& chunk) {
  std::unique_lock lock(pool.mutex);
  wait_working(pool, lock, [&] { return chunk.worked; });
}

// Gives the first chunk in input order back to the pool, and wakes a
// worker once `wake_batch` slots are free.
void release_front(Pool& pool) {
  {
    std::unique_lock lock(pool.mutex);
    const std::size_t slot = pool.order.front();
    wait_working(pool, lock, [&] { return pool.chunks[slot]->worked; });
    pool.order.pop_front();
    pool.free_slots.push_back(slot);
    if (pool.free_slots.size() < pool.wake_batch) return;
  }
  pool.worker_wake.notify_one();
}

// Copies the input bytes [from, to) into `window`, followed by
// kNumberPadding zero bytes, waiting for the chunks to be read as needed. Gives
// their count, fewer when the input ends before `to`; then `end_error` is the
// read error it ends with, if any.
std::size_t gather(Pool& pool, std::uint64_t from, std::uint64_t to,
                   std::vector<char>& window, std::error_code& end_error,
                   bool& at_input_end) {
  const auto wanted = static_cast<std::size_t>(to - from);
  if (window.size() < wanted + kNumberPadding) {
    window.resize(wanted + kNumberPadding);
  }
  std::size_t size = 0;
  at_input_end = false;
  for (std::size_t index = 0;; ++index) {
    const Chunk* chunk = chunk_at(pool, index);
    if (chunk == nullptr) {
      at_input_end = true;
      const std::lock_guard lock(pool.mutex);
      end_error = pool.input_error;
      break;
    }
    if (chunk->end() <= from) continue;
    const std::uint64_t low = std::max(from, chunk->begin);
    const std::uint64_t high = std::min(to, chunk->end());
    std::memcpy(window.data() + size, chunk->bytes + (low - chunk->begin),
                static_cast<std::size_t>(high - low));
    size += static_cast<std::size_t>(high - low);
    if (high == to) break;
  }
  std::fill_n(window.data() + size, kNumberPadding, '\0');
  return size;
}

// The offset in the input of the first place at or after `position` where
// the worker of `chunk`, which holds `position`, stood before a record (and
// that was not taken yet): from there on, its rows are the one-core run's.
// None when there is none.
std::optional<std::uint64_t> next_checkpoint(Stitcher& s, const Chunk& chunk) {
  wait_worked(s.pool, chunk);
  if (s.cursor_chunk != chunk.begin) {
    s.cursor_chunk = chunk.begin;
    s.cursor = 0;
  }
  const std::uint64_t offset = s.position - chunk.begin;
  while (s.cursor < chunk.checkpoint_count &&
         chunk.checkpoints[s.cursor].position < offset) {
    ++s.cursor;
  }
  if (s.cursor == chunk.checkpoint_count) return std::nullopt;
  return chunk.begin + chunk.checkpoints[s.cursor].position;
}

bool meets_worker(Stitcher& s, const Chunk& chunk) {
  return next_checkpoint(s, chunk) == s.position;
}

// Writes the rows of one output of a worker's chunk from `written` up to
// `next`, two of its marks (or its checkpoint and its end); with `last`,
// whatever their size, and otherwise only once they fill the output's
// buffer to a whole unit. Gives whether they went.
bool write_piece(OutputStream& out, const std::vector<char>& text,
                 std::size_t written, std::size_t next, std::uint64_t rows,
                 bool last) {
  if (!last && out.used + (next - written) < out.unit) return false;
  write_rows_text(out, std::string_view(text.data() + written, next - written),
                  rows);
  return true;
}

// Writes the worker's rows from the checkpoint met on, and goes on from
// where the worker stopped.
// Each output's rows go in pieces that end at marks, each about as large
// as what fills its buffer to a whole unit, so that each output is written
// in units as on one core, from the worker's text without a copy; X's
// piece before Z's where both go at one mark. They stop at the first
// failed write, so that a write fails at about the row where it fails in
// the one-core run.
void take_worker_rows(Stitcher& s, const Chunk& chunk) {
  const Checkpoint& from = chunk.checkpoints[s.cursor];
  s.cursor = chunk.checkpoint_count;  // taken: never again
  Mark x_written{from.x_used, from.z_used, from.rows};
  Mark z_written = x_written;
  for (std::size_t i = 0; i <= chunk.mark_count; ++i) {
    const bool last = i == chunk.mark_count;
    const Mark next =
        last ? Mark{chunk.x_used, chunk.z_used, chunk.rows} : chunk.marks[i];
    if (next.rows <= from.rows) continue;  // before the checkpoint
    if (write_piece(s.x_out, chunk.x_text, x_written.x_used, next.x_used,
                    next.rows - x_written.rows, last)) {
      x_written = next;
    }
    if (s.x_out.error) break;
    if (write_piece(s.z_out, chunk.z_text, z_written.z_used, next.z_used,
                    next.rows - z_written.rows, last)) {
      z_written = next;
    }
    if (s.z_out.error) break;
  }
  if (s.x_out.error || s.z_out.error) {
    s.ended = true;
    return;
  }
  add_lines_read(s.in, chunk.lines - from.lines);
  s.position = chunk.begin + chunk.stop;
}

// Reads records the one-core way from `position` until one would start at
// or past `limit` (the end of `front`, the chunk holding `position`, or a
// window's span), the worker of `front` is met, or the run ends. Without
// `front`, `position` is the end of the input, and this meets it.
void read_serially(Stitcher& s, const Chunk* front) {
  const std::uint64_t limit =
      front != nullptr ? std::min(s.position + kWindowSpan, front->end())
                       : s.position + 1;
  // Every record that starts before `limit` is read within kRecordReach
  // bytes, so it never meets the end of the window unless the input ends
  // there.
  std::error_code end_error;
  bool at_input_end = false;
  const std::size_t size = gather(s.pool, s.position, limit + kRecordReach,
                                  s.window, end_error, at_input_end);
  const std::uint64_t base = s.position;
  set_input_bytes(s.in, std::move(s.window), size, 0, base == 0,
                  AfterBytes::kInputEnd, end_error);
  RecordStretch stretch{.first_row = s.first_row};
  for (;;) {
    // The outputs' first row alone, so that the workers are looked for
    // from the record after it on.
    stretch.row_limit = stretch.first_row ? s.x_out.rows + 1 : UINT64_MAX;
    // Up to the next place where the worker stood, where its rows may be
    // taken, or to the limit.
    std::uint64_t stop = limit;
    if (!stretch.first_row && front != nullptr) {
      stop = std::min(stop, next_checkpoint(s, *front).value_or(limit));
    }
    stretch.stop_at = static_cast<std::size_t>(stop - base);
    const StretchEnd end = read_records(s.in, s.x_out, s.z_out, stretch);
    s.position = base + s.in.next;
    if (end != StretchEnd::kStopOffset && end != StretchEnd::kRowLimit) {
      s.ended = true;  // the input's end, its failure, or a failed write
      break;
    }
    if (s.position >= limit || (front != nullptr && meets_worker(s, *front))) {
      break;
    }
  }
  s.first_row = stretch.first_row;
  s.window = take_input_bytes(s.in);
}

}  // namespace

void stitch(Stitcher& s) {
  while (!s.ended) {
    // The chunk holding `position`; those before it are done with.
    const Chunk* front = chunk_at(s.pool, 0);
    while (front != nullptr && front->end() <= s.position) {
      const std::uint64_t read_so_far = front->end();
      release_front(s.pool);
      // Progress, once per chunk, as the one-core run shows it per block.
      report_bytes_read(s.in, read_so_far);
      front = chunk_at(s.pool, 0);
    }
    if (front != nullptr && !s.first_row && meets_worker(s, *front)) {
      take_worker_rows(s, *front);
    } else {
      read_serially(s, front);
    }
  }
}

}  // namespace simulator
