#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "number/number_parse.h"
#include "platform/files.h"

namespace simulator {

// The one field buffer that the record reader fills: a field holds at most
// kFieldBufferSize - 1 characters, the last place is for its terminator.
inline constexpr std::size_t kFieldBufferSize = 256;
inline constexpr std::size_t kMaxFieldLength = kFieldBufferSize - 1;

// Bytes taken from the file per read (any size from 1 works the same; the
// tests read in pieces of 1 byte on).
inline constexpr std::size_t kReadBufferSize = std::size_t{1} << 16;

// The input stream: a file read in blocks, the two indicators the record
// rules look at, and what went wrong if the input could not be read whole.
// The record reader moves `next` and `line` and sets the indicators; the
// functions below do the rest.
struct InputStream {
  FilePtr file;
  std::size_t block_size = kReadBufferSize;  // bytes per read
  // The block (room for at least the 3 bytes of a byte-order mark), then
  // kNumberPadding spare bytes.
  std::vector<char> buffer;
  std::size_t next = 0;    // first unread byte in `buffer`
  std::size_t filled = 0;  // bytes of `buffer` holding input
  // The file's first block has been read, so a byte-order mark is behind.
  bool first_block_read = false;

  // End of input: a read met the end of the input.
  bool at_end = false;
  // Failed: a read took nothing at all, a field overran its limit, or the
  // input could not be read. Every later field reads as empty.
  bool failed = false;

  // Why the input could not be read further (an I/O error, or a directory).
  std::error_code read_error;
  // The 1-based line on which a field longer than kMaxFieldLength began, or
  // 0 when there was none.
  std::uint64_t overlong_field_line = 0;

  // The rest of the input is in `buffer` (set_input_bytes): nothing more is
  // read from the file, and past the buffer the input ends, with
  // `error_after_rest` as the read error met there (none: its end).
  bool rest_in_buffer = false;
  std::error_code error_after_rest;

  // The 1-based line of the next unread character.
  std::uint64_t line = 1;

  // Bytes taken from the file so far (a byte-order mark included).
  std::uint64_t bytes_read = 0;
  // When set, called after each block is taken from the file, with
  // `on_block_context` and the bytes read so far: a run shows its progress
  // this way.
  void (*on_block)(void* context, std::uint64_t bytes_read) = nullptr;
  void* on_block_context = nullptr;

  // The field buffer, and room after it for reading numbers in place.
  std::array<char, kFieldBufferSize + kNumberPadding> field{};
};

// Makes the input stream over an open `file`, read `block_size` bytes at a
// time (at least 1).
InputStream make_input_stream(FilePtr file,
                              std::size_t block_size = kReadBufferSize);

// The bytes the first read of a file takes, for blocks of `block_size`: at
// least the 3 of a byte-order mark, so that the first block holds the whole
// mark whenever the file starts with one.
std::size_t first_read_size(std::size_t block_size);

// The length of the UTF-8 byte-order mark that `bytes`, the first of a
// file, start with: 3, or 0 when they do not.
std::size_t byte_order_mark_size(std::string_view bytes);

// Reads the next block from the file. Returns true when there is a byte to
// read; false at the end of the input, and on a read error, which fails the
// stream (read_error is set; the block that failed is not used). Skips a
// byte-order mark at the start of the file.
bool read_block(InputStream& in);

// What follows the bytes given by set_input_bytes.
enum class AfterBytes {
  kInputEnd,  // the input ends there (or fails, with the error given)
  kFile,      // the rest of the file, read on from where it stands
};

// Gives the stream the first `size` bytes of `bytes` as its block, read
// from `start` on; `bytes` holds at least kNumberPadding more, and with
// AfterBytes::kFile, where the next block is read into it, at least
// first_read_size(block_size) + kNumberPadding in all. With
// AfterBytes::kInputEnd the file, if any, is read no further: past these
// bytes the stream meets the end of the input, or the read error
// `end_error` when one is given. With `at_file_start`, a byte-order mark at
// `start` is skipped as at the start of a file. The line counter, the
// indicators and the errors are left as they are.
void set_input_bytes(InputStream& in, std::vector<char> bytes, std::size_t size,
                     std::size_t start, bool at_file_start,
                     AfterBytes after = AfterBytes::kInputEnd,
                     std::error_code end_error = {});

// Takes the stream's block back (for another set_input_bytes).
std::vector<char> take_input_bytes(InputStream& in);

// Where the stream stands between two records, for rewind_input.
struct InputPlace {
  std::size_t next = 0;
  std::uint64_t line = 1;
};

InputPlace input_place(const InputStream& in);

// Puts the stream back where it stood at `place`, taken in the same block
// while no indicator or error was set, and clears them again: what was read
// since is read again.
void rewind_input(InputStream& in, InputPlace place);

// True once the input cannot be read any further for a reason other than its
// end: a read error or an overlong field. The record being read when that
// happened is incomplete and must not be used.
bool input_broken(const InputStream& in);

// True once no field can be read: the end of the input was met, or the
// stream failed.
bool input_done(const InputStream& in);

// Whether nothing has been read from the stream's file yet.
bool unread_input(const InputStream& in);

// The stream's file, or null when it has none.
std::FILE* input_file(const InputStream& in);

// Adds `lines` to the stream's line counter: lines read by other means (a
// run's workers) before where the stream stands.
void add_lines_read(InputStream& in, std::uint64_t lines);

// Calls the stream's on_block, if set, with `bytes_read`: for a run that
// reads the file by other means and shows its progress the same way.
void report_bytes_read(const InputStream& in, std::uint64_t bytes_read);

// Closes the input file.
std::error_code close_input(InputStream& in);

}  // namespace simulator
