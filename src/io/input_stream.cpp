/*
 * Feeds input to a reader one block at a time through a single buffer. read_block overwrites the
 * previous block, so it is called once that block is used up, and a saved InputPlace holds only
 * within its block. set_input_bytes swaps in bytes obtained elsewhere, after which reading either
 * ends with them or goes on from the file.
 */
#include "io/input_stream.h"

#include <algorithm>
#include <utility>

namespace simulator {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

InputStream make_input_stream(FilePtr file, std::size_t block_size) {
  InputStream in;
  in.file = std::move(file);
  // A block size of 1 gives a first read of 3 bytes, then reads of 1, so the buffer is sized for
  // the larger.
  in.block_size = std::max<std::size_t>(block_size, 1);
  // Zeroed bytes after the block, so that a field at its very end can be
  // read with parse_number.
  in.buffer.resize(first_read_size(in.block_size) + kNumberPadding);
  return in;
}

std::size_t first_read_size(std::size_t block_size) {
  return std::max(block_size, kByteOrderMark.size());
}

std::size_t byte_order_mark_size(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

bool read_block(InputStream& in) {
  if (in.read_error) return false;
  // The error held for the end surfaces only here, once the buffered bytes are used up.
  if (in.rest_in_buffer) {
    if (in.error_after_rest) {
      in.read_error = in.error_after_rest;
      in.failed = true;
    }
    return false;
  }
  // A read gives fewer bytes than asked only at the end of the file, so
  // the first block holds the whole byte-order mark whenever there is one.
  const std::size_t wanted =
      in.first_block_read ? in.block_size : first_read_size(in.block_size);
  std::size_t count = 0;
  if (!read_stream(in.file.get(), in.buffer.data(), wanted, count,
                   in.read_error)) {
    in.failed = true;
    return false;
  }
  in.bytes_read += count;
  report_bytes_read(in, in.bytes_read);
  in.next = 0;
  in.filled = count;
  if (!in.first_block_read) {
    in.first_block_read = true;
    in.next = byte_order_mark_size(std::string_view(in.buffer.data(), count));
    // With blocks of 1 to 3 bytes the mark can fill the whole first read, which would look like an
    // empty block. The call recurses only once, as first_block_read is now set.
    if (in.next > 0 && in.next == count) return read_block(in);
  }
  return count > 0;
}

void set_input_bytes(InputStream& in, std::vector<char> bytes, std::size_t size,
                     std::size_t start, bool at_file_start, AfterBytes after,
                     std::error_code end_error) {
  in.buffer = std::move(bytes);
  in.filled = size;
  in.next = start;
  if (at_file_start) {
    in.next += byte_order_mark_size(
        std::string_view(in.buffer.data() + start, size - start));
  }
  // Set even away from the file's start, so that a later read from the file does not take bytes
  // there for a mark.
  in.first_block_read = true;
  in.rest_in_buffer = after == AfterBytes::kInputEnd;
  in.error_after_rest = end_error;
}

std::vector<char> take_input_bytes(InputStream& in) {
  in.filled = in.next = 0;
  return std::move(in.buffer);
}

InputPlace input_place(const InputStream& in) { return {in.next, in.line}; }

void rewind_input(InputStream& in, InputPlace place) {
  in.next = place.next;
  in.line = place.line;
  // rest_in_buffer and error_after_rest stay set, so a read error waiting past the buffer is met
  // again on the second reading.
  in.at_end = in.failed = false;
  in.overlong_field_line = 0;
  in.read_error.clear();
}

bool input_broken(const InputStream& in) {
  return in.read_error || in.overlong_field_line != 0;
}

bool input_done(const InputStream& in) { return in.at_end || in.failed; }

// Bytes given by set_input_bytes count as read too, since it sets first_block_read.
bool unread_input(const InputStream& in) {
  return in.file && !in.first_block_read && !in.rest_in_buffer;
}

std::FILE* input_file(const InputStream& in) { return in.file.get(); }

void add_lines_read(InputStream& in, std::uint64_t lines) { in.line += lines; }

void report_bytes_read(const InputStream& in, std::uint64_t bytes_read) {
  if (in.on_block != nullptr) in.on_block(in.on_block_context, bytes_read);
}

std::error_code close_input(InputStream& in) { return close_file(in.file); }

}  // namespace simulator
