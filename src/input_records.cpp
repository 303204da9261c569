#include "input_records.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "number_parse.h"

namespace simulator {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the next block. Returns true when there is a byte to read, false at
// the end of the file and on a read error, which fails the stream: the block
// that failed is not used.
bool refill(InputStream& in) {
  if (in.read_error) return false;
  if (in.input_ended) {
    if (in.end_error) {
      in.read_error = in.end_error;
      in.failed = true;
    }
    return false;
  }
  std::FILE* file = in.file.get();
  errno = 0;
  // The first read takes at least the 3 bytes of a byte-order mark; fread
  // gives fewer only at the end of the file, so the first block holds the
  // whole mark whenever the file starts with one.
  const std::size_t wanted =
      in.started ? in.block_size
                 : std::max(in.block_size, kByteOrderMark.size());
  const std::size_t count = std::fread(in.buffer.data(), 1, wanted, file);
  if (std::ferror(file) != 0) {
    in.read_error = last_system_error();
    in.failed = true;
    return false;
  }
  in.bytes_read += count;
  if (in.on_block != nullptr) in.on_block(in.on_block_context, in.bytes_read);
  in.next = 0;
  in.filled = count;
  if (!in.started) {
    in.started = true;
    if (std::string_view(in.buffer.data(), count).starts_with(kByteOrderMark)) {
      in.next = kByteOrderMark.size();
      if (in.next == count) return refill(in);
    }
  }
  return count > 0;
}

// Bytes of the word equal to `c`, as the top bit of each byte. Exact for
// every byte: adding 0x7F to the low seven bits never carries out of one.
std::uint64_t bytes_equal(std::uint64_t word, char c) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x =
      word ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
  return ~(((x & kLow) + kLow) | x | kLow);
}

struct RecordEnds {
  std::size_t comma = 0;       // the offset of the comma after the first field
  std::size_t line_break = 0;  // the offset of the line break after the second
};

#if defined(__SSE2__)
// The bytes of a 32-byte stretch that are commas, line breaks and NULs, one
// bit each, the first byte in the lowest bit.
struct ByteMasks {
  std::uint64_t commas = 0;
  std::uint64_t line_breaks = 0;
  std::uint64_t nuls = 0;
};

std::uint64_t equal_bytes(__m128i low, __m128i high, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  const auto low_bits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
  const auto high_bits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
  return low_bits | std::uint64_t{high_bits} << 16;
}

ByteMasks byte_masks(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  return {equal_bytes(low, high, ','), equal_bytes(low, high, '\n'),
          equal_bytes(low, high, '\0')};
}

// The masks of the 32 bytes at `p` added to `masks` of the 32 before them.
ByteMasks with_next_bytes(ByteMasks masks, const char* p) {
  const ByteMasks next = byte_masks(p);
  masks.commas |= next.commas << 32;
  masks.line_breaks |= next.line_breaks << 32;
  masks.nuls |= next.nuls << 32;
  return masks;
}
#endif

// Where the record of the `size` bytes at `p` ends, when it lies wholly in
// them, both fields within their limit, and neither field holds a line
// break or NUL (the comma is the first of the three, the line break the
// first after it of those two). Reads whole words, up to 7 bytes past
// `size`: the stream's buffer has kNumberPadding to spare.
std::optional<RecordEnds> find_record_ends(const char* p, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return {};
#if defined(__SSE2__)
  // A record that ends within the first 32 bytes, as most do, is found from
  // three masks of those bytes at once, without a loop whose turns change
  // from record to record. The same rule as the loop below: the first of
  // the three bytes must be a comma, the first line break or NUL after it a
  // line break. Both lie within the `size` bytes, and the fields are far
  // below their limit. A record that does not end there goes to the loop.
  if (size >= 32) {
    ByteMasks masks = byte_masks(p);
    std::uint64_t ends = masks.line_breaks | masks.nuls;
    std::uint64_t first_ends = ends | masks.commas;
    // (Held below 64, a shift's range, when there is no comma: then the
    // record is not decided from these masks.)
    int comma = std::countr_zero(first_ends) & 63;
    std::uint64_t second_ends = (ends >> comma) >> 1;
    // A record of 33 to 64 bytes (doubles written whole, say) is found the
    // same way from the masks of 64 bytes, the next 32 added.
    if ((first_ends == 0 || second_ends == 0) && size >= 64) {
      masks = with_next_bytes(masks, p + 32);
      ends = masks.line_breaks | masks.nuls;
      first_ends = ends | masks.commas;
      comma = std::countr_zero(first_ends) & 63;
      second_ends = (ends >> comma) >> 1;
    }
    if (first_ends != 0) {
      if (((masks.commas >> comma) & 1) == 0) return {};
      if (second_ends != 0) {
        const int line_break = comma + 1 + std::countr_zero(second_ends);
        if (((masks.line_breaks >> line_break) & 1) == 0) return {};
        return RecordEnds{static_cast<std::size_t>(comma),
                          static_cast<std::size_t>(line_break)};
      }
    }
  }
#endif
  std::size_t comma = size;  // none yet
  for (std::size_t offset = 0; offset < size; offset += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + offset, sizeof word);
    const std::uint64_t ends_line =
        bytes_equal(word, '\n') | bytes_equal(word, '\0');
    std::uint64_t second_ends = ends_line;
    if (comma == size) {
      const std::uint64_t first_ends = ends_line | bytes_equal(word, ',');
      if (first_ends == 0) {
        if (offset + 8 > kMaxFieldLength) return {};
        continue;
      }
      const int bit = std::countr_zero(first_ends);
      comma = offset + static_cast<std::size_t>(bit / 8);
      if (comma >= size || p[comma] != ',') return {};
      // Only what lies after the comma can end the second field.
      second_ends &= ~((std::uint64_t{2} << bit) - 1);
    }
    if (second_ends != 0) {
      const std::size_t line_break =
          offset + static_cast<std::size_t>(std::countr_zero(second_ends) / 8);
      if (line_break >= size || p[line_break] != '\n' ||
          line_break - comma - 1 > kMaxFieldLength) {
        return {};
      }
      return RecordEnds{comma, line_break};
    }
    if (offset + 8 - comma - 1 > kMaxFieldLength) return {};
  }
  return {};
}

#if defined(__SSE2__)
// A record whose first field holds line breaks, and where it ends.
struct RecordOverLines {
  RecordEnds ends;
  std::uint64_t first_field_line_breaks = 0;
};

// Where the record of the `size` bytes at `p` ends when it ends within the
// first 32 of them and its first field holds line breaks: a line without a
// comma (an empty line, say) runs on into the next record's first field,
// where line breaks are ordinary characters. The first comma or NUL must
// be a comma, the first line break or NUL after it a line break, as in
// find_record_ends; the line breaks before the comma are counted. Out of
// line: most inputs have no such lines.
[[gnu::noinline]] std::optional<RecordOverLines> find_record_over_line_breaks(
    const char* p, std::size_t size) {
  if (size < 32) return {};
  const ByteMasks masks = byte_masks(p);
  const std::uint64_t comma_or_nul = masks.commas | masks.nuls;
  if (comma_or_nul == 0) return {};
  const int comma = std::countr_zero(comma_or_nul);
  if (((masks.commas >> comma) & 1) == 0) return {};
  const std::uint64_t second_ends =
      (masks.line_breaks | masks.nuls) >> comma >> 1;
  if (second_ends == 0) return {};
  const int line_break = comma + 1 + std::countr_zero(second_ends);
  if (((masks.line_breaks >> line_break) & 1) == 0) return {};
  const std::uint64_t before_comma = (std::uint64_t{1} << comma) - 1;
  return RecordOverLines{
      {static_cast<std::size_t>(comma), static_cast<std::size_t>(line_break)},
      static_cast<std::uint64_t>(
          std::popcount(masks.line_breaks & before_comma))};
}
#endif

// parse_number, as a reader of fields for take_whole_record.
struct GeneralReader {
  double operator()(const char* begin, const char* end) const {
    return parse_number(begin, end);
  }
};

// The record at `start`, the stream's position, whose ends were found: read
// where it lies, each field's value by `read` (which gives parse_number's),
// with the same result as reading its two fields. The stream moves past its
// line break, and past the line breaks in its first field.
template <typename Reader = GeneralReader>
XPair take_whole_record(InputStream& in, const char* start, RecordEnds ends,
                        std::uint64_t first_field_line_breaks = 0,
                        Reader read = {}) {
  in.next += ends.line_break + 1;
  in.line += 1 + first_field_line_breaks;
  return XPair{read(start, start + ends.comma),
               read(start + ends.comma + 1, start + ends.line_break)};
}

// The field's text, which ends at its first NUL.
std::string_view text_of_field(const char* text, std::size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  return {text, nul == nullptr ? size
                               : static_cast<std::size_t>(
                                     static_cast<const char*>(nul) - text)};
}

}  // namespace

InputStream make_input_stream(FilePtr file, std::size_t buffer_size) {
  InputStream in;
  in.file = std::move(file);
  // Zeroed bytes after the block, so that a field at its very end can be
  // read with parse_number.
  in.block_size = std::max<std::size_t>(buffer_size, 1);
  in.buffer.resize(std::max(in.block_size, kByteOrderMark.size()) +
                   kNumberPadding);
  return in;
}

void set_input_bytes(InputStream& in, std::vector<char> bytes, std::size_t size,
                     std::size_t start, bool at_file_start,
                     std::error_code end_error) {
  in.buffer = std::move(bytes);
  in.filled = size;
  in.next = start;
  if (at_file_start && std::string_view(in.buffer.data() + start, size - start)
                           .starts_with(kByteOrderMark)) {
    in.next += kByteOrderMark.size();
  }
  in.started = true;
  in.input_ended = true;
  in.end_error = end_error;
}

bool input_broken(const InputStream& in) {
  return in.read_error || in.overlong_field_line != 0;
}

std::string_view read_field(InputStream& in, char delimiter) {
  if (in.failed || in.at_end) {
    in.failed = true;
    return {in.field.data(), 0};
  }
  const std::uint64_t start_line = in.line;
  std::size_t size = 0;
  bool consumed = false;
  for (;;) {
    if (in.next == in.filled && !refill(in)) {
      if (!in.read_error) in.at_end = true;
      break;
    }
    const char c = in.buffer[in.next];
    if (c != delimiter && size == kMaxFieldLength) {
      in.failed = true;
      in.overlong_field_line = start_line;
      break;
    }
    ++in.next;
    consumed = true;
    if (c == '\n') ++in.line;
    if (c == delimiter) break;
    in.field[size++] = c;
  }
  if (!consumed) in.failed = true;
  return text_of_field(in.field.data(), size);
}

double field_value(std::string_view text) {
  // parse_number may read past the end of the text: give it a copy with
  // room after it.
  if (text.size() <= kMaxFieldLength) {
    std::array<char, kFieldBufferSize + kNumberPadding> padded;
    text.copy(padded.data(), text.size());
    std::fill_n(padded.data() + text.size(), kNumberPadding, '\0');
    return parse_number(padded.data(), padded.data() + text.size());
  }
  std::string padded(text);
  padded.append(kNumberPadding, '\0');
  return parse_number(padded.data(), padded.data() + text.size());
}

ReadResult read_x_pair(InputStream& in, bool skip_if_empty) {
  // Fast path: the whole record, up to its line break, lies in the block
  // with both fields within their limit, no NUL inside a field and no line
  // break inside the second (nor inside the first, unless the record ends
  // within 32 bytes). It is then read where it lies, with the same result
  // as the two reads below.
  if (!in.failed && !in.at_end) {
    const char* const start = in.buffer.data() + in.next;
    const std::size_t left = in.filled - in.next;
    const std::optional<RecordEnds> ends = find_record_ends(start, left);
    if (ends) {
      if (skip_if_empty && ends->comma == 0) {
        in.next += 1;
        return std::nullopt;
      }
      return take_whole_record(in, start, *ends);
    }
#if defined(__SSE2__)
    // The same for a first field that holds line breaks (never empty).
    if (const std::optional<RecordOverLines> over =
            find_record_over_line_breaks(start, left)) {
      return take_whole_record(in, start, over->ends,
                               over->first_field_line_breaks);
    }
#endif
  }
  XPair pair;
  const std::string_view first = read_field(in, kFieldDelimiter);
  if (skip_if_empty && first.empty()) return std::nullopt;
  // A field's text lies in the stream's buffers, which have kNumberPadding
  // bytes to spare after any field.
  pair.x1 = parse_number(first.data(), first.data() + first.size());
  const std::string_view second = read_field(in, kLineDelimiter);
  pair.x2 = parse_number(second.data(), second.data() + second.size());
  return pair;
}

namespace {

// parse_number, called rather than inlined: where a first reader declines a
// field, which is rare while it is in use.
[[gnu::noinline]] double declined_value(const char* begin, const char* end) {
  return parse_number(begin, end);
}

// A field's value by the reader `kReader` names first, or parse_number
// where it declines (counted in `declined`). Every byte of the block before
// a field, from `readable` on, can be read.
template <NumberReader kReader>
struct FirstReader {
  const char* readable;
  std::size_t& declined;

  double operator()(const char* begin, const char* end) const {
    double value = 0.0;
    if constexpr (kReader == NumberReader::kPlainFirst) {
      if (parse_plain_decimal(readable, begin, end, value)) return value;
    } else if constexpr (kReader == NumberReader::kPaddedFirst) {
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
                                  std::size_t& declined) {
  if (in.failed || in.at_end) return 0;
  const char* const block = in.buffer.data();
  std::size_t count = 0;
  for (; count < pairs.size(); ++count) {
    const char* const start = block + in.next;
    const std::size_t left = in.filled - in.next;
    std::optional<RecordEnds> ends = find_record_ends(start, left);
    std::uint64_t first_field_line_breaks = 0;
#if defined(__SSE2__)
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
                            FirstReader<kReader>{block, declined});
    }
  }
  return count;
}

}  // namespace

std::size_t read_x_pairs_in_block(InputStream& in, std::span<XPair> pairs,
                                  NumberReader reader, std::size_t& declined) {
  switch (reader) {
    case NumberReader::kPlainFirst:
      return read_records_in_block<NumberReader::kPlainFirst>(in, pairs,
                                                              declined);
    case NumberReader::kPaddedFirst:
      return read_records_in_block<NumberReader::kPaddedFirst>(in, pairs,
                                                               declined);
    case NumberReader::kScientificFirst:
      return read_records_in_block<NumberReader::kScientificFirst>(in, pairs,
                                                                   declined);
    case NumberReader::kGeneral:
      break;
  }
  return read_records_in_block<NumberReader::kGeneral>(in, pairs, declined);
}

std::error_code close_input(InputStream& in) { return close_file(in.file); }

}  // namespace simulator
