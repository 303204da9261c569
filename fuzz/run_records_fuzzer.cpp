// Fuzzes the whole record loop. The first byte picks the read block size
// and the output buffer size, so that block boundaries fall anywhere in a
// record and rows reach the very end of the output buffer; the other bytes
// are the content of input.csv. Both outputs are checked against what must
// always hold, and against the input format read the plain way: byte by
// byte from the whole input, with strtod and printf("%g").

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "model/z_model.h"
#include "platform/files.h"
#include "records/input_records.h"
#include "run/record_loop.h"

namespace {

using simulator::FilePtr;
using simulator::fuzzing::MemoryOutput;

// Blocks of a byte or two (the byte-order mark spans them), around a word
// and around the field limit, and the program's own.
constexpr std::size_t kBlockSizes[] = {1,  2,  3,  4,   5,   7,   8,    9,
                                       15, 16, 17, 255, 256, 257, 4096, 65536};
// Output buffers: the smallest (one row), a few rows, the program's own.
constexpr std::size_t kOutputSizes[] = {1, 40, 100,
                                        simulator::kWriteBufferSize};

constexpr std::size_t kLongestField = 255;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string printf_text(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[32];
  const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
  return {buffer, static_cast<std::size_t>(size)};
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The input format read one byte at a time from the whole input: no
// blocks and no fast paths.
struct PlainInput {
  std::string_view bytes;
  std::size_t next = 0;
  std::uint64_t line = 1;
  bool at_end = false;
  bool failed = false;
  std::uint64_t overlong_line = 0;
};

PlainInput plain_input(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  return {bytes};
}

// The field up to `delimiter` (consumed, not kept), cut at its first NUL.
std::string plain_field(PlainInput& in, char delimiter) {
  if (in.failed || in.at_end) {
    in.failed = true;
    return {};
  }
  const std::uint64_t start_line = in.line;
  std::string text;
  bool consumed = false;
  for (;;) {
    if (in.next == in.bytes.size()) {
      in.at_end = true;
      break;
    }
    const char c = in.bytes[in.next];
    if (c != delimiter && text.size() == kLongestField) {
      in.failed = true;
      in.overlong_line = start_line;
      break;
    }
    ++in.next;
    consumed = true;
    if (c == '\n') ++in.line;
    if (c == delimiter) break;
    text += c;
  }
  if (!consumed) in.failed = true;
  return text.substr(0, text.find('\0'));
}

struct RunResult {
  std::string x;
  std::string z;
  std::uint64_t overlong_line = 0;
};

void append_row(std::string& out, double first, double second) {
  if (!out.empty()) out += '\n';
  out += printf_text(first) + "," + printf_text(second);
}

void append_record(RunResult& result, const std::string& first,
                   const std::string& second) {
  const double x1 = std::strtod(first.c_str(), nullptr);
  const double x2 = std::strtod(second.c_str(), nullptr);
  append_row(result.x, x1, x2);
  // Built, like the library, with -ffp-contract=off: no fused multiply-add.
  append_row(result.z, ((x1 - x2) + x2 * x2) + 5.0, (x1 * x2) + 5.0);
}

// What the run must write for `bytes`: the first record always (unless it
// is broken), later ones unless their first field is empty, up to the end
// of the input or the record with an overlong field.
RunResult plain_run(std::string_view bytes) {
  PlainInput in = plain_input(bytes);
  RunResult result;
  {
    const std::string first = plain_field(in, ',');
    const std::string second = plain_field(in, '\n');
    if (in.overlong_line != 0) return {"", "", in.overlong_line};
    append_record(result, first, second);
  }
  while (!in.at_end && !in.failed) {
    const std::string first = plain_field(in, ',');
    if (first.empty()) continue;
    const std::string second = plain_field(in, '\n');
    if (in.overlong_line != 0) break;
    append_record(result, first, second);
  }
  result.overlong_line = in.overlong_line;
  return result;
}

// A number as format_number writes it: "nan", or an optional "-" and then
// "inf" or digits, an optional point with digits after it and an optional
// exponent "e" sign and two or three digits.
bool is_number_text(std::string_view text) {
  if (text == "nan") return true;
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text == "inf") return true;
  const auto digit_run = [&text] {
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
      ++count;
    }
    text.remove_prefix(count);
    return count;
  };
  if (digit_run() == 0) return false;
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    if (digit_run() == 0) return false;
  }
  if (text.starts_with("e+") || text.starts_with("e-")) {
    text.remove_prefix(2);
    const std::size_t exponent_digits = digit_run();
    if (exponent_digits < 2 || exponent_digits > 3) return false;
  }
  return text.empty();
}

// The rows of an output, which must each be two numbers and one comma, the
// numbers reading back to the same text (but for subnormals).
std::vector<std::string_view> checked_rows(std::string_view output) {
  std::vector<std::string_view> rows;
  if (output.empty()) return rows;
  FUZZ_CHECK(!output.ends_with('\n'));
  for (std::size_t start = 0;;) {
    const std::size_t end = output.find('\n', start);
    rows.push_back(output.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (const std::string_view row : rows) {
    const std::size_t comma = row.find(',');
    FUZZ_CHECK(comma != std::string_view::npos);
    for (const std::string_view number :
         {row.substr(0, comma), row.substr(comma + 1)}) {
      FUZZ_CHECK(is_number_text(number));
      const std::string terminated(number);
      const double value = std::strtod(terminated.c_str(), nullptr);
      // A subnormal holds fewer significant bits than six digits need, so
      // its text need not read back to itself (printf's "1e-318" reads
      // back as the subnormal printed "9.99999e-319"); every other value's
      // does.
      const bool subnormal =
          value != 0.0 && std::fpclassify(value) == FP_SUBNORMAL;
      FUZZ_CHECK(subnormal || printf_text(value) == number);
    }
  }
  return rows;
}

FilePtr opened(std::FILE* file) {
  FUZZ_CHECK(file != nullptr);
  return FilePtr(file);
}

// The input as open_file() opens the program's files: without stdio
// buffering, so every block is one read of the memory file. (A memory
// output needs its stdio buffer: that is where it keeps what it holds.)
FilePtr unbuffered(std::FILE* file) {
  FUZZ_CHECK(file != nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  return FilePtr(file);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = kBlockSizes[data[0] % std::size(kBlockSizes)];
  const std::size_t output_size =
      kOutputSizes[data[0] / 16 % std::size(kOutputSizes)];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  MemoryOutput x_memory;
  MemoryOutput z_memory;
  simulator::InputStream in = simulator::make_input_stream(
      unbuffered(fmemopen(input.data(), input.size(), "r")), block);
  simulator::OutputStream x_out = simulator::make_output_stream(
      opened(open_memstream(&x_memory.data, &x_memory.size)), output_size);
  simulator::OutputStream z_out = simulator::make_output_stream(
      opened(open_memstream(&z_memory.data, &z_memory.size)), output_size);
  // An input that loops the run forever shows as a timeout.
  simulator::run_records(in, x_out, z_out);
  // Memory cannot fail to be read or written.
  FUZZ_CHECK(!in.read_error);
  FUZZ_CHECK(!simulator::close_input(in));
  FUZZ_CHECK(!simulator::close_output(x_out));
  FUZZ_CHECK(!simulator::close_output(z_out));
  const std::string_view x(x_memory.data, x_memory.size);
  const std::string_view z(z_memory.data, z_memory.size);

  const std::vector<std::string_view> x_rows = checked_rows(x);
  const std::vector<std::string_view> z_rows = checked_rows(z);
  FUZZ_CHECK(x_rows.size() == z_rows.size());
  if (in.overlong_field_line == 0) FUZZ_CHECK(!x_rows.empty());

  const RunResult expected = plain_run(input);
  if (x != expected.x || z != expected.z ||
      in.overlong_field_line != expected.overlong_line) {
    std::fprintf(stderr,
                 "input (block %zu, output buffer %zu): %s\n"
                 "X: %s\nexpected X: %s\nZ: %s\nexpected Z: %s\n"
                 "overlong field line %llu, expected %llu\n",
                 block, output_size, shown(input).c_str(), shown(x).c_str(),
                 shown(expected.x).c_str(), shown(z).c_str(),
                 shown(expected.z).c_str(),
                 static_cast<unsigned long long>(in.overlong_field_line),
                 static_cast<unsigned long long>(expected.overlong_line));
    __builtin_trap();
  }
  return 0;
}
