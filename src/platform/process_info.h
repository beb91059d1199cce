#pragma once

#include <optional>
#include <string>

namespace mervane_lib::platform {

// The full path of this program's executable as UTF-8, when the system tells it.
std::optional<std::string> current_executable_path();

}  // namespace mervane_lib::platform
