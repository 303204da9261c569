#pragma once

#include "input_records.h"
#include "z_model.h"

namespace simulator {

// The record loop of a run: reads every record of `in` and writes its XPair
// as a row of `x_out` and its ZPair as a row of `z_out`, the X row first.
// The first record is always written, even from an empty input; after it,
// records whose first field is empty are skipped. Stops at the end of the
// input, or as soon as the input cannot be read further (the record being
// read then is dropped, so both outputs keep the same number of rows) or a
// write has failed. What stopped it is left in the streams' error fields.
// Does not close the streams.
void run_records(InputStream& in, OutputStream& x_out, OutputStream& z_out);

// Writes one record: its XPair as a row of `x_out`, then its ZPair as a row
// of `z_out`, each with a line break before it unless `is_first_row`.
void write_record(OutputStream& x_out, OutputStream& z_out, XPair x,
                  bool is_first_row);

}  // namespace simulator
