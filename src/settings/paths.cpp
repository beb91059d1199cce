/*
 * Works out the data directory, expands a leading "~" in user paths, and decides from the
 * settings' ignore and exclude lists whether an issue source is hidden. data_dir only gathers the
 * environment variable and the local application-data folder and passes them to data_dir_from, so
 * the rule can be checked on chosen inputs. is_source_hidden tries the group key first, then, for
 * sources with a file path, whole-path matches and finally folder containment.
 */
#include "settings/paths.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "records/issue_source.h"
#include "settings/app_settings.h"

namespace mervane_lib {

std::string data_dir_from(const std::optional<std::string>& env_value, const std::optional<std::string>& local_app_data,
                          PathStyle style) {
  // An environment value that is not valid UTF-8 or is only white space falls through to the
  // folder; "  /srv/m  " yields "/srv/m".
  if (env_value && is_valid_utf8(*env_value)) {
    const std::string_view trimmed = trim_whitespace(*env_value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (local_app_data) return join_path(*local_app_data, "Mervane", style);
  return join_path(".", "Mervane", style);
}

std::string data_dir() {
  return data_dir_from(platform::get_env("MERVANE_DATA_DIR"), platform::local_app_data_folder(),
                       kNativePathStyle);
}

std::string expand_user_path(std::string_view path) {
  const std::string_view trimmed = trim_whitespace(path);
  // Only a leading tilde needs the profile folder; skip the lookup otherwise.
  if (trimmed.empty() || trimmed.front() != '~') return utf8_lossy(trimmed);
  return expand_user_path_with(trimmed, platform::profile_folder(), kNativePathStyle);
}

bool path_is_under(std::string_view path, std::string_view folder) {
  return path_text_is_under(expand_user_path(path), expand_user_path(folder));
}

bool is_source_hidden(std::string_view source, const AppSettings& settings) {
  // With all three lists empty nothing can match, so the group key is never computed.
  if (settings.ignored_group_keys.empty() && settings.ignored_log_paths.empty() &&
      settings.excluded_log_paths.empty())
    return false;
  const std::string key = group_key_for_source(source);
  for (const auto& ignored : settings.ignored_group_keys)
    if (equals_ignore_ascii_case(ignored, key)) return true;
  const auto path = file_log_source_path(source);
  // A source with no file log path can be hidden only by its group key.
  if (!path) return false;
  const std::string expanded = folded_path_text(expand_user_path(*path));
  // Ignored paths must equal the whole source path, while excluded entries below also hide
  // anything inside them.
  for (const auto& ignored : settings.ignored_log_paths)
    if (folded_path_text(expand_user_path(ignored)) == expanded) return true;
  for (const auto& excluded : settings.excluded_log_paths)
    if (path_is_under(*path, excluded)) return true;
  return false;
}

}  // namespace mervane_lib
