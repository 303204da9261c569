#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/output_thread.h"
#include "io/preallocation.h"
#include "number/number_format.h"
#include "platform/files.h"
#include "platform/line_break.h"

namespace simulator {

// The longest row: two numbers, the comma and the line break before it.
inline constexpr std::size_t kMaxRowSize =
    2 * kNumberTextSize + 1 + kRowSeparator.size();

// Bytes gathered per write to the file. Larger writes let the kernel keep a
// file's page cache in larger pieces, which costs less per byte to fill
// and, when the file is emptied on the next run, to free, while the run
// stays well within its memory. The stream writes whole multiples of it but
// for its last write, so that every write starts at a multiple of it in the
// file, where the pieces fit it whole.
inline constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;

// Bytes of an emptied file written before their writing out is started.
inline constexpr std::size_t kWriteBehindSize = std::size_t{1} << 22;

// Rows begun at once by begin_rows, at most.
inline constexpr std::size_t kRowBatch = 64;

// An output with a buffer of its own: a file, or for a stream made by
// make_memory_output only the buffer. `error` holds the first failure to
// write; once it is set, nothing more is written.
struct OutputStream {
  FilePtr file;
  // Bytes per write (`unit`), and room for a batch of rows beyond them.
  std::vector<char> buffer;
  std::size_t used = 0;
  std::size_t unit = kWriteBufferSize;
  bool in_memory = false;  // no file: the rows stay in `buffer`
  std::error_code error;
  std::uint64_t rows = 0;  // rows written
  // A file this run emptied, which file systems write out to disk when it
  // is closed: where its blocks are not reserved ahead, its writing out is
  // started as it is written, every kWriteBehindSize bytes, so that little
  // is left for the close (writes_behind).
  bool write_behind = false;
  std::uint64_t written = 0;         // bytes written to the file
  std::uint64_t written_behind = 0;  // of them, those started to the disk
  // The file's blocks reserved ahead of `written`, by the writes of this
  // stream (a thread of its own goes on from it and keeps its own).
  Preallocation preallocation;
  // Set by write_on_own_thread: every write to the file is then the
  // thread's (and so are `written` and `written_behind`, which stay 0).
  // Last, so that it is joined before the file is closed.
  std::unique_ptr<OutputThread> thread;
};

// Makes the output stream over an open `file`, writing `unit` bytes at a
// time (at least 1).
OutputStream make_output_stream(FilePtr file,
                                std::size_t unit = kWriteBufferSize);

// Makes an output that keeps its rows in `buffer`, from its start, and
// never writes them anywhere: its caller takes them with take_output_bytes.
OutputStream make_memory_output(std::vector<char> buffer);

// Takes back the buffer of an output made by make_memory_output, whose
// first `out.used` bytes hold the rows.
std::vector<char> take_output_bytes(OutputStream& out);

// How many rows (at most kRowBatch) can be begun at once: kRowBatch for a
// file, which writes out what it holds to make room; for an output in
// memory, as many as its buffer has room for.
std::size_t rows_with_room(const OutputStream& out);

// Starts `count` rows of `out` (at most rows_with_room): makes room for
// count * kMaxRowSize characters (writing out the whole units the buffer
// holds when it lacks them) and returns where the first row's text goes;
// each row but the file's first then starts with its line break, and
// end_rows ends them. write_row does both for one row.
char* begin_rows(OutputStream& out, std::size_t count);

// Ends the `count` rows begun by begin_rows, whose text ends at `end`.
void end_rows(OutputStream& out, const char* end, std::size_t count);

// Writes `text`, which holds `rows` whole rows, as it is after what the
// stream holds already. For a file, the whole units of the two go out in
// one write from where they lie, without copying the text into the buffer
// first; only the rest is kept in the buffer.
void write_rows_text(OutputStream& out, std::string_view text,
                     std::uint64_t rows);

// Gives the writes of the file stream `out` to a thread of their own
// (OutputThread), so that the thread that fills its buffer goes on
// meanwhile: each full buffer is handed to it whole, and the stream fills
// another, so texts are copied into the buffer rather than written from
// where they lie. A failed write shows in `error` at the next buffer
// handed over, and at close. Gives false, and leaves the stream as it
// was, when no thread can be started.
bool write_on_own_thread(OutputStream& out);

// Writes what is buffered, frees the blocks reserved past the file's end,
// and closes the file. Returns the stream's first error: of a write, of
// the flush or of the close.
std::error_code close_output(OutputStream& out);

}  // namespace simulator
