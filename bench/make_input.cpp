// make_input SHAPE ROWS [SEED]: writes ROWS deterministic input records of
// one shape to stdout, for the benchmarks.
//
//   typical     decimals with 0-6 integer and 0-6 fraction digits, 30% negative
//   full        random finite doubles printed with 17 significant digits
//   integers    integers of 1-9 digits, 30% negative
//   scientific  d.dddde+XX
//   messy       blanks around values, CRLF, extra columns, header-like and
//               empty lines

#include <bit>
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

std::string digits(std::uint64_t count) {
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    text += static_cast<char>('0' + below(10));
  }
  return text;
}

std::string typical() {
  std::string text = below(10) < 3 ? "-" : "";
  const std::uint64_t integer_digits = below(7);
  const std::uint64_t fraction_digits = below(7);
  std::string integer = digits(integer_digits);
  if (integer_digits > 1 && integer[0] == '0') integer[0] = '1';
  if (integer_digits == 0 && fraction_digits == 0) integer = "0";
  text += integer;
  if (fraction_digits > 0) {
    text += '.';
    text += digits(fraction_digits);
  }
  return text;
}

std::string full() {
  double value = 0.0;
  do {
    value = std::bit_cast<double>(random_engine());
  } while (!std::isfinite(value));
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string integer() {
  std::string text = below(10) < 3 ? "-" : "";
  std::string number = digits(1 + below(9));
  if (number.size() > 1 && number[0] == '0') number[0] = '1';
  text += number;
  return text;
}

std::string scientific() {
  char text[40];
  const double mantissa = 1.0 + static_cast<double>(below(90000)) / 10000.0;
  const int exponent = static_cast<int>(below(61)) - 30;
  std::snprintf(text, sizeof text, "%s%.4fe%+03d", below(10) < 3 ? "-" : "",
                mantissa, exponent);
  return text;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_input SHAPE ROWS [SEED]\n");
    return 2;
  }
  const std::string_view shape = argv[1];
  const std::uint64_t rows = std::strtoull(argv[2], nullptr, 10);
  random_engine.seed(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::string (*value)() = nullptr;
  if (shape == "typical") {
    value = typical;
  } else if (shape == "full") {
    value = full;
  } else if (shape == "integers") {
    value = integer;
  } else if (shape == "scientific") {
    value = scientific;
  } else if (shape != "messy") {
    std::fprintf(stderr, "make_input: unknown shape %s\n", argv[1]);
    return 2;
  }
  Writer out;
  for (std::uint64_t row = 0; row < rows; ++row) {
    if (value == nullptr) {
      messy_row(out, row);
      continue;
    }
    out.put(value());
    out.put(",");
    out.put(value());
    out.put("\n");
  }
  return 0;
}
