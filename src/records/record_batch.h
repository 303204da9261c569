#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/input_stream.h"
#include "model/z_model.h"

namespace simulator {

// How read_x_pairs_in_block reads the numbers; every reader gives
// parse_number's values, so the choice changes only the speed.
enum class NumberReader {
  kGeneral,     // parse_number
  kPlain,       // parse_plain_decimal, and parse_number where it declines
  kPadded,      // parse_padded_decimal, and parse_number where it declines
  kScientific,  // parse_scientific_decimal, and parse_number where it declines
};

// Reads records as read_x_pair(in, true) does, as long as each starts
// before the block offset `stop_at` and lies whole in the block with both
// fields within their limit, no NUL inside a field and no line break inside
// the second (nor inside the first, unless the record ends within 32
// bytes), and its first field is not empty; stops before the first record
// that is otherwise, or when `pairs` is full. Returns how many records it
// put in `pairs`, in order. It never reads from the file and never sets
// at_end, failed or an error: what it stops before is left to read_x_pair.
// With a reader other than NumberReader::kGeneral, adds to `declined` the
// number of fields that the first reader did not take.
std::size_t read_x_pairs_in_block(InputStream& in, std::span<XPair> pairs,
                                  NumberReader reader, std::size_t& declined,
                                  std::size_t stop_at = SIZE_MAX);

// The reader for the next batch, chosen from how the last ones went: while
// an input's numbers are plain decimals the plain reader goes first; once
// more than a quarter of the fields of the records read since the last
// choice, at least kJudgedRecords of them, are ones it declines, the reader
// of plain decimals with white space around them, then the reader of
// decimals with an exponent, then parse_number alone, which spares the
// fields the readers' tests. After kRetryRecords records read with
// parse_number alone the plain reader is tried again, since inputs change
// their shape. The records are counted over batches, whatever their sizes:
// a stretch of one record (which a worker reads at the start of its chunk)
// is not a batch to judge a reader by.
struct ReaderChoice {
  static constexpr std::size_t kJudgedRecords = 64;
  static constexpr std::size_t kRetryRecords = 64 * kJudgedRecords;
  NumberReader reader = NumberReader::kPlain;
  std::size_t records = 0;   // read with `reader` since it was last judged
  std::size_t declined = 0;  // of their fields, those it declined
};

// Moves `choice` on after a batch of `count` records, of whose fields its
// reader declined `declined`.
void choose_next_reader(ReaderChoice& choice, std::size_t count,
                        std::size_t declined);

}  // namespace simulator
