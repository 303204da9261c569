#include "simulation_run.h"

namespace simulator {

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
  // The stream fails without reaching the end only when it is broken, so
  // looking at `failed` as well changes nothing else: it makes sure the
  // loop ends whatever the reader meets.
  while (!in.at_end && !in.failed && !x_out.error && !z_out.error) {
    const ReadResult record = read_x_pair(in, true);
    if (input_broken(in)) return;
    if (record) write_record(x_out, z_out, *record, false);
  }
}

}  // namespace simulator
