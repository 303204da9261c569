#include "parallel_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "simulation_run.h"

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
  // Set by the reader.
  std::vector<char> input;      // the bytes, then kNumberPadding spare
  const char* bytes = nullptr;  // input's bytes, also while a worker holds it
  std::size_t size = 0;
  std::uint64_t begin = 0;        // offset of its first byte in the input
  bool after_line_break = false;  // the byte before it is a line break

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

// The chunks in flight and the queues between the threads. Every queue
// holds slot numbers of `chunks`, so none grows past the pool's size.
// Chunks are made as the reader first needs them, up to the pool's size,
// and then reused.
struct Pool {
  std::mutex mutex;
  std::condition_variable slot_freed;   // the reader waits on it
  std::condition_variable work_added;   // the workers wait on it
  std::condition_variable chunk_ready;  // the stitcher: a chunk read or worked
  std::vector<std::unique_ptr<Chunk>> chunks;  // its size never changes
  std::size_t made = 0;                        // chunks made so far
  std::vector<std::size_t> free_slots;
  std::deque<std::size_t> work;   // read, for the workers, in input order
  std::deque<std::size_t> order;  // read and not yet released, in input order
  bool input_done = false;        // the last chunk is in `order`
  std::error_code input_error;    // the read error the input ends with
  bool stopping = false;
  int stop_fd = -1;  // becomes readable when stopping: wakes the reader
};

// What one read takes and what a chunk holds.
struct ReadPlan {
  std::size_t block = kReadBufferSize;
  std::size_t capacity = 0;         // input bytes
  std::size_t output_capacity = 0;  // bytes of each output
};

std::unique_ptr<Chunk> make_chunk(const ReadPlan& plan) {
  auto chunk = std::make_unique<Chunk>();
  chunk->input.resize(plan.capacity + kNumberPadding);
  chunk->x_text.resize(plan.output_capacity);
  chunk->z_text.resize(plan.output_capacity);
  // A row takes at least 3 bytes of input ("1,\n").
  chunk->marks.resize(plan.capacity / 3 / std::size_t{kRowsPerMark} + 1);
  return chunk;
}

// Reads up to `wanted` bytes, fewer only at the end of the input, as fread
// does. Gives false on a read error (in `error`) and when `stop_fd`, if
// not -1, became readable first (then `error` stays clear).
bool read_fully(int fd, char* data, std::size_t wanted, std::size_t& count,
                int stop_fd, std::error_code& error) {
  count = 0;
  while (count < wanted) {
    if (stop_fd >= 0) {
      // A pipe may be slow to give more: wait for it or for the stop, so
      // that a run that has failed elsewhere ends at once.
      std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0},
                                   pollfd{stop_fd, POLLIN, 0}};
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error = last_system_error();
        return false;
      }
      if (fds[1].revents != 0) return false;
    }
    const ssize_t got = ::read(fd, data + count, wanted - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = last_system_error();
      return false;
    }
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return true;
}

// Reads whole blocks into `chunk` until the next would not fit or the input
// ends, in the reads the one-core run makes (the first of the input takes
// at least the 3 bytes of a byte-order mark). Gives false when the input
// ended: at its end, at a read error (in `error`; the block that failed is
// not kept, as the one-core run does not use it), or on a stop.
bool fill_chunk(int fd, ReadPlan plan, bool input_start, int stop_fd,
                Chunk& chunk, std::error_code& error) {
  chunk.size = 0;
  for (;;) {
    const std::size_t wanted = input_start && chunk.size == 0
                                   ? std::max<std::size_t>(plan.block, 3)
                                   : plan.block;
    if (chunk.size + wanted > plan.capacity) return true;
    std::size_t count = 0;
    if (!read_fully(fd, chunk.input.data() + chunk.size, wanted, count, stop_fd,
                    error)) {
      return false;
    }
    chunk.size += count;
    if (count < wanted) return false;
  }
}

// The worker's part: the records of the chunk on the guess that one starts
// right after its first line break (or at its start, after one), until one
// would need a byte past the chunk, goes past its end or does not fit in
// the output. Each record is read exactly as the one-core run reads it from
// the same place: read_x_pair sees the same bytes up to where it stops, and
// a record that reaches the end of the chunk, where the worker cannot see
// what follows, is not used. Where the guess was right is for the stitcher
// to find.
[[gnu::flatten]] void work_on(Chunk& chunk) {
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
  OutputStream x_out;
  x_out.buffer = std::move(chunk.x_text);
  OutputStream z_out;
  z_out.buffer = std::move(chunk.z_text);
  for (;;) {
    const std::size_t position = in.next;
    const std::uint64_t line = in.line;
    if (position >= chunk.size) break;
    if (chunk.checkpoint_count < kCheckpoints) {
      chunk.checkpoints[chunk.checkpoint_count++] = {
          position, x_out.used, z_out.used, line - 1, x_out.rows};
    }
    // The output buffers are the chunk's and are never flushed: stop where
    // a row might not fit.
    if (x_out.buffer.size() - x_out.used < kMaxRowSize ||
        z_out.buffer.size() - z_out.used < kMaxRowSize) {
      break;
    }
    const ReadResult record = read_x_pair(in, true);
    if (in.at_end || in.failed) {
      // Reached the end of the chunk, or a field too long: left to the
      // stitcher, which reads on into the next chunk and reports it.
      in.next = position;
      in.line = line;
      break;
    }
    if (record) {
      write_record(x_out, z_out, *record, false);
      if (x_out.rows % kRowsPerMark == 0 &&
          chunk.mark_count < chunk.marks.size()) {
        chunk.marks[chunk.mark_count++] = {x_out.used, z_out.used};
      }
    }
  }
  chunk.stop = in.next;
  chunk.lines = in.line - 1;
  chunk.rows = x_out.rows;
  chunk.x_used = x_out.used;
  chunk.z_used = z_out.used;
  chunk.input = std::move(in.buffer);
  chunk.x_text = std::move(x_out.buffer);
  chunk.z_text = std::move(z_out.buffer);
}

void work_loop(Pool& pool) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(pool.mutex);
      pool.work_added.wait(lock,
                           [&] { return !pool.work.empty() || pool.stopping; });
      if (pool.stopping) return;
      slot = pool.work.front();
      pool.work.pop_front();
    }
    work_on(*pool.chunks[slot]);
    {
      const std::lock_guard lock(pool.mutex);
      pool.chunks[slot]->worked = true;
    }
    pool.chunk_ready.notify_all();
  }
}

void read_loop(Pool& pool, int fd, ReadPlan plan, std::uint64_t begin,
               bool after_line_break) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(pool.mutex);
      pool.slot_freed.wait(lock, [&] {
        return !pool.free_slots.empty() || pool.made < pool.chunks.size() ||
               pool.stopping;
      });
      if (pool.stopping) return;
      if (pool.free_slots.empty()) {
        slot = pool.made++;
      } else {
        slot = pool.free_slots.back();
        pool.free_slots.pop_back();
      }
    }
    // A new slot is this thread's alone until it is in the queues.
    if (!pool.chunks[slot]) pool.chunks[slot] = make_chunk(plan);
    Chunk& chunk = *pool.chunks[slot];
    std::error_code error;
    const bool more = fill_chunk(fd, plan, false, pool.stop_fd, chunk, error);
    chunk.bytes = chunk.input.data();
    chunk.begin = begin;
    chunk.after_line_break = after_line_break;
    chunk.worked = false;
    if (chunk.size > 0) {
      begin += chunk.size;
      after_line_break = chunk.bytes[chunk.size - 1] == '\n';
    }
    {
      const std::lock_guard lock(pool.mutex);
      if (chunk.size > 0) {
        pool.order.push_back(slot);
        pool.work.push_back(slot);
      } else {
        pool.free_slots.push_back(slot);
      }
      if (!more) {
        pool.input_done = true;
        pool.input_error = error;
      }
    }
    pool.work_added.notify_one();
    pool.chunk_ready.notify_all();
    if (!more) return;
  }
}

// The calling thread's part: joins the chunks in input order. `position`
// is where the next record starts, as the one-core run would find it.
struct Stitcher {
  Pool& pool;
  InputStream& in;
  OutputStream& x_out;
  OutputStream& z_out;
  std::uint64_t position = 0;
  std::uint64_t line = 1;  // the line of `position`
  bool first = true;       // the first record is still to come
  bool ended = false;
  std::vector<char> window{};  // bytes for one-core reading
  // The chunk (by its begin) whose checkpoints `cursor` walks.
  std::uint64_t cursor_chunk = ~std::uint64_t{0};
  std::size_t cursor = 0;
};

// The chunk at `index` in input order, once it is read; null when the
// input ends before it.
const Chunk* chunk_at(Pool& pool, std::size_t index) {
  std::unique_lock lock(pool.mutex);
  pool.chunk_ready.wait(
      lock, [&] { return index < pool.order.size() || pool.input_done; });
  return index < pool.order.size() ? pool.chunks[pool.order[index]].get()
                                   : nullptr;
}

void wait_worked(Pool& pool, const Chunk& chunk) {
  std::unique_lock lock(pool.mutex);
  pool.chunk_ready.wait(lock, [&] { return chunk.worked; });
}

// Gives the first chunk in input order back to the reader.
void release_front(Pool& pool) {
  {
    std::unique_lock lock(pool.mutex);
    const std::size_t slot = pool.order.front();
    pool.chunk_ready.wait(lock, [&] { return pool.chunks[slot]->worked; });
    pool.order.pop_front();
    pool.free_slots.push_back(slot);
  }
  pool.slot_freed.notify_one();
}

// Copies the input bytes [from, to) into `window`, followed by
// kNumberPadding zero bytes, waiting for the reader as needed. Gives their
// count, fewer when the input ends before `to`; then `end_error` is the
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

// Whether `position` is one of the places where the chunk's worker stood
// before a record (and not one already taken): from there on, its rows are
// the one-core run's.
bool meets_worker(Stitcher& s, const Chunk& chunk) {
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
  return s.cursor < chunk.checkpoint_count &&
         chunk.checkpoints[s.cursor].position == offset;
}

// Writes the worker's rows from the checkpoint met on, and goes on from
// where the worker stopped.
// The rows go to the outputs a few hundred at a time, X before Z, and stop
// at the first failed write, so that a write fails at about the row where
// it fails in the one-core run, which writes row by row.
void take_worker_rows(Stitcher& s, const Chunk& chunk) {
  const Checkpoint& from = chunk.checkpoints[s.cursor];
  s.cursor = chunk.checkpoint_count;  // taken: never again
  Mark written{from.x_used, from.z_used};
  for (std::size_t i = 0; i <= chunk.mark_count; ++i) {
    const Mark next = i < chunk.mark_count ? chunk.marks[i]
                                           : Mark{chunk.x_used, chunk.z_used};
    if (next.x_used <= written.x_used) continue;
    write_text(s.x_out, std::string_view(chunk.x_text.data() + written.x_used,
                                         next.x_used - written.x_used));
    if (s.x_out.error) break;
    write_text(s.z_out, std::string_view(chunk.z_text.data() + written.z_used,
                                         next.z_used - written.z_used));
    if (s.z_out.error) break;
    written = next;
  }
  if (s.x_out.error || s.z_out.error) {
    s.ended = true;
    return;
  }
  s.line += chunk.lines - from.lines;
  s.position = chunk.begin + chunk.stop;
  s.x_out.rows += chunk.rows - from.rows;
  s.z_out.rows += chunk.rows - from.rows;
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
  InputStream stream;
  stream.line = s.line;
  set_input_bytes(stream, std::move(s.window), size, 0, base == 0, end_error);
  for (;;) {
    s.position = base + stream.next;
    if (s.position >= limit) break;
    if (!s.first && front != nullptr && meets_worker(s, *front)) break;
    const ReadResult record = read_x_pair(stream, !s.first);
    if (input_broken(stream)) {
      s.in.read_error = stream.read_error;
      s.in.overlong_field_line = stream.overlong_field_line;
      s.in.failed = true;
      s.ended = true;
      break;
    }
    if (record) write_record(s.x_out, s.z_out, *record, s.first);
    s.first = false;
    s.line = stream.line;
    s.position = base + stream.next;
    if (stream.at_end || stream.failed) {
      s.in.at_end = true;
      s.ended = true;
      break;
    }
    if (s.x_out.error || s.z_out.error) {
      s.ended = true;
      break;
    }
  }
  s.window = std::move(stream.buffer);
}

void stitch(Stitcher& s) {
  while (!s.ended) {
    // The chunk holding `position`; those before it are done with.
    const Chunk* front = chunk_at(s.pool, 0);
    while (front != nullptr && front->end() <= s.position) {
      const std::uint64_t read_so_far = front->end();
      release_front(s.pool);
      // Progress, once per chunk, as the one-core run shows it per block.
      if (s.in.on_block != nullptr) {
        s.in.on_block(s.in.on_block_context, read_so_far);
      }
      front = chunk_at(s.pool, 0);
    }
    if (front != nullptr && !s.first && meets_worker(s, *front)) {
      take_worker_rows(s, *front);
    } else {
      read_serially(s, front);
    }
  }
}

// Tells every thread to stop, and joins them.
void stop_all(Pool& pool, std::vector<std::thread>& threads, int stop_write) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.stopping = true;
  }
  const char byte = 0;
  while (::write(stop_write, &byte, 1) < 0 && errno == EINTR) {
  }
  pool.slot_freed.notify_all();
  pool.work_added.notify_all();
  pool.chunk_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  threads.clear();
}

// The pipe that wakes the reader when the run stops, closed with it.
struct StopPipe {
  std::array<int, 2> fds = {-1, -1};
  StopPipe() {
    if (pipe2(fds.data(), O_CLOEXEC) != 0) fds = {-1, -1};
  }
  ~StopPipe() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;
};

}  // namespace

std::size_t usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

std::size_t run_records_parallel(InputStream& in, OutputStream& x_out,
                                 OutputStream& z_out,
                                 ParallelSettings settings) {
  if (settings.workers <= 1 || !in.file || in.started || in.input_ended) {
    run_records(in, x_out, z_out);
    return 0;
  }
  const int fd = fileno(in.file.get());
  if (fd < 0) {
    run_records(in, x_out, z_out);  // a stream with no file descriptor
    return 0;
  }
  ReadPlan plan;
  plan.block = in.block_size;
  const std::size_t blocks =
      std::max<std::size_t>(settings.chunk_size / plan.block, 1);
  // Room for the first read of the input, which takes at least 3 bytes.
  plan.capacity = blocks * plan.block + 2;
  const std::size_t min_chunk = blocks * plan.block;
  plan.output_capacity = 2 * plan.capacity + kMaxRowSize;

  // The first chunk decides: an input that ends within it is run on this
  // thread alone, from memory.
  std::unique_ptr<Chunk> first_chunk = make_chunk(plan);
  std::error_code error;
  if (!fill_chunk(fd, plan, true, -1, *first_chunk, error)) {
    set_input_bytes(in, std::move(first_chunk->input), first_chunk->size, 0,
                    true, error);
    run_records(in, x_out, z_out);
    return 0;
  }

  StopPipe stop_pipe;
  Pool pool;
  pool.stop_fd = stop_pipe.fds[0];
  // Enough chunks to keep every worker busy, and for one-core reading to
  // see kRecordReach bytes past any chunk however small the chunks are.
  const std::size_t slots =
      std::max(2 * settings.workers + 2, kRecordReach / min_chunk + 4);
  pool.chunks.resize(slots);
  pool.chunks[0] = std::move(first_chunk);
  pool.made = 1;
  Chunk& first = *pool.chunks[0];
  first.bytes = first.input.data();
  pool.order.push_back(0);
  pool.work.push_back(0);

  std::vector<std::thread> threads;
  bool started = stop_pipe.fds[0] >= 0;
  if (started) {
    try {
      threads.reserve(settings.workers + 1);
      for (std::size_t i = 0; i < settings.workers; ++i) {
        threads.emplace_back(work_loop, std::ref(pool));
      }
      threads.emplace_back(read_loop, std::ref(pool), fd, plan, first.size,
                           first.bytes[first.size - 1] == '\n');
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (!started) {
    // No threads to be had: the one-core run, from the first chunk on and
    // then the rest of the file. Only workers can have started, and they
    // have given the first chunk back once joined.
    stop_all(pool, threads, stop_pipe.fds[1]);
    set_input_bytes(in, std::move(first.input), first.size, 0, true);
    in.input_ended = false;
    run_records(in, x_out, z_out);
    return 0;
  }

  Stitcher stitcher{.pool = pool, .in = in, .x_out = x_out, .z_out = z_out};
  stitch(stitcher);
  const std::size_t started_threads = threads.size();
  stop_all(pool, threads, stop_pipe.fds[1]);
  in.started = true;
  return started_threads;
}

}  // namespace simulator
