#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "number/number_format.h"
#include "platform/files.h"
#include "platform/line_break.h"

namespace simulator::testing {

// Whether a character is a sign, '-' or '+'.
inline bool is_sign(char c) { return c == '-' || c == '+'; }

// How many digits a text of a plain decimal's kind has (an optional sign,
// then digits with at most one point, at least one digit), of any length;
// -1 for any other text.
inline int plain_form_digits(std::string_view text) {
  if (text.empty()) return -1;
  int points = 0;
  int digits = 0;
  for (std::size_t i = is_sign(text[0]) ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      ++points;
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else {
      return -1;
    }
  }
  return points <= 1 && digits >= 1 ? digits : -1;
}

// The form of a plain decimal: 1 to 16 characters of that kind.
inline bool is_plain_form(std::string_view text) {
  return text.size() <= 16 && plain_form_digits(text) >= 1;
}

// The text format_number writes for `value`.
inline std::string text_of(double value) {
  char buffer[kNumberTextSize];
  return {buffer, format_number(value, buffer)};
}

// What printf("%g") gives for `value`, with every NaN spelled "nan", as
// format_number spells it.
inline std::string printf_text(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
  return {buffer, static_cast<std::size_t>(size)};
}

// `text` in quotes, with its line breaks, carriage returns and NULs
// escaped, and every other byte that is not printable in hexadecimal, for
// a failure message.
inline std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else if (byte < 0x20 || byte >= 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Whether the C library's strtod is a reference to compare the reader of
// numbers with: glibc's reads every decimal to the nearest double and
// takes a sign alone as 0, as this program does; mingw's C runtime does
// neither (it gives -0 for "-x" and rounds some decimals otherwise). Set by
// the build (SIMULATOR_TEST_AGAINST_STRTOD).
inline constexpr bool kStrtodIsAReference = SIMULATOR_TEST_AGAINST_STRTOD != 0;

// The rows of an output with each row separator (CRLF on Windows) written
// as "\n", so that one expected text serves every system; a line feed that
// is not a whole separator shows as "<LF>", so that it fails the test.
inline std::string lf_rows(std::string_view text) {
  if (kRowSeparator == "\n") return std::string(text);
  std::string rows;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with(kRowSeparator)) {
      rows += '\n';
      i += kRowSeparator.size() - 1;
    } else if (text[i] == '\n') {
      rows += "<LF>";
    } else {
      rows += text[i];
    }
  }
  return rows;
}

// Same bits (so -0 differs from 0), or both NaN.
inline bool same_double(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline void write_file(const std::filesystem::path& path,
                       std::string_view bytes);

// A path in the temporary folder that nothing has yet, for this test
// alone: a random name, so that tests run at once by several processes
// (ctest -j) never meet, as std::tmpfile's names did between processes
// under Wine.
inline std::filesystem::path unique_temp_path(std::string_view prefix) {
  static std::mt19937_64 generator{std::random_device{}()};
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path path =
        folder / (std::string(prefix) + std::to_string(generator()));
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) return path;
  }
}

// A temporary file holding `bytes`, open for reading at its start; its name
// is removed at once, so that it goes when it is closed.
inline FilePtr file_holding(std::string_view bytes) {
  const std::filesystem::path path = unique_temp_path("simulator-file-");
  write_file(path, bytes);
  std::error_code error;
  FilePtr file = open_file(path.string().c_str(), "r", error);
  std::filesystem::remove(path, error);
  return file;
}

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const std::filesystem::path path = unique_temp_path("simulator-test-");
      std::error_code error;
      if (std::filesystem::create_directory(path, error)) root_ = path;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(std::string_view name) const {
    return (root_ / name).string();
  }

 private:
  std::filesystem::path root_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path,
                       std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace simulator::testing
