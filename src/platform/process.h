#pragma once

// What the program asks of its process at start: platform/posix/process.cpp
// and platform/windows/process.cpp.

#include <string>
#include <vector>

namespace simulator {

// Sets the process up for a run: a full disk, a file size limit or a closed
// pipe then shows as a failed write, reported like any other, rather than
// as a signal that kills the run (POSIX systems); standard output and
// standard error write their bytes as they are (Windows).
void prepare_process();

// The command line's arguments in UTF-8, the program's name first. On POSIX
// systems they are `argv` as it is; on Windows, where `argv` is in the ANSI
// code page and loses what it cannot spell, they are taken from the
// command line of the process, in UTF-16, and converted.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace simulator
