#include "run/record_loop.h"

#include <algorithm>
#include <array>
#include <span>

#include "records/input_records.h"
#include "records/record_batch.h"
#include "rows/rows.h"

namespace simulator {
namespace {

// Records read ahead at a time.
constexpr std::size_t kRecordBatch = kRowBatch;

// A batch's records and their model outputs: filled before they are read,
// and made once per thread rather than anew for each call, which would pay
// for initialising them every few hundred rows.
struct BatchSpace {
  std::array<XPair, kRecordBatch> records;
  std::array<ZPair, kRecordBatch> outputs;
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
  if (record) {
    const ZPair z = compute_z(*record);
    write_rows(std::span(&*record, 1), std::span(&z, 1), x_out, z_out,
               stretch.first_row, RowPath::kPortable);
  }
  stretch.first_row = false;
  return std::nullopt;
}

}  // namespace

// Flattened: the whole per-record path (reading, the model, the rows)
// inlined into the loop, without calls between its steps.
[[gnu::flatten]] StretchEnd read_records(InputStream& in, OutputStream& x_out,
                                         OutputStream& z_out,
                                         RecordStretch& stretch) {
  std::array<XPair, kRecordBatch>& batch = batch_space.records;
  std::array<ZPair, kRecordBatch>& outputs = batch_space.outputs;
  ReaderChoice& choice = stretch.reader;
  const RowPath path = fastest_row_path();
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
    for (std::size_t i = 0; i < count; ++i) outputs[i] = compute_z(batch[i]);
    write_rows(std::span(batch.data(), count), std::span(outputs.data(), count),
               x_out, z_out, false, path);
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
