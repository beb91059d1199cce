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
// on a redirection. Standard output is gathered and written in large blocks; what must be seen
// at once is followed by flush_standard_output(). Standard error is written at once, after what
// standard output holds. A reader that has gone away (or a full disk) ends the process quietly,
// with the status set below.
void write_stream(StdStream stream, std::string_view utf8);

// Writes out what standard output holds.
void flush_standard_output();

// The status that a failed write ends the process with: 1 until the program has settled on its
// status, as for a usage error (2), whose status must not depend on whether its text could be
// written.
void set_status_on_write_failure(int status);

// Whether the stream is an interactive terminal or console (asked once per stream: the standard
// streams keep their target for the life of the process).
bool stream_is_terminal(StdStream stream);

// Reads all of standard input as UTF-8 ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_stdin_to_string();

}  // namespace mervane_lib::platform
