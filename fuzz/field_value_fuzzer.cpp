// Differential fuzzing of the number reader: field_value, parse_number and
// (where they take the text) parse_plain_decimal (with each of its long
// steps), parse_integer_decimal, parse_padded_decimal,
// parse_scientific_decimal, parse_e_format_decimal and
// parse_any_exponent_e_format_decimal on the fuzzer's text, and the readers
// of two and four fields at once with it among other fields,
// against strtod on a terminated copy (so the text ends at its first NUL
// for all of them). The values must have the same bits; any NaN equals any
// NaN.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "number/decimal_pairs.h"
#include "number/decimal_readers.h"
#include "number/number_parse.h"
#include "records/input_records.h"
#include "records/record_batch.h"

namespace {

// Bytes after the text that would continue a number if parse_number read
// them as part of it: digits, a point, an exponent, a sign, the rest of a
// hexadecimal prefix, of "inf" and of "nan(". Each rotation puts another
// of them first.
constexpr std::string_view kContinuation = "9.e+x(f";

bool same_value(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void check_same(const char* what, double actual, double expected,
                std::string_view text, std::string_view padding) {
  if (same_value(actual, expected)) return;
  std::fprintf(stderr, "%s gave %a, strtod %a; text", what, actual, expected);
  for (const char c : text) {
    std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  }
  std::fprintf(stderr, "; padding \"%.*s\"\n", static_cast<int>(padding.size()),
               padding.data());
  __builtin_trap();
}

// parse_number on a copy of `text` with exactly kNumberPadding bytes of
// `padding` after it: ASan catches any read past them.
double parse_padded(std::string_view text, std::string_view padding) {
  std::vector<char> padded(text.size() + simulator::kNumberPadding);
  text.copy(padded.data(), text.size());
  padding.copy(padded.data() + text.size(), padding.size());
  return simulator::parse_number(padded.data(), padded.data() + text.size());
}

// parse_plain_decimal, parse_integer_decimal, parse_padded_decimal,
// parse_scientific_decimal and parse_e_format_decimal on `text` with
// `before` bytes of digits in front of it (which they must ignore) and
// padding after it; checked when they take it.
void check_plain(std::string_view text, std::size_t before, double expected) {
  std::vector<char> buffer(before + text.size() + simulator::kNumberPadding,
                           '9');
  text.copy(buffer.data() + before, text.size());
  const char* const begin = buffer.data() + before;
  double value = 0.0;
  if (simulator::parse_plain_decimal(buffer.data(), begin, begin + text.size(),
                                     value)) {
    check_same("parse_plain_decimal", value, expected, text, "(digits before)");
  }
  if (simulator::parse_integer_decimal(buffer.data(), begin,
                                       begin + text.size(), value)) {
    check_same("parse_integer_decimal", value, expected, text,
               "(digits before)");
  }
  if (simulator::parse_padded_decimal(buffer.data(), begin, begin + text.size(),
                                      value)) {
    check_same("parse_padded_decimal", value, expected, text,
               "(digits before)");
  }
  if (simulator::parse_scientific_decimal(buffer.data(), begin,
                                          begin + text.size(), value)) {
    check_same("parse_scientific_decimal", value, expected, text,
               "(digits before)");
  }
  if (simulator::parse_e_format_decimal(buffer.data(), begin,
                                        begin + text.size(), value)) {
    check_same("parse_e_format_decimal", value, expected, text,
               "(digits before)");
  }
  if (simulator::parse_any_exponent_e_format_decimal(
          buffer.data(), begin, begin + text.size(), value)) {
    check_same("parse_any_exponent_e_format_decimal", value, expected, text,
               "(digits before)");
  }
  for (const auto steps : {simulator::LongDecimalSteps::kSse2,
                           simulator::LongDecimalSteps::kAvx2}) {
    if (simulator::long_decimal_steps_available(steps) &&
        simulator::parse_plain_decimal_with(steps, buffer.data(), begin,
                                            begin + text.size(), value)) {
      check_same("parse_plain_decimal_with", value, expected, text,
                 "(digits before)");
    }
  }
}

// The readers of two and four fields at once, `text` among fixed fields in
// each place, the fields one after the other with a comma between them and
// `before` bytes of digits in front: each value checked where they take
// them all.
void check_at_once(std::string_view text, std::size_t before, double expected) {
  const std::string_view others[] = {"7", "-0.25", "12.5", "+3."};
  const double other_values[] = {7.0, -0.25, 12.5, 3.0};
  for (std::size_t place = 0; place < 4; ++place) {
    std::string joined(before, '9');
    simulator::FourFields fields{};
    std::vector<std::size_t> begins;
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) joined += ',';
      begins.push_back(joined.size());
      joined += i % 2 == place % 2 ? text : others[i];
    }
    const std::size_t end = joined.size();
    joined.append(simulator::kNumberPadding, '\n');
    for (std::size_t i = 0; i < 4; ++i) {
      fields.begins[i] = joined.data() + begins[i];
      fields.ends[i] =
          i < 3 ? joined.data() + begins[i + 1] - 1 : joined.data() + end;
    }
    const auto expected_at = [&](std::size_t i) {
      return i % 2 == place % 2 ? expected : other_values[i];
    };
    double values[4] = {};
    if (simulator::read_plain_decimal_quad(joined.data(), fields, values)) {
      for (std::size_t i = 0; i < 4; ++i) {
        check_same("read_plain_decimal_quad", values[i], expected_at(i), text,
                   "(among other fields)");
      }
    }
    // Each field and the one after it.
    if (place < 3 && simulator::read_plain_decimal_pair(
                         joined.data(), fields.begins[place],
                         fields.ends[place], fields.begins[place + 1],
                         fields.ends[place + 1], values[0], values[1])) {
      check_same("read_plain_decimal_pair", values[0], expected_at(place), text,
                 "(first of two)");
      check_same("read_plain_decimal_pair", values[1], expected_at(place + 1),
                 text, "(second of two)");
    }
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string terminated(text);
  const double expected = std::strtod(terminated.c_str(), nullptr);

  check_same("field_value", simulator::field_value(text), expected, text, "");

  const std::string zeros(simulator::kNumberPadding, '\0');
  check_same("parse_number", parse_padded(text, zeros), expected, text,
             "(zeros)");
  for (std::size_t first = 0; first < kContinuation.size(); ++first) {
    std::string padding;
    while (padding.size() < simulator::kNumberPadding) {
      padding += kContinuation[(first + padding.size()) % kContinuation.size()];
    }
    check_same("parse_number", parse_padded(text, padding), expected, text,
               padding);
  }
  // The plain reader stops at the end it is given, not at a NUL: it takes
  // no text with one (a NUL is neither digit, point nor sign).
  check_plain(text, 16, expected);
  check_plain(text, 0, expected);
  // With 32 bytes before it, every window a long decimal needs is readable.
  check_plain(text, 32, expected);
  check_at_once(text, 16, expected);
  return 0;
}
