#pragma once

#include <cstddef>
#include <span>

#include "io/output_stream.h"
#include "model/z_model.h"
#include "number/number_format.h"

namespace simulator {

// The ways of writing a batch's rows. Every path writes the same bytes, so
// the choice changes only the speed.
enum class RowPath {
  // Each number by format_number, one row at a time: the reference, and
  // the path of every processor without the features of the others.
  kPortable,
  // The four numbers of a record's two rows rounded together in AVX2
  // registers (round_four_avx2), then all the batch's rows written.
  kAvx2,
  // The eight numbers of two records' rows rounded and made into texts
  // together in AVX-512 registers (texts_of_eight_avx512), and each two
  // rows of an output joined in a register and stored at once.
  kAvx512,
};

// Whether `path` can run here: built for this target and supported by this
// processor.
bool row_path_available(RowPath path) noexcept;

// The fastest path that can run here, chosen from the processor's features
// once, on the first call.
RowPath fastest_row_path() noexcept;

// Writes the rows of a batch of records: x[i] as the row "x1,x2" of
// `x_out` and z[i] as the row "z1,z2" of `z_out`, each number as
// format_number writes it, X row before Z row, each row after a line break
// but for the outputs' first (the first of the batch when `first_row`).
// `x` and `z` are as long, at most rows_with_room of either output (and of
// kRowBatch). Writes no further record once a write to either output has
// failed. `path` must be available (row_path_available).
void write_rows(std::span<const XPair> x, std::span<const ZPair> z,
                OutputStream& x_out, OutputStream& z_out, bool first_row,
                RowPath path);

// Writes one row, "first,second", each number as format_number writes it,
// with a line break before it unless `is_first_row`. No line break follows
// the row.
void write_row(OutputStream& out, double first, double second,
               bool is_first_row);

// The ends of the two rows written by write_two_rows.
struct RowEnds {
  char* first = nullptr;
  char* second = nullptr;
};

// Writes the row "values[0],values[1]" at `first` and the row
// "values[2],values[3]" at `second`, each number as format_number writes
// it, and returns the ends of both (not terminated). Each row needs room for
// 2 * kNumberTextSize characters, which may be overwritten past its end.
RowEnds write_two_rows(const FourRoundings& numbers, char* first,
                       char* second) noexcept;

}  // namespace simulator
