#pragma once

// Finding a whole record where it lies in the input's block, from masks of
// its bytes, and taking it from there: the steps that read_x_pair and the
// batch reader share. Each gives exactly what reading the record's two
// fields one character at a time gives, or declines the record.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "io/input_stream.h"
#include "model/z_model.h"
#include "number/number_parse.h"
#include "number/white_space.h"
#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
#endif
#if SIMULATOR_AVX2
#include <immintrin.h>
#endif

namespace simulator {

// Bytes of the word equal to `c`, as the top bit of each byte. Exact for
// every byte: adding 0x7F to the low seven bits never carries out of one.
inline std::uint64_t bytes_equal(std::uint64_t word, char c) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x =
      word ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
  return ~(((x & kLow) + kLow) | x | kLow);
}

// The number of bits set in `bits`, by arithmetic on the word: the build
// does not assume the processor's instruction for it, and the library's
// function is a call.
inline std::uint64_t set_bit_count(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (bits * 0x0101010101010101ULL) >> 56;
}

// Where a field's text lies, as offsets from its record's start: from
// `begin` up to (not including) `end`.
struct FieldSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct RecordEnds {
  std::size_t comma = 0;       // the offset of the comma after the first field
  std::size_t line_break = 0;  // the offset of the line break after the second
  // The line breaks inside the first field: after an empty line or a line
  // without a comma, the first field runs on over line breaks, which are
  // ordinary characters in it.
  std::uint64_t first_field_line_breaks = 0;
  // Where the second field's number ends at the latest (see
  // second_number_end): the line break, or, where find_record_ends was
  // asked for it and found the record from masks, the next comma after the
  // first when one comes before the line break.
  std::size_t second_end = 0;
  // With kTrimFirst or kTrimSecond, that field's text without the white
  // space at either end where the record was found from masks (see
  // trimmed_first_field); the whole text (the second's up to second_end)
  // where it was found word by word. Otherwise not set.
  FieldSpan first_text;
  FieldSpan second_text;
};

#if SIMULATOR_SSE2
// The bytes of a 32-byte stretch that are commas, line breaks and NULs, one
// bit each, the first byte in the lowest bit.
struct ByteMasks {
  std::uint64_t commas = 0;
  std::uint64_t line_breaks = 0;
  std::uint64_t nuls = 0;
  std::uint64_t blanks = 0;  // white space, where asked for (kBlanks)
};

inline std::uint64_t equal_bytes(__m128i low, __m128i high, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  const auto low_bits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
  const auto high_bits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
  return low_bits | std::uint64_t{high_bits} << 16;
}

template <bool kBlanks>
inline ByteMasks byte_masks(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  ByteMasks masks{equal_bytes(low, high, ','), equal_bytes(low, high, '\n'),
                  equal_bytes(low, high, '\0')};
  if constexpr (kBlanks) {
    masks.blanks = space_mask(low) | std::uint64_t{space_mask(high)} << 16;
  }
  return masks;
}

#if SIMULATOR_AVX2
// The bytes of the register equal to `c`, one bit each.
SIMULATOR_AVX2_FUNCTION inline std::uint64_t equal_bytes_avx2(__m256i bytes,
                                                              char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// byte_masks from one AVX2 register of the 32 bytes rather than two SSE2
// ones: the same bits, with one comparison and one mask for each kind of
// byte. For record loops built for AVX2 alone (find_record_ends with
// kAvx2), into which it is inlined.
template <bool kBlanks>
SIMULATOR_AVX2_FUNCTION inline ByteMasks byte_masks_avx2(const char* p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  ByteMasks masks{equal_bytes_avx2(bytes, ','), equal_bytes_avx2(bytes, '\n'),
                  equal_bytes_avx2(bytes, '\0')};
  if constexpr (kBlanks) masks.blanks = space_mask_avx2(bytes);
  return masks;
}
#endif

// byte_masks, from one AVX2 register where kAvx2 says (only within
// functions built for AVX2).
template <bool kBlanks, bool kAvx2>
inline ByteMasks masks_of_bytes(const char* p) {
#if SIMULATOR_AVX2
  if constexpr (kAvx2) return byte_masks_avx2<kBlanks>(p);
#endif
  return byte_masks<kBlanks>(p);
}

// The masks of the 32 bytes at `p` added to `masks` of the 32 before them.
template <bool kBlanks, bool kAvx2 = false>
inline ByteMasks with_next_bytes(ByteMasks masks, const char* p) {
  const ByteMasks next = masks_of_bytes<kBlanks, kAvx2>(p);
  masks.commas |= next.commas << 32;
  masks.line_breaks |= next.line_breaks << 32;
  masks.nuls |= next.nuls << 32;
  masks.blanks |= next.blanks << 32;
  return masks;
}

// The text of a record's first field, which ends with the comma at
// `comma` of `masks` (below 64), without the white space at either end:
// " 1.5 " is read as "1.5". Exact: parse_number skips white space before a
// number, and white space never goes on a number, so that what follows it
// changes nothing; a text of white space alone, like the empty one, is 0.
// No NUL lies in the record, so its masks hold every byte's kind. Each
// search is given a bit that cannot change its answer (the comma, which is
// not white space; the lowest bit, below where the text may end), so that
// the compiler knows it is not one of no bits and takes no branch for that.
// (With the comma at 0, which the batch leaves to read_x_pair unread, the
// span is the comma's byte.)
inline FieldSpan trimmed_first_field(const ByteMasks& masks, int comma) {
  const std::uint64_t words = ~masks.blanks;
  const int begin = std::countr_zero(words | std::uint64_t{1} << comma);
  const int end =
      std::max(begin, static_cast<int>(std::bit_width(
                          (words & ((std::uint64_t{1} << comma) - 1)) | 1U)));
  return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

// The text of the second field, from after the comma at `comma` up to
// `end` (the line break, or the next comma: below 64), without the white
// space at either end, as trimmed_first_field says.
inline FieldSpan trimmed_second_field(const ByteMasks& masks, int comma,
                                      int end) {
  const std::uint64_t words = ~masks.blanks;
  const int begin = std::min(
      end,
      comma + 1 +
          std::countr_zero(((words >> comma) >> 1) | (std::uint64_t{1} << 63)));
  // The comma is among these bits: the search is not of none.
  const int text_end =
      std::max(begin, static_cast<int>(std::bit_width(
                          (words & ((std::uint64_t{1} << end) - 1)) | 1U)));
  return {static_cast<std::size_t>(begin), static_cast<std::size_t>(text_end)};
}
#endif

// Where the record of the `size` bytes at `p` ends, when it lies wholly in
// them, both fields within their limit, neither field holds a NUL, and the
// second no line break (the first comma or NUL is a comma, the first line
// break or NUL after it a line break); the first field may hold line
// breaks only when the record ends within the first 32 bytes, or within
// the first 64 when `size` is at least 64 (none otherwise). Reads whole
// words, up to 7 bytes past `size`: the stream's buffer has kNumberPadding
// to spare. With kSecondComma, `second_end` is the next comma after the
// first where the masks show one before the line break. With kTrimFirst
// and kTrimSecond, the fields' texts are found without the white space at
// either end where the record was found from masks. With kAvx2 (only
// within functions built for AVX2, where the processor has it), the masks
// are made from AVX2 registers: the same masks, in fewer steps.
template <bool kSecondComma = false, bool kTrimFirst = false,
          bool kTrimSecond = false, bool kAvx2 = false>
inline std::optional<RecordEnds> find_record_ends(const char* p,
                                                  std::size_t size) {
  if constexpr (!kLittleEndian) return {};
#if SIMULATOR_SSE2
  // A record that ends within the first 32 bytes, as most do, is found from
  // three masks of those bytes at once, without a loop whose turns change
  // from record to record: the first comma or NUL must be a comma, the
  // first line break or NUL after it a line break. Both lie within the
  // `size` bytes, and the fields are far below their limit. Line breaks
  // before the comma belong to the first field, and are counted; a record
  // that does not end there goes to the loop.
  if (size >= 32) {
    constexpr bool kBlanks = kTrimFirst || kTrimSecond;
    ByteMasks masks = masks_of_bytes<kBlanks, kAvx2>(p);
    std::uint64_t first_ends = masks.commas | masks.nuls;
    std::uint64_t ends = masks.line_breaks | masks.nuls;
    // (Held below 64, a shift's range, when there is no comma: then the
    // record is not decided from these masks.)
    int comma = std::countr_zero(first_ends) & 63;
    std::uint64_t second_ends = (ends >> comma) >> 1;
    // A record of 33 to 64 bytes (doubles written whole, say) is found the
    // same way from the masks of 64 bytes, the next 32 added.
    if ((first_ends == 0 || second_ends == 0) && size >= 64) {
      masks = with_next_bytes<kBlanks, kAvx2>(masks, p + 32);
      first_ends = masks.commas | masks.nuls;
      ends = masks.line_breaks | masks.nuls;
      comma = std::countr_zero(first_ends) & 63;
      second_ends = (ends >> comma) >> 1;
    }
    if (first_ends != 0) {
      if (((masks.commas >> comma) & 1) == 0) return {};
      if (second_ends != 0) {
        const int line_break = comma + 1 + std::countr_zero(second_ends);
        if (((masks.line_breaks >> line_break) & 1) == 0) return {};
        // Counted only when there are any: most first fields hold none.
        const std::uint64_t first_field_breaks =
            masks.line_breaks & ((std::uint64_t{1} << comma) - 1);
        // The line break is among the bits sought (and the top one,
        // which tells the compiler that they are not none).
        const int second_end =
            kSecondComma
                ? comma + 1 +
                      std::countr_zero((((masks.commas | ends) >> comma) >> 1) |
                                       (std::uint64_t{1} << 63))
                : line_break;
        RecordEnds found{
            static_cast<std::size_t>(comma),
            static_cast<std::size_t>(line_break),
            first_field_breaks == 0 ? 0 : set_bit_count(first_field_breaks),
            static_cast<std::size_t>(second_end),
            {},
            {}};
        if constexpr (kTrimFirst) {
          found.first_text = trimmed_first_field(masks, comma);
        }
        if constexpr (kTrimSecond) {
          found.second_text = trimmed_second_field(masks, comma, second_end);
        }
        return found;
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
      RecordEnds found{comma, line_break, 0, line_break, {}, {}};
      if constexpr (kTrimFirst || kTrimSecond) {
        found.first_text = {0, comma};
        found.second_text = {comma + 1, line_break};
      }
      return found;
    }
    if (offset + 8 - comma - 1 > kMaxFieldLength) return {};
  }
  return {};
}

// find_record_ends<kSecondComma, kTrimFirst, kTrimSecond>, the three
// given as `trimmed` (all true or all false), with its masks made from
// AVX2 registers, out of line, for the tests: nothing where that is not
// built or the processor does not have AVX2.
std::optional<RecordEnds> find_record_ends_avx2(const char* p, std::size_t size,
                                                bool trimmed);

#if SIMULATOR_AVX512
// The ends of two records, one after the other, as offsets from the
// first one's start: each one's comma and line break.
struct TwoRecordEnds {
  RecordEnds first;
  RecordEnds second;
};

// The ends of the record at `p` and of the one after it, as
// find_record_ends finds each, when both end within the 64 bytes at `p`
// (all of which can be read) and neither's first field holds a line break
// nor its second a comma: then the first four commas, line breaks and
// NULs are a comma, a line break, a comma and a line break. Declines
// (false) otherwise. Exact: find_record_ends takes each record's first
// comma or NUL as its comma, which must be a comma, and the first line
// break or NUL after it as its line break, which must be a line break,
// and so are these four; its fields are far below their limit, and its
// first field holds no line break to count.
SIMULATOR_AVX512_READER_FUNCTION inline bool find_two_record_ends(
    const char* p, TwoRecordEnds& ends) {
  const __m512i bytes = _mm512_loadu_si512(p);
  const std::uint64_t commas =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(','));
  const std::uint64_t line_breaks =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  std::uint64_t found =
      commas | line_breaks | _mm512_testn_epi8_mask(bytes, bytes);
  // The four lowest bits of `found`, one at a time.
  std::uint64_t bits[4];
  for (std::uint64_t& bit : bits) {
    bit = found & (0 - found);
    found &= found - 1;
  }
  if ((((bits[0] | bits[2]) & ~commas) |
       ((bits[1] | bits[3]) & ~line_breaks)) != 0 ||
      bits[3] == 0) {
    return false;
  }
  const auto at = [&](int i) {
    return static_cast<std::size_t>(std::countr_zero(bits[i]));
  };
  ends.first = RecordEnds{at(0), at(1), 0, at(1), {}, {}};
  ends.second = RecordEnds{at(2), at(3), 0, at(3), {}, {}};
  return true;
}
#endif

// parse_number, as a reader of fields for whole_record_values.
struct GeneralReader {
  double operator()(const char* begin, const char* end) const {
    return parse_number(begin, end);
  }
};

// The record at `start` whose ends were found, read where it lies: the
// first field's value by `read_first` and the second's by `read_second`
// (each gives parse_number's), with the same result as reading its two
// fields.
template <typename FirstReader, typename SecondReader>
inline XPair whole_record_values(const char* start, RecordEnds ends,
                                 FirstReader read_first,
                                 SecondReader read_second) {
  return XPair{read_first(start, start + ends.comma),
               read_second(start + ends.comma + 1, start + ends.line_break)};
}

// Where the number of the second field of the record at `start`, whose
// ends were found, ends: at `second_end` (the line break, or the next
// comma, before more columns), and before a carriage return there (a CRLF
// line end), so that the readers of plain decimals and integers take the
// fields of files written with CRLF, or with more columns. Exact: a
// carriage return is white space, and neither white space nor a comma ever
// goes on a number (the "C" locale's point is '.'), so the value of the
// text is that of the text cut there (a text of white space alone is 0, as
// the empty text). When the field is empty, the byte before its end is the
// comma before it.
inline const char* second_number_end(const char* start, RecordEnds ends) {
  const char* const end = start + ends.second_end;
  return end - static_cast<int>(end[-1] == '\r');
}

// The record at `start`, the stream's position, whose ends were found, as
// whole_record_values reads it with parse_number. The stream moves past its
// line break, and past the line breaks in its first field.
inline XPair take_whole_record(InputStream& in, const char* start,
                               RecordEnds ends) {
  in.next += ends.line_break + 1;
  in.line += 1 + ends.first_field_line_breaks;
  return whole_record_values(start, ends, GeneralReader{}, GeneralReader{});
}

}  // namespace simulator
