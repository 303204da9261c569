#pragma once

// White space as the "C" locale's isspace and parse_number see it, found in
// 16 bytes at once: shared by the number readers, which skip it, and the
// record finder, which takes it off the ends of fields.

#include "platform/processor.h"

#if SIMULATOR_SSE2
#include <emmintrin.h>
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

}  // namespace simulator
