#pragma once

// The steps that the vector readers of decimals (decimal_readers.h) share:
// masks of the digits, points and signs of 16 bytes, masks of the places
// below a place, the integer of the digits of 16 or 32 bytes with a point
// taken out, and the checks that a text's bytes make a plain decimal. The
// plain, integer and padded readers and the readers of a decimal with an
// exponent build on them, each in its own file.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
#endif

namespace simulator::decimal_steps {

#if SIMULATOR_SSE2
// For each n from 0 to 33, 32 bytes of which the first n (at most 32) are
// all ones and the rest zeros: masks of the places below n, loaded at once
// (SSE2 has no byte broadcast from a register). places_below gives the
// first 16 bytes, the masks of 16 bytes; places_below_in_last the last 16,
// so that both halves of 32 bytes come from one entry, without a branch on
// which half n falls in.
struct alignas(32) PlaceMask {
  std::array<char, 32> bytes{};
};
inline constexpr auto kPlacesBelow = [] {
  std::array<PlaceMask, 34> masks{};
  for (std::size_t n = 0; n < masks.size(); ++n) {
    for (std::size_t i = 0; i < 32 && i < n; ++i) masks[n].bytes[i] = '\xFF';
  }
  return masks;
}();
inline __m128i places_below(int n) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(
      kPlacesBelow[static_cast<std::size_t>(n)].bytes.data()));
}
inline __m128i places_below_in_last(int n) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(
      kPlacesBelow[static_cast<std::size_t>(n)].bytes.data() + 16));
}

// `digits` with every place of `moved_places` taking the byte before it:
// a point at the last of those places is taken out, the digits before it
// moved one place on.
inline __m128i point_taken_out(__m128i digits, __m128i moved_places) {
  return _mm_or_si128(_mm_and_si128(moved_places, _mm_slli_si128(digits, 1)),
                      _mm_andnot_si128(moved_places, digits));
}

// The integer of 16 digits (byte values 0 to 9), the first the highest.
inline std::uint64_t sixteen_digits_value(__m128i integer) {
  // Sixteen digits to an integer: pairs (16-bit), fours (32-bit), eights.
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(integer, _mm_set1_epi16(0xFF)),
                      _mm_set1_epi16(10)),
      _mm_srli_epi16(integer, 8));
  const __m128i fours =
      _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                     _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  // Stored, not moved to a register: only x86-64 moves 64 bits at once.
  std::uint64_t both = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&both), eights);
  return (both & 0xFFFFFFFFU) * 100000000U + (both >> 32);
}

// The integer of the digits in bytes [first, 16) of `bytes`, which holds
// digits there but for one point where `point_place` (0 to 15) says, or
// none (`point_place` -1); at most 16 digits, leading zeros included. The
// point is taken out by moving every byte before it one place on; the
// places before the digits are then zeroed, leading zeros of the integer.
inline std::uint64_t digits_integer(__m128i bytes, int first, int point_place) {
  const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i moved = point_taken_out(digits, places_below(point_place + 1));
  const int first_digit = first + static_cast<int>(point_place >= 0);
  return sixteen_digits_value(
      _mm_andnot_si128(places_below(first_digit), moved));
}

// digits_integer for 32 bytes, `low` the first 16 and `high` the last:
// the integer of the digits in places [first, 32) but for the point at
// `point_place` (0 to 31, or -1), of which at most 19 lie there, leading
// zeros aside; so all of those lie in the last 19 places once the point is
// out, and the first 16 places hold at most 3, in their last 3, which are
// read as one word rather than with sixteen_digits_value.
[[gnu::always_inline]] inline std::uint64_t long_digits_integer(
    __m128i low, __m128i high, int first, int point_place) {
  const __m128i zeros = _mm_set1_epi8('0');
  const __m128i low_digits = _mm_sub_epi8(low, zeros);
  const __m128i high_digits = _mm_sub_epi8(high, zeros);
  // Every place before the point takes the byte before it; the last byte
  // of the first half moves into the second.
  const __m128i low_moved_places = places_below(point_place + 1);
  const __m128i high_moved_places = places_below_in_last(point_place + 1);
  const __m128i low_moved = point_taken_out(low_digits, low_moved_places);
  const __m128i high_shifted = _mm_or_si128(_mm_slli_si128(high_digits, 1),
                                            _mm_srli_si128(low_digits, 15));
  const __m128i high_moved =
      _mm_or_si128(_mm_and_si128(high_moved_places, high_shifted),
                   _mm_andnot_si128(high_moved_places, high_digits));
  const int first_digit = first + static_cast<int>(point_place >= 0);
  const __m128i low_integer =
      _mm_andnot_si128(places_below(first_digit), low_moved);
  const __m128i high_integer =
      _mm_andnot_si128(places_below_in_last(first_digit), high_moved);
  // Places 13 to 15: hundreds, tens and ones in bytes 0 to 2, whose pairs
  // sum without a carry from byte to byte (at most 99 each).
  const auto top = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_srli_si128(low_integer, 13)));
  const std::uint32_t pairs = top * 10 + (top >> 8);
  const std::uint64_t top_value = (pairs & 0xFFU) * 10 + ((top >> 16) & 0xFFU);
  return top_value * 10000000000000000ULL + sixteen_digits_value(high_integer);
}

// A plain decimal's sign, digits (as one integer) and digits after its
// point.
struct PlainDigits {
  std::uint64_t mantissa = 0;
  int fraction_digits = 0;
  bool negative = false;
};

// Bytes of `bytes` that are digits, all ones each, the others zero.
inline __m128i digit_bytes(__m128i bytes) {
  // A digit's byte minus '0' is at most 9 as an unsigned byte.
  const __m128i from_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_subs_epu8(from_zero, _mm_set1_epi8(9)),
                        _mm_setzero_si128());
}

// Bytes of `bytes` that are digits, one bit each.
inline unsigned digit_mask(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(digit_bytes(bytes)));
}

// Bytes of `bytes` that are points, one bit each.
inline unsigned point_mask(__m128i bytes) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
}

// Whether a text's first character is a sign, '-' or '+'.
inline bool is_sign(char first) { return first == '-' || first == '+'; }

// Whether the bytes of a text (the bits of `field`) are all digits (the
// bits of `digit_bits`), but for a sign at the first (`minus_bit`) and at
// most one point (`point_bits`), with a digit among them.
inline bool plain_decimal_bytes(std::uint32_t field, std::uint32_t digit_bits,
                                std::uint32_t point_bits,
                                std::uint32_t sign_bit) {
  return (digit_bits | point_bits | sign_bit) == field &&
         (point_bits & (point_bits - 1)) == 0 && digit_bits != 0;
}

// A text of 17 to 32 characters as read from the 32 bytes that end where
// it does, `low` the first 16 and `high` the last: the text's places
// (from `first` on), and those of its digits and points, one bit each.
struct LongText {
  __m128i low;
  __m128i high;
  int first = 0;
  std::uint32_t field = 0;
  std::uint32_t digit_bits = 0;
  std::uint32_t point_bits = 0;
  bool negative = false;
  bool sign = false;
};

[[gnu::always_inline]] inline LongText long_text(const char* begin,
                                                 const char* end) {
  const auto length = static_cast<int>(end - begin);
  const char* const start = end - 32;
  LongText text{_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16))};
  text.first = 32 - length;
  text.field = ~std::uint32_t{0} << text.first;
  text.digit_bits =
      (digit_mask(text.low) | digit_mask(text.high) << 16) & text.field;
  text.point_bits =
      (point_mask(text.low) | point_mask(text.high) << 16) & text.field;
  text.negative = *begin == '-';
  text.sign = is_sign(*begin);
  return text;
}

// Whether a LongText is a plain decimal, as plain_decimal_bytes.
inline bool is_plain_decimal(const LongText& text) {
  return plain_decimal_bytes(text.field, text.digit_bits, text.point_bits,
                             std::uint32_t{text.sign} << text.first);
}
#endif

}  // namespace simulator::decimal_steps
