// exactness_check [DOUBLES] [TEXTS]: compares format_number with
// snprintf("%g") over DOUBLES doubles (default 10^9), and where the
// processor has AVX2 the rows write_two_rows writes for them rounded four
// at a time by round_four_avx2 with format_number's, and where it has
// AVX-512 the rows texts_of_rows_avx512 makes of eight at a time; and
// field_value, and parse_plain_decimal (and, where it reads long decimals
// with AVX2, with SSE2's steps too), parse_integer_decimal,
// parse_padded_decimal (with
// white space around the text), parse_scientific_decimal,
// parse_e_format_decimal and parse_any_exponent_e_format_decimal where they
// take the text, read_plain_decimal_pair with the text as either field of
// a record, and read_plain_decimal_quad with it as each of the four fields
// of two records, with strtod
// over TEXTS texts (default 10^8), on every core. Prints the
// counts and the first differences; exits 1 on any difference. Not part of the
// test suite: it takes minutes.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/z_model.h"
#include "number/decimal_pairs.h"
#include "number/decimal_readers.h"
#include "number/number_format.h"
#include "platform/line_break.h"
#include "records/input_records.h"
#include "records/record_batch.h"
#include "rows/rows.h"

namespace {

using simulator::field_value;
using simulator::format_number;

std::mutex report_mutex;
std::atomic<std::uint64_t> differences{0};
std::atomic<std::uint64_t> plain_taken{0};
std::atomic<std::uint64_t> plain_sse2_taken{0};
std::atomic<std::uint64_t> pair_taken{0};
std::atomic<std::uint64_t> quad_taken{0};
std::atomic<std::uint64_t> integer_taken{0};
std::atomic<std::uint64_t> scientific_taken{0};
std::atomic<std::uint64_t> e_format_taken{0};
std::atomic<std::uint64_t> any_exponent_taken{0};
std::atomic<std::uint64_t> padded_taken{0};
std::atomic<std::uint64_t> rows_taken{0};
std::atomic<std::uint64_t> avx512_rows_taken{0};

void report(const char* what) {
  const std::lock_guard<std::mutex> lock(report_mutex);
  if (differences++ < 20) std::printf("DIFFERENCE %s\n", what);
}

void check_format(double value) {
  char ours[simulator::kNumberTextSize + 1];
  *format_number(value, ours) = '\0';
  char theirs[64];
  if (std::isnan(value)) {
    std::strcpy(theirs, "nan");
  } else {
    std::snprintf(theirs, sizeof theirs, "%g", value);
  }
  if (std::strcmp(ours, theirs) != 0) {
    char line[160];
    std::snprintf(line, sizeof line, "format_number(%a) = %s, printf %s", value,
                  ours, theirs);
    report(line);
  }
}

// The rows of four doubles rounded together against format_number's texts.
void check_rows(const std::array<double, 4>& values) {
  const simulator::FourRoundings numbers =
      simulator::round_four_avx2(values[0], values[1], values[2], values[3]);
  char rows[4 * simulator::kNumberTextSize];
  const simulator::RowEnds ends = simulator::write_two_rows(
      numbers, rows, rows + 2 * simulator::kNumberTextSize);
  char texts[4][simulator::kNumberTextSize];
  char* text_ends[4];
  for (std::size_t i = 0; i < 4; ++i) {
    text_ends[i] = format_number(values[i], texts[i]);
  }
  const std::string expected_first = std::string(texts[0], text_ends[0]) + "," +
                                     std::string(texts[1], text_ends[1]);
  const std::string expected_second = std::string(texts[2], text_ends[2]) +
                                      "," + std::string(texts[3], text_ends[3]);
  if (std::string(rows, ends.first) != expected_first ||
      std::string(rows + 2 * simulator::kNumberTextSize, ends.second) !=
          expected_second) {
    char line[200];
    std::snprintf(line, sizeof line, "write_two_rows(%a, %a, %a, %a)",
                  values[0], values[1], values[2], values[3]);
    report(line);
  }
  rows_taken += static_cast<std::uint64_t>(4 - std::popcount(numbers.declined));
}

// The rows of four doubles, and of them in the opposite order, made
// together by texts_of_rows_avx512, against format_number's texts: each
// number's text that it makes, with the row separator before and the
// comma after a row's first number.
void check_avx512_rows(const std::array<double, 4>& values) {
  const std::array<double, 4> reversed = {values[3], values[2], values[1],
                                          values[0]};
  simulator::FourRowTexts rows;
  simulator::texts_of_rows_avx512(values.data(), reversed.data(), 1, &rows);
  for (std::size_t number = 0; number < 8; ++number) {
    if (((rows.declined >> number) & 1U) != 0) continue;
    const double value = number < 4 ? values[number] : reversed[number - 4];
    const bool first = number % 2 == 0;
    char text[simulator::kNumberTextSize];
    const std::string expected =
        (first ? std::string(simulator::kRowSeparator) : std::string()) +
        std::string(text, format_number(value, text)) + (first ? "," : "");
    const char* const made_at =
        rows.rows[number / 2].data() + 16 * (number % 2);
    std::string made;
    for (std::size_t k = 0; k < 16; ++k) {
      if (made_at[k] != '\0') made += made_at[k];
    }
    if (made != expected) {
      char line[200];
      std::snprintf(line, sizeof line, "texts_of_rows_avx512(%a), number %zu",
                    value, number);
      report(line);
    }
    if (number < 4) ++avx512_rows_taken;
  }
}

bool same_value(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Counts a reader's taking of `text` in `taken`, and reports its value when
// it is not strtod's (`theirs`).
void check_taken(const char* reader, const std::string& text, double value,
                 double theirs, std::atomic<std::uint64_t>& taken) {
  ++taken;
  if (same_value(value, theirs)) return;
  char line[400];
  std::snprintf(line, sizeof line, "%s(\"%s\") = %a, strtod %a", reader,
                text.c_str(), value, theirs);
  report(line);
}

// Whether parse_plain_decimal reads long decimals with AVX2, and SSE2's
// steps can be checked beside it.
const bool long_steps_both =
    simulator::long_decimal_steps_available(simulator::LongDecimalSteps::kAvx2);

void check_parse(const std::string& text) {
  const double theirs = std::strtod(text.c_str(), nullptr);
  const double ours = field_value(text);
  if (!same_value(ours, theirs)) {
    char line[400];
    std::snprintf(line, sizeof line, "field_value(\"%s\") = %a, strtod %a",
                  text.c_str(), ours, theirs);
    report(line);
  }
  // The plain and exponent readers, with 32 bytes of digits before the text
  // and padding after it; the padded reader with white space around it.
  std::string buffer(32, '9');
  buffer += text;
  buffer.append(simulator::kNumberPadding, '9');
  const char* const begin = buffer.data() + 32;
  double value = 0.0;
  const bool plain = simulator::parse_plain_decimal(buffer.data(), begin,
                                                    begin + text.size(), value);
  if (plain) {
    check_taken("parse_plain_decimal", text, value, theirs, plain_taken);
  }
  if (long_steps_both && simulator::parse_plain_decimal_with(
                             simulator::LongDecimalSteps::kSse2, buffer.data(),
                             begin, begin + text.size(), value)) {
    check_taken("parse_plain_decimal with SSE2's steps", text, value, theirs,
                plain_sse2_taken);
  }
  if (simulator::parse_integer_decimal(buffer.data(), begin,
                                       begin + text.size(), value)) {
    check_taken("parse_integer_decimal", text, value, theirs, integer_taken);
  }
  if (simulator::parse_scientific_decimal(buffer.data(), begin,
                                          begin + text.size(), value)) {
    check_taken("parse_scientific_decimal", text, value, theirs,
                scientific_taken);
  }
  if (simulator::parse_e_format_decimal(buffer.data(), begin,
                                        begin + text.size(), value)) {
    check_taken("parse_e_format_decimal", text, value, theirs, e_format_taken);
  }
  if (simulator::parse_any_exponent_e_format_decimal(
          buffer.data(), begin, begin + text.size(), value)) {
    check_taken("parse_any_exponent_e_format_decimal", text, value, theirs,
                any_exponent_taken);
  }
  // The pair reader, the text the second field of a record after the
  // text checked before it on this core, and the first before it.
  thread_local std::string partner = "-12.5";
  thread_local double partner_theirs = -12.5;
  for (const bool text_first : {false, true}) {
    const std::string& first = text_first ? text : partner;
    const std::string& second = text_first ? partner : text;
    std::string record(32, '9');
    record += first + "," + second + "\n";
    record.append(simulator::kNumberPadding, '9');
    const char* const first_begin = record.data() + 32;
    const char* const second_begin = first_begin + first.size() + 1;
    double x1 = 0.0;
    double x2 = 0.0;
    if (simulator::read_plain_decimal_pair(
            record.data(), first_begin, first_begin + first.size(),
            second_begin, second_begin + second.size(), x1, x2)) {
      const std::string both = first + "," + second;
      check_taken("read_plain_decimal_pair (first)", both, x1,
                  text_first ? theirs : partner_theirs, pair_taken);
      check_taken("read_plain_decimal_pair (second)", both, x2,
                  text_first ? partner_theirs : theirs, pair_taken);
    }
  }
  // The reader of four fields at once, the text each of the four fields
  // of two records in turn, the last three short plain decimals checked
  // before it on this core the others (so that most short plain texts
  // are taken).
  thread_local std::array<std::string, 3> others = {"-12.5", "7", "+.25"};
  thread_local std::array<double, 3> others_theirs = {-12.5, 7.0, 0.25};
  for (std::size_t place = 0; place < 4; ++place) {
    std::array<const std::string*, 4> fields;
    std::array<double, 4> expected;
    for (std::size_t i = 0, other = 0; i < 4; ++i) {
      fields[i] = i == place ? &text : &others[other];
      expected[i] = i == place ? theirs : others_theirs[other++];
    }
    std::string records(32, '9');
    simulator::FourFields texts;
    std::array<std::size_t, 4> begins;
    for (std::size_t i = 0; i < 4; ++i) {
      begins[i] = records.size();
      records += *fields[i];
      records += i % 2 == 0 ? ',' : '\n';
    }
    records.append(simulator::kNumberPadding, '9');
    for (std::size_t i = 0; i < 4; ++i) {
      texts.begins[i] = records.data() + begins[i];
      texts.ends[i] = texts.begins[i] + fields[i]->size();
    }
    double values[4] = {};
    if (simulator::read_plain_decimal_quad(records.data(), texts, values)) {
      const std::string all =
          *fields[0] + "," + *fields[1] + "\n" + *fields[2] + "," + *fields[3];
      for (std::size_t i = 0; i < 4; ++i) {
        check_taken("read_plain_decimal_quad", all, values[i], expected[i],
                    quad_taken);
      }
    }
  }
  if (plain && text.size() <= 16) {
    others = {others[1], others[2], text};
    others_theirs = {others_theirs[1], others_theirs[2], theirs};
  }
  partner = text;
  partner_theirs = theirs;
  std::string spaced(16, '9');
  spaced += " \t";
  spaced += text;
  spaced += " ,";
  spaced.append(simulator::kNumberPadding, '9');
  if (simulator::parse_padded_decimal(
          spaced.data(), spaced.data() + 16,
          spaced.data() + spaced.size() - simulator::kNumberPadding, value)) {
    check_taken("parse_padded_decimal", " \t" + text + " ,", value, theirs,
                padded_taken);
  }
}

// One double of the formatting check; `kind` picks the family.
double format_case(std::mt19937_64& random, std::uint64_t kind) {
  switch (kind % 4) {
    case 0:  // any bit pattern
      return std::bit_cast<double>(random());
    case 1: {  // a short random decimal
      const auto digits = static_cast<double>(random() % 100000000000000ULL);
      const int exponent = static_cast<int>(random() % 61) - 30;
      return digits *
             std::pow(10.0, exponent - static_cast<int>(random() % 15));
    }
    case 2: {  // near a tie at the sixth significant digit
      const auto tie =
          static_cast<double>((100000 + random() % 900000) * 10 + 5);
      const int exponent = static_cast<int>(random() % 640) - 330;
      const double value = tie * std::pow(10.0, exponent);
      const auto bits = std::bit_cast<std::int64_t>(value) +
                        static_cast<std::int64_t>(random() % 9) - 4;
      return std::bit_cast<double>(bits);
    }
    default: {  // near a switch of notation or a carry to the next decade
      const int exponent = static_cast<int>(random() % 630) - 320;
      double edge = std::pow(10.0, exponent);
      if (random() % 2 == 0) edge *= 0.9999995;
      if (random() % 3 == 0) edge = (random() % 2 == 0) ? 1e-05 : 1e+06;
      const auto bits = std::bit_cast<std::int64_t>(edge) +
                        static_cast<std::int64_t>(random() % 129) - 64;
      const auto value = std::bit_cast<double>(bits);
      return random() % 2 == 0 ? value : -value;
    }
  }
}

// One text of the reading check.
std::string parse_case(std::mt19937_64& random) {
  std::string text;
  if (random() % 8 == 0) {
    // The midpoint between a double and the next, written with 20 to 40
    // significant digits, or in fixed notation for moderate ones: numbers
    // of many digits whose first 19 often leave the double undecided.
    const bool fixed = random() % 2 == 0;
    double value = 0.0;
    do {
      value = fixed ? std::ldexp(
                          1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                          static_cast<int>(random() % 100) - 50)
                    : std::bit_cast<double>(random());
    } while (!std::isfinite(value) || value == 0.0);
    const long double midpoint =
        (static_cast<long double>(value) +
         std::nextafter(value, std::numeric_limits<double>::infinity())) /
        2;
    char written[80];
    if (fixed) {
      std::snprintf(written, sizeof written, "%.*Lf",
                    static_cast<int>(random() % 25), midpoint);
    } else {
      std::snprintf(written, sizeof written, "%.*Le",
                    19 + static_cast<int>(random() % 21), midpoint);
    }
    return written;
  }
  if (random() % 4 == 0) {
    // A double written with 16 to 18 significant digits, as programs that
    // write doubles whole do: read mostly by the 128-bit product.
    double value = 0.0;
    do {
      value = std::bit_cast<double>(random());
    } while (!std::isfinite(value));
    char written[40];
    std::snprintf(written, sizeof written, "%.*g",
                  16 + static_cast<int>(random() % 3), value);
    return written;
  }
  if (random() % 8 == 0) {
    // As printf's %e writes numbers of 10^-99 to 10^99, with 1 to 15
    // digits after the point; half with the exponent as other writers
    // give it ("1.5e5", "1.5e-7").
    const double value =
        (1.0 + static_cast<double>(random() >> 11) * 0x1p-53 * 9.0) *
        std::pow(10.0, static_cast<int>(random() % 199) - 99) *
        (random() % 2 == 0 ? 1.0 : -1.0);
    char written[40];
    std::snprintf(written, sizeof written, random() % 2 == 0 ? "%.*e" : "%.*E",
                  1 + static_cast<int>(random() % 15), value);
    std::string e_text = written;
    if (random() % 2 == 0) {
      // As other writers give the exponent: no '+', no leading zeros.
      const std::size_t e = e_text.find_last_of("eE");
      std::size_t digits = e + 1;
      if (e_text[digits] == '+') {
        e_text.erase(digits, 1);
      } else {
        ++digits;
      }
      while (digits + 1 < e_text.size() && e_text[digits] == '0') {
        e_text.erase(digits, 1);
      }
    }
    return e_text;
  }
  if (random() % 8 == 0) text += ' ';
  if (random() % 3 == 0) text += random() % 4 == 0 ? '+' : '-';
  const std::uint64_t integer_digits = random() % 21;
  const std::uint64_t fraction_digits = random() % 4 == 0 ? 0 : random() % 21;
  for (std::uint64_t i = 0; i < integer_digits; ++i) {
    text += static_cast<char>('0' + random() % 10);
  }
  if (fraction_digits > 0 || random() % 8 == 0) text += '.';
  for (std::uint64_t i = 0; i < fraction_digits; ++i) {
    text += static_cast<char>('0' + random() % 10);
  }
  switch (random() % 4) {
    case 0:
      break;
    case 1:
      text += 'e' + std::to_string(static_cast<int>(random() % 61) - 30);
      break;
    case 2:
      text += 'E' + std::to_string(static_cast<int>(random() % 701) - 350);
      break;
    default:
      text +=
          "e+" + std::to_string(random() % 30) + (random() % 2 ? "x" : "\r");
      break;
  }
  return text;
}

template <typename Work>
void on_every_core(std::uint64_t count, Work work) {
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([=] {
      std::mt19937_64 random(0x5eed0000ULL + t);
      for (std::uint64_t i = t; i < count; i += threads) work(random, i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t doubles =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000'000;
  const std::uint64_t texts =
      argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000'000;

  const bool rows = simulator::avx2_rounding_available();
  const bool avx512_rows = simulator::avx512_rows_available();
  // Four doubles of the four families at a time.
  on_every_core((doubles + 3) / 4,
                [rows, avx512_rows](std::mt19937_64& random, std::uint64_t i) {
                  std::array<double, 4> values{};
                  for (std::size_t k = 0; k < 4; ++k) {
                    values[k] = format_case(random, i + k);
                    check_format(values[k]);
                  }
                  if (rows) check_rows(values);
                  if (avx512_rows) check_avx512_rows(values);
                });
  const std::uint64_t format_differences = differences.exchange(0);
  std::printf("format_number against printf(\"%%g\"): %" PRIu64
              " doubles, %" PRIu64 " differences\n",
              (doubles + 3) / 4 * 4, format_differences);
  if (rows) {
    std::printf(
        "write_two_rows after round_four_avx2 against format_number: "
        "the same doubles, %" PRIu64 " rounded together\n",
        rows_taken.load());
  }
  if (avx512_rows) {
    std::printf(
        "texts_of_rows_avx512 against format_number: the same doubles, "
        "%" PRIu64 " rounded eight at a time\n",
        avx512_rows_taken.load());
  }

  on_every_core(texts, [](std::mt19937_64& random, std::uint64_t) {
    check_parse(parse_case(random));
  });
  const std::uint64_t parse_differences = differences.load();
  if (long_steps_both) {
    std::printf(
        "parse_plain_decimal with SSE2's steps for long decimals "
        "beside AVX2's: %" PRIu64 " of the texts taken\n",
        plain_sse2_taken.load());
  }
  std::printf("field_value against strtod: %" PRIu64 " texts (%" PRIu64
              " of them taken by parse_plain_decimal too, %" PRIu64
              " by parse_integer_decimal, %" PRIu64
              " by parse_padded_decimal with white space around them, %" PRIu64
              " by parse_scientific_decimal, %" PRIu64
              " by parse_e_format_decimal, %" PRIu64
              " by parse_any_exponent_e_format_decimal; %" PRIu64
              " fields by read_plain_decimal_pair, %" PRIu64
              " by read_plain_decimal_quad), %" PRIu64 " differences\n",
              texts, plain_taken.load(), integer_taken.load(),
              padded_taken.load(), scientific_taken.load(),
              e_format_taken.load(), any_exponent_taken.load(),
              pair_taken.load(), quad_taken.load(), parse_differences);
  return format_differences + parse_differences == 0 ? 0 : 1;
}
