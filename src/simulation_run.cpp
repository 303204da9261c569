#include "simulation_run.h"

#include <array>

namespace simulator {
namespace {

// Records read ahead at a time (on the stack).
constexpr std::size_t kRecordBatch = 64;

}  // namespace

void write_record(OutputStream& x_out, OutputStream& z_out, XPair x,
                  bool is_first_row) {
  const ZPair z = compute_z(x);
  write_row(x_out, x.x1, x.x2, is_first_row);
  write_row(z_out, z.z1, z.z2, is_first_row);
}

// Flattened: the whole per-record path (reading, the model, formatting)
// inlined into the loop, without calls between its steps.
[[gnu::flatten]] void run_records(InputStream& in, OutputStream& x_out,
                                  OutputStream& z_out) {
  const ReadResult first = read_x_pair(in, false);
  if (input_broken(in)) return;
  write_record(x_out, z_out, *first, true);
  // Made once: it is filled before it is read, and short batches (in inputs
  // with many lines read otherwise) would pay for making it anew.
  std::array<XPair, kRecordBatch> batch;
  // The stream fails without reaching the end only when it is broken, so
  // looking at `failed` as well changes nothing else: it makes sure the
  // loop ends whatever the reader meets.
  while (!in.at_end && !in.failed && !x_out.error && !z_out.error) {
    // The records that lie whole in the block are read a batch at a time
    // and then written: the reading of one record no longer waits on the
    // writing of the one before, so the processor overlaps them. Reading
    // them sets no indicator of the input, so stopping at a failed write
    // leaves the outputs as one record at a time would.
    const std::size_t count = read_x_pairs_in_block(in, batch);
    for (std::size_t i = 0; i < count && !x_out.error && !z_out.error; ++i) {
      write_record(x_out, z_out, batch[i], false);
    }
    // So only a failed write can have changed what the loop's condition
    // looks at. After a short batch, read_x_pair reads what stopped it.
    if (count == batch.size() || x_out.error || z_out.error) continue;
    const ReadResult record = read_x_pair(in, true);
    if (input_broken(in)) return;
    if (record) write_record(x_out, z_out, *record, false);
  }
}

}  // namespace simulator
