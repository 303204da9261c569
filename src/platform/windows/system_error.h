#pragma once

// The errors of Win32 calls, for the Windows implementation alone.

#include <windows.h>

#include <string>
#include <system_error>

namespace simulator {

// The error code for a Win32 error number: its message is the system's
// text (FormatMessage) in one line, without the line break and the period
// that end it, as the C library's reasons are written.
std::error_code windows_error(DWORD code);

// windows_error of GetLastError(), with ERROR_ACCESS_DENIED on a folder
// given as EISDIR ("Is a directory"), as POSIX systems say it.
std::error_code last_windows_error(const wchar_t* path = nullptr);

// `text` (UTF-8) in UTF-16, for the W functions; empty on a text that is
// not UTF-8.
std::wstring wide_text(const char* text);

}  // namespace simulator
