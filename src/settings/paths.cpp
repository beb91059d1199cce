#include "settings/paths.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "settings/app_settings.h"

namespace mervane_lib {

namespace {

using platform::PathStyle;

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool is_unc(std::string_view path) {
  return path.size() >= 2 && is_separator(path[0], PathStyle::windows) && is_separator(path[1], PathStyle::windows);
}

std::string slashes_lowered(std::string_view text) {
  std::string out = ascii_lower(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
  if (style == PathStyle::posix) {
    if (!name.empty() && name.front() == '/') return std::string(name);
  } else {
    if (has_drive(name) || is_unc(name)) return std::string(name);
    if (!name.empty() && is_separator(name.front(), style))
      return std::string(folder.substr(0, has_drive(folder) ? 2 : 0)) + std::string(name);
  }
  std::string out(folder);
  if (!out.empty() && !is_separator(out.back(), style)) out += style == PathStyle::windows ? '\\' : '/';
  out += name;
  return out;
}

std::string data_dir_from(const std::optional<std::string>& env_value, const std::optional<std::string>& local_app_data,
                          PathStyle style) {
  if (env_value && is_valid_utf8(*env_value)) {
    const std::string_view trimmed = trim_whitespace(*env_value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (local_app_data) return join_path(*local_app_data, "Mervane", style);
  return join_path(".", "Mervane", style);
}

std::string data_dir() {
  return data_dir_from(platform::get_env("MERVANE_DATA_DIR"), platform::local_app_data_folder(),
                       platform::kNativePathStyle);
}

std::string expand_user_path_with(std::string_view path, const std::optional<std::string>& profile, PathStyle style) {
  const std::string trimmed = utf8_lossy(trim_whitespace(path));
  if (!profile) return trimmed;
  if (trimmed == "~") return *profile;
  if (trimmed.size() > 1 && trimmed.starts_with("~/")) return join_path(*profile, trimmed.substr(2), style);
  return trimmed;
}

std::string expand_user_path(std::string_view path) {
  const std::string_view trimmed = trim_whitespace(path);
  // Only a leading tilde needs the profile folder; skip the lookup otherwise.
  if (trimmed.empty() || trimmed.front() != '~') return utf8_lossy(trimmed);
  return expand_user_path_with(trimmed, platform::profile_folder(), platform::kNativePathStyle);
}

bool path_is_under(std::string_view path, std::string_view folder) {
  const std::string p = expand_user_path(path);
  const std::string f = expand_user_path(folder);
  if (p.empty() || f.empty()) return false;
  const std::string lp = slashes_lowered(p);
  const std::string lf = slashes_lowered(f);
  return lp == lf || (lp.size() > lf.size() && lp.starts_with(lf) && lp[lf.size()] == '/');
}

std::string group_key_for_source(std::string_view source) {
  if (source.starts_with("filelog:")) {
    const std::string_view path = source.substr(8);
    const std::size_t sep = path.find_last_of("/\\");
    return "log:" + ascii_lower(sep == std::string_view::npos ? path : path.substr(0, sep));
  }
  if (source.starts_with("eventlog:")) return "event:" + std::string(source);
  if (source == "threshold") return "live";
  return "other:" + std::string(source);
}

bool is_source_hidden(std::string_view source, const AppSettings& settings) {
  if (settings.ignored_group_keys.empty() && settings.ignored_log_paths.empty() &&
      settings.excluded_log_paths.empty())
    return false;
  const std::string key = group_key_for_source(source);
  for (const auto& ignored : settings.ignored_group_keys)
    if (equals_ignore_ascii_case(ignored, key)) return true;
  if (!source.starts_with("filelog:")) return false;
  const std::string_view path = source.substr(8);
  const std::string expanded = slashes_lowered(expand_user_path(path));
  for (const auto& ignored : settings.ignored_log_paths)
    if (slashes_lowered(expand_user_path(ignored)) == expanded) return true;
  for (const auto& excluded : settings.excluded_log_paths)
    if (path_is_under(path, excluded)) return true;
  return false;
}

}  // namespace mervane_lib
