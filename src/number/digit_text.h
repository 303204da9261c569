#pragma once

// The text of six significant digits at a decimal exponent, as %g writes
// it, built in words: shared by format_number and the writers of rows, so
// that both inline it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/processor.h"

namespace simulator::digit_words {

// Significant digits of every text.
inline constexpr int kDigits = 6;

// Eight characters held in a word in memory order, so that one store writes
// them all. Built in registers: storing the pieces and loading the word
// back would stall on store forwarding.
using CharWord = std::uint64_t;

// The three digits of 0 to 999, in memory order, in the low (little
// endian) or low-order three bytes of each entry.
inline constexpr auto kTriples = [] {
  std::array<std::uint32_t, 1000> triples{};
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const std::uint32_t a = '0' + n / 100;
    const std::uint32_t b = '0' + n / 10 % 10;
    const std::uint32_t c = '0' + n % 10;
    triples[n] = kLittleEndian ? a | b << 8 | c << 16 : a << 16 | b << 8 | c;
  }
  return triples;
}();

// The word without its first `count` characters.
inline CharWord drop_chars(CharWord word, int count) {
  return kLittleEndian ? word >> (8 * count) : word << (8 * count);
}

inline void store(char* out, CharWord word) {
  std::memcpy(out, &word, sizeof word);
}

// The decimal exponents of doubles written in scientific notation: from
// that of the smallest subnormal, 4.94066e-324, to that of the largest
// double, 1.79769e+308 (which six digits never round up to 10^309).
inline constexpr int kLowestExponent = -324;
inline constexpr int kHighestExponent = 308;

// For each of those exponents, how a number with it is written, in a word:
// %g's text of the exponent ('e', the sign and two digits, or three from
// 100 on) in memory order, how many digits come before the point in byte
// 6 (1 in scientific notation, the exponent plus 1 in fixed notation, from
// 0 to 5), and in the last byte the length of the exponent's text that is
// written: 0 in fixed notation.
inline constexpr auto kExponentTexts = [] {
  std::array<CharWord, kHighestExponent - kLowestExponent + 1> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int exponent = kLowestExponent + static_cast<int>(i);
    const auto magnitude =
        static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    std::array<char, 8> chars{'e', exponent < 0 ? '-' : '+'};
    std::size_t length = 2;
    if (magnitude >= 100) {
      chars[length++] = static_cast<char>('0' + magnitude / 100);
    }
    chars[length++] = static_cast<char>('0' + magnitude / 10 % 10);
    chars[length++] = static_cast<char>('0' + magnitude % 10);
    const bool fixed = exponent >= 0 && exponent < kDigits;
    chars[6] = static_cast<char>(fixed ? exponent + 1 : 1);
    chars[7] = static_cast<char>(fixed ? 0 : length);
    CharWord word = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      const std::size_t shift = kLittleEndian ? 8 * k : 8 * (7 - k);
      word |= CharWord{static_cast<unsigned char>(chars[k])} << shift;
    }
    texts[i] = word;
  }
  return texts;
}();

// "0.000000" as a word.
inline constexpr CharWord kZeroPoint =
    kLittleEndian ? 0x3030303030302E30ULL : 0x302E303030303030ULL;

// The six digits of `digits` (10^5 to 10^6 - 1) as characters, followed by
// "00", in memory order.
inline CharWord digit_text(std::uint64_t digits) {
  const auto six = static_cast<std::uint32_t>(digits);
  const std::uint32_t high = six / 1000;
  const CharWord first = kTriples[high];
  const CharWord last = kTriples[six - high * 1000];
  constexpr CharWord kZeros = 0x3030;  // "00"
  return kLittleEndian ? first | last << 24 | kZeros << 48
                       : first << 40 | last << 16 | kZeros;
}

// Writes six significant digits, given as by digit_text, with the decimal
// exponent `exponent` as %g does: fixed for -4 <= exponent < 6, scientific
// otherwise, without trailing zeros; or zero, given as six digits 0 at the
// exponent 0, as "0". The stores are of whole words and may write up to 15
// characters from `out` on, past the returned end.
[[gnu::always_inline]] inline char* write_digit_text(CharWord text,
                                                     int exponent, char* out) {
  // The number of digits up to the last that is not '0' (the first is not,
  // but in zero, where this counts 1).
  const CharWord nonzero = text ^ 0x3030303030303030ULL;
  const int significant = kLittleEndian
                              ? (63 - std::countl_zero(nonzero)) / 8 + 1
                              : 8 - std::countr_zero(nonzero) / 8;

  if (static_cast<unsigned>(exponent + 4) < 4U) {
    // -4 to -1: "0.", zeros, the digits.
    store(out, kZeroPoint);
    store(out + 1 - exponent, text);
    return out + 1 - exponent + significant;
  }
  // Fixed notation from 0 to 5 and scientific otherwise are the same
  // steps, without a branch: in data of every magnitude which one a number
  // takes changes from number to number, and a mispredicted branch costs
  // more. Both write the digits with a point after the first
  // `integer_digits` of them (1 in scientific notation), and the point only
  // when a digit follows it; the exponent's text is then stored after them
  // (within the room), and counted only in scientific notation. Both come
  // from kExponentTexts, one load and one store of a word, rather than
  // being computed: whether an exponent has two digits or three changes
  // from number to number too.
  const CharWord exponent_text =
      kExponentTexts[static_cast<std::size_t>(exponent - kLowestExponent)];
  const auto integer_digits = static_cast<int>(
      (kLittleEndian ? exponent_text >> 48 : exponent_text >> 8) & 0xFF);
  store(out, text);
  out[integer_digits] = '.';
  store(out + integer_digits + 1, drop_chars(text, integer_digits));
  // With a fraction, significant + 1 > integer_digits.
  char* const digits_end =
      out +
      std::max(significant + static_cast<int>(significant > integer_digits),
               integer_digits);
  store(digits_end, exponent_text);
  return digits_end + static_cast<int>(kLittleEndian ? exponent_text >> 56
                                                     : exponent_text & 0xFF);
}

}  // namespace simulator::digit_words
