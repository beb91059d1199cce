#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace mervane_lib::platform {

// What a finished child process left behind.
struct ProcessOutput {
  int exit_code = 0;  // a POSIX child ended by a signal reads as 128 + the signal number
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs a program with the arguments given, each passed as one argument (no shell), with no
// standard input and both output streams captured at once, and waits for it to end. A program
// name without a folder is looked up on the search path. An error means it could not start.
// On Windows the child gets no console window.
Result<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args);

// The Windows command-line text that hands `args` to a child exactly, by the quoting rules
// the C runtime and CommandLineToArgvW read back (used by the Windows build; pure, so
// testable anywhere).
std::string quote_windows_command_line(const std::vector<std::string>& args);

}  // namespace mervane_lib::platform
