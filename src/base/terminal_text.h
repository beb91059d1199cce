#pragma once

#include <string>
#include <string_view>

namespace mervane_lib {

// The text with every control character except line feed and tab (C0, DEL and the C1 range)
// replaced by U+FFFD, so that text read from logs or events cannot drive a terminal. Used for
// everything this program writes to a terminal, command output and console log lines alike.
std::string neutralise_controls(std::string_view text);

}  // namespace mervane_lib
