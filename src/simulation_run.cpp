#include "simulation_run.h"

#include <array>

namespace simulator {
namespace {

// Records read ahead at a time (on the stack).
constexpr std::size_t kRecordBatch = 64;
// A batch's rows fit in an output's buffer at once (write_rounded_batch).
static_assert(kRecordBatch <= kRowBatch);

// While an input's numbers are plain decimals, its batches are read with
// the plain-decimal reader first, which takes them faster; once a batch has
// more than a quarter of its fields that are not, the next is read with the
// reader of plain decimals with white space around them first, then, once
// that one declines as many, with the reader of decimals with an exponent
// first, and then with parse_number alone, which spares the others the
// readers' tests; every kPlainRetryBatches batches the plain reader is
// tried again.
// All the readers give the same values, so this changes only the speed.
constexpr std::size_t kPlainRetryBatches = 64;

// The reader for the batch after one of `count` records, of whose fields
// the first reader declined `declined`, read with `reader`;
// `general_batches` counts the batches read with parse_number alone.
NumberReader next_reader(NumberReader reader, std::size_t count,
                         std::size_t declined, std::size_t& general_batches) {
  const bool kept = declined * 4 <= 2 * count;
  switch (reader) {
    case NumberReader::kPlainFirst:
      return kept ? reader : NumberReader::kPaddedFirst;
    case NumberReader::kPaddedFirst:
      return kept ? reader : NumberReader::kScientificFirst;
    case NumberReader::kScientificFirst:
      if (kept) return reader;
      general_batches = 0;
      return NumberReader::kGeneral;
    case NumberReader::kGeneral:
      break;
  }
  if (++general_batches < kPlainRetryBatches) return reader;
  return NumberReader::kPlainFirst;
}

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
    *x_row++ = '\n';
    *z_row++ = '\n';
    const RowEnds ends = write_two_rows(numbers[i], x_row, z_row);
    x_row = ends.first;
    z_row = ends.second;
  }
  end_rows(x_out, x_row, count);
  end_rows(z_out, z_row, count);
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
[[gnu::flatten]] void run_records(InputStream& in, OutputStream& x_out,
                                  OutputStream& z_out) {
  const ReadResult first = read_x_pair(in, false);
  if (input_broken(in)) return;
  write_record(x_out, z_out, *first, true);
  // Made once: it is filled before it is read, and short batches (in inputs
  // with many lines read otherwise) would pay for making it anew.
  std::array<XPair, kRecordBatch> batch;
  NumberReader reader = NumberReader::kPlainFirst;
  std::size_t general_batches = 0;
  // With AVX2 the numbers of a batch's rows are rounded first, four at a
  // time, then written.
  const bool avx2 = avx2_rounding_available();
  std::array<FourRoundings, kRecordBatch> rounded;
  // The stream fails without reaching the end only when it is broken, so
  // looking at `failed` as well changes nothing else: it makes sure the
  // loop ends whatever the reader meets.
  while (!in.at_end && !in.failed && !x_out.error && !z_out.error) {
    // The records that lie whole in the block are read a batch at a time
    // and then written: the reading of one record no longer waits on the
    // writing of the one before, so the processor overlaps them. Reading
    // them sets no indicator of the input, so stopping at a failed write
    // leaves the outputs as one record at a time would.
    std::size_t declined = 0;
    const std::size_t count =
        read_x_pairs_in_block(in, batch, reader, declined);
    reader = next_reader(reader, count, declined, general_batches);
    if (avx2) {
      round_batch_avx2(batch.data(), count, rounded.data());
      write_rounded_batch(x_out, z_out, rounded.data(), count);
    } else {
      for (std::size_t i = 0; i < count && !x_out.error && !z_out.error; ++i) {
        write_record(x_out, z_out, batch[i], false);
      }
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
