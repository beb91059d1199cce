#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path_style.h"
#include "base/path_text.h"

namespace mervane_lib {

struct AppSettings;

// The data directory: a non-blank MERVANE_DATA_DIR (trimmed, used as written), else the local
// application-data folder joined with "Mervane", else "./Mervane". Evaluated afresh every call.
std::string data_dir();
// The same rule on given inputs.
std::string data_dir_from(const std::optional<std::string>& env_value, const std::optional<std::string>& local_app_data,
                          PathStyle style);

// "~" and "~/rest" expanded to the profile folder; anything else only trimmed.
std::string expand_user_path(std::string_view path);

// Whether the path is the folder or lies inside it, after "~" expansion, with "\" read as "/"
// and ASCII letter case ignored.
bool path_is_under(std::string_view path, std::string_view folder);

// Whether the settings' ignore and exclude lists hide issues of this source.
bool is_source_hidden(std::string_view source, const AppSettings& settings);

}  // namespace mervane_lib
