#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path_style.h"

namespace mervane_lib {

struct AppSettings;

// The folder text, the style's separator unless the folder is empty or already ends in one
// ("\" or "/" on Windows, "/" on POSIX), then the name. A rooted name replaces the folder (on
// Windows a name rooted without a drive keeps the folder's drive).
std::string join_path(std::string_view folder, std::string_view name,
                      platform::PathStyle style = platform::kNativePathStyle);

// The data directory: a non-blank MERVANE_DATA_DIR (trimmed, used as written), else the local
// application-data folder joined with "Mervane", else "./Mervane". Evaluated afresh every call.
std::string data_dir();
// The same rule on given inputs.
std::string data_dir_from(const std::optional<std::string>& env_value, const std::optional<std::string>& local_app_data,
                          platform::PathStyle style);

// "~" and "~/rest" expanded to the profile folder; anything else only trimmed.
std::string expand_user_path(std::string_view path);
std::string expand_user_path_with(std::string_view path, const std::optional<std::string>& profile,
                                  platform::PathStyle style);

// Whether the path is the folder or lies inside it, after "~" expansion, with "\" read as "/"
// and ASCII letter case ignored.
bool path_is_under(std::string_view path, std::string_view folder);

// The issue group of a source: "log:<folder>", "event:<source>", "live" or "other:<source>".
std::string group_key_for_source(std::string_view source);

// Whether the settings' ignore and exclude lists hide issues of this source.
bool is_source_hidden(std::string_view source, const AppSettings& settings);

}  // namespace mervane_lib
