#pragma once

#include <string_view>

#include "platform/console.h"

// What the posix and win32 consoles share: the gathering of standard output lives in
// console_output.cpp, and each OS file writes one block.
namespace mervane_lib::platform {

// Writes the text to the stream now, whole.
void write_stream_now(StdStream stream, std::string_view utf8);

// The status that a failed write ends the process with (set_status_on_write_failure).
int status_on_write_failure();

}  // namespace mervane_lib::platform
