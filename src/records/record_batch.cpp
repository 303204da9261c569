#include "records/record_batch.h"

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

// A field's value by the reader of the shape `kReader` names, or
// parse_number where it declines (counted in `declined`). Every byte of the
// block before a field, from `readable` on, can be read.
template <NumberReader kReader>
struct ShapeReader {
  const char* readable;
  std::size_t& declined;

  double operator()(const char* begin, const char* end) const {
    double value = 0.0;
    if constexpr (kReader == NumberReader::kPlain) {
      if (parse_plain_decimal(readable, begin, end, value)) return value;
    } else if constexpr (kReader == NumberReader::kPadded) {
      if (parse_padded_decimal(readable, begin, end, value)) return value;
    } else {
      if (parse_scientific_decimal(readable, begin, end, value)) return value;
    }
    ++declined;
    return declined_value(begin, end);
  }
};

template <NumberReader kReader>
std::size_t read_records_in_block(InputStream& in, std::span<XPair> pairs,
                                  std::size_t& declined, std::size_t stop_at) {
  if (in.failed || in.at_end) return 0;
  const char* const block = in.buffer.data();
  std::size_t count = 0;
  for (; count < pairs.size() && in.next < stop_at; ++count) {
    const char* const start = block + in.next;
    const std::size_t left = in.filled - in.next;
    std::optional<RecordEnds> ends = find_record_ends(start, left);
    std::uint64_t first_field_line_breaks = 0;
#if SIMULATOR_SSE2
    // After an empty line or a line without a comma, the record's first
    // field runs over line breaks: read_x_pair would take it whole from the
    // masks, and so does the batch, rather than end there.
    if (!ends) {
      const std::optional<RecordOverLines> over =
          find_record_over_line_breaks(start, left);
      if (!over) break;
      ends = over->ends;
      first_field_line_breaks = over->first_field_line_breaks;
    }
#else
    if (!ends) break;
#endif
    // An empty first field is left to read_x_pair, which skips it.
    if (ends->comma == 0) break;
    if constexpr (kReader == NumberReader::kGeneral) {
      pairs[count] =
          take_whole_record(in, start, *ends, first_field_line_breaks);
    } else {
      pairs[count] =
          take_whole_record(in, start, *ends, first_field_line_breaks,
                            ShapeReader<kReader>{block, declined});
    }
  }
  return count;
}

}  // namespace

std::size_t read_x_pairs_in_block(InputStream& in, std::span<XPair> pairs,
                                  NumberReader reader, std::size_t& declined,
                                  std::size_t stop_at) {
  switch (reader) {
    case NumberReader::kPlain:
      return read_records_in_block<NumberReader::kPlain>(in, pairs, declined,
                                                         stop_at);
    case NumberReader::kPadded:
      return read_records_in_block<NumberReader::kPadded>(in, pairs, declined,
                                                          stop_at);
    case NumberReader::kScientific:
      return read_records_in_block<NumberReader::kScientific>(
          in, pairs, declined, stop_at);
    case NumberReader::kGeneral:
      break;
  }
  return read_records_in_block<NumberReader::kGeneral>(in, pairs, declined,
                                                       stop_at);
}

void choose_next_reader(ReaderChoice& choice, std::size_t count,
                        std::size_t declined) {
  choice.records += count;
  choice.declined += declined;
  if (choice.reader == NumberReader::kGeneral) {
    if (choice.records >= ReaderChoice::kRetryRecords) {
      choice = ReaderChoice{};
    }
    return;
  }
  if (choice.records < ReaderChoice::kJudgedRecords) return;
  const bool kept = choice.declined * 4 <= 2 * choice.records;
  choice.records = choice.declined = 0;
  if (kept) return;
  switch (choice.reader) {
    case NumberReader::kPlain:
      choice.reader = NumberReader::kPadded;
      return;
    case NumberReader::kPadded:
      choice.reader = NumberReader::kScientific;
      return;
    case NumberReader::kScientific:
    case NumberReader::kGeneral:
      choice.reader = NumberReader::kGeneral;
      return;
  }
}

}  // namespace simulator
