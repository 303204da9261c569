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
  kGeneral,           // parse_number
  kInteger,           // parse_integer_decimal, then parse_plain_decimal, then
                      // parse_number
  kPlain,             // parse_plain_decimal, and parse_number where it declines
  kPlainBeforeComma,  // of the second field, up to its next comma (for
                      // records with more columns) as kPlain reads it
  kPadded,            // of each field's text without white space at either end,
                      // parse_plain_decimal, then parse_padded_decimal, then
                      // parse_number
  kEFormat,           // parse_e_format_decimal, then parse_scientific_decimal,
                      // then parse_number
  kAnyExponentEFormat,  // parse_any_exponent_e_format_decimal, then as
                        // kEFormat
  kScientific,  // parse_scientific_decimal, and parse_number where it declines
};

// The number readers of a batch, one for each field of its records, and
// how many fields each did not take.
struct FieldReaders {
  NumberReader first = NumberReader::kInteger;
  NumberReader second = NumberReader::kInteger;
};
struct DeclinedCount {
  std::size_t fields = 0;     // declined by the column's first reader
  std::size_t plain_too = 0;  // of those, with the reader of integers first,
                              // declined by the plain reader too
};
struct DeclinedFields {
  DeclinedCount first;
  DeclinedCount second;
};

// Reads records as read_x_pair(in, true) does, as long as each starts
// before the block offset `stop_at` and lies whole in the block with both
// fields within their limit, no NUL inside a field and no line break inside
// the second (nor inside the first, unless the record ends within 32
// bytes, or 64), and its first field is not empty; stops before the first
// record that is otherwise, or when `pairs` is full. Returns how many records
// it put in `pairs`, in order. It never reads from the file and never sets
// at_end, failed or an error: what it stops before is left to read_x_pair.
// Reads each record's first field with `readers.first` and its second with
// `readers.second` (up to a CR before the line break, which changes no
// value: see second_number_end); adds to `declined` the number of fields of
// each that their first reader did not take (none for NumberReader::kGeneral).
std::size_t read_x_pairs_in_block(InputStream& in, std::span<XPair> pairs,
                                  FieldReaders readers,
                                  DeclinedFields& declined,
                                  std::size_t stop_at = SIZE_MAX);

// The reader for the next batch's fields of one column, chosen from how
// the last ones went: while the column's numbers are integers the reader
// of integers goes first; once more than a quarter of the column's fields
// of the records read since the last choice, at least kJudgedRecords of
// them, are ones it declines, the reader of plain decimals (or, when more
// than a quarter were declined by that one too, which reads the fields the
// reader of integers declines, the next), then, for the second column,
// the plain reader of its text up to the next comma (for records with more
// columns), then that of
// plain decimals with white space around them, then the reader of
// decimals in the form printf's %e writes, then that form with any
// exponent (without a sign, of one digit), then that of any decimal with
// an exponent, then parse_number alone, which spares the fields the
// readers' tests. After kRetryRecords records read with
// parse_number alone the reader of integers is tried again, since inputs
// change their shape. The records are counted
// over batches, whatever their sizes: a stretch of one record (which a
// worker reads at the start of its chunk) is not a batch to judge a reader
// by. Each column is judged on its own: in "1.5,2.5 \r\n" or "1,2,extra"
// only the second field needs more than the plain reader (in "1,2,extra",
// its text up to the comma), after an empty line only the first.
struct ColumnChoice {
  static constexpr std::size_t kJudgedRecords = 64;
  static constexpr std::size_t kRetryRecords = 64 * kJudgedRecords;
  NumberReader reader = NumberReader::kInteger;
  std::size_t records = 0;   // read with `reader` since it was last judged
  std::size_t declined = 0;  // of their fields, those it declined
  std::size_t plain_declined = 0;  // of those, by the plain reader too
};

struct ReaderChoice {
  ColumnChoice first;
  ColumnChoice second;

  FieldReaders readers() const { return {first.reader, second.reader}; }
};

// Moves `choice` on after a batch of `count` records, of whose fields its
// readers declined `declined`.
void choose_next_reader(ReaderChoice& choice, std::size_t count,
                        DeclinedFields declined);

}  // namespace simulator
