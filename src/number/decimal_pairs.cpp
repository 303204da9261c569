/*
 * Gives the inline pair and quad readers out-of-line forms and tells whether the processor can run
 * them. Each public reader asks that at run time before it enters the vector code, and returns
 * false with the outputs untouched where the build or the processor lacks it.
 */
#include "number/decimal_pairs.h"

namespace simulator {

bool decimal_pairs_available() noexcept {
  // A local static is set on the first call, safely across threads; later calls only read it.
  static const bool available = processor_has_avx2();
  return available;
}

bool decimal_quads_available() noexcept {
  static const bool available = processor_has_avx512_readers();
  return available;
}

#if SIMULATOR_AVX2
namespace {

// Holds the inlined AVX2 code, so it may be entered only after decimal_pairs_available() has said
// yes.
SIMULATOR_AVX2_FUNCTION bool pair_read(const char* readable,
                                       const char* first_begin,
                                       const char* first_end,
                                       const char* second_begin,
                                       const char* second_end, double& first,
                                       double& second) {
  return read_decimal_pair(readable, first_begin, first_end, second_begin,
                           second_end, first, second);
}

}  // namespace
#endif

#if SIMULATOR_AVX512
namespace {

SIMULATOR_AVX512_READER_FUNCTION bool quad_read(const char* readable,
                                                const FourFields& fields,
                                                double* values) {
  return read_decimal_quad(readable, fields, values);
}

}  // namespace
#endif

// The parameters go unused when SIMULATOR_AVX512 is off, hence the attributes.
bool read_plain_decimal_quad([[maybe_unused]] const char* readable,
                             [[maybe_unused]] const FourFields& fields,
                             [[maybe_unused]] double* values) noexcept {
#if SIMULATOR_AVX512
  if (decimal_quads_available()) return quad_read(readable, fields, values);
#endif
  return false;
}

bool read_plain_decimal_pair([[maybe_unused]] const char* readable,
                             [[maybe_unused]] const char* first_begin,
                             [[maybe_unused]] const char* first_end,
                             [[maybe_unused]] const char* second_begin,
                             [[maybe_unused]] const char* second_end,
                             [[maybe_unused]] double& first,
                             [[maybe_unused]] double& second) noexcept {
#if SIMULATOR_AVX2
  if (decimal_pairs_available()) {
    // With 16 readable bytes up to first_end, "12.5" and "-3" give 125 / 10 = 12.5 and -3; "1e5"
    // in either field declines both.
    return pair_read(readable, first_begin, first_end, second_begin, second_end,
                     first, second);
  }
#endif
  return false;
}

}  // namespace simulator
