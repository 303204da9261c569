#include "number/decimal_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "number/number_parse.h"
#include "platform/processor.h"
#include "test_support.h"

namespace simulator {
namespace {

using testing::is_plain_form;
using testing::is_sign;
using testing::plain_form_digits;
using testing::same_double;
using testing::shown;

// The readers are built for SSE2 on little-endian machines; elsewhere they
// take nothing.
constexpr bool kReadersBuilt = kHasSse2Readers && kLittleEndian;

// ---------------------------------------------------------------------------
// The shapes of text the readers take.

// The integer of a mantissa's digits (at most 19 of them), the point left
// out.
std::uint64_t digits_integer_of(std::string_view mantissa) {
  std::uint64_t integer = 0;
  for (const char c : mantissa) {
    if (c >= '0' && c <= '9')
      integer = integer * 10 + static_cast<unsigned>(c - '0');
  }
  return integer;
}

// How many digits follow the point of a mantissa.
int fraction_digits_of(std::string_view mantissa) {
  const std::size_t point = mantissa.find('.');
  return point == std::string_view::npos
             ? 0
             : static_cast<int>(mantissa.size() - point - 1);
}

// A plain decimal: of that form, and at most 2^53 as an integer unless no
// digit follows the point (an integer, which converts exactly).
bool is_plain_decimal(std::string_view text) {
  return is_plain_form(text) &&
         (digits_integer_of(text) <= (std::uint64_t{1} << 53) ||
          fraction_digits_of(text) == 0);
}

// A plain decimal of 17 to 32 characters with any number of digits, one of
// them not 0: the plain reader's long texts.
bool is_long_plain_decimal(std::string_view text) {
  return text.size() >= 17 && text.size() <= 32 &&
         plain_form_digits(text) >= 1 &&
         text.find_first_of("123456789") != std::string_view::npos;
}

// The digits of a decimal from its first that is not 0, the point left out.
std::string significant_digits_of(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && (c != '0' || !digits.empty())) digits += c;
  }
  return digits;
}

// An optional sign, one digit, a point and 15 to 18 digits: a double's
// mantissa in scientific notation with all its digits or more, which is
// read from the text alone, whatever lies before it.
bool is_point_after_first_mantissa(std::string_view text) {
  if (!text.empty() && is_sign(text[0])) text.remove_prefix(1);
  return text.size() >= 17 && text.size() <= 20 && text[1] == '.' &&
         text.substr(0, 1).find_first_not_of("0123456789") ==
             std::string_view::npos &&
         text.substr(2).find_first_not_of("0123456789") ==
             std::string_view::npos;
}

// A text the exponent reader takes as a long mantissa: 17 to 32
// characters of the plain decimal's kind with at most 19 digits, leading
// zeros included.
bool is_long_decimal(std::string_view text) {
  if (text.size() < 17 || text.size() > 32) return false;
  const int digits = plain_form_digits(text);
  return digits >= 1 && digits <= 19;
}

// Whether integer * 10^exponent is 0, or is an integer below 2^64 times
// 2^exponent (integer * 5^exponent below 2^64, or integer / 5^-exponent
// whole), which the readers with an exponent give where its double is not
// one exact operation: the integer's conversion rounds correctly, and the
// power of two is exact.
bool is_scaled_integer(std::uint64_t integer, int exponent) {
  if (integer == 0) return true;
  for (; exponent < 0; ++exponent) {
    if (integer % 5 != 0) return false;
    integer /= 5;
  }
  for (; exponent > 0; --exponent) {
    if (integer > ~std::uint64_t{0} / 5) return false;
    integer *= 5;
  }
  return true;
}

// What a reader must do with a text.
enum class Expected {
  kDeclines,
  kTakes,
  kMayTake,  // left to parse_number when it is too near a midpoint, say
};

std::ostream& operator<<(std::ostream& out, Expected expected) {
  switch (expected) {
    case Expected::kDeclines:
      return out << "must decline";
    case Expected::kTakes:
      return out << "must take";
    case Expected::kMayTake:
      return out << "may take";
  }
  return out;
}

// The plain reader: a plain decimal, with the 16 bytes up to its end
// readable (`before` bytes lie before the text).
//
// A long one with the 32 bytes up to its end readable: with at most 19
// significant digits and either no digit after the point or at most 2^53
// as an integer and at most 22 digits after it (one exact operation), it
// is taken; with more, it may be
// declined where the first 19 digits leave the double undecided, or where
// the 32 bytes up to the 19th are not readable.
Expected plain_expected(std::string_view text, std::size_t before) {
  if (is_plain_decimal(text)) {
    return before + text.size() >= 16 ? Expected::kTakes : Expected::kDeclines;
  }
  if (!is_long_plain_decimal(text) || before + text.size() < 32) {
    return Expected::kDeclines;
  }
  const std::string significant = significant_digits_of(text);
  const std::size_t point = text.find('.');
  const std::size_t fraction_digits =
      point == std::string_view::npos ? 0 : text.size() - point - 1;
  // An integer of them converts with one rounding, whatever its size.
  const bool exact = fraction_digits == 0 ||
                     (fraction_digits <= 22 && digits_integer_of(significant) <=
                                                   (std::uint64_t{1} << 53));
  return significant.size() <= 19 && exact ? Expected::kTakes
                                           : Expected::kMayTake;
}

std::size_t plain_window_end(std::string_view text) { return text.size(); }

// Where the 19th significant digit of a long plain decimal ends, the end of
// the second window the plain reader reads; the text's end for the others.
std::size_t plain_inner_window_end(std::string_view text) {
  if (!is_long_plain_decimal(text)) return text.size();
  std::size_t significant = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9' && (text[i] != '0' || significant)) {
      if (++significant == 19) return i + 1;
    }
  }
  return text.size();
}

// The reader of integers: an optional sign, then digits alone, 1 to 16
// characters with the 16 bytes up to the text's end readable, or 17 to 20
// with at most 19 digits and the 32 bytes up to its end readable.
Expected integer_expected(std::string_view text, std::size_t before) {
  const std::size_t digits = !text.empty() && is_sign(text[0]) ? 1 : 0;
  const bool integer =
      text.size() > digits &&
      text.find_first_not_of("0123456789", digits) == std::string_view::npos;
  const bool short_taken = text.size() <= 16 && before + text.size() >= 16;
  const bool long_taken = text.size() >= 17 && text.size() - digits <= 19 &&
                          before + text.size() >= 32;
  return integer && (short_taken || long_taken) ? Expected::kTakes
                                                : Expected::kDeclines;
}

// Where the decimal of a padded text ends: after the white space, the sign,
// and the run of digits and points that follows.
std::size_t padded_decimal_end(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return text.size();
  std::size_t last = first + (is_sign(text[first]) ? 1 : 0);
  while (last < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[last])) != 0 ||
          text[last] == '.')) {
    ++last;
  }
  return last;
}

// The padded reader: up to 15 characters of white space, a plain decimal
// of at most 16 characters and the end of the text or a character that
// cannot go on a number (a decimal of 16 characters must end the text),
// with the 16 bytes up to the decimal's end readable; or white space
// alone, at most 16 characters of it, or up to 15 of white space and a
// sign or none before a character that begins no number (nor "inf" or
// "nan"), which are 0.
Expected padded_expected(std::string_view text, std::size_t before) {
  const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) {
    return text.size() <= 16 ? Expected::kTakes : Expected::kDeclines;
  }
  if (first >= 16) return Expected::kDeclines;
  const std::size_t digits_from = first + (is_sign(text[first]) ? 1 : 0);
  if (digits_from == text.size()) return Expected::kTakes;
  if (text[digits_from] != '.' &&
      std::isdigit(static_cast<unsigned char>(text[digits_from])) == 0) {
    const char letter = static_cast<char>(text[digits_from] | 0x20);
    return letter == 'i' || letter == 'n' ? Expected::kDeclines
                                          : Expected::kTakes;
  }
  const std::size_t last = padded_decimal_end(text);
  if (last - first > 16 || (last - first == 16 && last < text.size())) {
    return Expected::kDeclines;
  }
  if (last < text.size()) {
    const char after = static_cast<char>(text[last] | 0x20);
    if (after == 'e' || after == 'x') return Expected::kDeclines;
  }
  return before + last >= 16 &&
                 is_plain_decimal(text.substr(first, last - first))
             ? Expected::kTakes
             : Expected::kDeclines;
}

// The scientific reader reads the bytes up to the exponent's 'e', and a
// text of 5 to 16 characters from the 16 bytes up to its end.
std::size_t scientific_window_end(std::string_view text) {
  const std::size_t e = text.find_last_of("eE");
  return e == std::string_view::npos ? text.size() : e;
}
std::size_t scientific_text_end(std::string_view text) { return text.size(); }

// The scientific reader: a plain decimal of any integer followed by an
// exponent of 1 to 3 digits, when the 16 bytes up to the 'e' can be read
// or, for a text of 5 to 16 characters, those up to its end; a long
// mantissa of 17 to 32 characters when the 32 bytes up to it can; a
// double's mantissa with all its 16 digits or more (one, a point and 15 to
// 18) whatever lies before it. It
// takes every such number that is one exact operation: a decimal exponent
// within 22 and an integer of at most 2^53; and every is_scaled_integer,
// zeros among them. Beyond, it may decline what nearest_double leaves
// undecided (out of the normal range, near midpoints).
Expected scientific_expected(std::string_view text, std::size_t before) {
  const std::size_t e = text.find_last_of("eE");
  if (e == std::string_view::npos) return Expected::kDeclines;
  const std::string_view mantissa = text.substr(0, e);
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
    exponent.remove_prefix(1);
  }
  const bool exponent_ok =
      !exponent.empty() && exponent.size() <= 3 &&
      exponent.find_first_not_of("0123456789") == std::string_view::npos;
  const bool shape =
      exponent_ok &&
      (((before + e >= 16 || (text.size() >= 5 && text.size() <= 16 &&
                              before + text.size() >= 16)) &&
        is_plain_form(mantissa)) ||
       (before + e >= 32 && is_long_decimal(mantissa)) ||
       is_point_after_first_mantissa(mantissa));
  if (!shape) return Expected::kDeclines;
  // The decimal exponent: the written one less the digits after the point.
  const int written = std::atoi(std::string(exponent).c_str());
  const int decimal_exponent =
      (text[e + 1] == '-' ? -written : written) - fraction_digits_of(mantissa);
  const std::uint64_t integer = digits_integer_of(mantissa);
  return (decimal_exponent >= -22 && decimal_exponent <= 22 &&
          integer <= (std::uint64_t{1} << 53)) ||
                 is_scaled_integer(integer, decimal_exponent)
             ? Expected::kTakes
             : Expected::kMayTake;
}

// The %e reader reads the 16 bytes up to the 'e', four or five characters
// before the end of the texts it takes.
std::size_t e_format_window_end(std::string_view text) {
  const std::size_t e = text.find_last_of("eE");
  return e == std::string_view::npos ? text.size() : e;
}

// The exponent of printf's %e: a sign and two or three digits; or, with
// `any`, an optional sign and one to three digits.
bool is_e_form_exponent(std::string_view exponent, bool any) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool sign = !exponent.empty() && is_sign(exponent[0]);
  const std::size_t digits = exponent.size() - static_cast<std::size_t>(sign);
  return (sign || any) && digits >= (any ? 1U : 2U) && digits <= 3 &&
         std::all_of(exponent.begin() + static_cast<int>(sign), exponent.end(),
                     is_digit);
}

// The form printf's %e writes: an optional sign, one digit, a point, one
// digit or more (at most 16 characters so far), 'e' or 'E', and its
// exponent (is_e_form_exponent).
bool is_e_form(std::string_view text, bool any_exponent = false) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t e = text.find_last_of("eE");
  if (e == std::string_view::npos || e > 16) return false;
  if (!is_e_form_exponent(text.substr(e + 1), any_exponent)) return false;
  std::string_view mantissa = text.substr(0, e);
  if (!mantissa.empty() && is_sign(mantissa[0])) mantissa.remove_prefix(1);
  return mantissa.size() >= 3 && is_digit(mantissa[0]) && mantissa[1] == '.' &&
         std::all_of(mantissa.begin() + 2, mantissa.end(), is_digit);
}

// The form printf's %e writes with a double's digits written whole: an
// optional sign, one digit, a point and 15 to 17 digits, 'e' or 'E', and
// its exponent (is_e_form_exponent).
bool is_long_e_form(std::string_view text, bool any_exponent = false) {
  const std::size_t e = text.find_last_of("eE");
  if (e == std::string_view::npos || e < 17 || e - is_sign(text[0]) > 19) {
    return false;
  }
  return is_point_after_first_mantissa(text.substr(0, e)) &&
         is_e_form_exponent(text.substr(e + 1), any_exponent);
}

// The %e reader: a text of that form when the 16 bytes up to its 'e' can
// be read, or of the long form whatever lies before it. It takes every
// such number that is one exact operation (an integer of at most 2^53,
// within 22 of the decimal point) or is_scaled_integer (zeros among them),
// and beyond may decline what nearest_double leaves undecided.
Expected e_format_expected(std::string_view text, std::size_t before,
                           bool any_exponent) {
  if (!is_long_e_form(text, any_exponent) &&
      (!is_e_form(text, any_exponent) ||
       before + e_format_window_end(text) < 16)) {
    return Expected::kDeclines;
  }
  const std::size_t e = e_format_window_end(text);
  const int written = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int decimal_exponent = written - fraction_digits_of(text.substr(0, e));
  const std::uint64_t integer = digits_integer_of(text.substr(0, e));
  return (decimal_exponent >= -22 && decimal_exponent <= 22 &&
          integer <= (std::uint64_t{1} << 53)) ||
                 is_scaled_integer(integer, decimal_exponent)
             ? Expected::kTakes
             : Expected::kMayTake;
}

Expected e_format_expected(std::string_view text, std::size_t before) {
  return e_format_expected(text, before, false);
}

// The %e reader with any exponent: the same texts, and those whose
// exponent has no sign or one digit.
Expected any_exponent_e_format_expected(std::string_view text,
                                        std::size_t before) {
  return e_format_expected(text, before, true);
}

// ---------------------------------------------------------------------------
// Texts of each reader's shape and near it: fixed cases, then random ones.

std::vector<std::string> plain_texts() {
  std::mt19937_64 random(20261222);
  const std::string alphabet =
      "0123456789012345678901234567890123456789..-+ eE\rx";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 22);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<std::string> texts = {
      "0", "-0", "5", ".5", "5.", "-.5", "-5.", "000012", "0.000",
      "123456.789012", "9007199254740992", "9007199254740993",
      "900719925474099.2", "-9007199254740992", "0000000000000001",
      "9999999999999999", "999999999999999", "-99999999999999.",
      ".000000000000001", "-", ".", "-.", "1.2.3", "--1", "+1", "+", "+.",
      "+.5", "+-1", "-+1", "++1", "+000000012", "18014398509481990",
      "-1234567890123456.", "900719925474099.3", " 1", "1 ", "1e5",
      "12345678901234567", "0x10", "1-", "1\r",
      // Long ones: at most 19 significant
      // digits, then more, the point before,
      // among and after the first 19, their
      // integer plus one 10^19, midpoints.
      "00000000000000001", "-0000000000000000.5", "00000000000000000.0",
      "-.00000000000000000000000000000", "0.000000000000000000000000000001",
      "12345678901234567", "1234567890123456789.5", "12345678901234567890",
      "12345678901234567890.", "123456789012345678.9123",
      "1234567890123456789.123", "-0.1234567890123456789012",
      "-.1234567890123456789012345678", "1000000000000000000000000000000",
      "99999999999999999999999999999999", "-99999999999999999999.999999999",
      "9999999999999999999.5", "9007199254740993.0000000000000",
      "9007199254740993.0000000000001", "9007199254740992.9999999999999",
      "4503599627370496.75000000000000", ".000000000000000000000000000000001",
      "123456789012345678901234567890123", "1234567890123456789012.34567890-",
      "12345678901234567890123.4567.890"};
  // Long decimals, often with leading zeros.
  std::uniform_int_distribution<int> long_length(17, 34);
  for (int i = 0; i < 100'000; ++i) {
    std::string text = coin(random) != 0 ? "" : coin(random) == 0 ? "+" : "-";
    const int size = long_length(random);
    const std::size_t zeros =
        coin(random) == 0 ? static_cast<std::size_t>(random() % 20) : 0;
    while (static_cast<int>(text.size()) < size) {
      text += coin(random) == 0 && text.find('.') == std::string::npos ? '.'
              : text.size() < zeros                                    ? '0'
                                    : static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  // Long integers, some with a point after them: past 2^63 too.
  for (int i = 0; i < 20'000; ++i) {
    std::string text = coin(random) == 0 ? "-" : "";
    const auto digits = 17 + static_cast<int>(random() % 4);
    for (int d = 0; d < digits; ++d) {
      text += static_cast<char>('0' + random() % 10);
    }
    if (coin(random) == 0) text += '.';
    texts.push_back(text);
  }
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    const int size = length(random);
    if (coin(random) == 0) {
      // Mostly digits, a point and a sign: plain decimals, most of them.
      if (coin(random) == 0) text += coin(random) == 0 ? '+' : '-';
      while (static_cast<int>(text.size()) < size) {
        text += coin(random) == 0 && text.find('.') == std::string::npos
                    ? '.'
                    : static_cast<char>('0' + random() % 10);
      }
    } else {
      for (int c = 0; c < size; ++c) text += alphabet[pick(random)];
    }
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> integer_texts() {
  std::mt19937_64 random(20261226);
  const std::string others = "0123456789.-+ e,x\r";
  std::uniform_int_distribution<int> length(1, 22);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<std::string> texts = {
      "0", "-0", "+0", "7", "-7", "+7", "-", "+", "--1", "+-1", "1-", "1.",
      ".1", "1.0", " 1", "1 ", "1\r", "00000000", "0000000000000000",
      "9007199254740993", "-9999999999999999", "+999999999999999",
      "+9999999999999999", "99999999999999999", "18446744073709551616",
      // Past 2^63 and below 10^19, where a signed conversion would not do;
      // 20 characters with a sign, 20 digits without one.
      "9223372036854775807", "9223372036854775808", "-9999999999999999999",
      "+9223372036854777856", "09999999999999999999", "-0000000000000000000",
      "1000000000000000000000"};
  for (int i = 0; i < 100'000; ++i) {
    std::string text = coin(random) != 0 ? "" : coin(random) == 0 ? "+" : "-";
    const int size = length(random);
    // Digits, and now and then a byte that is not one.
    const bool pure = coin(random) != 0;
    while (static_cast<int>(text.size()) < size) {
      text += pure || coin(random) != 0
                  ? static_cast<char>('0' + random() % 10)
                  : others[static_cast<std::size_t>(random() % others.size())];
    }
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> padded_texts() {
  std::mt19937_64 random(20261223);
  const std::string spaces = " \t\n\v\f\r";
  const std::string body_bytes =
      "0123456789012345678901234567890123456789..-xiNa";
  const std::string after_bytes = " ,;xXeEa+-.5\r\n\t";
  std::uniform_int_distribution<int> count(0, 4);
  // White space before the decimal: now and then enough that the decimal
  // ends past the first 16 characters.
  std::uniform_int_distribution<int> lead_count(0, 12);
  std::uniform_int_distribution<int> body_size(0, 18);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<std::string> texts = {
      " 12.5 ", "  -3 ,extra,columns", "\t.5\r", "7", "-0 ", " - 1", " +1",
      " +000000012 ", " +-1", " 1e5", " 0x10", " 1.5E", " 12.5.3", "\n\n  9\n",
      "                5", "               5 ", std::string(" 5\0 6", 5),
      std::string(" \0 5", 4), " 1234567890123456 ", "1234567890123456",
      "12345678901234567", " 1x", " 1e", "  .", " -. ", "\v\f-.25;",
      " 9007199254740993 ",
      // No number: 0, but for the words
      // that may begin "inf" and "nan".
      "", "   ", "x1", " x2 ", "NA", " -x", "+", " - ", "+-1", " inf",
      "-Infinity", "\tnan", "+NaN(1)", " i", "\"run 7\"", "2024-01-31",
      std::string(16, ' '), std::string(20, ' '), std::string(15, ' ') + "-5",
      std::string(15, ' ') + "-x", std::string(16, ' ') + "5",
      std::string(15, ' ') + "x",
      // White space and a decimal past the
      // first 16 characters.
      "\r\n \n-4985.84637", "\n\n\n\n\n\n\n\n123456.789012,5",
      std::string(15, ' ') + "-5,5", std::string(15, ' ') + "1234567890123456",
      std::string(15, ' ') + "1234567890123456 ",
      std::string(15, ' ') + "-123456789012345 ",
      std::string(15, ' ') + "-1234567890123456", " 1234567890123456",
      " 1234567890123456 ", "     12345.678e5", "     12345.678901x"};
  for (int i = 0; i < 100'000; ++i) {
    std::string text;
    for (int c = coin(random) == 0 ? lead_count(random) : count(random); c > 0;
         --c) {
      text += spaces[static_cast<std::size_t>(random() % spaces.size())];
    }
    const int size = body_size(random);
    if (coin(random) != 0) {
      if (coin(random) == 0) text += coin(random) == 0 ? '+' : '-';
      bool point = false;
      for (int c = 0; c < size; ++c) {
        if (!point && coin(random) == 0) {
          text += '.';
          point = true;
        } else {
          text += static_cast<char>('0' + random() % 10);
        }
      }
    } else {
      for (int c = 0; c < size; ++c) {
        text +=
            body_bytes[static_cast<std::size_t>(random() % body_bytes.size())];
      }
    }
    for (int c = count(random); c > 0; --c) {
      text +=
          after_bytes[static_cast<std::size_t>(random() % after_bytes.size())];
    }
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> scientific_texts() {
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> mantissa_size(0, 34);
  std::uniform_int_distribution<int> exponent_digits(0, 4);
  const std::string junk = "0123456789.-+eE x";
  std::vector<std::string> texts = {
      "1e5", "1E5", "-1.5e+05", "1.5e-07", ".5e1", "5.e1", "-0e0", "0e400",
      "1e-400", "1e308", "2e308", "1e", "1e+", "e5", "-e5", "1.e", "1e5e5",
      "1.2.3e4", "+1e5", "+-1e5", "+1.2345678901234567e5",
      // Integers past 2^53, zeros after the digits, zeros.
      "9876543210987654e0", "-9.876543210987654e+05",
      "6.922224173654140000e+14", "1.7321069762909550e+15",
      "-1.000000000000000000e-30", "+.0E-25", "0e-400",
      "8.837814140779693750e+14", "-9.697286937057843200e+17",
      "1.307468971550914375e+14", "4.5035996273704965e+15", " 1e5", "1e5 ",
      "1e+0005", "9007199254740993e3", "9007199254740992e-300",
      // Doubles written with all their digits.
      "1.3927926388013963e-143", "-5.4097607429647384e+124",
      "1.392792638801396260e-143", "-5.40976074296473837e+124",
      "+9.999999999999999999e+22", "1.7976931348623157081e+308",
      "1.3927926388013962.6e-143", "1.39279263880139626x0e-143",
      "2.2250738585072014e-308", "4.9406564584124654e-324",
      "1.7976931348623157e+308", "1.7976931348623159e+308",
      "1234567890123456789e0", "12345678901234567890e0",
      "-0.000000000000012345678e-5", "0.0000000000000000000000000000001e1",
      "1.00000000000000000000000000000000e1", "-.1234567890123456789E+10",
      "12345678901234567.e-1", "1.2345678901234567-e5", "1.234567890123456.7e5",
      "1.234567890123456xe5", "1,2345678901234567e5", "a.2345678901234567e5",
      "12.345678901234567e5", "-1.23456789012345678e5",
      "--1.2345678901234567e5", "9.9999999999999999e+22",
      // Exactly half-way between two doubles (1e23, 7e22; 2^53 + 1 over 8
      // and over 2), and next to such a point: the tie goes to the even
      // double, which one exact operation finds within 22 and a rounding
      // that is nearly undecided finds beyond.
      "1e23", "-1e23", "1.0e23", "10e22", "7e22", "-7.0e22", "3e23",
      "1125899906842624.125e0", "1.125899906842624125e15",
      "4503599627370497.5e0", "45035996273704975e-1", "1.000000000000000111e0",
      "7.450580596923828125e-9",
      // Numbers that the product leaves (midpoints, exact doubles) and an
      // integer and a power of two make, and zeros with any exponent.
      "54058450984369356e0", "-9223372036854778880e0", "461168601842738944e1",
      "17321069762909550e-1", "17321069762909555e-1", "16e23", "2048e23",
      "-7450580596923828125e-27", "0e+23", "-0e-400", "+.0E-25", "-0.000e999"};
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    if (coin(random) != 0) {
      if (coin(random) == 0) text += coin(random) == 0 ? '+' : '-';
      const int size = mantissa_size(random);
      bool point = false;
      for (int c = 0; c < size; ++c) {
        if (!point && coin(random) == 0) {
          text += '.';
          point = true;
        } else {
          text += static_cast<char>('0' + random() % 10);
        }
      }
      text += coin(random) == 0 ? 'E' : 'e';
      const int sign = coin(random);
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      const int digits = exponent_digits(random);
      for (int d = 0; d < digits; ++d) {
        text += static_cast<char>('0' + random() % 10);
      }
    } else {
      const int size = 1 + mantissa_size(random);
      for (int c = 0; c < size; ++c)
        text += junk[static_cast<std::size_t>(random() % junk.size())];
    }
    texts.push_back(text);
  }
  // Doubles written with 17 to 19 digits, one before the point, as
  // "%.16e" to "%.18e" write them, with every exponent.
  for (int i = 0; i < 5'000; ++i) {
    std::string text = coin(random) == 0 ? "-" : "";
    text += static_cast<char>('1' + random() % 9);
    text += '.';
    const auto after = 16 + static_cast<int>(random() % 3);
    for (int d = 0; d < after; ++d) {
      text += static_cast<char>('0' + random() % 10);
    }
    text += random() % 2 == 0 ? "e-" : "e+";
    text += std::to_string(random() % 330);
    texts.push_back(text);
  }
  return texts;
}

// Texts in the %e form with every count of digits that fits, both
// letters, every sign and exponents of two and three digits, zeros among
// them, and texts one step out of it.
std::vector<std::string> e_format_texts() {
  std::mt19937_64 random(20261225);
  std::vector<std::string> texts = {"9.0071992547409930e+15",
                                    "-9.007199254740993000e+15",
                                    "4.5035996273704965e+15",
                                    "4.50359962737049650e+15",
                                    "1.000000000000000000e+23",
                                    "9.999999999999999999e+22",
                                    "1.7976931348623157e+308",
                                    "1.7976931348623159e+308",
                                    "2.2250738585072014e-308",
                                    "4.9406564584124654e-324",
                                    "1.732106976290955e+15",
                                    "5.4058450984369356e+16",
                                    "-1.1759289910482044e+17",
                                    "1.7321069762909555e+15",
                                    "-0.0e-99",
                                    "0.000e+300",
                                    "-1.7321069762909550e+15",
                                    "+1.23456789012345678e-05",
                                    "1.2345678901234567890e-05",
                                    "1.2345678901234567e+5",
                                    "1.2345678901234567e+0005",
                                    "12.345678901234567e+05",
                                    "1.2345678901234567x+05",
                                    "1.23456789012345.7e+05",
                                    "9.007199254740993e+00",
                                    "9.999999999999999e+22",
                                    "-1.23456789012345e-300",
                                    "1.2345678901234567e+05",
                                    "1.5e+05",
                                    "-1.5e+05",
                                    "+1.5E-05",
                                    "0.0e+00",
                                    "-0.0e+00",
                                    "9.9e+99",
                                    "1.0e-99",
                                    "4.9406564584e-99",
                                    "-1.234567890e+22",
                                    "1.2345678901e-22",
                                    "1.234567890e-23",
                                    "1.7976931348e+308",
                                    "1.7976931349e+308",
                                    "2.2250738585e-308",
                                    "4.9406564584e-324",
                                    "1.5e+005",
                                    "-1.5E-005",
                                    "1.5e+999",
                                    "1.5e-999",
                                    "1.2345678901e+005",
                                    "-1.234567890e+105",
                                    "1.23456789012e+05",
                                    "5e+05",
                                    "1.e+05",
                                    ".5e+05",
                                    "1.5e+5",
                                    "1.5e+1000",
                                    "1.5e05",
                                    "1.5e005",
                                    "1.5f+05",
                                    "1.5e*05",
                                    "1.5e+0x",
                                    "1.5e+0x5",
                                    "12.5e+05",
                                    "1..5e+05",
                                    "-+1.5e+05",
                                    "1.5e+05 ",
                                    " 1.5e+05",
                                    "1.5e+-05",
                                    "1.5-e+05",
                                    "1.5e++05",
                                    "1.5ee+05",
                                    "1.5e+05e+05"};
  for (int i = 0; i < 60'000; ++i) {
    std::string text;
    const auto sign = random() % 4;
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    text += static_cast<char>('0' + random() % 10);
    text += '.';
    // Now and then a double's digits written whole, and one digit more or
    // less than the long form takes.
    const auto after = i % 3 == 0 ? 14 + static_cast<int>(random() % 6)
                                  : 1 + static_cast<int>(random() % 15);
    for (int d = 0; d < after; ++d) {
      text += random() % 8 == 0 ? '0' : static_cast<char>('0' + random() % 10);
    }
    text += random() % 2 == 0 ? 'e' : 'E';
    text += random() % 2 == 0 ? '-' : '+';
    const bool three = random() % 3 == 0;
    const auto exponent = random() % (three ? 1000 : 100);
    if (three) text += static_cast<char>('0' + exponent / 100);
    text += static_cast<char>('0' + exponent / 10 % 10);
    text += static_cast<char>('0' + exponent % 10);
    texts.push_back(text);
  }
  return texts;
}

// The %e reader's texts, and each with its exponent written as other
// writers give it: without the '+', without leading zeros, or both
// ("1.5e+05" as "1.5e05", "1.5e+5", "1.5e5"; "1.5e-05" as "1.5e-5"), and
// with a fourth digit, which neither reader takes.
std::vector<std::string> any_exponent_e_format_texts() {
  std::vector<std::string> texts = e_format_texts();
  const std::size_t count = texts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = texts[i];
    const std::size_t e = text.find_last_of("eE");
    if (e == std::string::npos || e + 1 >= text.size()) continue;
    std::string sign = text.substr(e + 1, 1);
    std::string digits = text.substr(e + 1);
    if (sign == "+" || sign == "-") {
      digits.erase(0, 1);
    } else {
      sign.clear();
    }
    std::string short_digits = digits;
    while (short_digits.size() > 1 && short_digits[0] == '0') {
      short_digits.erase(0, 1);
    }
    const std::string mantissa = text.substr(0, e + 1);
    switch (i % 4) {
      case 0:
        texts.push_back(mantissa + (sign == "-" ? "-" : "") + digits);
        break;
      case 1:
        texts.push_back(mantissa + sign + short_digits);
        break;
      case 2:
        texts.push_back(mantissa + (sign == "-" ? "-" : "") + short_digits);
        break;
      default:
        texts.push_back(mantissa + sign + "1" + digits);
        break;
    }
  }
  return texts;
}

// ---------------------------------------------------------------------------
// The readers.

using ReaderFunction = bool (*)(const char* readable, const char* begin,
                                const char* end, double& value) noexcept;

struct ReaderRow {
  const char* name;
  ReaderFunction read;
  // What the reader must do with a text after `before` readable bytes.
  Expected (*expected)(std::string_view text, std::size_t before);
  // Where in a text the bytes end that the reader reads at once, in
  // windows of `windows` bytes: each text is also placed with each window
  // just readable and one byte short of it.
  std::size_t (*window_end)(std::string_view text);
  std::vector<std::size_t> windows;
  std::vector<std::string> (*texts)();
  // Of the texts it may decline, how many it takes at least.
  std::size_t least_optional_taken = 0;
  // Where a second window of the text ends, if the reader reads one.
  std::size_t (*inner_window_end)(std::string_view text) = nullptr;
};

const std::vector<ReaderRow>& reader_rows() {
  static const std::vector<ReaderRow> rows = {
      // Long ones with more than 19 significant digits, unless their
      // first 19 leave the double undecided.
      {"Plain",
       parse_plain_decimal,
       plain_expected,
       plain_window_end,
       {16, 32},
       plain_texts,
       100'000,
       plain_inner_window_end},
      {"Integer",
       parse_integer_decimal,
       integer_expected,
       plain_window_end,
       {16, 32},
       integer_texts},
      {"Padded",
       parse_padded_decimal,
       padded_expected,
       padded_decimal_end,
       {16},
       padded_texts},
      // Beyond 22, through nearest_double: most of those within the range
      // of doubles are taken too.
      // Beyond 22, through nearest_double: most are taken too.
      {"EFormat",
       parse_e_format_decimal,
       e_format_expected,
       e_format_window_end,
       {16},
       e_format_texts,
       10'000},
      {"AnyExponentEFormat",
       parse_any_exponent_e_format_decimal,
       any_exponent_e_format_expected,
       e_format_window_end,
       {16},
       any_exponent_e_format_texts,
       10'000},
      {"Scientific",
       parse_scientific_decimal,
       scientific_expected,
       scientific_window_end,
       {16, 32},
       scientific_texts,
       100'000,
       scientific_text_end},
  };
  return rows;
}

// Every row's texts, for every reader: each declines the others' shapes.
// With them, near misses: texts of a row's shape with one byte changed to
// the byte before or after it, or to it with its top bit set, so that each
// class of bytes a reader tells apart (white space, digits, the point, the
// sign, the exponent's letter) is checked at its very edges.
const std::vector<std::string>& all_texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937_64 random(20261225);
    std::vector<std::string> all;
    for (const ReaderRow& row : reader_rows()) {
      const std::vector<std::string> some = row.texts();
      all.insert(all.end(), some.begin(), some.end());
      std::vector<std::string> shaped;
      for (const std::string& text : some) {
        if (!text.empty() && row.expected(text, 32) != Expected::kDeclines) {
          shaped.push_back(text);
        }
      }
      for (int i = 0; i < 40'000 && !shaped.empty(); ++i) {
        std::string text =
            shaped[static_cast<std::size_t>(random() % shaped.size())];
        char& c = text[static_cast<std::size_t>(random() % text.size())];
        const int change = static_cast<int>(random() % 3);
        c = static_cast<char>(change == 0   ? c + 1
                              : change == 1 ? c - 1
                                            : c ^ '\x80');
        all.push_back(text);
      }
    }
    return all;
  }();
  return texts;
}

// The places of `text`: after none, a few and many bytes, and with each
// window of `row` just readable and one byte short of it.
std::vector<std::size_t> places_of(const ReaderRow& row,
                                   std::string_view text) {
  std::vector<std::size_t> places = {0, 3, 7, 16, 20, 32, 40};
  for (const auto window_end : {row.window_end, row.inner_window_end}) {
    if (window_end == nullptr) continue;
    const std::size_t end = window_end(text);
    for (const std::size_t window : row.windows) {
      if (end <= window) places.push_back(window - end);
      if (end < window) places.push_back(window - end - 1);
    }
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

void PrintTo(const ReaderRow& row, std::ostream* out) { *out << row.name; }

class DecimalReaderTest : public ::testing::TestWithParam<ReaderRow> {};

// Each reader takes exactly the texts of its shape, with parse_number's
// value bit for bit whatever bytes lie before and after the text, and
// declines every other text, leaving the value alone.
TEST_P(DecimalReaderTest, TakesItsShapeWithTheValuesOfParseNumber) {
  const ReaderRow& row = GetParam();
  // Bytes to put around the texts, which could go on a number or end one,
  // taken from a random pool at a place that moves on for each text.
  std::mt19937_64 random(20261224);
  const std::string kinds = "0123456789.-+eE \t\n,x";
  std::string around(std::size_t{1} << 16, ' ');
  for (char& c : around)
    c = kinds[static_cast<std::size_t>(random() % kinds.size())];
  // Where the bytes around a text may start: every place leaves room for
  // the most bytes before a text (40) and its padding.
  const std::size_t kAroundPlaces = around.size() - 64;
  std::size_t around_place = 0;
  std::size_t taken_count = 0;
  std::size_t optional_taken = 0;
  for (const std::string& text : all_texts()) {
    for (const std::size_t before : places_of(row, text)) {
      // Exactly the bytes before, the text and its padding: nothing around
      // them is readable.
      std::vector<char> buffer(before + text.size() + kNumberPadding);
      const char* const bytes = around.data() + around_place % kAroundPlaces;
      around_place += 7919;
      std::memcpy(buffer.data(), bytes, before);
      std::memcpy(buffer.data() + before, text.data(), text.size());
      std::memcpy(buffer.data() + before + text.size(), bytes + before,
                  kNumberPadding);
      const char* const begin = buffer.data() + before;
      const char* const end = begin + text.size();
      const Expected expected =
          kReadersBuilt ? row.expected(text, before) : Expected::kDeclines;
      double value = 12.5;
      const bool taken = row.read(buffer.data(), begin, end, value);
      // (Made only for a failure's message.)
      const auto where = [&] {
        return shown(text) + " after " + std::to_string(before) + " bytes " +
               shown({buffer.data(), before});
      };
      if (taken) {
        ASSERT_NE(expected, Expected::kDeclines)
            << where() << " taken, as " << value;
        const double parsed = parse_number(begin, end);
        ASSERT_TRUE(same_double(value, parsed))
            << where() << " gave " << value << ", parse_number " << parsed;
        ++taken_count;
        if (expected == Expected::kMayTake) ++optional_taken;
      } else {
        ASSERT_NE(expected, Expected::kTakes) << where() << " declined";
        ASSERT_EQ(value, 12.5) << where() << " declined";
      }
    }
  }
  if (kReadersBuilt) {
    EXPECT_GT(taken_count, 100'000U);
    EXPECT_GE(optional_taken, row.least_optional_taken);
  } else {
    EXPECT_EQ(taken_count, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, DecimalReaderTest,
                         ::testing::ValuesIn(reader_rows()),
                         [](const ::testing::TestParamInfo<ReaderRow>& row) {
                           return std::string(row.param.name);
                         });

// Long decimals that test the steps from their digits to the double: on
// either side of a midpoint between doubles and on it (2^53 + 1, 2^52 +
// 1/2, 2^54 + 2), 19 and 20 digits beside 10^19 and 2^64, powers of ten,
// the point before, among and after the first 19 significant digits,
// leading zeros, signs.
std::vector<std::string> long_step_texts() {
  std::vector<std::string> texts = {"9007199254740993.0",
                                    "9007199254740993.00001",
                                    "9007199254740992.9999",
                                    "-9007199254740993.0",
                                    "+9007199254740995.00",
                                    "4503599627370496.5",
                                    "4503599627370496.50000000000001",
                                    "4503599627370496.4999999999999",
                                    "4503599627370497.5",
                                    "-4503599627370497.50",
                                    "18014398509481986.0",
                                    "18014398509481985.9999999999",
                                    "18014398509481986.0000000000001",
                                    "9999999999999999999",
                                    "9999999999999999999.0",
                                    "10000000000000000000",
                                    "-10000000000000000000.",
                                    "1000000000000000000.0",
                                    "18446744073709551615",
                                    "18446744073709551616.5",
                                    "1844674407370955161.5",
                                    "0.10000000000000000000",
                                    "0.1000000000000000055511151231257827",
                                    "0.100000000000000005551115123125782",
                                    "-.0000000000000000000000000000001",
                                    "0.0000000000000000000000000000001",
                                    "000000000000000000000000000000.1",
                                    "00000000000000000000000000000001",
                                    "12345678901234567890123456789012",
                                    "1234567890123456789.0123456789012",
                                    "-123456789012345678.90123456789012",
                                    "1.2345678901234567890123456789012",
                                    "-732.24671197493478",
                                    "-97.570192310923787",
                                    "822.71609582235362",
                                    "-0.0012345678901234567",
                                    "0.00123456789012345678",
                                    "999.99999999999999999999999999999",
                                    "0.99999999999999999999999999999999",
                                    "-0.30000000000000004",
                                    "0.30000000000000001665",
                                    "123456789012345678.5",
                                    "12345678901234567.5"};
  // Every count of digits from 17 to 32 characters, with the point at
  // every place, after 0 to 20 zeros.
  std::mt19937_64 random(20270104);
  for (int length = 17; length <= 32; ++length) {
    for (int point = -1; point <= length; ++point) {
      for (const int zeros : {0, 1, 3, 12, 20}) {
        std::string text = random() % 3 == 0 ? "-" : "";
        while (static_cast<int>(text.size()) < length) {
          text += static_cast<int>(text.size()) == point ? '.'
                  : static_cast<int>(text.size()) < zeros
                      ? '0'
                      : static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
      }
    }
  }
  return texts;
}

// The long decimals' AVX2 steps take the texts that SSE2's take, with
// their values, bit for bit, whatever lies before the text and with the
// 32 bytes up to it just readable or one byte short; and
// parse_plain_decimal takes the fastest.
TEST(LongDecimalStepsTest, Avx2TakesWhatSse2TakesWithTheSameValues) {
  if (!long_decimal_steps_available(LongDecimalSteps::kSse2)) {
    EXPECT_FALSE(long_decimal_steps_available(LongDecimalSteps::kAvx2));
    GTEST_SKIP() << "the readers are not built here";
  }
  if (!long_decimal_steps_available(LongDecimalSteps::kAvx2)) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  std::vector<std::string> texts = long_step_texts();
  const std::vector<std::string> plain = plain_texts();
  texts.insert(texts.end(), plain.begin(), plain.end());
  std::mt19937_64 random(20270105);
  std::size_t taken_count = 0;
  for (const std::string& text : texts) {
    const std::size_t inner = plain_inner_window_end(text);
    std::vector<std::size_t> places = {0, 7, 40};
    for (const std::size_t end : {text.size(), inner}) {
      if (end <= 32) places.push_back(32 - end);
      if (end < 32) places.push_back(31 - end);
    }
    for (const std::size_t before : places) {
      std::string buffer(before, ' ');
      for (char& c : buffer) c = static_cast<char>('0' + random() % 10);
      buffer += text;
      buffer.append(kNumberPadding, '7');
      const char* const begin = buffer.data() + before;
      const char* const end = begin + text.size();
      double sse2 = 12.5;
      double avx2 = 12.5;
      double fastest = 12.5;
      const bool sse2_taken = parse_plain_decimal_with(
          LongDecimalSteps::kSse2, buffer.data(), begin, end, sse2);
      const bool avx2_taken = parse_plain_decimal_with(
          LongDecimalSteps::kAvx2, buffer.data(), begin, end, avx2);
      ASSERT_EQ(avx2_taken, sse2_taken) << shown(text) << " after " << before;
      ASSERT_TRUE(same_double(avx2, sse2)) << shown(text) << " after " << before
                                           << ": " << avx2 << " and " << sse2;
      ASSERT_EQ(parse_plain_decimal(buffer.data(), begin, end, fastest),
                avx2_taken);
      ASSERT_TRUE(same_double(fastest, avx2)) << shown(text);
      if (avx2_taken) {
        ASSERT_TRUE(same_double(avx2, parse_number(begin, end)))
            << shown(text) << " gave " << avx2;
        if (text.size() > 16) ++taken_count;
      }
    }
  }
  // Most long ones are taken: the steps were tried, not only declined.
  EXPECT_GT(taken_count, 100'000U);
}

// A character begins no number exactly where parse_number gives 0 (not -0)
// for every text that starts with it: each byte is tried before the
// continuations that make a number of the texts it may begin (after white
// space, a sign, a digit or a point; "inf", "nan" and "0x1p3" as words).
TEST(BeginsNoNumberTest, SaysWhereEveryTextThatStartsThereIsZero) {
  const std::vector<std::string> continuations = {
      "",   "1",  "5.5", ".5",   "nf", "NF",   "an",
      "AN", "x1", " 2",  "\t-3", "+4", "x1p3", "1e5"};
  for (int byte = 0; byte < 256; ++byte) {
    const char first = static_cast<char>(byte);
    bool always_zero = true;
    for (const std::string& continuation : continuations) {
      std::string text = std::string(1, first) + continuation;
      const std::size_t size = text.size();
      text.append(kNumberPadding, '\0');
      const double value = parse_number(text.data(), text.data() + size);
      always_zero = always_zero && same_double(value, 0.0);
    }
    EXPECT_EQ(begins_no_number(first), always_zero) << "byte " << byte;
  }
}

}  // namespace
}  // namespace simulator
