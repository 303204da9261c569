#pragma once

// Every processor and byte-order switch of the program, in one place. The
// vector paths are built where these say so and compiled out elsewhere;
// every path gives the same bytes, so they change only the speed.
//
// Building with SIMULATOR_PORTABLE defined (the `portable` preset) compiles
// out every vector path on any processor, so that the paths other
// processors take are built and tested on this one too.

#include <bit>

// SSE2 vector readers: x86 processors that have SSE2 (every x86-64), in
// little-endian byte order, which the readers' masks assume.
#if defined(__SSE2__) && !defined(SIMULATOR_PORTABLE)
#define SIMULATOR_SSE2 1
#else
#define SIMULATOR_SSE2 0
#endif

// AVX2 rounding: compiled for x86-64 by a compiler that takes a target per
// function, and chosen at run time on processors that have AVX2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SIMULATOR_PORTABLE)
#define SIMULATOR_AVX2 1
#define SIMULATOR_AVX2_FUNCTION [[gnu::target("avx2")]]
#else
#define SIMULATOR_AVX2 0
#define SIMULATOR_AVX2_FUNCTION
#endif

// AVX-512 rows: compiled where the AVX2 rounding is, and chosen at run
// time on processors that have these features (the 512-bit registers and
// their masks, byte operations, leading-zero counts and byte compression).
#define SIMULATOR_AVX512 SIMULATOR_AVX2
#if SIMULATOR_AVX512
#define SIMULATOR_AVX512_FUNCTION \
  [[gnu::target("avx512f,avx512bw,avx512cd,avx512vbmi2")]]
#else
#define SIMULATOR_AVX512_FUNCTION
#endif

// AVX-512 readers: compiled where the AVX2 rounding is, and chosen at run
// time on processors that have the 512-bit registers and their masks, byte
// operations, and the masks on 256-bit registers.
#if SIMULATOR_AVX512
#define SIMULATOR_AVX512_READER_FUNCTION \
  [[gnu::target("avx2,avx512f,avx512bw,avx512vl")]]
#else
#define SIMULATOR_AVX512_READER_FUNCTION
#endif

// A 128-bit integer type for full 64-bit products, where the compiler has
// one; elsewhere (32-bit targets, and the portable build) the product is
// made of four 32-bit ones.
#if defined(__SIZEOF_INT128__) && !defined(SIMULATOR_PORTABLE)
#define SIMULATOR_INT128 1
#else
#define SIMULATOR_INT128 0
#endif

namespace simulator {

// Whether this processor has AVX2, for the paths SIMULATOR_AVX2 builds:
// false where they are not built.
inline bool processor_has_avx2() noexcept {
#if SIMULATOR_AVX2
  // The runtime reads the features before main; a caller that runs before
  // that, such as the initialiser of a static, needs them read here.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// Whether this processor has the features of the AVX-512 readers, for the
// paths SIMULATOR_AVX512 builds: false where they are not built.
inline bool processor_has_avx512_readers() noexcept {
#if SIMULATOR_AVX512
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 &&
         __builtin_cpu_supports("avx512f") != 0 &&
         __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0;
#else
  return false;
#endif
}

inline constexpr bool kLittleEndian =
    std::endian::native == std::endian::little;

// Whether the SSE2 readers are built.
inline constexpr bool kHasSse2Readers = SIMULATOR_SSE2 != 0;

}  // namespace simulator
