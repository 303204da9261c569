/*
 * Hands filled buffers to a writer thread and gives empty ones back, so a fixed set of buffers
 * circulates. write() moves a buffer into queued_, loop() takes it out, write_now() puts its bytes
 * in the file, and it returns through spare_. One mutex guards the queues, the stop flag, the
 * counters and the error, and is released around the file calls so that neither side waits on the
 * disk while holding it.
 */
#include "io/output_thread.h"

#include <cerrno>
#include <utility>

#include "io/output_stream.h"
#include "platform/files.h"

namespace simulator {

OutputThread::OutputThread(std::FILE* file, std::size_t buffer_size,
                           bool write_behind,
                           const Preallocation& preallocation)
    : file_(file), write_behind_(write_behind), preallocation_(preallocation) {
  for (std::size_t i = 0; i < kQueued; ++i) spare_.emplace_back(buffer_size);
  thread_ = std::thread(&OutputThread::loop, this);
}

OutputThread::~OutputThread() { finish(); }

std::vector<char> OutputThread::write(std::vector<char> buffer,
                                      std::size_t size) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // Finished: written here, and the same buffer goes on.
    lock.unlock();
    // write_now() locks mutex_ itself, so it must be free by here.
    write_now(buffer.data(), size);
    return buffer;
  }
  // Taking a spare before queueing keeps queued_ within kQueued: with 2 buffers out, a third call
  // waits here.
  changed_.wait(lock, [this] { return !spare_.empty(); });
  std::vector<char> next = std::move(spare_.back());
  spare_.pop_back();
  queued_.push_back({std::move(buffer), size});
  // Producer and writer wait on the same variable, so all are woken.
  changed_.notify_all();
  return next;
}

std::error_code OutputThread::finish() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A second call, such as the destructor's after an explicit finish(), finds nothing to join.
  if (thread_.joinable()) thread_.join();
  return error();
}

std::error_code OutputThread::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

std::uint64_t OutputThread::written() const {
  const std::lock_guard lock(mutex_);
  return written_;
}

std::uint64_t OutputThread::written_behind() const {
  const std::lock_guard lock(mutex_);
  return written_behind_;
}

void OutputThread::write_now(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (error_ || size == 0) return;
  const std::uint64_t end = written_ + size;
  lock.unlock();
  preallocate_ahead(file_, end, preallocation_);
  // As the stream writes: fwrite, then the failure it leaves in errno.
  errno = 0;
  const std::size_t done = std::fwrite(data, 1, size, file_);
  const std::error_code error =
      done == size ? std::error_code() : last_system_error();
  lock.lock();
  if (error && !error_) error_ = error;
  // A short write still counts the bytes that fwrite took.
  written_ += done;
  if (!writes_behind(write_behind_, preallocation_) ||
      written_ - written_behind_ < kWriteBehindSize) {
    return;
  }
  const std::uint64_t from = written_behind_;
  const std::uint64_t stretch = written_ - from;
  // Moved on under the lock, so the next stretch starts where this one ends.
  written_behind_ = written_;
  lock.unlock();
  start_writeback(file_, from, stretch);
}

void OutputThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty()) return;  // stopping, and all of it written
    Piece piece = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    write_now(piece.buffer.data(), piece.size);
    lock.lock();
    spare_.push_back(std::move(piece.buffer));
    changed_.notify_all();
  }
}

}  // namespace simulator
