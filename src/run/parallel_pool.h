#pragma once

// The shared state of the run on every core (run_records_parallel): the
// chunks in flight and the pool that holds them, for the parts of the run
// alone. Who touches what: "the entry" is run_records_parallel on the
// calling thread, before it starts a thread or once it has joined them
// all; "a taker" is any thread doing a worker's part (a worker, or the
// stitcher while it waits), and a chunk's "reader" and "worker" are the
// taker that took it; "the stitcher" is the calling thread joining the
// chunks in input order. The pool has one lock, `Pool::mutex`; what is
// written without it is written by one thread before a flag under the
// lock hands it on, and only read after.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "io/input_stream.h"
#include "platform/files.h"
#include "records/input_records.h"

namespace simulator {

// The bytes that reading one record may look at from where it starts: a
// byte-order mark, then each field's kMaxFieldLength characters and the one
// after them (its delimiter, or the character that makes it too long).
constexpr std::size_t kRecordReach = 3 + 2 * (kMaxFieldLength + 1);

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

// ---- A chunk -------------------------------------------------------------

// One slot of the pool: a stretch of the input's bytes and the rows its
// worker wrote from them.
struct Chunk {
  // Set by the reader, without the lock, before it sets `read` under it;
  // then only read. The entry reads the first chunk before any thread
  // starts.
  std::vector<char> input;      // the bytes, then kNumberPadding spare
  const char* bytes = nullptr;  // input's bytes, also while a worker holds it
  std::size_t size = 0;
  // Set by the taker under `mutex`, when it takes the chunk; then only read.
  std::uint64_t begin = 0;  // offset of its first byte in the input
  // Set by the reader: of a regular file without the lock, of any other
  // input under `mutex` (from `Pool::next_after_line_break`); read by its
  // worker, after.
  bool after_line_break = false;  // the byte before it is a line break
  // Cleared by the taker, set by the reader, read by the stitcher: all
  // under `mutex`.
  bool read = false;  // its bytes are in

  // Set by the worker, without the lock, before it sets `worked` under it;
  // read by the stitcher once it has seen `worked` under `mutex`.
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
  // Cleared by the taker, set by the worker (or by the reader of an empty
  // chunk), read by the stitcher: all under `mutex`.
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

// Gives a new chunk its buffers.
void size_chunk(Chunk& chunk, const ReadPlan& plan);

std::unique_ptr<Chunk> make_chunk(const ReadPlan& plan);

// ---- The pool ------------------------------------------------------------

// The chunks in flight and the queues between the threads. Every queue
// holds slot numbers of `chunks`, so none grows past the pool's size.
// Chunks are made as they are first needed, up to the pool's size, and
// then reused.
struct Pool {
  std::mutex mutex;  // the one lock of the run
  // Notified by the stitcher, the reader of a pipe and the entry at the
  // stop; waited on by the workers, under `mutex`.
  std::condition_variable worker_wake;  // work, a free slot, or the reading
                                        // token given back
  // Notified by the takers and the entry at the stop; waited on by the
  // stitcher, under `mutex`.
  std::condition_variable chunk_ready;  // the stitcher: a chunk read or worked
  // Sized by the entry; a slot's chunk is made by its first taker, under
  // `mutex`, and reached after by whoever holds its slot number.
  std::vector<std::unique_ptr<Chunk>> chunks;  // its size never changes
  std::size_t made = 0;  // chunks made so far; by the takers, under `mutex`
  // Pushed by the stitcher, popped by the takers, under `mutex`.
  std::vector<std::size_t> free_slots;
  // The first chunk, pushed by the entry; popped by the takers, under
  // `mutex`.
  std::deque<std::size_t> work;  // read, for the workers, in input order
  // Taken by a worker to read and not yet released, in input order.
  // Pushed by the takers, read and popped by the stitcher, under `mutex`.
  std::deque<std::size_t> order;
  // Every chunk but the last holds the same whole reads, so the next one
  // taken begins at `next_begin` (past the input's end once the last is
  // taken). A regular file is read by its workers at once, each from its
  // own offset (`file_origin`, the file's offset of the input's start, is
  // set for it); any other input by one worker at a time (`reading`), in
  // order.
  // Set by the entry, then only read: no lock.
  std::optional<std::uint64_t> file_origin;
  bool reading = false;  // set by a taker, cleared by its reader: `mutex`
  std::uint64_t next_begin = 0;  // by the takers, under `mutex`
  // Set by the entry; then read and set by the reader of a pipe's chunk,
  // under `mutex`.
  bool next_after_line_break = false;
  // Where the input ends, once a chunk that ends it is read (short, or cut
  // by a read error): no chunk is taken after that, and those taken past it
  // do not count.
  // Both set by a reader, read by the takers and the stitcher: `mutex`.
  std::uint64_t input_end = UINT64_MAX;
  std::error_code input_error;  // the read error the input ends with
  // Slots given back before a sleeping worker is woken: the stitcher then
  // wakes a worker once for several chunks, which it takes one after
  // another, rather than once for each (a wake-up is a system call, and
  // on a virtual machine a signal between processors).
  // Set by the entry, then only read: no lock.
  std::size_t wake_batch = 1;
  bool stopping = false;  // set by the entry, read by the workers: `mutex`
  // Raised when stopping: wakes a worker waiting to read.
  // Set by the entry, then only read: no lock (it has its own).
  const StopSignal* stop = nullptr;
  // Set by the entry, then only read: no lock. A regular file is read at
  // each reader's own offset, any other input by one reader at a time.
  std::FILE* file = nullptr;  // the input's
  ReadPlan plan;              // set by the entry, then only read: no lock
};

// Whether a worker may take the next chunk to read. With `mutex` held.
bool may_take_chunk(const Pool& pool);

}  // namespace simulator
