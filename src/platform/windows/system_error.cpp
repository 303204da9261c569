/*
 * Carries Win32 error numbers in std::error_code under a category of their own, whose text is
 * looked up only when message() is called. last_windows_error passes the calling thread's last
 * error to windows_error, except for a folder that refused access, which gets a generic code.
 * wide_text separately converts UTF-8 to UTF-16.
 */
#include "platform/windows/system_error.h"

#include <cerrno>

namespace simulator {
namespace {

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0,
        nullptr);
    std::string message = size > 0 && text != nullptr
                              ? std::string(text, size)
                              : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    // One line: line breaks inside become blanks, and the line break and
    // the period at the end go.
    for (char& c : message) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    // "Access is denied.\r\n" has become "Access is denied.  " by now and ends as "Access is
    // denied".
    while (!message.empty() &&
           (message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
    return message;
  }
};

}  // namespace

std::error_code windows_error(DWORD code) {
  // Error codes point to their category and compare it by address, so all share this one object.
  static const WindowsCategory category;
  return {static_cast<int>(code), category};
}

std::error_code last_windows_error(const wchar_t* path) {
  // Read first, since GetFileAttributesW may replace it.
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && path != nullptr) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {EISDIR, std::generic_category()};
    }
  }
  // Zero would read as success.
  return windows_error(code != 0 ? code : ERROR_GEN_FAILURE);
}

std::wstring wide_text(const char* text) {
  // Length -1 counts the terminating null too: "ab" gives 3, an empty text 1.
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(),
                      size);
  wide.pop_back();  // the terminating null
  return wide;
}

}  // namespace simulator
