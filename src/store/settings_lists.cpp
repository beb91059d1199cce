/*
 * Carries out the store's settings-list edits: ignoring a group or log path, excluding a log path,
 * undoing either, and toggling a favourite group. Matching against list entries ignores ASCII
 * letter case. Each edit goes through edit_settings, which loads, changes and saves the settings
 * inside one write transaction. It then runs a follow-up step. The ignore and exclude edits use
 * that step to acknowledge the open issues the new entry hides, and the other edits pass a no-op.
 */
#include <algorithm>
#include <optional>

#include "base/text.h"
#include "platform/files.h"
#include "settings/paths.h"
#include "store/store.h"

namespace mervane_lib::store {

// Both the match and the stored entry use the trimmed text: with the list {"Foo"}, adding " foo "
// finds a match and leaves the list unchanged.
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

// Reads, edits and saves the settings in one write transaction, so that an edit another process
// saves meanwhile is not overwritten. Then, once the settings were read, acknowledges the issues
// the new entry hides (whether or not the save went through; their failures do not matter).
template <typename Edit, typename Hide>
Result<AppSettings> edit_settings(Store& store, Edit edit, Hide acknowledge) {
  std::optional<AppSettings> edited;
  Status saved = store.write_transaction([&]() -> Status {
    auto settings = store.load_settings();
    if (!settings) return std::move(settings).error();
    edit(*settings);
    edited = std::move(*settings);
    return store.save_settings(*edited);
  });
  // An empty result means the settings were never read or edited, so the transaction's error is
  // returned and nothing is acknowledged.
  if (!edited) return std::move(saved).error();
  // Runs only after write_transaction has returned, so these acknowledgements are not part of the
  // settings save.
  acknowledge();
  // A failed save still reports its error, even though the issues were already acknowledged above.
  if (!saved) return std::move(saved).error();
  return std::move(*edited);
}

void acknowledge_nothing() {}

}  // namespace

Result<AppSettings> Store::ignore_group(const std::string& group_key) {
  return edit_settings(
      *this, [&](AppSettings& s) { add_unique_ignore_case(s.ignored_group_keys, group_key); },
      [&] { (void)acknowledge_group(group_key); });
}

Result<AppSettings> Store::ignore_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(
      *this, [&](AppSettings& s) { add_unique_ignore_case(s.ignored_log_paths, expanded); },
      [&] { (void)acknowledge_source(expanded); });
}

Result<AppSettings> Store::exclude_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(
      *this, [&](AppSettings& s) { add_unique_ignore_case(s.excluded_log_paths, expanded); },
      [&] {
        (void)acknowledge_source(expanded);
        // A directory also acknowledges its group, keyed as "log:" plus the lowercased expanded
        // path: "/Var/Log" gives "log:/var/log".
        if (platform::path_kind(expanded) == platform::PathKind::Directory) (void)acknowledge_group("log:" + ascii_lower(expanded));
      });
}

Result<AppSettings> Store::unignore_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(
      *this,
      [&](AppSettings& s) {
        remove_ignore_case(s.ignored_log_paths, expanded);
        // Removes the expanded spelling and then the given one, so an entry listed under either
        // form is taken out.
        remove_ignore_case(s.ignored_log_paths, path);
      },
      acknowledge_nothing);
}

Result<AppSettings> Store::unexclude_log_path(const std::string& path) {
  const std::string expanded = expand_user_path(path);
  return edit_settings(
      *this,
      [&](AppSettings& s) {
        remove_ignore_case(s.excluded_log_paths, expanded);
        remove_ignore_case(s.excluded_log_paths, path);
      },
      acknowledge_nothing);
}

Result<AppSettings> Store::toggle_favorite_group(const std::string& group_key) {
  return edit_settings(
      *this,
      [&](AppSettings& s) {
        // A blank key returns from the edit unchanged, but the settings are still saved.
        const std::string_view key = trim_whitespace(group_key);
        if (key.empty()) return;
        auto& list = s.favorite_group_keys;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const std::string& entry) { return equals_ignore_ascii_case(entry, key); });
        // An existing match in any letter case is removed; otherwise the trimmed key is appended.
        if (it != list.end()) list.erase(it);
        else list.emplace_back(key);
      },
      acknowledge_nothing);
}

}  // namespace mervane_lib::store
