#pragma once

#include <string>

namespace mervane_lib::platform {

// How to start one of the system's own command-line utilities ("wevtutil", "tasklist"): on
// Windows by its full path in the system folder, so that a same-named program in the current
// folder never runs instead; elsewhere by name, through the search path.
std::string system_program(const std::string& name);

}  // namespace mervane_lib::platform
