#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path_style.h"
#include "settings/app_settings.h"

namespace mervane_lib {

// The current model for a blank or retired model name; nothing when the name stays as it is.
std::optional<std::string> normalize_gemini_model(std::string_view model);

// Brings stored settings in line with this platform: replaces a path list written on another
// platform, fills empty lists with the defaults, replaces a retired model and adds the own log
// file once. Returns whether anything changed.
bool migrate_settings_for_platform(AppSettings& settings, PathStyle style = kNativePathStyle);

}  // namespace mervane_lib
