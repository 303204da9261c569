#include "records/record_batch.h"

#include "number/decimal_pairs.h"
#include "number/decimal_readers.h"
#include "number/number_parse.h"
#include "records/record_ends.h"

namespace simulator {
namespace {

// parse_number, called rather than inlined: where a shape's reader declines
// a field, which is rare while it is in use.
[[gnu::noinline]] double declined_value(const char* begin, const char* end) {
  return parse_number(begin, end);
}

// The value of a field that the reader of integers declined: by the plain
// reader, or parse_number where that declines too (counted in
// `plain_declined`). Out of line, as declined_value is.
[[gnu::noinline]] double declined_integer_value(const char* readable,
                                                const char* begin,
                                                const char* end,
                                                std::size_t& plain_declined) {
  double value = 0.0;
  if (parse_plain_decimal(readable, begin, end, value)) return value;
  ++plain_declined;
  return parse_number(begin, end);
}

// The value of a field that the reader of the %e form declined: by the
// reader of any decimal with an exponent, or parse_number where that
// declines too. Out of line, as declined_value is.
[[gnu::noinline]] double declined_scientific_value(const char* readable,
                                                   const char* begin,
                                                   const char* end) {
  double value = 0.0;
  if (parse_scientific_decimal(readable, begin, end, value)) return value;
  return parse_number(begin, end);
}

// The value of a field of a column of decimals with white space around
// them that the plain reader declined: by the padded reader (a word, such
// as a header's name, which it reads as 0 in fewer steps than
// parse_number; a text found word by word, whose white space is still
// there; a number with other characters after it), or parse_number where
// that declines too (counted in `declined`). Out of line, as declined_value
// is.
[[gnu::noinline]] double declined_trimmed_value(const char* readable,
                                                const char* begin,
                                                const char* end,
                                                std::size_t& declined) {
  double value = 0.0;
  if (parse_padded_decimal(readable, begin, end, value)) return value;
  ++declined;
  return parse_number(begin, end);
}

// A field's value by the reader of the shape `kReader` names, or
// parse_number where it declines (counted in `declined`). Every byte of the
// block before a field, from `readable` on, can be read.
template <NumberReader kReader>
struct ShapeReader {
  const char* readable;
  DeclinedCount& declined;

  double operator()(const char* begin, const char* end) const {
    double value = 0.0;
    if constexpr (kReader == NumberReader::kInteger) {
      // A field the reader of integers declines is counted, but read by the
      // plain reader before parse_number: while a column of decimals is
      // being judged (its first records, and the first of every chunk a
      // worker reads), most of them.
      if (parse_integer_decimal(readable, begin, end, value)) return value;
      ++declined.fields;
      return declined_integer_value(readable, begin, end, declined.plain_too);
    } else if constexpr (kReader == NumberReader::kPlain ||
                         kReader == NumberReader::kPlainBeforeComma) {
      if (parse_plain_decimal(readable, begin, end, value)) return value;
    } else if constexpr (kReader == NumberReader::kPadded) {
      // Given the field's text without the white space around it, as the
      // batch found it (trimmed_first_field), which is then most often a
      // plain decimal.
      if (parse_plain_decimal(readable, begin, end, value)) return value;
      // A header's names (or "NA") are 0, as parse_padded_decimal reads
      // them, without the call: the empty text is 0 too, whatever byte
      // follows it (one of the record's, and readable).
      if (begins_no_number(*begin)) return 0.0;
      return declined_trimmed_value(readable, begin, end, declined.fields);
    } else if constexpr (kReader == NumberReader::kEFormat) {
      // A field it declines is counted, and read by the reader of any
      // decimal with an exponent before parse_number.
      if (parse_e_format_decimal(readable, begin, end, value)) return value;
      ++declined.fields;
      return declined_scientific_value(readable, begin, end);
    } else if constexpr (kReader == NumberReader::kAnyExponentEFormat) {
      if (parse_any_exponent_e_format_decimal(readable, begin, end, value)) {
        return value;
      }
      ++declined.fields;
      return declined_scientific_value(readable, begin, end);
    } else {
      if (parse_scientific_decimal(readable, begin, end, value)) return value;
    }
    ++declined.fields;
    return declined_value(begin, end);
  }
};

// parse_number, as a shape's reader is: for a column read with
// parse_number alone, which declines nothing.
template <>
struct ShapeReader<NumberReader::kGeneral> {
  const char* readable;
  DeclinedCount& declined;

  double operator()(const char* begin, const char* end) const {
    return parse_number(begin, end);
  }
};

// Flattened: finding each record's ends and reading its numbers inlined
// into the loop, without calls between its steps. A column read with the
// padded reader is given its fields' texts without the white space around
// them, found with the record's ends (the value is the same: see
// trimmed_first_field); the other, its fields whole. With kAtOnce (both
// fields' readers ones that try the plain reader first: kPlain,
// kPlainBeforeComma or kPadded; built only within read_records_at_once) a
// record's two fields (the texts the readers would be given: trimmed, or
// cut at the comma) are first read together by read_decimal_pair, and one
// by one where it declines them; and each record's masks are made from
// AVX2 registers (see find_record_ends). Once it has declined more than an
// eighth of the records so far (and one), as where one field is mostly
// longer than 16 characters, the loop stops after that record, and
// read_plain_columns reads the rest of the batch without it.
//
// With kFourAtOnce too (built only within read_records_four_at_once), two
// records are found at once where both lie in the 64 bytes at the first
// (find_two_record_ends), and their four fields read together by
// read_decimal_quad; where either declines, or the second record is not
// one the batch takes, the first record is read as kAtOnce reads it.
template <NumberReader kFirst, NumberReader kSecond, bool kAtOnce = false,
          bool kFourAtOnce = false>
[[gnu::flatten]] std::size_t read_records_in_block(InputStream& in,
                                                   std::span<XPair> pairs,
                                                   DeclinedFields& declined,
                                                   std::size_t stop_at) {
  if (in.failed || in.at_end) return 0;
  const char* const block = in.buffer.data();
  // The stream's place kept in registers while the batch runs: stored to
  // the stream and loaded again after each record, it would lengthen the
  // chain from one record's end to the next record's masks.
  const std::size_t filled = in.filled;
  std::size_t next = in.next;
  std::uint64_t line = in.line;
  std::size_t count = 0;
  constexpr bool kTrimFirst = kFirst == NumberReader::kPadded;
  constexpr bool kTrimSecond = kSecond == NumberReader::kPadded;
  constexpr bool kSecondComma =
      kSecond == NumberReader::kPlainBeforeComma || kTrimSecond;
  [[maybe_unused]] std::size_t declined_at_once = 0;
  for (; count < pairs.size() && next < stop_at; ++count) {
    const char* const start = block + next;
#if SIMULATOR_AVX512
    if constexpr (kFourAtOnce) {
      TwoRecordEnds two;
      if (count + 1 < pairs.size() && filled - next >= 64 &&
          find_two_record_ends(start, two) &&
          next + two.first.line_break + 1 < stop_at) {
        const FourFields fields{
            {start, start + two.first.comma + 1,
             start + two.first.line_break + 1, start + two.second.comma + 1},
            {start + two.first.comma, second_number_end(start, two.first),
             start + two.second.comma, second_number_end(start, two.second)}};
        if (read_decimal_quad(block, fields, &pairs[count].x1)) {
          next += two.second.line_break + 1;
          line += 2;
          ++count;
          continue;
        }
      }
    }
#endif
    const std::optional<RecordEnds> ends =
        find_record_ends<kSecondComma, kTrimFirst, kTrimSecond, kAtOnce>(
            start, filled - next);
    if (!ends) break;
    // An empty first field is left to read_x_pair, which skips it.
    if (ends->comma == 0) break;
    next += ends->line_break + 1;
    line += 1 + ends->first_field_line_breaks;
    const FieldSpan first =
        kTrimFirst ? ends->first_text : FieldSpan{0, ends->comma};
    const FieldSpan second =
        kTrimSecond ? ends->second_text
                    : FieldSpan{ends->comma + 1,
                                static_cast<std::size_t>(
                                    second_number_end(start, *ends) - start)};
#if SIMULATOR_AVX2
    if constexpr (kAtOnce) {
      XPair& pair = pairs[count];
      if (read_decimal_pair(block, start + first.begin, start + first.end,
                            start + second.begin, start + second.end, pair.x1,
                            pair.x2)) {
        continue;
      }
    }
#endif
    pairs[count] = XPair{ShapeReader<kFirst>{block, declined.first}(
                             start + first.begin, start + first.end),
                         ShapeReader<kSecond>{block, declined.second}(
                             start + second.begin, start + second.end)};
    if constexpr (kAtOnce) {
      if (++declined_at_once * 8 > count + 8) {
        ++count;
        break;
      }
    }
  }
  in.next = next;
  in.line = line;
  return count;
}

// Whether a field's reader tries parse_plain_decimal first and gives its
// value where it takes the text: then read_decimal_pair, which gives
// parse_plain_decimal's values or declines, may read the field in its
// place. (The reader of integers tries its own reader first; it gives the
// same values, but its columns gain nothing from the pair reader.)
constexpr bool plain_first(NumberReader reader) {
  return reader == NumberReader::kPlain ||
         reader == NumberReader::kPlainBeforeComma ||
         reader == NumberReader::kPadded;
}

#if SIMULATOR_AVX2
// read_records_in_block for two columns whose readers try the plain reader
// first, both fields read at once: built for AVX2, which the pair reader
// uses, and flattened, the loop and the readers inlined into it. (Columns
// of integers gain nothing from it: their readers have no division to
// share.)
template <NumberReader kFirst, NumberReader kSecond>
SIMULATOR_AVX2_FUNCTION [[gnu::flatten]] std::size_t read_records_at_once(
    InputStream& in, std::span<XPair> pairs, DeclinedFields& declined,
    std::size_t stop_at) {
  static_assert(plain_first(kFirst) && plain_first(kSecond));
  return read_records_in_block<kFirst, kSecond, true>(in, pairs, declined,
                                                      stop_at);
}
#endif

#if SIMULATOR_AVX512
// read_records_at_once for two columns of plain decimals, with the fields
// of two records read at once: built for the AVX-512 readers.
SIMULATOR_AVX512_READER_FUNCTION [[gnu::flatten]] std::size_t
read_records_four_at_once(InputStream& in, std::span<XPair> pairs,
                          DeclinedFields& declined, std::size_t stop_at) {
  return read_records_in_block<NumberReader::kPlain, NumberReader::kPlain, true,
                               true>(in, pairs, declined, stop_at);
}
#endif

// read_records_in_block for two columns whose readers try the plain reader
// first (plain decimals, with white space around them or more columns
// after them), both fields at once where the processor has the pair
// reader (for two columns of plain decimals, the fields of two records at
// once where it has the AVX-512 readers); the records after those it
// stopped at (the rest of the batch, or none, where the loop stopped at a
// record it does not take) one field at a time.
template <NumberReader kFirst, NumberReader kSecond>
std::size_t read_plain_columns(InputStream& in, std::span<XPair> pairs,
                               DeclinedFields& declined, std::size_t stop_at) {
  std::size_t count = 0;
#if SIMULATOR_AVX512
  if constexpr (kFirst == NumberReader::kPlain &&
                kSecond == NumberReader::kPlain) {
    if (decimal_quads_available()) {
      count = read_records_four_at_once(in, pairs, declined, stop_at);
      if (count == pairs.size()) return count;
      return count + read_records_in_block<kFirst, kSecond>(
                         in, pairs.subspan(count), declined, stop_at);
    }
  }
#endif
#if SIMULATOR_AVX2
  if (decimal_pairs_available()) {
    count = read_records_at_once<kFirst, kSecond>(in, pairs, declined, stop_at);
    if (count == pairs.size()) return count;
  }
#endif
  return count + read_records_in_block<kFirst, kSecond>(
                     in, pairs.subspan(count), declined, stop_at);
}

// read_records_in_block, or read_plain_columns where both readers try the
// plain reader first.
template <NumberReader kFirst, NumberReader kSecond>
std::size_t read_records_with(InputStream& in, std::span<XPair> pairs,
                              DeclinedFields& declined, std::size_t stop_at) {
  if constexpr (plain_first(kFirst) && plain_first(kSecond)) {
    return read_plain_columns<kFirst, kSecond>(in, pairs, declined, stop_at);
  } else {
    return read_records_in_block<kFirst, kSecond>(in, pairs, declined, stop_at);
  }
}

// read_records_in_block with the first field's reader `kFirst` and the
// second's `second`.
template <NumberReader kFirst>
std::size_t read_with_first(InputStream& in, std::span<XPair> pairs,
                            NumberReader second, DeclinedFields& declined,
                            std::size_t stop_at) {
  switch (second) {
    case NumberReader::kInteger:
      return read_records_with<kFirst, NumberReader::kInteger>(
          in, pairs, declined, stop_at);
    case NumberReader::kPlain:
      return read_records_with<kFirst, NumberReader::kPlain>(in, pairs,
                                                             declined, stop_at);
    case NumberReader::kPlainBeforeComma:
      return read_records_with<kFirst, NumberReader::kPlainBeforeComma>(
          in, pairs, declined, stop_at);
    case NumberReader::kPadded:
      return read_records_with<kFirst, NumberReader::kPadded>(
          in, pairs, declined, stop_at);
    case NumberReader::kEFormat:
      return read_records_with<kFirst, NumberReader::kEFormat>(
          in, pairs, declined, stop_at);
    case NumberReader::kAnyExponentEFormat:
      return read_records_with<kFirst, NumberReader::kAnyExponentEFormat>(
          in, pairs, declined, stop_at);
    case NumberReader::kScientific:
      return read_records_with<kFirst, NumberReader::kScientific>(
          in, pairs, declined, stop_at);
    case NumberReader::kGeneral:
      break;
  }
  return read_records_with<kFirst, NumberReader::kGeneral>(in, pairs, declined,
                                                           stop_at);
}

// Moves one column's choice on, as choose_next_reader says; `second`
// tells the second column, whose fields may go on with more columns.
void choose_column_reader(ColumnChoice& column, std::size_t count,
                          DeclinedCount declined, bool second) {
  column.records += count;
  column.declined += declined.fields;
  column.plain_declined += declined.plain_too;
  if (column.reader == NumberReader::kGeneral) {
    if (column.records >= ColumnChoice::kRetryRecords) {
      column = ColumnChoice{};
    }
    return;
  }
  if (column.records < ColumnChoice::kJudgedRecords) return;
  const bool kept = column.declined * 4 <= column.records;
  const bool plain_kept = column.plain_declined * 4 <= column.records;
  column.records = column.declined = column.plain_declined = 0;
  if (kept) return;
  const NumberReader after_plain =
      second ? NumberReader::kPlainBeforeComma : NumberReader::kPadded;
  switch (column.reader) {
    case NumberReader::kInteger:
      column.reader = plain_kept ? NumberReader::kPlain : after_plain;
      return;
    case NumberReader::kPlain:
      column.reader = after_plain;
      return;
    case NumberReader::kPlainBeforeComma:
      column.reader = NumberReader::kPadded;
      return;
    case NumberReader::kPadded:
      column.reader = NumberReader::kEFormat;
      return;
    case NumberReader::kEFormat:
      column.reader = NumberReader::kAnyExponentEFormat;
      return;
    case NumberReader::kAnyExponentEFormat:
      column.reader = NumberReader::kScientific;
      return;
    case NumberReader::kScientific:
    case NumberReader::kGeneral:
      column.reader = NumberReader::kGeneral;
      return;
  }
}

#if SIMULATOR_AVX2
template <bool kTrimmed>
SIMULATOR_AVX2_FUNCTION std::optional<RecordEnds> avx2_record_ends(
    const char* p, std::size_t size) {
  return find_record_ends<kTrimmed, kTrimmed, kTrimmed, true>(p, size);
}
#endif

}  // namespace

std::optional<RecordEnds> find_record_ends_avx2(
    [[maybe_unused]] const char* p, [[maybe_unused]] std::size_t size,
    [[maybe_unused]] bool trimmed) {
#if SIMULATOR_AVX2
  if (processor_has_avx2()) {
    return trimmed ? avx2_record_ends<true>(p, size)
                   : avx2_record_ends<false>(p, size);
  }
#endif
  return {};
}

// Out of line, though called once a batch: inlined into the record loop,
// its loops, one for each pair of readers, would crowd the loop's own code,
// which then keeps less in registers.
[[gnu::noinline]] std::size_t read_x_pairs_in_block(InputStream& in,
                                                    std::span<XPair> pairs,
                                                    FieldReaders readers,
                                                    DeclinedFields& declined,
                                                    std::size_t stop_at) {
  switch (readers.first) {
    case NumberReader::kInteger:
      return read_with_first<NumberReader::kInteger>(in, pairs, readers.second,
                                                     declined, stop_at);
    case NumberReader::kPlain:
    // (Chosen for the second field alone: the first ends at the first
    // comma.)
    case NumberReader::kPlainBeforeComma:
      return read_with_first<NumberReader::kPlain>(in, pairs, readers.second,
                                                   declined, stop_at);
    case NumberReader::kPadded:
      return read_with_first<NumberReader::kPadded>(in, pairs, readers.second,
                                                    declined, stop_at);
    case NumberReader::kEFormat:
      return read_with_first<NumberReader::kEFormat>(in, pairs, readers.second,
                                                     declined, stop_at);
    case NumberReader::kAnyExponentEFormat:
      return read_with_first<NumberReader::kAnyExponentEFormat>(
          in, pairs, readers.second, declined, stop_at);
    case NumberReader::kScientific:
      return read_with_first<NumberReader::kScientific>(
          in, pairs, readers.second, declined, stop_at);
    case NumberReader::kGeneral:
      break;
  }
  return read_with_first<NumberReader::kGeneral>(in, pairs, readers.second,
                                                 declined, stop_at);
}

void choose_next_reader(ReaderChoice& choice, std::size_t count,
                        DeclinedFields declined) {
  choose_column_reader(choice.first, count, declined.first, false);
  choose_column_reader(choice.second, count, declined.second, true);
}

}  // namespace simulator
