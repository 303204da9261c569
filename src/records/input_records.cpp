#include "records/input_records.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "number/number_parse.h"
#include "records/record_ends.h"

namespace simulator {
namespace {

// The field's text, which ends at its first NUL.
std::string_view text_of_field(const char* text, std::size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  return {text, nul == nullptr ? size
                               : static_cast<std::size_t>(
                                     static_cast<const char*>(nul) - text)};
}

}  // namespace

std::string_view read_field(InputStream& in, char delimiter) {
  if (in.failed || in.at_end) {
    in.failed = true;
    return {in.field.data(), 0};
  }
  const std::uint64_t start_line = in.line;
  std::size_t size = 0;
  bool consumed = false;
  for (;;) {
    if (in.next == in.filled && !read_block(in)) {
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
  // parse_number may read past the end of the text: give it a copy with
  // room after it.
  if (text.size() <= kMaxFieldLength) {
    std::array<char, kFieldBufferSize + kNumberPadding> padded;
    text.copy(padded.data(), text.size());
    std::fill_n(padded.data() + text.size(), kNumberPadding, '\0');
    return parse_number(padded.data(), padded.data() + text.size());
  }
  std::string padded(text);
  padded.append(kNumberPadding, '\0');
  return parse_number(padded.data(), padded.data() + text.size());
}

ReadResult read_x_pair(InputStream& in, bool skip_if_empty) {
  // Fast path: the whole record, up to its line break, lies in the block
  // with both fields within their limit, no NUL inside a field and no line
  // break inside the second (nor inside the first, unless the record ends
  // within 32 bytes, or 64). It is then read where it lies, with the same
  // result as the two reads below. A first field that holds line breaks is
  // never empty.
  if (!in.failed && !in.at_end) {
    const char* const start = in.buffer.data() + in.next;
    const std::size_t left = in.filled - in.next;
    const std::optional<RecordEnds> ends = find_record_ends(start, left);
    if (ends) {
      if (skip_if_empty && ends->comma == 0) {
        in.next += 1;
        return std::nullopt;
      }
      return take_whole_record(in, start, *ends);
    }
  }
  XPair pair;
  const std::string_view first = read_field(in, kFieldDelimiter);
  if (skip_if_empty && first.empty()) return std::nullopt;
  // A field's text lies in the stream's buffers, which have kNumberPadding
  // bytes to spare after any field.
  pair.x1 = parse_number(first.data(), first.data() + first.size());
  const std::string_view second = read_field(in, kLineDelimiter);
  pair.x2 = parse_number(second.data(), second.data() + second.size());
  return pair;
}

}  // namespace simulator
