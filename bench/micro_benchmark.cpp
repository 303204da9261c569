// Micro-benchmarks of the per-record functions beside the standard library's
// conversions. One iteration is one call, so the Time column is the time per
// call.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "input_records.h"
#include "simulation_run.h"
#include "z_model.h"

namespace {

using namespace simulator;

constexpr std::size_t kCount = 4096;

// Decimals with 0-6 integer and 0-6 fraction digits, 30% negative.
std::vector<std::string> typical_texts() {
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kCount; ++i) {
    std::string text = random() % 10 < 3 ? "-" : "";
    const auto integer_digits = random() % 7;
    const auto fraction_digits = random() % 7;
    for (std::size_t d = 0; d < integer_digits; ++d)
      text += char('0' + random() % 10);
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
std::vector<double> typical_values() {
  std::vector<double> values;
  const auto texts = typical_texts();
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    const XPair x{std::strtod(texts[i].c_str(), nullptr),
                  std::strtod(texts[i + 1].c_str(), nullptr)};
    const ZPair z = compute_z(x);
    values.insert(values.end(), {x.x1, x.x2, z.z1, z.z2});
  }
  return values;
}

template <typename Parse>
void parse_benchmark(benchmark::State& state, Parse parse) {
  const auto texts = typical_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse(texts[i++ % kCount]));
  }
}

void bm_field_value(benchmark::State& state) {
  parse_benchmark(state, [](const std::string& t) { return field_value(t); });
}
void bm_strtod(benchmark::State& state) {
  parse_benchmark(state, [](const std::string& t) {
    return std::strtod(t.c_str(), nullptr);
  });
}
void bm_from_chars(benchmark::State& state) {
  parse_benchmark(state, [](const std::string& t) {
    double value = 0;
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
  });
}

template <typename Format>
void format_benchmark(benchmark::State& state, Format format) {
  const auto values = typical_values();
  char buffer[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(values[i++ % values.size()], buffer));
    benchmark::ClobberMemory();
  }
}

void bm_format_number(benchmark::State& state) {
  format_benchmark(state,
                   [](double v, char* out) { return format_number(v, out); });
}
void bm_snprintf(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    return std::snprintf(out, 64, "%g", v);
  });
}
void bm_to_chars(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    return std::to_chars(out, out + 64, v, std::chars_format::general, 6).ptr;
  });
}

void bm_read_x_pair(benchmark::State& state) {
  const auto texts = typical_texts();
  std::FILE* file = std::tmpfile();
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    std::fprintf(file, "%s,%s\n", texts[i].c_str(), texts[i + 1].c_str());
  }
  std::rewind(file);
  InputStream in = make_input_stream(FilePtr(file));
  for (auto _ : state) {
    if (in.at_end) {  // start again at the top: a refill per 64 KiB
      std::rewind(file);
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
    i += 2;
  }
  close_output(out);
}

BENCHMARK(bm_field_value);
BENCHMARK(bm_strtod);
BENCHMARK(bm_from_chars);
BENCHMARK(bm_format_number);
BENCHMARK(bm_snprintf);
BENCHMARK(bm_to_chars);
BENCHMARK(bm_read_x_pair);
BENCHMARK(bm_write_row);

}  // namespace

BENCHMARK_MAIN();
