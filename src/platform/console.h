#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

enum class StdStream { Out, Err };

// Sets the standard streams up for this program's conventions (no SIGPIPE death, binary
// line feeds). Call once, before anything is written.
void init_console();

// Writes UTF-8 text to a standard stream: wide characters on a console, the bytes unchanged
// on a redirection. A reader that has gone away ends the process quietly.
void write_stream(StdStream stream, std::string_view utf8);

// Whether the stream is an interactive terminal or console.
bool stream_is_terminal(StdStream stream);

// Reads all of standard input as UTF-8 ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_stdin_to_string();

}  // namespace mervane_lib::platform
