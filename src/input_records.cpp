#include "input_records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace simulator {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the next block. Returns true when there is a byte to read, false at
// the end of the file and on a read error, which fails the stream: the block
// that failed is not used.
bool refill(InputStream& in) {
  if (in.read_error) return false;
  std::FILE* file = in.file.get();
  errno = 0;
  const std::size_t count =
      std::fread(in.buffer.data(), 1, in.buffer.size(), file);
  if (std::ferror(file) != 0) {
    in.read_error = last_system_error();
    in.failed = true;
    return false;
  }
  in.next = 0;
  in.filled = count;
  // fread gives a short block only at the end of the file, so the first
  // block holds the whole mark whenever the file starts with one.
  if (!in.started) {
    in.started = true;
    if (std::string_view(in.buffer.data(), count).starts_with(kByteOrderMark)) {
      in.next = kByteOrderMark.size();
      if (in.next == count) return refill(in);
    }
  }
  return count > 0;
}

constexpr double kExactPowers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

double library_value(std::string_view text) {
  if (text.size() < kFieldBufferSize) {
    char terminated[kFieldBufferSize];
    text.copy(terminated, text.size());
    terminated[text.size()] = '\0';
    return std::strtod(terminated, nullptr);
  }
  const std::string terminated(text);
  return std::strtod(terminated.c_str(), nullptr);
}

}  // namespace

InputStream make_input_stream(FilePtr file, std::size_t buffer_size) {
  InputStream in;
  in.file = std::move(file);
  in.buffer.resize(std::max(buffer_size, kMinReadBufferSize));
  return in;
}

bool input_broken(const InputStream& in) {
  return in.read_error || in.overlong_field_line != 0;
}

// The field's text, which ends at its first NUL.
std::string_view text_of_field(const char* text, std::size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  return {text, nul == nullptr ? size
                               : static_cast<std::size_t>(
                                     static_cast<const char*>(nul) - text)};
}

std::string_view read_field(InputStream& in, char delimiter) {
  if (in.failed || in.at_end) {
    in.failed = true;
    return {};
  }
  // Fast path: the delimiter is in the block, within the field's limit. The
  // field is then taken where it lies, with the same result as the loop
  // below; everything else (a field that crosses a block, an overlong
  // field, the end of the file) is left to that loop.
  {
    const char* const start = in.buffer.data() + in.next;
    const std::size_t window =
        std::min(in.filled - in.next, kMaxFieldLength + 1);
    const void* found = std::memchr(start, delimiter, window);
    if (found != nullptr) {
      const auto size =
          static_cast<std::size_t>(static_cast<const char*>(found) - start);
      in.next += size + 1;
      in.line += static_cast<std::uint64_t>(
          delimiter == '\n' ? 1 : std::count(start, start + size, '\n'));
      return text_of_field(start, size);
    }
  }
  const std::uint64_t start_line = in.line;
  std::size_t size = 0;
  bool consumed = false;
  for (;;) {
    if (in.next == in.filled && !refill(in)) {
      if (!in.read_error) in.at_end = true;
      break;
    }
    const char c = in.buffer[in.next];
    if (c != delimiter && size == kMaxFieldLength) {
      in.failed = true;
      in.overlong_field_line = start_line;
      break;
    }
    ++in.next;
    consumed = true;
    if (c == '\n') ++in.line;
    if (c == delimiter) break;
    in.field[size++] = c;
  }
  if (!consumed) in.failed = true;
  return text_of_field(in.field.data(), size);
}

double field_value(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p != end && is_space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const number = p;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    return library_value(text);
  }
  // The digits as one integer while it is exact (at most 19 digits).
  std::uint64_t mantissa = 0;
  int digits = 0;
  for (; p != end && is_digit(*p); ++p, ++digits) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  int exponent = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && is_digit(*p); ++p, ++digits) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    exponent = -static_cast<int>(p - fraction);
  }
  if (digits == 0) {
    // Not a decimal number; the words for infinity and not-a-number are left
    // to the C library, anything else has no value.
    const bool word = number != end && (*number == 'i' || *number == 'I' ||
                                        *number == 'n' || *number == 'N');
    return word ? library_value(text) : 0.0;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool exponent_negative = q != end && *q == '-';
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q != end && is_digit(*q)) {
      int written = 0;
      for (; q != end && is_digit(*q); ++q) {
        // Past 10^5 the value is 0 or infinite, or the digits are too many
        // for the fast path anyway; only the fast path uses this number.
        if (written < 100000) written = written * 10 + (*q - '0');
      }
      exponent += exponent_negative ? -written : written;
      p = q;
    }
  }
  // An integer of at most 2^53 and a power of ten of at most 10^22 are both
  // exact doubles, so one multiplication or division rounds correctly.
  constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;
  if (digits <= 19 && mantissa <= kExactIntegers && exponent >= -22 &&
      exponent <= 22) {
    const double whole = static_cast<double>(mantissa);
    const double value = exponent >= 0 ? whole * kExactPowers[exponent]
                                       : whole / kExactPowers[-exponent];
    return negative ? -value : value;
  }
  // from_chars rounds correctly but takes no "+" and leaves its result unset
  // out of range; the sign is applied here (rounding to nearest is symmetric)
  // and out of range goes to strtod, which gives the infinity or tiny value.
  double value = 0.0;
  const auto [last, error] = std::from_chars(number, p, value);
  if (error != std::errc() || last != p) return library_value(text);
  return negative ? -value : value;
}

ReadResult read_x_pair(InputStream& in, bool skip_if_empty) {
  XPair pair;
  const std::string_view first = read_field(in, kFieldDelimiter);
  if (skip_if_empty && first.empty()) return std::nullopt;
  pair.x1 = field_value(first);
  pair.x2 = field_value(read_field(in, kLineDelimiter));
  return pair;
}

std::error_code close_input(InputStream& in) { return close_file(in.file); }

}  // namespace simulator
