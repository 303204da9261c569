#pragma once

// The words of a command line given as one text, as a Windows process gets
// it (GetCommandLineW), split by the rules of the C runtime: the same on
// every system, so that it is tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// The words of `line`, the program's name first. The name runs to the
// first blank or tab, or between double quotes, taken as they are. In the
// arguments after it, blanks and tabs outside double quotes separate
// words; a double quote starts or ends a quoted part, and "" within one is
// a double quote; 2n backslashes before a double quote are n backslashes,
// 2n+1 are n and a double quote taken as it is; other backslashes are
// themselves.
std::vector<std::wstring> command_line_words(std::wstring_view line);

}  // namespace simulator
