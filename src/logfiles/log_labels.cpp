/*
 * Turns a log file path into two display labels: a group label chosen from the path's folder
 * names, and the parent folder with the home prefix shown as "~". Each "_with" function takes the
 * home folder and path style as arguments, and its plain twin supplies the profile folder and the
 * native style.
 */
#include "logfiles/log_labels.h"

#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/known_folders.h"

namespace mervane_lib::logfiles {

namespace {

// Removes every trailing copy, so "app.log.log" becomes "app".
void strip_suffix_repeatedly(std::string& s, std::string_view suffix) {
  while (s.size() >= suffix.size() && std::string_view(s).ends_with(suffix)) s.resize(s.size() - suffix.size());
}

// The first component named "log" or "logs", in any ASCII case, decides; without one, the folder
// text does.
std::string group_label(std::string_view path, const std::string& folder, PathStyle style) {
  const std::vector<std::string> names = collect_path_component_names(path, style);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!equals_ignore_ascii_case(names[i], "log") && !equals_ignore_ascii_case(names[i], "logs")) continue;
    if (i + 1 == names.size()) return "System logs";
    // A file straight inside the log folder is named after itself with its suffixes dropped, so
    // "/var/log/syslog.log" gives "syslog".
    if (i + 2 == names.size()) {
      std::string name = log_file_name(path, style);
      strip_suffix_repeatedly(name, ".log");
      strip_suffix_repeatedly(name, ".txt");
      strip_suffix_repeatedly(name, ".out");
      return name;
    }
    // Deeper files take the folder under the log folder, so "/var/log/nginx/access.log" gives
    // "nginx".
    return utf8_lossy(names[i + 1]);
  }
  // Under an application data folder, the parent folder's name is the group.
  if (folder.find("Library/Application Support") != std::string::npos || folder.find("AppData") != std::string::npos)
    return names.size() >= 2 ? utf8_lossy(names[names.size() - 2]) : std::string("Application");
  if (auto last = path_file_name(folder, style)) return std::string(*last);
  return "Other logs";
}

}  // namespace

std::string home_display_path(std::string_view path, const std::optional<std::string>& home) {
  if (!home || !path.starts_with(*home)) return std::string(path);
  if (path.size() == home->size()) return "~";
  const char next = path[home->size()];
  if (next == '\\' || next == '/') return "~" + std::string(path.substr(home->size()));
  // A prefix that ends inside a name is no match: "/home/u2" with home "/home/u" stays as it is.
  return std::string(path);
}

std::string log_file_name(std::string_view path, PathStyle style) {
  if (auto name = path_file_name(path, style)) return utf8_lossy(*name);
  return utf8_lossy(path);
}

LogLocationLabels log_location_labels_with(std::string_view path, const std::optional<std::string>& home,
                                           PathStyle style) {
  const auto parent = path_parent(path, style);
  // A path with no parent counts as its own folder.
  const std::string folder = utf8_lossy(parent ? *parent : path);
  return LogLocationLabels{group_label(path, folder, style), home_display_path(folder, home)};
}

LogLocationLabels log_location_labels(std::string_view path) {
  return log_location_labels_with(path, platform::profile_folder(), kNativePathStyle);
}

std::string location_display_label_with(std::string_view location, const std::optional<std::string>& home,
                                        PathStyle style) {
  const std::string expanded = expand_user_path_with(location, home, style);
  const auto name = path_file_name(expanded, style);
  // Without a name, or with one that is not valid UTF-8, the trimmed location text is shown.
  if (name && is_valid_utf8(*name)) return std::string(*name);
  return std::string(trim_whitespace(location));
}

std::string location_display_label(std::string_view location) {
  return location_display_label_with(location, platform::profile_folder(), kNativePathStyle);
}

}  // namespace mervane_lib::logfiles
