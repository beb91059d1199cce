#include <algorithm>

#include "base/text.h"
#include "platform/path_metadata.h"
#include "settings/paths.h"
#include "store/store.h"

namespace mervane_lib::store {

void add_unique_ignore_case(std::vector<std::string>& list, const std::string& text) {
  const std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return;
  for (const auto& entry : list)
    if (equals_ignore_ascii_case(entry, trimmed)) return;
  list.emplace_back(trimmed);
}

void remove_ignore_case(std::vector<std::string>& list, const std::string& text) {
  const std::string_view trimmed = trim_whitespace(text);
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::string& entry) { return equals_ignore_ascii_case(entry, trimmed); });
  if (it != list.end()) list.erase(it);
}

namespace {

// Read the settings, edit them, run the acknowledgements (their failures do not matter), save.
template <typename Edit>
Result<AppSettings> edit_settings(Store& store, Edit edit) {
  auto settings = store.load_settings();
  if (!settings) return settings;
  edit(*settings);
  if (auto saved = store.save_settings(*settings); !saved) return std::move(saved).error();
  return settings;
}

}  // namespace

Result<AppSettings> Store::ignore_group(const std::string& group_key) {
  return edit_settings(*this, [&](AppSettings& s) {
    add_unique_ignore_case(s.ignored_group_keys, group_key);
    (void)acknowledge_group(group_key);
  });
}

Result<AppSettings> Store::ignore_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(*this, [&](AppSettings& s) {
    add_unique_ignore_case(s.ignored_log_paths, expanded);
    (void)acknowledge_source(expanded);
  });
}

Result<AppSettings> Store::exclude_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(*this, [&](AppSettings& s) {
    add_unique_ignore_case(s.excluded_log_paths, expanded);
    (void)acknowledge_source(expanded);
    if (platform::path_is_folder(expanded)) (void)acknowledge_group("log:" + ascii_lower(expanded));
  });
}

Result<AppSettings> Store::unignore_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(*this, [&](AppSettings& s) {
    remove_ignore_case(s.ignored_log_paths, expanded);
    remove_ignore_case(s.ignored_log_paths, path);
  });
}

Result<AppSettings> Store::unexclude_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(*this, [&](AppSettings& s) {
    remove_ignore_case(s.excluded_log_paths, expanded);
    remove_ignore_case(s.excluded_log_paths, path);
  });
}

Result<AppSettings> Store::toggle_favorite_group(const std::string& group_key) {
  return edit_settings(*this, [&](AppSettings& s) {
    const std::string_view key = trim_whitespace(group_key);
    if (key.empty()) return;
    auto& list = s.favorite_group_keys;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::string& entry) { return equals_ignore_ascii_case(entry, key); });
    if (it != list.end()) list.erase(it);
    else list.emplace_back(key);
  });
}

}  // namespace mervane_lib::store
