#include "rows/rows.h"

#include <array>
#include <cstdint>

#include "platform/line_break.h"
#include "platform/processor.h"

#if SIMULATOR_AVX512
#include <immintrin.h>
#endif

namespace simulator {
namespace {

// Writes number `lane` of `numbers` as round_four_avx2 left it: its sign
// and its digits, or by format_number when declined.
template <bool kMayBeDeclined>
char* write_rounded(const FourRoundings& numbers, std::size_t lane, char* out) {
  const double value = numbers.values[lane];
  if (kMayBeDeclined && ((numbers.declined >> lane) & 1U) != 0) {
    return format_number(value, out);
  }
  return write_digits(value, numbers.digits[lane],
                      static_cast<int>(numbers.exponents[lane]), out);
}

template <bool kMayBeDeclined>
RowEnds write_rounded_rows(const FourRoundings& numbers, char* first,
                           char* second) {
  char* p = write_rounded<kMayBeDeclined>(numbers, 0, first);
  *p++ = ',';
  first = write_rounded<kMayBeDeclined>(numbers, 1, p);
  p = write_rounded<kMayBeDeclined>(numbers, 2, second);
  *p++ = ',';
  second = write_rounded<kMayBeDeclined>(numbers, 3, p);
  return {first, second};
}

// Rows with a declined number: out of line, to keep the common path short.
[[gnu::noinline]] RowEnds write_rows_with_declined(const FourRoundings& numbers,
                                                   char* first, char* second) {
  return write_rounded_rows<true>(numbers, first, second);
}

bool output_failed(const OutputStream& x_out, const OutputStream& z_out) {
  return x_out.error || z_out.error;
}

// The reference path: each number by format_number, the batch's rows
// written after room for all of them is made, as on the other paths. Out of line, with its steps inlined
// into it: inlined into the record loop, it would enlarge the loop of the
// vector paths too.
[[gnu::noinline, gnu::flatten]] void write_rows_portable(
    std::span<const XPair> x, std::span<const ZPair> z, OutputStream& x_out,
    OutputStream& z_out) {
  char* x_row = begin_rows(x_out, x.size());
  char* z_row = begin_rows(z_out, z.size());
  if (output_failed(x_out, z_out)) return;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x_row = write_row_separator(x_row);
    x_row = format_number(x[i].x1, x_row);
    *x_row++ = ',';
    x_row = format_number(x[i].x2, x_row);
    z_row = write_row_separator(z_row);
    z_row = format_number(z[i].z1, z_row);
    *z_row++ = ',';
    z_row = format_number(z[i].z2, z_row);
  }
  end_rows(x_out, x_row, x.size());
  end_rows(z_out, z_row, z.size());
}

// The rounded numbers of a batch: made once per thread rather than anew
// for each batch, which would pay for initialising them every few hundred
// rows.
thread_local constinit std::array<FourRoundings, kRowBatch> batch_roundings;

// The four numbers of each record's rows, rounded together with AVX2.
SIMULATOR_AVX2_FUNCTION void round_batch_avx2(std::span<const XPair> x,
                                              std::span<const ZPair> z,
                                              FourRoundings* numbers) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    numbers[i] = round_four_avx2(x[i].x1, x[i].x2, z[i].z1, z[i].z2);
  }
}

// Writes the rows of records rounded by round_batch_avx2, each after a
// line break: room for all of them is made in each output first (X, then
// Z, writing out a buffer that lacks it), so the rows go in without a test
// per row and the write positions stay in registers. Writes nothing once a
// write has failed. Apart from the rounding, so that rounding a record
// never waits on writing the one before.
void write_rounded_batch(OutputStream& x_out, OutputStream& z_out,
                         const FourRoundings* numbers, std::size_t count) {
  char* x_row = begin_rows(x_out, count);
  char* z_row = begin_rows(z_out, count);
  if (output_failed(x_out, z_out)) return;
  for (std::size_t i = 0; i < count; ++i) {
    x_row = write_row_separator(x_row);
    z_row = write_row_separator(z_row);
    const RowEnds ends = write_two_rows(numbers[i], x_row, z_row);
    x_row = ends.first;
    z_row = ends.second;
  }
  end_rows(x_out, x_row, count);
  end_rows(z_out, z_row, count);
}

// Out of line, with its steps inlined into it: inlined into the record
// loop beside the AVX-512 path's call, it made the loop of processors
// without AVX-512 about 20 instructions a record longer.
[[gnu::noinline, gnu::flatten]] void write_rows_avx2(
    std::span<const XPair> x, std::span<const ZPair> z, OutputStream& x_out,
    OutputStream& z_out) {
  if (output_failed(x_out, z_out)) return;
  round_batch_avx2(x, z, batch_roundings.data());
  write_rounded_batch(x_out, z_out, batch_roundings.data(), x.size());
}

#if SIMULATOR_AVX512

// Writes two rows of texts_of_rows_avx512 (64 bytes from `texts`) at
// `out`, each after its row separator, and returns their end: the zero
// bytes dropped, the texts' bytes gathered to the front of a register
// (vpcompressb) and stored with the rest of its 64 bytes (`kWhole`), or
// only the texts' bytes. With `kFirstRowAlone`, only the first row.
template <bool kWhole, bool kFirstRowAlone>
SIMULATOR_AVX512_FUNCTION char* join_rows(const char* texts, char* out) {
  const __m512i rows = _mm512_loadu_si512(texts);
  __mmask64 kept = _mm512_test_epi8_mask(rows, rows);
  if (kFirstRowAlone) kept &= 0xFFFFFFFFULL;
  const __m512i joined = _mm512_maskz_compress_epi8(kept, rows);
  const auto size = static_cast<unsigned>(__builtin_popcountll(kept));
  if (kWhole) {
    _mm512_storeu_si512(out, joined);
  } else {
    _mm512_mask_storeu_epi8(out, (__mmask64{1} << size) - 1, joined);
  }
  return out + size;
}

// Writes the text of one number of texts_of_rows_avx512, the 16 bytes at
// `text` (with its row separator and comma for a row's first number), at
// `out`, and returns its end.
SIMULATOR_AVX512_FUNCTION char* write_number_text(const char* text, char* out) {
  const __m512i number = _mm512_maskz_loadu_epi8(0xFFFF, text);
  const __mmask64 kept = _mm512_test_epi8_mask(number, number);
  const auto size = static_cast<unsigned>(__builtin_popcountll(kept));
  _mm512_mask_storeu_epi8(out, (__mmask64{1} << size) - 1,
                          _mm512_maskz_compress_epi8(kept, number));
  return out + size;
}

// Writes the row of texts_of_rows_avx512 at `text` whose numbers are
// `first` and `second`, each from its text or, when `declined` has its bit
// (1 for the first, 2 for the second), by format_number.
SIMULATOR_AVX512_FUNCTION char* write_row_of(const char* text,
                                             unsigned declined, double first,
                                             double second, char* out) {
  if ((declined & 1U) != 0) {
    out = write_row_separator(out);
    out = format_number(first, out);
    *out++ = ',';
  } else {
    out = write_number_text(text, out);
  }
  if ((declined & 2U) != 0) return format_number(second, out);
  return write_number_text(text + 16, out);
}

// The rows of `count` records with a declined number: out of line, to
// keep the common path short.
[[gnu::noinline]] SIMULATOR_AVX512_FUNCTION RowEnds
write_declined_rows(const FourRowTexts& texts, const XPair* x, const ZPair* z,
                    std::size_t count, char* x_row, char* z_row) {
  for (std::size_t i = 0; i < count; ++i) {
    x_row = write_row_of(texts.rows[i].data(), texts.declined >> (2 * i) & 3U,
                         x[i].x1, x[i].x2, x_row);
    z_row = write_row_of(texts.rows[2 + i].data(),
                         texts.declined >> (4 + 2 * i) & 3U, z[i].z1, z[i].z2,
                         z_row);
  }
  return {x_row, z_row};
}

// The texts of a batch's rows, two records' to each: made once per thread,
// as batch_roundings.
thread_local constinit std::array<FourRowTexts, kRowBatch / 2> batch_texts;

// The numbers of the records, one after the other.
static_assert(sizeof(XPair) == 2 * sizeof(double) &&
              sizeof(ZPair) == 2 * sizeof(double));
const double* numbers_of(std::span<const XPair> x) { return &x.data()->x1; }
const double* numbers_of(std::span<const ZPair> z) { return &z.data()->z1; }

// The texts of two records' rows, X rows and Z rows, are made together,
// for the whole batch first; then each output's two rows are joined and
// stored at once. Two rows are at most 2 * (2 + 13 + 1 + 13) = 58 bytes,
// and room is made for kMaxRowSize (34 or more) a record, so the 64 bytes
// stored from any two records' rows on lie within the room of the batch:
// no more than 29 bytes a record come before them. A last record alone
// stores the bytes of its rows alone.
SIMULATOR_AVX512_FUNCTION void write_rows_avx512(std::span<const XPair> x,
                                                 std::span<const ZPair> z,
                                                 OutputStream& x_out,
                                                 OutputStream& z_out) {
  if (output_failed(x_out, z_out)) return;
  const std::size_t count = x.size();
  const std::size_t pairs = count / 2;
  FourRowTexts* const texts = batch_texts.data();
  texts_of_rows_avx512(numbers_of(x), numbers_of(z), pairs, texts);
  if (count % 2 != 0) {
    // The last record's rows, with zeros for the record after it.
    const XPair last_x = x[count - 1];
    const ZPair last_z = z[count - 1];
    const std::array<double, 4> x_numbers = {last_x.x1, last_x.x2, 0.0, 0.0};
    const std::array<double, 4> z_numbers = {last_z.z1, last_z.z2, 0.0, 0.0};
    texts_of_rows_avx512(x_numbers.data(), z_numbers.data(), 1, texts + pairs);
  }
  char* x_row = begin_rows(x_out, count);
  char* z_row = begin_rows(z_out, count);
  if (output_failed(x_out, z_out)) return;
  for (std::size_t k = 0; k < pairs; ++k) {
    if (texts[k].declined != 0) {
      const RowEnds ends =
          write_declined_rows(texts[k], &x[2 * k], &z[2 * k], 2, x_row, z_row);
      x_row = ends.first;
      z_row = ends.second;
      continue;
    }
    x_row = join_rows<true, false>(texts[k].rows[0].data(), x_row);
    z_row = join_rows<true, false>(texts[k].rows[2].data(), z_row);
  }
  if (count % 2 != 0) {
    const FourRowTexts& last = texts[pairs];
    if (last.declined != 0) {
      const RowEnds ends = write_declined_rows(last, &x[count - 1],
                                               &z[count - 1], 1, x_row, z_row);
      x_row = ends.first;
      z_row = ends.second;
    } else {
      x_row = join_rows<false, true>(last.rows[0].data(), x_row);
      z_row = join_rows<false, true>(last.rows[2].data(), z_row);
    }
  }
  end_rows(x_out, x_row, count);
  end_rows(z_out, z_row, count);
}

#else

void write_rows_avx512(std::span<const XPair> x, std::span<const ZPair> z,
                       OutputStream& x_out, OutputStream& z_out) {
  write_rows_portable(x, z, x_out, z_out);  // never chosen: not available
}

#endif

}  // namespace

bool row_path_available(RowPath path) noexcept {
  switch (path) {
    case RowPath::kPortable:
      return true;
    case RowPath::kAvx2:
      return avx2_rounding_available();
    case RowPath::kAvx512:
      return avx512_rows_available();
  }
  return false;
}

RowPath fastest_row_path() noexcept {
  static const RowPath fastest = [] {
    for (const RowPath path : {RowPath::kAvx512, RowPath::kAvx2}) {
      if (row_path_available(path)) return path;
    }
    return RowPath::kPortable;
  }();
  return fastest;
}

void write_rows(std::span<const XPair> x, std::span<const ZPair> z,
                OutputStream& x_out, OutputStream& z_out, bool first_row,
                RowPath path) {
  if (first_row && !x.empty()) {
    // The outputs' first row has no line break before it: one record
    // alone, once per run.
    write_row(x_out, x[0].x1, x[0].x2, true);
    write_row(z_out, z[0].z1, z[0].z2, true);
    x = x.subspan(1);
    z = z.subspan(1);
  }
  switch (path) {
    case RowPath::kAvx512:
      write_rows_avx512(x, z, x_out, z_out);
      return;
    case RowPath::kAvx2:
      write_rows_avx2(x, z, x_out, z_out);
      return;
    case RowPath::kPortable:
      write_rows_portable(x, z, x_out, z_out);
      return;
  }
}

void write_row(OutputStream& out, double first, double second,
               bool is_first_row) {
  char* p = begin_rows(out, 1);
  if (!is_first_row) p = write_row_separator(p);
  p = format_number(first, p);
  *p++ = ',';
  end_rows(out, format_number(second, p), 1);
}

RowEnds write_two_rows(const FourRoundings& numbers, char* first,
                       char* second) noexcept {
  if (numbers.declined != 0) {
    return write_rows_with_declined(numbers, first, second);
  }
  return write_rounded_rows<false>(numbers, first, second);
}

}  // namespace simulator
