#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace mervane_lib::platform {

// The file name of the tray application's executable: "mervane.exe" on Windows, "mervane" elsewhere.
const char* tray_executable_name();

// Whether the process with this id runs and is the tray application. On Windows asks the
// system's process lister (tasklist by its full path), and a lister that cannot be started
// answers no; elsewhere reads the process's name from /proc, needing no other program.
bool is_tray_process(std::uint32_t pid);

// Starts the program at this full path (never searched for) with the arguments, inheriting
// the environment, the current folder and the standard handles, and does not wait for it.
Status launch_detached(const std::string& program_path, const std::vector<std::string>& args);

}  // namespace mervane_lib::platform
