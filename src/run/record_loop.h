#pragma once

#include <cstddef>
#include <cstdint>

#include "io/input_stream.h"
#include "io/output_stream.h"
#include "model/z_model.h"
#include "records/record_batch.h"

namespace simulator {

// What a call of read_records reads: the records of the input's block (and,
// for a stream that reads its file, of the blocks after it) from where the
// stream stands, up to one of the limits below.
struct RecordStretch {
  // No record is read that starts at or past this offset of the block.
  std::size_t stop_at = SIZE_MAX;
  // No more rows are written once the X output holds this many.
  std::uint64_t row_limit = UINT64_MAX;
  // Whether the end of the stream's bytes is the end of the input. When it
  // is not (a worker sees only its chunk), a record whose reading meets the
  // end of the bytes, or fails, is not read: the stream is put back before
  // it, for a reader that sees what follows.
  bool sees_input_end = true;
  // The next row is the outputs' first: that record is read with its first
  // field taken even when empty (an empty input gives the row 0,0), and
  // written without a line break before it. Cleared once it is written.
  bool first_row = false;
  // The number reader for the next batch, chosen from the batches before,
  // carried from one call to the next.
  ReaderChoice reader{};
};

// Why read_records stopped. After any of them the stream stands before a
// record, or at the end of the input.
enum class StretchEnd {
  kInputDone,     // the end of the input, or the input failed (input_broken)
  kOutputFailed,  // a write to one of the outputs failed
  kStopOffset,    // the next record starts at or past stop_at
  kRowLimit,      // row_limit rows have been written
  kOutputFull,    // an output in memory has no room for another row
  kPastBytes,     // the next record reaches past the bytes (sees_input_end)
};

// The record loop of every run: reads the records of `in` and writes each
// one's XPair as a row of `x_out` and its ZPair as a row of `z_out`, the X
// row first, until `stretch` or the input or a write stops it. Records whose
// first field is empty are skipped. Reads the records that lie whole in the
// block a batch at a time, with the number reader chosen from the batches
// before, and hands each batch with its model outputs to write_rows, on the
// fastest row path of the processor; the rest one at a time with
// read_x_pair. When the input breaks (a read error,
// an overlong field) the record being read is dropped, so both outputs keep
// the same number of rows; what went wrong is left in the streams.
StretchEnd read_records(InputStream& in, OutputStream& x_out,
                        OutputStream& z_out, RecordStretch& stretch);

// The one-core run: every record of `in`, from the outputs' first row on.
// Stops at the end of the input, as soon as the input cannot be read
// further, or once a write has failed. Does not close the streams.
void run_records(InputStream& in, OutputStream& x_out, OutputStream& z_out);

}  // namespace simulator
