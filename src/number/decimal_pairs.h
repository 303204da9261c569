#pragma once

// The two fields of a record read at once, where both are short plain
// decimals: the 16 bytes that end where each field does
// in the two halves of one 32-byte AVX2 register, their masks made
// together, both integers reduced by the same instructions and both
// divided by their powers of ten in one two-lane division. Each value is
// parse_plain_decimal's, bit for bit; a pair of
// which either field is of another kind is declined whole, and its fields
// are then read one by one as before.
//
// Built where SIMULATOR_AVX2 says (see platform/processor.h), and called
// only where decimal_pairs_available() is true; elsewhere
// read_plain_decimal_pair declines every pair.

#include <bit>
#include <cstdint>

#include "number/exact_decimal.h"
#include "platform/processor.h"

#if SIMULATOR_AVX2
#include <immintrin.h>
#endif

namespace simulator {

// Whether the pair reader runs on this processor (AVX2): asked of it once.
bool decimal_pairs_available() noexcept;

#if SIMULATOR_AVX2
namespace pair_detail {

// The double of each 64-bit lane's integer (below 2^63), rounded once, as
// a conversion of the integer alone rounds it: the high 32 bits and the low
// 32 as the low bits of the doubles 2^84 and 2^52, the first exactly less
// 2^84 + 2^52 (a multiple of 2^32 less 2^52, within 53 bits), then the sum,
// the one inexact step, which rounds the whole integer correctly.
SIMULATOR_AVX2_FUNCTION inline __m128d integers_to_doubles(__m128i integers) {
  const __m128i high =
      _mm_or_si128(_mm_srli_epi64(integers, 32),
                   _mm_set1_epi64x(0x4530000000000000LL));  // 2^84
  const __m128i low =
      _mm_blend_epi32(integers, _mm_set1_epi64x(0x4330000000000000LL),
                      0b1010);  // 2^52
  const __m128d high_part =
      _mm_sub_pd(_mm_castsi128_pd(high),
                 _mm_set1_pd(0x1.00000001p+84));  // 2^84 + 2^52
  return _mm_add_pd(high_part, _mm_castsi128_pd(low));
}

// The bits of a 16-bit mask of a point (one bit or none) up to and at it:
// none without a point.
inline std::uint32_t up_to_point(std::uint32_t point) {
  return (point ^ (point - 1)) & (0U - std::uint32_t{point != 0});
}

// The 32 bits in bytes `first` to first + 3 of each 64-bit lane of
// `masks` (the same in every lane) as 32 bytes, all ones for a bit that is
// set, zero for one that is not, the lowest bit the first byte.
SIMULATOR_AVX2_FUNCTION inline __m256i bytes_of_bits(__m256i masks,
                                                     char first) {
  const char a = first;
  const char b = static_cast<char>(first + 1);
  const char c = static_cast<char>(first + 2);
  const char d = static_cast<char>(first + 3);
  // Each byte takes the byte of the mask that holds its bit.
  const __m256i spread = _mm256_shuffle_epi8(
      masks, _mm256_setr_epi8(a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b, c,
                              c, c, c, c, c, c, c, d, d, d, d, d, d, d, d));
  const __m256i bit =
      _mm256_set1_epi64x(static_cast<std::int64_t>(0x8040201008040201ULL));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The integers of the 16 digits (byte values 0 to 9, the first the
// highest) of each half, in 64-bit lanes 0 and 1: pairs, fours, eights,
// then the two eights of a half as one 64-bit integer.
SIMULATOR_AVX2_FUNCTION inline __m128i sixteen_digit_pairs(__m256i digits) {
  const __m256i pairs =
      _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10, 1
  const __m256i fours =
      _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100, 1
  const __m256i eights =
      _mm256_madd_epi16(_mm256_packus_epi32(fours, fours),
                        _mm256_set1_epi32(0x00012710));  // 10000, 1
  const __m256i wholes =
      _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                       _mm256_srli_epi64(eights, 32));
  // Lanes 0 and 2 (the halves' first lanes) into the low 128 bits.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(wholes, 0b1000));
}

}  // namespace pair_detail

// Sets `first` and `second` to the values of the fields [first_begin,
// first_end) and [second_begin, second_end) and returns true when both are
// plain decimals of 1 to 16 characters (an optional '-' or '+', then
// digits with at most one point, at least one digit) and the 16 bytes up
// to first_end lie from `readable` on (the second field lies after the
// first). Returns false, leaving both as they are, otherwise.
//
// Exact: each half checks its field as plain_decimal_digits does (the
// same masks of digits and points) and makes the same integer below 10^16
// and the same digits after the point, 0 to 15: every byte but the
// field's digits zeroed, then the point taken out by moving the bytes
// before it one place on, leaves the digits in order at the half's end
// with zeros before them. With a point a field has at most 15 digits, so
// its integer is below 10^15 and exact, as is every power of ten to 10^15:
// the one division rounds correctly, as exact_quotient's; the integer of 16
// digits has no point and is divided by 1, so its conversion is the one
// rounding, as parse_number's. The sign is then set, as with_sign sets it.
// The division in lanes is IEEE division, lane by lane the same as one.
SIMULATOR_AVX2_FUNCTION inline bool read_decimal_pair(
    const char* readable, const char* first_begin, const char* first_end,
    const char* second_begin, const char* second_end, double& first,
    double& second) {
  const auto first_length = static_cast<int>(first_end - first_begin);
  const auto second_length = static_cast<int>(second_end - second_begin);
  if (!((static_cast<unsigned>(first_length - 1) < 16U) &
        (static_cast<unsigned>(second_length - 1) < 16U) &
        (first_end - readable >= 16))) {
    return false;
  }
  const __m256i text = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_end - 16))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second_end - 16)), 1);
  // A digit's byte minus '0' is at most 9 as an unsigned byte.
  const __m256i from_zero = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
  const auto digit_bits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
          _mm256_min_epu8(from_zero, _mm256_set1_epi8(9)), from_zero)));
  const auto point_bits = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('.'))));
  // The fields' bytes, one bit each: the first field's in the low 16 bits,
  // the second's in the high 16, each at the end of its half.
  const int first_place = 16 - first_length;
  const int second_place = 16 - second_length;
  const std::uint32_t field =
      ((0xFFFFU << first_place) & 0xFFFFU) | (0xFFFF0000U << second_place);
  const bool first_sign = (*first_begin == '-') | (*first_begin == '+');
  const bool second_sign = (*second_begin == '-') | (*second_begin == '+');
  const std::uint32_t sign_bits =
      (std::uint32_t{first_sign} << first_place) |
      (std::uint32_t{second_sign} << (16 + second_place));
  const std::uint32_t digits = digit_bits & field;
  const std::uint32_t points = point_bits & field;
  const std::uint32_t first_point = points & 0xFFFFU;
  const std::uint32_t second_point = points >> 16;
  // Every byte a digit, a point or the sign; a digit in each half, at most
  // one point in each.
  if (((digits | points | sign_bits) != field) | ((digits & 0xFFFFU) == 0) |
      ((digits >> 16) == 0) | ((first_point & (first_point - 1)) != 0) |
      ((second_point & (second_point - 1)) != 0)) {
    return false;
  }
  // Each point's place, or the last place when there is none (no digit
  // after it), without a branch: as in plain_decimal_digits.
  const int first_point_place = std::countr_zero(first_point | 0x8000U);
  const int second_point_place = std::countr_zero(second_point | 0x8000U);
  // The places that take the byte before them, those up to each point
  // (none without a point), one bit each as `digits`.
  const std::uint32_t moved = pair_detail::up_to_point(first_point) |
                              pair_detail::up_to_point(second_point) << 16;
  // The digits alone, every other byte (before the field, the sign, the
  // point) zero; then the point taken out by moving every byte before it
  // one place on, a zero from before the field moving into its first
  // place: the digits of each half as one integer, leading zeros before.
  const __m256i masks = _mm256_set1_epi64x(static_cast<std::int64_t>(
      std::uint64_t{digits} | std::uint64_t{moved} << 32));
  const __m256i digits_alone =
      _mm256_and_si256(from_zero, pair_detail::bytes_of_bits(masks, 0));
  const __m256i integer_bytes =
      _mm256_blendv_epi8(digits_alone, _mm256_slli_si256(digits_alone, 1),
                         pair_detail::bytes_of_bits(masks, 4));
  const __m128d powers = _mm_loadh_pd(
      _mm_load_sd(
          &kExactPowers[static_cast<std::size_t>(15 - first_point_place)]),
      &kExactPowers[static_cast<std::size_t>(15 - second_point_place)]);
  const std::uint64_t negative = std::uint64_t{*first_begin == '-'} |
                                 std::uint64_t{*second_begin == '-'} << 1;
  const __m128d magnitudes =
      _mm_div_pd(pair_detail::integers_to_doubles(
                     pair_detail::sixteen_digit_pairs(integer_bytes)),
                 powers);
  // The sign bit of each negative lane: -x, as x * -1 gives it (0 to -0).
  const __m128i sign_lanes =
      _mm_slli_epi64(_mm_set_epi64x(static_cast<std::int64_t>(negative >> 1),
                                    static_cast<std::int64_t>(negative & 1)),
                     63);
  const __m128d values = _mm_xor_pd(magnitudes, _mm_castsi128_pd(sign_lanes));
  _mm_storel_pd(&first, values);
  _mm_storeh_pd(&second, values);
  return true;
}
#endif

// The texts of four fields, in the order they lie in the block: those of
// two records, one after the other.
struct FourFields {
  const char* begins[4];
  const char* ends[4];
};

// Whether the reader of four fields at once runs on this processor (the
// AVX-512 readers' features): asked of it once.
bool decimal_quads_available() noexcept;

#if SIMULATOR_AVX512
namespace pair_detail {

// Bit 0 of each 16-bit lane of `bits` set where that lane has any bit set:
// adding 0x7FFF to a lane's low 15 bits sets its top bit exactly when they
// are not all zero, and never carries out of the lane.
inline std::uint64_t lanes_with(std::uint64_t bits) {
  constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFULL;
  return ((((bits & kLow15) + kLow15) | bits) >> 15) & 0x0001000100010001ULL;
}

}  // namespace pair_detail

// Sets values[0..3] to the values of the four fields and returns true when
// each is a plain decimal of 1 to 16 characters, as read_decimal_pair
// takes them, and the 16 bytes up to the first one's end lie from
// `readable` on. Returns false, leaving `values` as they are, otherwise.
//
// Exact as read_decimal_pair is, by the same steps in four 16-byte lanes
// of one 512-bit register: each lane checks its field as
// plain_decimal_digits does and makes the same integer below 10^16 with
// the same count of digits after the point, the one division (four lanes
// of IEEE division, each the same as one) rounds correctly, and the sign
// is then set as with_sign sets it. The masks of the four fields are one
// 64-bit word, 16 bits a field; the steps on it never carry from one
// field's bits into the next one's (see lanes_with, and the points: at
// most one a field, so that the bits up to it are twice its bit less one).
SIMULATOR_AVX512_READER_FUNCTION inline bool read_decimal_quad(
    const char* readable, const FourFields& fields, double* values) {
  int lengths[4];
  bool short_enough = fields.ends[0] - readable >= 16;
  for (int i = 0; i < 4; ++i) {
    lengths[i] = static_cast<int>(fields.ends[i] - fields.begins[i]);
    short_enough &= static_cast<unsigned>(lengths[i] - 1) < 16U;
  }
  if (!short_enough) return false;
  const auto lane = [&](int i) {
    return _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(fields.ends[i] - 16));
  };
  const __m512i text = _mm512_inserti64x4(
      _mm512_castsi256_si512(
          _mm256_inserti128_si256(_mm256_castsi128_si256(lane(0)), lane(1), 1)),
      _mm256_inserti128_si256(_mm256_castsi128_si256(lane(2)), lane(3), 1), 1);
  // A digit's byte minus '0' is at most 9 as an unsigned byte.
  const __m512i from_zero = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
  const std::uint64_t digit_bits =
      _mm512_cmple_epu8_mask(from_zero, _mm512_set1_epi8(9));
  const std::uint64_t point_bits =
      _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('.'));
  const std::uint64_t minus_bits =
      _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('-'));
  const std::uint64_t plus_bits =
      _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('+'));
  // Each field's bytes, at the end of its lane.
  std::uint64_t field = 0;
  for (int i = 0; i < 4; ++i) {
    field |= ((std::uint64_t{0xFFFF0000} >> lengths[i]) & 0xFFFFU) << (16 * i);
  }
  constexpr std::uint64_t kLaneLow = 0x0001000100010001ULL;
  // Each field's first byte, the one place of a sign.
  const std::uint64_t firsts = field & ~((field << 1) & ~kLaneLow);
  const std::uint64_t digits = digit_bits & field;
  const std::uint64_t points = point_bits & field;
  const std::uint64_t point_lanes = pair_detail::lanes_with(points);
  // Every byte a digit, a point or the sign; a digit in each field, at
  // most one point in each (a lane's bits less its lowest leave none).
  if (((digits | points | ((minus_bits | plus_bits) & firsts)) != field) |
      (pair_detail::lanes_with(digits) != kLaneLow) |
      ((points & (points - point_lanes)) != 0)) {
    return false;
  }
  // The places that take the byte before them, those up to each point
  // (none without a point); then the bytes moved as read_decimal_pair
  // moves them.
  const std::uint64_t moved = (points << 1) - point_lanes;
  const __m512i digits_alone = _mm512_maskz_mov_epi8(digits, from_zero);
  const __m512i integer_bytes = _mm512_mask_mov_epi8(
      digits_alone, moved, _mm512_bslli_epi128(digits_alone, 1));
  // The 16 digits of each lane as one integer, in each lane's low 64 bits:
  // as sixteen_digit_pairs makes them.
  const __m512i pairs =
      _mm512_maddubs_epi16(integer_bytes, _mm512_set1_epi16(0x010A));
  const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
  const __m512i eights = _mm512_madd_epi16(_mm512_packus_epi32(fours, fours),
                                           _mm512_set1_epi32(0x00012710));
  const __m512i wholes =
      _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                       _mm512_srli_epi64(eights, 32));
  const __m256i integers = _mm512_castsi512_si256(_mm512_permutexvar_epi64(
      _mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6), wholes));
  // Each integer's double as integers_to_doubles makes it.
  const __m256i high =
      _mm256_or_si256(_mm256_srli_epi64(integers, 32),
                      _mm256_set1_epi64x(0x4530000000000000LL));  // 2^84
  const __m256i low = _mm256_blend_epi32(
      integers, _mm256_set1_epi64x(0x4330000000000000LL), 0b10101010);
  const __m256d wide =
      _mm256_add_pd(_mm256_sub_pd(_mm256_castsi256_pd(high),
                                  _mm256_set1_pd(0x1.00000001p+84)),
                    _mm256_castsi256_pd(low));
  // Each field's digits after its point (none without one), counted as
  // bytes of 1 summed over each lane, then its power of ten picked from
  // the first 16 in two registers.
  const __m512i after_ones = _mm512_maskz_mov_epi8(
      field & ~moved & (point_lanes * 0xFFFFU), _mm512_set1_epi8(1));
  const __m512i halves = _mm512_sad_epu8(after_ones, _mm512_setzero_si512());
  const __m512i after =
      _mm512_add_epi64(halves, _mm512_bsrli_epi128(halves, 8));
  const __m256d powers = _mm512_castpd512_pd256(_mm512_permutexvar_pd(
      _mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6),
      _mm512_permutex2var_pd(_mm512_loadu_pd(kExactPowers), after,
                             _mm512_loadu_pd(kExactPowers + 8))));
  const __m256d magnitudes = _mm256_div_pd(wide, powers);
  // The sign bit of each negative lane: -x, as x * -1 gives it (0 to -0).
  const std::uint64_t negative = pair_detail::lanes_with(minus_bits & firsts);
  const auto negative_lanes = static_cast<__mmask8>(
      (negative | negative >> 15 | negative >> 30 | negative >> 45) & 0xFU);
  const __m256i sign_lanes = _mm256_maskz_mov_epi64(
      negative_lanes,
      _mm256_set1_epi64x(static_cast<std::int64_t>(0x8000000000000000ULL)));
  _mm256_storeu_pd(values,
                   _mm256_xor_pd(magnitudes, _mm256_castsi256_pd(sign_lanes)));
  return true;
}
#endif

// read_decimal_quad out of line, for the tests: false where the reader of
// four fields is not built or does not run here.
bool read_plain_decimal_quad(const char* readable, const FourFields& fields,
                             double* values) noexcept;

// read_decimal_pair out of line, for the tests: false where the pair
// reader is not built or does not run here.
bool read_plain_decimal_pair(const char* readable, const char* first_begin,
                             const char* first_end, const char* second_begin,
                             const char* second_end, double& first,
                             double& second) noexcept;

}  // namespace simulator
