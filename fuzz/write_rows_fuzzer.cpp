// Differential fuzzing of the rows module: write_rows on every row path
// this processor runs, against rows made of format_number's texts. The
// first byte gives the batch size (1 to kRowBatch records) and whether the
// first batch starts the outputs; then every 8 bytes are one number, four
// to a record (two for its X row, two for its Z row). A number whose first
// byte is odd is made a 7-digit decimal with an exponent from its other
// bytes, at or next to a tie of the sixth digit, which random bits rarely
// hit. The outputs are in memory with exactly the room the rows may use, so
// that the address sanitizer catches a path writing past it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "rows/rows.h"

namespace {

using simulator::OutputStream;
using simulator::RowPath;

// The number of the 8 bytes at `data`.
double number_of(const std::uint8_t* data) {
  double value = 0.0;
  std::memcpy(&value, data, sizeof value);
  if ((data[0] & 1U) == 0) return value;
  std::uint32_t digits = 0;
  std::memcpy(&digits, data, sizeof digits);
  std::int16_t exponent = 0;
  std::memcpy(&exponent, data + 4, sizeof exponent);
  char decimal[48];
  std::snprintf(decimal, sizeof decimal, "%s%ue%d", (data[6] & 1U) ? "-" : "",
                1000000 + digits % 9000000, exponent % 340 - 8);
  const double near_tie = std::strtod(decimal, nullptr);
  switch (data[7] % 3) {
    case 0:
      return near_tie;
    case 1:
      return std::nextafter(near_tie, -std::numeric_limits<double>::max());
    default:
      return std::nextafter(near_tie, std::numeric_limits<double>::max());
  }
}

std::string text_of(double value) {
  char room[simulator::kNumberTextSize];
  return {room, simulator::format_number(value, room)};
}

// Both outputs' bytes as `path` writes the records in batches of `batch`.
std::string rows_by_path(std::span<const simulator::XPair> x,
                         std::span<const simulator::ZPair> z, RowPath path,
                         std::size_t batch, bool first_row) {
  OutputStream x_out = simulator::make_memory_output(
      std::vector<char>(x.size() * simulator::kMaxRowSize));
  OutputStream z_out = simulator::make_memory_output(
      std::vector<char>(z.size() * simulator::kMaxRowSize));
  for (std::size_t start = 0; start < x.size(); start += batch) {
    const std::size_t count = std::min(batch, x.size() - start);
    FUZZ_CHECK(count <= simulator::rows_with_room(x_out));
    FUZZ_CHECK(count <= simulator::rows_with_room(z_out));
    simulator::write_rows(x.subspan(start, count), z.subspan(start, count),
                          x_out, z_out, first_row && start == 0, path);
  }
  FUZZ_CHECK(x_out.rows == x.size() && z_out.rows == z.size());
  const std::vector<char> x_bytes = simulator::take_output_bytes(x_out);
  const std::vector<char> z_bytes = simulator::take_output_bytes(z_out);
  return std::string(x_bytes.data(), x_out.used) + "|" +
         std::string(z_bytes.data(), z_out.used);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1 + 32) return 0;
  const std::size_t batch = 1 + data[0] % simulator::kRowBatch;
  const bool first_row = (data[0] & 0x80U) != 0;
  const std::size_t records = (size - 1) / 32;
  std::vector<simulator::XPair> x(records);
  std::vector<simulator::ZPair> z(records);
  std::string x_text;
  std::string z_text;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* const record = data + 1 + 32 * i;
    x[i] = {number_of(record), number_of(record + 8)};
    z[i] = {number_of(record + 16), number_of(record + 24)};
    if (i != 0 || !first_row) {
      x_text += '\n';
      z_text += '\n';
    }
    x_text += text_of(x[i].x1) + "," + text_of(x[i].x2);
    z_text += text_of(z[i].z1) + "," + text_of(z[i].z2);
  }
  const std::string expected = x_text + "|" + z_text;
  for (const RowPath path :
       {RowPath::kPortable, RowPath::kAvx2, RowPath::kAvx512}) {
    if (!simulator::row_path_available(path)) continue;
    const std::string written = rows_by_path(x, z, path, batch, first_row);
    if (written != expected) {
      std::fprintf(stderr, "path %d, batch %zu: wrote\n%s\nexpected\n%s\n",
                   static_cast<int>(path), batch, written.c_str(),
                   expected.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
