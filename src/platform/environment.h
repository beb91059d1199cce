#pragma once

#include <optional>
#include <string>

namespace mervane_lib::platform {

// The variable's value as UTF-8, or nothing when it is absent. An empty value is present.
std::optional<std::string> get_env(const std::string& name);

// Sets the variable for this process and every child it starts later.
void set_env(const std::string& name, const std::string& value);

}  // namespace mervane_lib::platform
