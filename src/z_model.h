#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_handle.h"
#include "input_records.h"
#include "number_format.h"

namespace simulator {

// Added to both model outputs.
inline constexpr double kZAddend = 5.0;

// The model outputs for one XPair, and what outputZ.csv receives for it.
struct ZPair {
  double z1 = 0.0;
  double z2 = 0.0;
};

// z1 = ((x1 - x2) + x2 * x2) + kZAddend and z2 = (x1 * x2) + kZAddend, in
// double precision and in exactly that order of operations.
ZPair compute_z(XPair x);

// The longest row: two numbers, the comma and the line break before it.
inline constexpr std::size_t kMaxRowSize = 2 * kNumberTextSize + 2;

// Bytes gathered per write to the file. Larger writes let the kernel keep a
// file's page cache in larger pieces, which costs less per byte to fill
// and, when the file is emptied on the next run, to free: 256 KiB per
// output takes about a sixth off the system time of a run against 64 KiB,
// and keeps the run well within 4 MiB. The stream writes whole multiples of
// it but for its last write, so that every write starts at a multiple of
// it in the file, where the pieces fit it whole.
inline constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;

// Rows written at once by begin_rows, at most.
inline constexpr std::size_t kRowBatch = 64;

// An output file with a buffer of its own. `error` holds the first failure
// to write; once it is set, nothing more is written.
struct OutputStream {
  FilePtr file;
  // Bytes per write (`unit`), and room for a batch of rows beyond them.
  std::vector<char> buffer;
  std::size_t used = 0;
  std::size_t unit = kWriteBufferSize;
  std::error_code error;
  // Rows written: write_row counts its own, a caller of write_text adds
  // those of its text.
  std::uint64_t rows = 0;
};

// Makes the output stream over an open `file`, writing `unit` bytes at a
// time (at least 1).
OutputStream make_output_stream(FilePtr file,
                                std::size_t unit = kWriteBufferSize);

// Writes one row, "first,second", with a line break before it unless
// `is_first_row`. No line break follows the row.
void write_row(OutputStream& out, double first, double second,
               bool is_first_row);

// Starts `count` rows of `out` (at most kRowBatch): makes room for count *
// kMaxRowSize characters (writing out the whole units the buffer holds when
// it lacks them) and returns where the first row's text goes; each row but the
// file's first then starts with its line break, and end_rows ends them.
// write_row does both for one row.
char* begin_rows(OutputStream& out, std::size_t count);

// Ends the `count` rows begun by begin_rows, whose text ends at `end`.
void end_rows(OutputStream& out, const char* end, std::size_t count);

// Writes `text` as it is, after what the stream holds already.
void write_text(OutputStream& out, std::string_view text);

// Writes what is buffered and closes the file. Returns the stream's first
// error: of a write, of the flush or of the close.
std::error_code close_output(OutputStream& out);

}  // namespace simulator
