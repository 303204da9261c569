#include "run/record_loop.h"

#include <algorithm>
#include <array>
#include <span>

#include "number/number_format.h"
#include "platform/processor.h"
#include "records/input_records.h"
#include "records/record_batch.h"

namespace simulator {
namespace {

// Records read ahead at a time (on the stack).
constexpr std::size_t kRecordBatch = kRowBatch;

// The model's outputs of each record, and the four numbers of its rows
// rounded together with AVX2.
SIMULATOR_AVX2_FUNCTION void round_batch_avx2(const XPair* records,
                                              std::size_t count,
                                              FourRoundings* numbers) {
  for (std::size_t i = 0; i < count; ++i) {
    const XPair x = records[i];
    const ZPair z = compute_z(x);
    numbers[i] = round_four_avx2(x.x1, x.x2, z.z1, z.z2);
  }
}

// Writes the rows of records rounded by round_batch_avx2 as write_record
// writes them, each after a line break: room for all of them is made in
// each output first (X, then Z, writing out a buffer that lacks it), so
// the rows go in without a test per row and the write positions stay in
// registers. Writes nothing once a write has failed. Apart from the
// rounding, so that rounding a record never waits on writing the one
// before.
void write_rounded_batch(OutputStream& x_out, OutputStream& z_out,
                         const FourRoundings* numbers, std::size_t count) {
  char* x_row = begin_rows(x_out, count);
  char* z_row = begin_rows(z_out, count);
  if (x_out.error || z_out.error) return;
  for (std::size_t i = 0; i < count; ++i) {
    x_row = write_row_separator(x_row);
    z_row = write_row_separator(z_row);
    const RowEnds ends = write_two_rows(numbers[i], x_row, z_row);
    x_row = ends.first;
    z_row = ends.second;
  }
  end_rows(x_out, x_row, count);
  end_rows(z_out, z_row, count);
}

// A batch's records and their rounded numbers: filled before they are
// read, and made once per thread rather than anew for each call, which
// would pay for initialising them every few hundred rows.
struct BatchSpace {
  std::array<XPair, kRecordBatch> records;
  std::array<FourRoundings, kRecordBatch> rounded;
};
thread_local constinit BatchSpace batch_space;

bool output_failed(const OutputStream& x_out, const OutputStream& z_out) {
  return x_out.error || z_out.error;
}

// Reads one record with read_x_pair and writes it, unless it is skipped,
// the input breaks, or the stretch cannot see where it ends. Gives the end
// of the stretch when one of those stopped it.
std::optional<StretchEnd> read_one_record(InputStream& in, OutputStream& x_out,
                                          OutputStream& z_out,
                                          RecordStretch& stretch) {
  const InputPlace place = input_place(in);
  const ReadResult record = read_x_pair(in, !stretch.first_row);
  // A broken input has failed too, so this also leaves an overlong field or
  // a read error to a reader that sees what follows.
  if (!stretch.sees_input_end && input_done(in)) {
    rewind_input(in, place);
    return StretchEnd::kPastBytes;
  }
  if (input_broken(in)) return StretchEnd::kInputDone;
  if (record) write_record(x_out, z_out, *record, stretch.first_row);
  stretch.first_row = false;
  return std::nullopt;
}

}  // namespace

void write_record(OutputStream& x_out, OutputStream& z_out, XPair x,
                  bool is_first_row) {
  const ZPair z = compute_z(x);
  write_row(x_out, x.x1, x.x2, is_first_row);
  write_row(z_out, z.z1, z.z2, is_first_row);
}

// Flattened: the whole per-record path (reading, the model, formatting)
// inlined into the loop, without calls between its steps.
[[gnu::flatten]] StretchEnd read_records(InputStream& in, OutputStream& x_out,
                                         OutputStream& z_out,
                                         RecordStretch& stretch) {
  std::array<XPair, kRecordBatch>& batch = batch_space.records;
  std::array<FourRoundings, kRecordBatch>& rounded = batch_space.rounded;
  ReaderChoice& choice = stretch.reader;
  // With AVX2 the numbers of a batch's rows are rounded first, four at a
  // time, then written.
  const bool avx2 = avx2_rounding_available();
  for (;;) {
    // The outputs' first row is read even at the end of the input.
    if (input_done(in) && !stretch.first_row) return StretchEnd::kInputDone;
    if (output_failed(x_out, z_out)) return StretchEnd::kOutputFailed;
    if (in.next >= stretch.stop_at) return StretchEnd::kStopOffset;
    if (x_out.rows >= stretch.row_limit) return StretchEnd::kRowLimit;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::min(rows_with_room(x_out), rows_with_room(z_out)),
        stretch.row_limit - x_out.rows));
    if (room == 0) return StretchEnd::kOutputFull;
    if (stretch.first_row) {
      if (const auto end = read_one_record(in, x_out, z_out, stretch)) {
        return *end;
      }
      continue;
    }
    // The records that lie whole in the block are read a batch at a time
    // and then written: the reading of one record does not wait on the
    // writing of the one before, so the processor overlaps them. Reading
    // them sets no indicator of the input, so stopping at a failed write
    // leaves the outputs as one record at a time would.
    DeclinedFields declined;
    const std::size_t count =
        read_x_pairs_in_block(in, std::span(batch.data(), room),
                              choice.readers(), declined, stretch.stop_at);
    choose_next_reader(choice, count, declined);
    if (avx2) {
      round_batch_avx2(batch.data(), count, rounded.data());
      write_rounded_batch(x_out, z_out, rounded.data(), count);
    } else {
      for (std::size_t i = 0; i < count && !output_failed(x_out, z_out); ++i) {
        write_record(x_out, z_out, batch[i], false);
      }
    }
    // A short batch stopped before a record it does not take, which is
    // read alone; a full one, or one cut short by a limit, goes back to the
    // limits first.
    if (count == room || output_failed(x_out, z_out) ||
        in.next >= stretch.stop_at) {
      continue;
    }
    if (const auto end = read_one_record(in, x_out, z_out, stretch)) {
      return *end;
    }
  }
}

void run_records(InputStream& in, OutputStream& x_out, OutputStream& z_out) {
  RecordStretch whole{.first_row = true};
  read_records(in, x_out, z_out, whole);
}

}  // namespace simulator
