/*
 * Splits a command line in one forward pass over a single index: the program's name first, then
 * one argument per turn of the outer loop, so that even an empty line gives one word, an empty
 * name.
 */
#include "platform/command_line_words.h"

namespace simulator {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> command_line_words(std::wstring_view line) {
  std::vector<std::wstring> words;
  std::size_t at = 0;
  // The program's name: a backslash in it escapes nothing.
  std::wstring name;
  if (at < line.size() && line[at] == L'"') {
    const std::size_t end = line.find(L'"', at + 1);
    name = line.substr(at + 1, end == std::wstring_view::npos
                                   ? std::wstring_view::npos
                                   : end - at - 1);
    // Text touching the closing quote still joins the name: "a b"c gives a bc.
    at = end == std::wstring_view::npos ? line.size() : end + 1;
  }
  while (at < line.size() && !is_blank(line[at])) name += line[at++];
  words.push_back(std::move(name));

  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) return words;
    std::wstring word;
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == L'\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == L'"') {
        // Three backslashes before a quote give one (3 / 2) and, 3 being odd, a literal quote.
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          word += L'"';
          // Passes the pair's first quote, the shared step below its second; the part stays
          // quoted.
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        word.append(backslashes, L'\\');
        // Tested again because the backslashes may have run up to the end or a separating blank.
        if (at < line.size() && (quoted || !is_blank(line[at]))) {
          word += line[at++];
        }
      }
    }
    words.push_back(std::move(word));
  }
}

}  // namespace simulator
