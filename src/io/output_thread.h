#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "io/preallocation.h"

namespace simulator {

// Writes an output stream's buffers to its file on a thread of its own, in
// the order they are given, so that the thread that fills them goes on
// while the kernel copies them into the file (see write_on_own_thread).
// At most kQueued buffers wait at once: giving one more waits until one is
// written. After the first failed write nothing more is written; the
// failure is kept. Joined by finish(), or at destruction.
class OutputThread {
 public:
  static constexpr std::size_t kQueued = 2;

  // Starts the thread over the open `file` (throws std::system_error when
  // it cannot), with kQueued spare buffers of `buffer_size` bytes, going on
  // from the file's reservation so far. With `write_behind`, starts writing
  // the file out to disk every kWriteBehindSize bytes where the stream
  // would (writes_behind).
  OutputThread(std::FILE* file, std::size_t buffer_size, bool write_behind,
               const Preallocation& preallocation);
  ~OutputThread();
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  // Queues the first `size` bytes of `buffer` to be written and gives back
  // a buffer of the same size for the stream to fill next; once finished,
  // writes them at once and gives the same buffer back.
  std::vector<char> write(std::vector<char> buffer, std::size_t size);

  // Writes what is queued, joins the thread, and gives the first failure.
  std::error_code finish();

  // The first failure so far.
  [[nodiscard]] std::error_code error() const;

  // Bytes written to the file so far, and of them those started to disk.
  [[nodiscard]] std::uint64_t written() const;
  [[nodiscard]] std::uint64_t written_behind() const;

  // The file's blocks reserved ahead of its writes; read once finished.
  [[nodiscard]] const Preallocation& preallocation() const {
    return preallocation_;
  }

 private:
  struct Piece {
    std::vector<char> buffer;
    std::size_t size = 0;
  };

  // Writes `size` bytes at `data` unless a write failed before, and
  // counts them; the lock is not held.
  void write_now(const char* data, std::size_t size);
  void loop();

  std::FILE* file_;
  bool write_behind_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a piece queued, written, or stopping
  std::deque<Piece> queued_;         // at most kQueued
  std::vector<std::vector<char>> spare_;
  bool stopping_ = false;
  std::error_code error_;
  std::uint64_t written_ = 0;
  std::uint64_t written_behind_ = 0;
  // Only write_now's, which runs on one thread at a time (the thread, or
  // once it is joined the caller).
  Preallocation preallocation_;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace simulator
