// The process on Windows: its command line, in UTF-16, split as the C
// runtime splits it and converted to UTF-8.

#include "platform/process.h"

#include <windows.h>

#include "platform/command_line_words.h"

namespace simulator {
namespace {

std::string utf8_text(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

// No signal stops a write on Windows; the streams keep the C runtime's
// modes (the outputs are opened in binary mode by open_output_file).
void prepare_process() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (const std::wstring& word : command_line_words(line)) {
    arguments.push_back(utf8_text(word));
  }
  return arguments;
}

}  // namespace simulator
