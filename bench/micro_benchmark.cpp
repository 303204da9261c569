// Micro-benchmarks of the per-record functions beside the standard library's
// conversions, in ns per call (the "ns/call" column).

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

void per_call(benchmark::State& state, std::size_t calls_per_iteration) {
  state.counters["ns/call"] =
      benchmark::Counter(static_cast<double>(calls_per_iteration) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

template <typename Parse>
void parse_benchmark(benchmark::State& state, Parse parse) {
  const auto texts = typical_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(parse(text));
  }
  per_call(state, texts.size());
}

void BM_field_value(benchmark::State& state) {
  parse_benchmark(state, [](const std::string& t) { return field_value(t); });
}
void BM_strtod(benchmark::State& state) {
  parse_benchmark(state, [](const std::string& t) {
    return std::strtod(t.c_str(), nullptr);
  });
}
void BM_from_chars(benchmark::State& state) {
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
  for (auto _ : state) {
    for (const double value : values) {
      benchmark::DoNotOptimize(format(value, buffer));
      benchmark::ClobberMemory();
    }
  }
  per_call(state, values.size());
}

void BM_format_number(benchmark::State& state) {
  format_benchmark(state,
                   [](double v, char* out) { return format_number(v, out); });
}
void BM_snprintf(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    return std::snprintf(out, 64, "%g", v);
  });
}
void BM_to_chars(benchmark::State& state) {
  format_benchmark(state, [](double v, char* out) {
    return std::to_chars(out, out + 64, v, std::chars_format::general, 6).ptr;
  });
}

void BM_read_x_pair(benchmark::State& state) {
  const auto texts = typical_texts();
  std::FILE* file = std::tmpfile();
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    std::fprintf(file, "%s,%s\n", texts[i].c_str(), texts[i + 1].c_str());
  }
  const std::size_t records = texts.size() / 2;
  for (auto _ : state) {
    std::rewind(file);
    InputStream in = make_input_stream(FilePtr(file));
    for (std::size_t i = 0; i < records; ++i) {
      benchmark::DoNotOptimize(read_x_pair(in, true));
    }
    static_cast<void>(in.file.release());
  }
  std::fclose(file);
  per_call(state, records);
}

void BM_write_row(benchmark::State& state) {
  const auto values = typical_values();
  std::error_code error;
  OutputStream out = make_output_stream(open_file("/dev/null", "w", error));
  for (auto _ : state) {
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      write_row(out, values[i], values[i + 1], false);
    }
  }
  close_output(out);
  per_call(state, values.size() / 2);
}

BENCHMARK(BM_field_value);
BENCHMARK(BM_strtod);
BENCHMARK(BM_from_chars);
BENCHMARK(BM_format_number);
BENCHMARK(BM_snprintf);
BENCHMARK(BM_to_chars);
BENCHMARK(BM_read_x_pair);
BENCHMARK(BM_write_row);

}  // namespace

BENCHMARK_MAIN();
