// Micro-benchmarks of the per-record functions beside the standard library's
// conversions. One iteration is one call, so the Time column is the time per
// call.

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/z_model.h"
#include "records/input_records.h"
#include "rows/rows.h"
#include "run/record_loop.h"

namespace {

using namespace simulator;

// Times parsing, formatting, record reading and row writing on generated numbers, setting strtod,
// from_chars, snprintf and to_chars beside the project's own parser and formatter. Each registered
// function builds its data first and then enters the state loop, so the setup is not timed. The
// generators start from a fixed seed, so competing functions get identical input. Parsers and
// formatters share one loop template each, which walks the data in order and wraps around at its
// end.
constexpr std::size_t kCount = 4096;
// Enough values that the branch predictor cannot learn their sequence, as
// in a real run: with kCount of them it learns much of it, and branches
// that change from number to number look cheaper than they are.
constexpr std::size_t kUnrepeatedCount = std::size_t{1} << 20;

// Decimals with 0-6 integer and 0-6 fraction digits, 30% negative.
std::vector<std::string> typical_texts(std::size_t count = kCount) {
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = random() % 10 < 3 ? "-" : "";
    const auto integer_digits = random() % 7;
    const auto fraction_digits = random() % 7;
    for (std::size_t d = 0; d < integer_digits; ++d)
      text += char('0' + random() % 10);
    // No integer digits still gives a leading zero: counts 0 and 2 make a text such as "0.25", and
    // counts 0 and 0 make "0" or "-0".
    if (integer_digits == 0) text += '0';
    if (fraction_digits > 0) text += '.';
    for (std::size_t d = 0; d < fraction_digits; ++d)
      text += char('0' + random() % 10);
    texts.push_back(text);
  }
  return texts;
}

// What the outputs receive for typical input: the values and the model's
// results.
std::vector<double> typical_values(std::size_t count = kCount) {
  // Every two texts become four values, x1, x2, z1, z2, so the default 4096 texts give 8192 values
  // and kUnrepeatedCount gives 2097152. An odd last text is left out.
  std::vector<double> values;
  const auto texts = typical_texts(count);
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    const XPair x{std::strtod(texts[i].c_str(), nullptr),
                  std::strtod(texts[i + 1].c_str(), nullptr)};
    const ZPair z = compute_z(x);
    values.insert(values.end(), {x.x1, x.x2, z.z1, z.z2});
  }
  return values;
}

// Random finite doubles written with 17 significant digits, as programs
// that write doubles whole do.
std::vector<std::string> whole_double_texts() {
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  while (texts.size() < kCount) {
    // Any 64 random bits form a double, so exponents spread over the whole range; infinities and
    // NaNs are drawn again, and the loop counts texts kept, not draws.
    const auto value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    texts.emplace_back(text);
  }
  return texts;
}

template <typename Parse>
void parse_benchmark(benchmark::State& state, Parse parse,
                     const std::vector<std::string>& texts) {
  std::size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the otherwise unused result alive, so the call cannot be removed. The
    // modulo needs a non-empty list.
    benchmark::DoNotOptimize(parse(texts[i++ % texts.size()]));
  }
}

double field_value_of(const std::string& text) { return field_value(text); }
double strtod_of(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}
double from_chars_of(const std::string& text) {
  double value = 0;
  // Unlike strtod, this needs no terminating NUL. The status is dropped: value stays 0 if nothing
  // can be parsed.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void bm_field_value(benchmark::State& state) {
  parse_benchmark(state, field_value_of, typical_texts());
}
void bm_strtod(benchmark::State& state) {
  parse_benchmark(state, strtod_of, typical_texts());
}
void bm_from_chars(benchmark::State& state) {
  parse_benchmark(state, from_chars_of, typical_texts());
}
void bm_field_value_of_whole_doubles(benchmark::State& state) {
  parse_benchmark(state, field_value_of, whole_double_texts());
}
void bm_from_chars_of_whole_doubles(benchmark::State& state) {
  parse_benchmark(state, from_chars_of, whole_double_texts());
}

template <typename Format>
void format_benchmark(benchmark::State& state, Format format,
                      std::size_t count = kCount) {
  const auto values = typical_values(count);
  char buffer[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(values[i++ % values.size()], buffer));
    // Makes the compiler assume memory is read here, so the characters stored in the buffer count
    // as used.
    benchmark::ClobberMemory();
  }
}

void bm_format_number(benchmark::State& state) {
  format_benchmark(state,
                   [](double v, char* out) { return format_number(v, out); });
}
void bm_format_number_unrepeated(benchmark::State& state) {
  format_benchmark(
      state, [](double v, char* out) { return format_number(v, out); },
      kUnrepeatedCount);
}
void bm_field_value_unrepeated(benchmark::State& state) {
  parse_benchmark(state, field_value_of, typical_texts(kUnrepeatedCount));
}
void bm_snprintf(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    // The 64 repeats the size of format_benchmark's buffer, since sizeof out would give the size
    // of a pointer.
    return std::snprintf(out, 64, "%g", v);
  });
}
void bm_to_chars(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    // General format with precision 6 gives the same style as "%g", but without a terminating NUL.
    return std::to_chars(out, out + 64, v, std::chars_format::general, 6).ptr;
  });
}

void bm_read_x_pair(benchmark::State& state) {
  const auto texts = typical_texts();
  std::FILE* file = std::tmpfile();
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    std::fprintf(file, "%s,%s\n", texts[i].c_str(), texts[i + 1].c_str());
  }
  // A stream that was just written must be repositioned before it is read; this also flushes the
  // records.
  std::rewind(file);
  // The FilePtr takes over the file; the raw pointer stays usable for rewinding as long as the
  // stream holds it.
  InputStream in = make_input_stream(FilePtr(file));
  for (auto _ : state) {
    if (in.at_end) {  // start again at the top: a refill per 64 KiB
      std::rewind(file);
      // The file position and the stream's flags are separate state, so a restart resets both.
      in.at_end = in.failed = false;
    }
    benchmark::DoNotOptimize(read_x_pair(in, true));
  }
}

void bm_write_row(benchmark::State& state) {
  const auto values = typical_values();
  std::error_code error;
  OutputStream out = make_output_stream(open_file("/dev/null", "w", error));
  std::size_t i = 0;
  for (auto _ : state) {
    write_row(out, values[i % values.size()], values[(i + 1) % values.size()],
              false);
    // Steps by whole pairs, so rows alternate between x1,x2 and z1,z2. The number of values is a
    // multiple of four, so wrapping never splits a pair.
    i += 2;
  }
  close_output(out);
}

BENCHMARK(bm_field_value);
BENCHMARK(bm_strtod);
BENCHMARK(bm_from_chars);
BENCHMARK(bm_field_value_of_whole_doubles);
BENCHMARK(bm_from_chars_of_whole_doubles);
BENCHMARK(bm_format_number);
BENCHMARK(bm_format_number_unrepeated);
BENCHMARK(bm_field_value_unrepeated);
BENCHMARK(bm_snprintf);
BENCHMARK(bm_to_chars);
BENCHMARK(bm_read_x_pair);
BENCHMARK(bm_write_row);

}  // namespace

BENCHMARK_MAIN();
