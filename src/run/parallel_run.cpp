#include "run/parallel_run.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "run/record_loop.h"

namespace simulator {
namespace {

// The bytes that reading one record may look at from where it starts: a
// byte-order mark, then each field's kMaxFieldLength characters and the one
// after them (its delimiter, or the character that makes it too long).
constexpr std::size_t kRecordReach = 3 + 2 * (kMaxFieldLength + 1);

// The record starts one stretch of one-core reading covers at most, so that
// a wrong guess near the start of a chunk costs a copy of a few kilobytes,
// not of the whole chunk.
constexpr std::size_t kWindowSpan = 4096;

// The record starts a worker notes at the beginning of its chunk: where the
// one-core reading may meet it.
constexpr std::size_t kCheckpoints = 8;

// Rows between two marks of a worker's output.
constexpr std::uint64_t kRowsPerMark = 256;

// Where the rows of a worker's output stood after a multiple of
// kRowsPerMark rows.
struct Mark {
  std::size_t x_used = 0;
  std::size_t z_used = 0;
  std::uint64_t rows = 0;
};

// Where a worker's reading stood before a record, and what it had written
// and read by then.
struct Checkpoint {
  std::size_t position = 0;  // offset in the chunk
  std::size_t x_used = 0;
  std::size_t z_used = 0;
  std::uint64_t lines = 0;  // line breaks read since the first checkpoint
  std::uint64_t rows = 0;
};

struct Chunk {
  // Set by the worker that reads it.
  std::vector<char> input;      // the bytes, then kNumberPadding spare
  const char* bytes = nullptr;  // input's bytes, also while a worker holds it
  std::size_t size = 0;
  std::uint64_t begin = 0;        // offset of its first byte in the input
  bool after_line_break = false;  // the byte before it is a line break
  bool read = false;              // its bytes are in

  // Set by the worker.
  std::vector<char> x_text;  // the rows, each with its line break before it
  std::vector<char> z_text;
  std::size_t x_used = 0;
  std::size_t z_used = 0;
  std::size_t stop = 0;     // the offset of the first record not read
  std::uint64_t lines = 0;  // line breaks read from the first checkpoint on
  std::uint64_t rows = 0;   // rows written from the first checkpoint on
  std::array<Checkpoint, kCheckpoints> checkpoints{};
  std::size_t checkpoint_count = 0;
  std::vector<Mark> marks;  // room for one per kRowsPerMark rows
  std::size_t mark_count = 0;
  bool worked = false;

  [[nodiscard]] std::uint64_t end() const { return begin + size; }
};

// What one read takes and what a chunk holds.
struct ReadPlan {
  std::size_t block = kReadBufferSize;
  std::size_t capacity = 0;         // input bytes
  std::size_t output_capacity = 0;  // bytes of each output
  std::size_t chunk_bytes = 0;      // the whole reads of every chunk after
                                    // the first
};

// The chunks in flight and the queues between the threads. Every queue
// holds slot numbers of `chunks`, so none grows past the pool's size.
// Chunks are made as they are first needed, up to the pool's size, and
// then reused.
struct Pool {
  std::mutex mutex;
  std::condition_variable worker_wake;  // work, a free slot, or the reading
                                        // token given back
  std::condition_variable chunk_ready;  // the stitcher: a chunk read or worked
  std::vector<std::unique_ptr<Chunk>> chunks;  // its size never changes
  std::size_t made = 0;                        // chunks made so far
  std::vector<std::size_t> free_slots;
  std::deque<std::size_t> work;  // read, for the workers, in input order
  // Taken by a worker to read and not yet released, in input order.
  std::deque<std::size_t> order;
  // Every chunk but the last holds the same whole reads, so the next one
  // taken begins at `next_begin` (past the input's end once the last is
  // taken). A regular file is read by its workers at once, each from its
  // own offset (`file_origin`, the file's offset of the input's start, is
  // set for it); any other input by one worker at a time (`reading`), in
  // order.
  std::optional<std::uint64_t> file_origin;
  bool reading = false;
  std::uint64_t next_begin = 0;
  bool next_after_line_break = false;
  // Where the input ends, once a chunk that ends it is read (short, or cut
  // by a read error): no chunk is taken after that, and those taken past it
  // do not count.
  std::uint64_t input_end = UINT64_MAX;
  std::error_code input_error;  // the read error the input ends with
  // Slots given back before a sleeping worker is woken: the stitcher then
  // wakes a worker once for several chunks, which it takes one after
  // another, rather than once for each (a wake-up is a system call, and
  // on a virtual machine a signal between processors).
  std::size_t wake_batch = 1;
  bool stopping = false;
  // Raised when stopping: wakes a worker waiting to read.
  const StopSignal* stop = nullptr;
  std::FILE* file = nullptr;  // the input's
  ReadPlan plan;
};

// Gives a new chunk its buffers.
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

// Reads whole blocks into `chunk` until the next would not fit or the input
// ends, in the reads the one-core run makes. Gives false when the input
// ended: at its end, at a read error (in `error`; the block that failed is
// not kept, as the one-core run does not use it), or on a stop.
// With an `origin` (the file's offset of the input's start), reads from
// the chunk's `begin` without moving the file's position, in the same
// reads, and never waits on `stop`.
bool fill_chunk(std::FILE* file, ReadPlan plan, bool input_start,
                const StopSignal* stop, Chunk& chunk, std::error_code& error,
                std::optional<std::uint64_t> origin = std::nullopt) {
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

// Reads the chunk in `slot`, taken to read at its `begin`, and tells the
// stitcher. Gives false when it holds no bytes.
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

// Whether a worker may take the next chunk to read.
bool may_take_chunk(const Pool& pool) {
  return pool.input_end == UINT64_MAX && (pool.file_origin || !pool.reading) &&
         (!pool.free_slots.empty() || pool.made < pool.chunks.size());
}

// One step of a worker, with `lock` held: takes a chunk put in `work`, or
// when there is none the next chunk of the input (while a slot is free),
// reads it and works on it at once, while its bytes are in this
// processor's cache. Gives false when there was nothing to take.
bool take_and_work(Pool& pool, std::unique_lock<std::mutex>& lock,
                   bool may_read = true) {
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
