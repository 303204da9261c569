#pragma once

// White space as the "C" locale's isspace and parse_number see it, found in
// 16 bytes at once: shared by the number readers, which skip it, and the
// record finder, which takes it off the ends of fields.

#include <cstdint>

#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
#endif
#if SIMULATOR_AVX2
#include <immintrin.h>
#endif

namespace simulator {

#if SIMULATOR_SSE2
// Bytes of `bytes` that are white space in the "C" locale: ' ', '\t',
// '\n', '\v', '\f', '\r', one bit each.
inline unsigned space_mask(__m128i bytes) {
  // '\t' to '\r' are 0x09 to 0x0D: minus '\t', at most 4 as unsigned bytes.
  const __m128i controls = _mm_cmpeq_epi8(
      _mm_subs_epu8(_mm_sub_epi8(bytes, _mm_set1_epi8('\t')), _mm_set1_epi8(4)),
      _mm_setzero_si128());
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))));
}
#endif

#if SIMULATOR_AVX2
// space_mask of 32 bytes in one AVX2 register, one bit each.
SIMULATOR_AVX2_FUNCTION inline std::uint32_t space_mask_avx2(__m256i bytes) {
  const __m256i controls = _mm256_cmpeq_epi8(
      _mm256_subs_epu8(_mm256_sub_epi8(bytes, _mm256_set1_epi8('\t')),
                       _mm256_set1_epi8(4)),
      _mm256_setzero_si256());
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      controls, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')))));
}
#endif

}  // namespace simulator
