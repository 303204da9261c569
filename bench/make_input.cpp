// make_input SHAPE[/WRITING] ROWS [SEED]: writes ROWS deterministic input
// records of one shape to stdout, for the benchmarks. Each shape has
// several writings, which differ in the details real files differ in; the
// first writing of a shape is the one its name alone gives. WRITING is a
// writing's name or its number within the shape, from 0.
// make_input --list: every SHAPE/WRITING, one a line, with what it writes.
//
//   typical     decimals with 0-6 integer and 0-6 fraction digits, 30% negative
//   full        finite doubles with all their digits
//   integers    integers, 30% negative
//   scientific  numbers with a mantissa and an exponent
//   messy       blanks, tabs and CRLF around values, extra columns,
//               header-like and empty lines

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

class Writer {
 public:
  ~Writer() { flush(); }
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(std::string_view text) {
    if (used_ + text.size() > sizeof buffer_) flush();
    text.copy(buffer_ + used_, text.size());
    used_ += text.size();
  }
  void flush() {
    if (used_ > 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) {
      std::exit(1);  // the reader went away
    }
    used_ = 0;
  }

 private:
  char buffer_[1 << 16];
  std::size_t used_ = 0;
};

std::mt19937_64 random_engine;

std::uint64_t below(std::uint64_t bound) { return random_engine() % bound; }

// A number in [low, high].
int between(int low, int high) {
  return low +
         static_cast<int>(below(static_cast<std::uint64_t>(high - low) + 1));
}

std::string digits(std::uint64_t count) {
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    text += static_cast<char>('0' + below(10));
  }
  return text;
}

// `count` digits, the first of them not 0 when there are several.
std::string integer_digits(std::uint64_t count) {
  std::string number = digits(count);
  if (number.size() > 1 && number[0] == '0') number[0] = '1';
  return number;
}

std::string minus_or_not() { return below(10) < 3 ? "-" : ""; }

// "-" for 30%, "+" for 20% and no sign for the rest.
std::string any_sign() {
  const std::uint64_t draw = below(10);
  return draw < 3 ? "-" : draw < 5 ? "+" : "";
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

double random_finite_double() {
  double value = 0.0;
  do {
    value = std::bit_cast<double>(random_engine());
  } while (!std::isfinite(value));
  return value;
}

// The exponent of scientific notation: its marker, then "+" or "-" (or
// only "-" when `plus` is false), then at least `width` digits.
std::string exponent(int value, char marker, bool plus, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%s%0*d", marker,
                value < 0 ? "-" : (plus ? "+" : ""), width,
                value < 0 ? -value : value);
  return text;
}

// A mantissa d.dddd of 5 significant digits.
std::string five_digit_mantissa() {
  std::string text = std::to_string(1 + below(9));
  text += ".";
  text += digits(4);
  return text;
}

// ---- typical

std::string typical() {
  std::string text = minus_or_not();
  const std::uint64_t integer_count = below(7);
  const std::uint64_t fraction_count = below(7);
  std::string integer = integer_digits(integer_count);
  if (integer_count == 0 && fraction_count == 0) integer = "0";
  text += integer;
  if (fraction_count > 0) {
    text += '.';
    text += digits(fraction_count);
  }
  return text;
}

std::string typical_signs() {
  std::string text = typical();
  if (text[0] != '-' && below(2) == 0) text.insert(0, "+");
  return text;
}

std::string typical_bare_point() {
  std::string text = minus_or_not();
  const std::uint64_t draw = below(5);
  if (draw < 2) {
    text += ".";  // no digit before the point
    text += digits(1 + below(6));
  } else if (draw < 3) {
    text += integer_digits(1 + below(6));
    text += ".";  // none after it
  } else {
    text += integer_digits(1 + below(6));
    text += ".";
    text += digits(1 + below(6));
  }
  return text;
}

// Six fraction digits always, as "%.6f" writes them, of values that have
// up to six of their own.
std::string typical_trailing_zeros() {
  std::string text = minus_or_not();
  const std::uint64_t integer_count = below(7);
  text += integer_count == 0 ? "0" : integer_digits(integer_count);
  const std::uint64_t own = below(7);
  text += ".";
  text += digits(own);
  text += std::string(6 - own, '0');
  return text;
}

std::string typical_many_digits() {
  std::string text = minus_or_not();
  text += integer_digits(1 + below(10));
  text += ".";
  text += digits(8 + below(10));
  return text;
}

// ---- full

std::string full() { return format("%.17g", random_finite_double()); }

std::string full_upper() { return format("%.17G", random_finite_double()); }

std::string full_shortest() {
  char text[40];
  const double value = random_finite_double();
  const auto result = std::to_chars(text, text + sizeof text, value);
  return {text, result.ptr};
}

// As numpy's savetxt writes by default: 19 significant digits, always in
// scientific notation.
std::string full_numpy() { return format("%.18e", random_finite_double()); }

// Values of a moderate size, as a simulation writes them: 17 significant
// digits, nearly always in fixed notation.
std::string full_moderate() {
  const double value =
      (static_cast<double>(random_engine() >> 11) * 0x1p-53 - 0.5) * 2000.0;
  return format("%.17g", value);
}

// ---- integers

// A sign as minus_or_not gives, then between `fewest` and `most` digits.
std::string signed_integer(std::uint64_t fewest, std::uint64_t most) {
  std::string text = minus_or_not();
  text += integer_digits(fewest + below(most - fewest + 1));
  return text;
}

std::string integer() { return signed_integer(1, 9); }

std::string integer_small() { return signed_integer(1, 3); }

// 10 to 19 digits, past 2^53 for most, so that many need rounding.
std::string integer_wide() { return signed_integer(10, 19); }

std::string integer_padded() {
  const std::string number = integer_digits(1 + below(9));
  std::string text = any_sign();
  text += std::string(9 - number.size(), '0');
  text += number;
  return text;
}

std::string integer_point_zero() { return integer() + ".0"; }

// ---- scientific

std::string scientific() {
  char text[40];
  const double mantissa = 1.0 + static_cast<double>(below(90000)) / 10000.0;
  const int power = static_cast<int>(below(61)) - 30;
  std::snprintf(text, sizeof text, "%s%.4fe%+03d", below(10) < 3 ? "-" : "",
                mantissa, power);
  return text;
}

// A sign as minus_or_not gives, a mantissa of 5 significant digits, and
// an exponent from `low` to `high` written as `exponent` writes it.
std::string five_digit_scientific(int low, int high, char marker, bool plus,
                                  int width) {
  std::string text = minus_or_not();
  text += five_digit_mantissa();
  text += exponent(between(low, high), marker, plus, width);
  return text;
}

std::string scientific_upper() {
  return five_digit_scientific(-30, 30, 'E', true, 2);
}

// "e5" and "e-5": no plus sign, no leading zero.
std::string scientific_bare_exponent() {
  return five_digit_scientific(-30, 30, 'e', false, 1);
}

std::string scientific_small_exponent() {
  return five_digit_scientific(-3, 3, 'e', true, 2);
}

// Three exponent digits always, "e+005" as well as "e-300", over the whole
// range of a double.
std::string scientific_three_digits() {
  return five_digit_scientific(-300, 300, 'e', true, 3);
}

std::string scientific_negative_exponent() {
  return five_digit_scientific(-99, -1, 'e', true, 2);
}

// 17 significant digits, one before the point.
std::string scientific_17_digits() {
  std::string text = minus_or_not();
  text += std::to_string(1 + below(9));
  text += ".";
  text += digits(16);
  text += exponent(between(-30, 30), 'e', true, 2);
  return text;
}

// Mantissas of every kind: a sign or none, 1 to 17 digits, a point or none
// (and no digit before it), trailing zeros; "e" or "E".
std::string scientific_varied_mantissa() {
  std::string text = any_sign();
  const std::uint64_t draw = below(10);
  if (draw < 2) {
    text += integer_digits(1 + below(6));  // no point
  } else if (draw < 3) {
    text += ".";  // no digit before the point
    text += integer_digits(1 + below(6));
  } else if (draw < 5) {
    text += std::to_string(1 + below(9));
    text += ".";
    text += digits(below(4));
    text += std::string(1 + below(4), '0');
  } else {
    text += std::to_string(1 + below(9));
    text += ".";
    text += digits(below(17));
  }
  const char marker = below(2) == 0 ? 'e' : 'E';
  text += exponent(between(-30, 30), marker, true, 2);
  return text;
}

// ---- messy

void messy_row(Writer& out, std::uint64_t row) {
  switch (row % 10) {
    case 0:
      out.put("x1,x2\r\n");
      return;
    case 5:
      out.put("\r\n");
      return;
    default:
      break;
  }
  out.put(below(2) == 0 ? " " : "  ");
  out.put(typical());
  out.put(" , ");
  out.put(typical());
  if (row % 3 == 0) out.put(" ,extra,columns");
  out.put(row % 2 == 0 ? " \r\n" : "\n");
}

std::string blanks(std::string_view kinds, std::uint64_t most) {
  std::string text;
  for (std::uint64_t n = below(most + 1); n > 0; --n) {
    text += kinds[below(kinds.size())];
  }
  return text;
}

// Tab-separated habits in a comma-separated file: tabs, and some blanks,
// before and after each value.
void messy_tabs(Writer& out, std::uint64_t) {
  out.put(blanks("\t\t ", 2));
  out.put(typical());
  out.put(blanks("\t ", 2));
  out.put(",");
  out.put(blanks("\t\t ", 2));
  out.put(typical());
  out.put(blanks("\t ", 1));
  out.put("\n");
}

void messy_crlf(Writer& out, std::uint64_t) {
  out.put(typical());
  out.put(",");
  out.put(typical());
  out.put("\r\n");
}

// Empty lines, and lines of blanks alone, between the records.
void messy_blank_lines(Writer& out, std::uint64_t) {
  static constexpr std::array<std::string_view, 4> kLines = {"\n", "\r\n",
                                                             " \n", "\t\r\n"};
  for (std::uint64_t n = below(4); n > 0; --n) out.put(kLines[below(4)]);
  out.put(typical());
  out.put(",");
  out.put(typical());
  out.put("\n");
}

void messy_extra_columns(Writer& out, std::uint64_t row) {
  static constexpr std::array<std::string_view, 5> kWords = {
      "ok", "\"run 7\"", "2024-01-31", "", "NA"};
  out.put(typical());
  out.put(",");
  out.put(typical());
  for (std::uint64_t n = 1 + below(5); n > 0; --n) {
    out.put(",");
    if (row % 2 == 0) {
      out.put(kWords[below(kWords.size())]);
    } else {
      out.put(typical());
    }
  }
  out.put("\n");
}

// Blanks and tabs after the values, before the comma and the line end,
// with CRLF on half the lines.
void messy_trailing_blanks(Writer& out, std::uint64_t) {
  out.put(typical());
  out.put(blanks(" \t", 3));
  out.put(",");
  out.put(typical());
  out.put(blanks(" \t", 3));
  out.put(below(2) == 0 ? "\r\n" : "\n");
}

// ---- the writings

using RowWriter = void (*)(Writer&, std::uint64_t);

template <std::string (*kValue)()>
void pair_row(Writer& out, std::uint64_t) {
  out.put(kValue());
  out.put(",");
  out.put(kValue());
  out.put("\n");
}

struct Writing {
  std::string_view shape;
  std::string_view name;
  std::string_view description;
  RowWriter row = nullptr;
};

constexpr std::array kWritings = {
    Writing{"typical", "plain", "0-6 integer and 0-6 fraction digits",
            pair_row<typical>},
    Writing{"typical", "signs", "as plain, half the positive ones with '+'",
            pair_row<typical_signs>},
    Writing{"typical", "bare-point", "'.5' and '12.' beside '1.25'",
            pair_row<typical_bare_point>},
    Writing{"typical", "trailing-zeros", "always 6 fraction digits, '%.6f'",
            pair_row<typical_trailing_zeros>},
    Writing{"typical", "many-digits", "1-10 integer and 8-17 fraction digits",
            pair_row<typical_many_digits>},
    Writing{"full", "g17", "random doubles, '%.17g'", pair_row<full>},
    Writing{"full", "G17-upper", "random doubles, '%.17G'",
            pair_row<full_upper>},
    Writing{"full", "shortest", "random doubles, shortest round trip",
            pair_row<full_shortest>},
    Writing{"full", "numpy", "random doubles, '%.18e'", pair_row<full_numpy>},
    Writing{"full", "moderate", "doubles within +-1000, '%.17g'",
            pair_row<full_moderate>},
    Writing{"integers", "plain", "1-9 digits", pair_row<integer>},
    Writing{"integers", "small", "1-3 digits", pair_row<integer_small>},
    Writing{"integers", "wide", "10-19 digits", pair_row<integer_wide>},
    Writing{"integers", "padded", "9 digits with leading zeros, signs",
            pair_row<integer_padded>},
    Writing{"integers", "point-zero", "1-9 digits and '.0'",
            pair_row<integer_point_zero>},
    Writing{"scientific", "lower", "d.dddde+XX, exponents -30 to 30",
            pair_row<scientific>},
    Writing{"scientific", "E-upper", "d.ddddE+XX", pair_row<scientific_upper>},
    Writing{"scientific", "bare-exponent", "d.dddde5 and d.dddde-5",
            pair_row<scientific_bare_exponent>},
    Writing{"scientific", "small-exponent", "exponents -3 to 3",
            pair_row<scientific_small_exponent>},
    Writing{"scientific", "three-digits", "e+005 to e-300",
            pair_row<scientific_three_digits>},
    Writing{"scientific", "negative-exponent", "exponents -99 to -1",
            pair_row<scientific_negative_exponent>},
    Writing{"scientific", "17-digits", "d.dddddddddddddddde+XX",
            pair_row<scientific_17_digits>},
    Writing{"scientific", "varied-mantissa",
            "signs, 1-17 digits, no point or no leading digit, trailing "
            "zeros, e or E",
            pair_row<scientific_varied_mantissa>},
    Writing{"messy", "mixed",
            "blanks, CRLF, extra columns, header and empty lines", messy_row},
    Writing{"messy", "tabs", "tabs and blanks around the values", messy_tabs},
    Writing{"messy", "crlf", "CRLF and nothing else", messy_crlf},
    Writing{"messy", "blank-lines", "empty and blank lines between records",
            messy_blank_lines},
    Writing{"messy", "extra-columns", "1-5 columns of words or numbers after",
            messy_extra_columns},
    Writing{"messy", "trailing-blanks",
            "blanks and tabs after values, CRLF on half",
            messy_trailing_blanks},
};

// The writing `name` ("shape", "shape/writing" or "shape/N") names, or
// null.
const Writing* find_writing(std::string_view name) {
  const std::size_t slash = name.find('/');
  const std::string_view shape = name.substr(0, slash);
  const std::string_view writing =
      slash == std::string_view::npos ? "0" : name.substr(slash + 1);
  std::size_t number = 0;
  const auto [end, error] =
      std::from_chars(writing.data(), writing.data() + writing.size(), number);
  const bool numbered =
      error == std::errc{} && end == writing.data() + writing.size();
  std::size_t index = 0;
  for (const Writing& w : kWritings) {
    if (w.shape != shape) continue;
    if (numbered ? index == number : w.name == writing) return &w;
    ++index;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const Writing& w : kWritings) {
      const std::string name = std::string(w.shape) + "/" + std::string(w.name);
      std::printf("%-30s %.*s\n", name.c_str(),
                  static_cast<int>(w.description.size()), w.description.data());
    }
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: make_input SHAPE[/WRITING] ROWS [SEED]\n"
                 "       make_input --list\n");
    return 2;
  }
  const Writing* writing = find_writing(argv[1]);
  if (writing == nullptr) {
    std::fprintf(stderr, "make_input: unknown shape or writing %s\n", argv[1]);
    return 2;
  }
  const std::uint64_t rows = std::strtoull(argv[2], nullptr, 10);
  random_engine.seed(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  Writer out;
  for (std::uint64_t row = 0; row < rows; ++row) writing->row(out, row);
  return 0;
}
