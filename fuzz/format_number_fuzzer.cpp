// Differential fuzzing of the number writer: format_number against
// snprintf("%g") (every NaN spelled "nan"). The fuzzer's first 8 bytes are
// the double. When 8 more follow, they make a 7-digit decimal with an
// exponent, read with strtod: such values and their neighbours lie at or
// next to ties of the sixth digit, which random bits rarely hit. Where the
// processor has AVX2, the four numbers are also rounded together by
// round_four_avx2, and write_two_rows must write format_number's texts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "rows/rows.h"

namespace {

std::string printf_text(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[32];
  const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
  return {buffer, static_cast<std::size_t>(size)};
}

void check_format(double value) {
  // Exactly the room format_number may use, on the heap: ASan catches a
  // write past it.
  const std::unique_ptr<char[]> room(new char[simulator::kNumberTextSize]);
  char* const end = simulator::format_number(value, room.get());
  if (end < room.get() || end > room.get() + simulator::kNumberTextSize) {
    std::fprintf(stderr, "format_number(%a) ends outside its room\n", value);
    __builtin_trap();
  }
  const std::string text(room.get(), end);
  const std::string expected = printf_text(value);
  if (text != expected) {
    std::fprintf(stderr, "format_number(%a) gave \"%s\", printf \"%s\"\n",
                 value, text.c_str(), expected.c_str());
    __builtin_trap();
  }
}

std::string text_of(double value) {
  char room[simulator::kNumberTextSize];
  return {room, simulator::format_number(value, room)};
}

void check_rows(double a, double b, double c, double d) {
  if (!simulator::avx2_rounding_available()) return;
  const simulator::FourRoundings numbers =
      simulator::round_four_avx2(a, b, c, d);
  // Exactly the room each row may use, on the heap.
  const std::unique_ptr<char[]> first(new char[2 * simulator::kNumberTextSize]);
  const std::unique_ptr<char[]> second(
      new char[2 * simulator::kNumberTextSize]);
  const simulator::RowEnds ends =
      simulator::write_two_rows(numbers, first.get(), second.get());
  const std::string rows = std::string(first.get(), ends.first) + "\n" +
                           std::string(second.get(), ends.second);
  const std::string expected =
      text_of(a) + "," + text_of(b) + "\n" + text_of(c) + "," + text_of(d);
  if (rows != expected) {
    std::fprintf(
        stderr,
        "write_two_rows(%a, %a, %a, %a) gave \"%s\", format_number \"%s\"\n", a,
        b, c, d, rows.c_str(), expected.c_str());
    __builtin_trap();
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 8) return 0;
  double value = 0.0;
  std::memcpy(&value, data, sizeof value);
  check_format(value);

  if (size < 16) {
    check_rows(value, -value, value * 0.5, value * value);
    return 0;
  }
  std::uint32_t digits = 0;
  std::memcpy(&digits, data + 8, sizeof digits);
  std::int32_t exponent = 0;
  std::memcpy(&exponent, data + 12, sizeof exponent);
  char decimal[48];
  std::snprintf(decimal, sizeof decimal, "%s%ue%d", (data[8] & 1) ? "-" : "",
                1000000 + digits % 9000000, exponent % 340 - 8);
  const double near_tie = std::strtod(decimal, nullptr);
  check_format(near_tie);
  const double below =
      std::nextafter(near_tie, -std::numeric_limits<double>::max());
  const double above =
      std::nextafter(near_tie, std::numeric_limits<double>::max());
  check_format(below);
  check_format(above);
  check_rows(value, near_tie, below, above);
  return 0;
}
