#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path_style.h"

namespace mervane_lib::logfiles {

// The two names under which a log file's issues are shown.
struct LogLocationLabels {
  std::string group_label;     // the application or area the log belongs to
  std::string display_folder;  // the file's folder, the home folder shown as "~"
};

// The labels of a log file path, with the user's home folder.
LogLocationLabels log_location_labels(std::string_view path);
// The same rule with the home folder and path style given.
LogLocationLabels log_location_labels_with(std::string_view path, const std::optional<std::string>& home,
                                           PathStyle style);

// The path with the home folder shown as "~": the home folder itself gives "~", the home folder
// followed by "\" or "/" gives "~" and the rest; compared byte for byte. Otherwise the path.
std::string home_display_path(std::string_view path, const std::optional<std::string>& home);

// A short label for a watched location: its last name after "~" expansion, else the text trimmed.
std::string location_display_label(std::string_view location);
std::string location_display_label_with(std::string_view location, const std::optional<std::string>& home,
                                        PathStyle style);

// The last name of a path as text, or the whole path when it has none.
std::string log_file_name(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace mervane_lib::logfiles
