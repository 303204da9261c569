#pragma once

#include "io/output_stream.h"

namespace simulator {

// One input record, and what outputX.csv receives for it.
struct XPair {
  double x1 = 0.0;
  double x2 = 0.0;
};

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

// Writes one row, "first,second", each number as format_number writes it,
// with a line break before it unless `is_first_row`. No line break follows
// the row.
void write_row(OutputStream& out, double first, double second,
               bool is_first_row);

}  // namespace simulator
