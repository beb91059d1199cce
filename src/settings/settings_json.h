#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "settings/app_settings.h"

namespace mervane_lib {

// Reads the settings JSON: an object (the first seven keys required, unknown keys skipped,
// repeated keys refused) or an array of the field values in order. Errors read
// "<message> at line L column C" with the position where reading stopped.
Result<AppSettings> deserialize_app_settings(std::string_view text);

// The settings as a dynamic JSON object (keys in sorted order when printed).
nlohmann::json app_settings_to_value(const AppSettings& settings);

}  // namespace mervane_lib
