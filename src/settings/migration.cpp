#include "settings/migration.h"

#include <algorithm>
#include <array>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/files.h"

namespace mervane_lib {

namespace {

bool names_windows_folder_variable(std::string_view path) {
  return path.find("%WINDIR%") != std::string_view::npos || path.find("%SystemRoot%") != std::string_view::npos;
}

// Whether a stored log path was written on the other platform: on Windows a POSIX path, on
// POSIX a Windows one (a drive letter, a leading backslash or a Windows folder variable).
bool is_foreign_path(std::string_view stored, PathStyle style) {
  const std::string_view p = trim_whitespace(stored);
  if (p.empty()) return false;
  if (style == PathStyle::windows)
    return (p.starts_with("/") || p.starts_with("~/")) && !names_windows_folder_variable(p);
  return has_drive_letter(p) || p.starts_with("\\") || names_windows_folder_variable(p);
}

void append_unique(std::vector<std::string>& list, const std::string& entry) {
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

}  // namespace

std::optional<std::string> normalize_gemini_model(std::string_view model) {
  static constexpr std::array<std::string_view, 4> kRetired = {"gemini-2.0-flash", "gemini-1.5-flash",
                                                               "gemini-2.0-flash-001", "gemini-1.5-flash-latest"};
  const std::string_view name = trim_whitespace(model);
  if (name.empty() || std::find(kRetired.begin(), kRetired.end(), name) != kRetired.end())
    return default_gemini_model();
  return std::nullopt;
}

bool migrate_settings_for_platform(AppSettings& settings, PathStyle style) {
  bool changed = false;
  // Only a real difference counts: on POSIX the default channel list is empty, and settings
  // that are already in order must not be saved again at every open.
  auto replace = [&changed](auto& slot, auto value) {
    if (slot == value) return;
    slot = std::move(value);
    changed = true;
  };
  auto& paths = settings.file_log_paths;
  if (!paths.empty() &&
      std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return is_foreign_path(p, style); })) {
    std::vector<std::string> rebuilt = default_file_log_paths(style);
    for (const auto& old : paths)
      if (platform::path_kind(old) != platform::PathKind::Missing) append_unique(rebuilt, old);
    replace(paths, std::move(rebuilt));
  }
  if (settings.event_channels.empty()) replace(settings.event_channels, default_event_channels(style));
  if (paths.empty()) replace(paths, default_file_log_paths(style));
  if (settings.latency_targets.empty()) replace(settings.latency_targets, default_latency_targets());
  if (auto model = normalize_gemini_model(settings.gemini_model)) {
    settings.gemini_model = std::move(*model);
    changed = true;
  }
  if (!settings.self_log_watched_seeded) {
    add_own_log_path(paths, style);
    settings.self_log_watched_seeded = true;
    changed = true;
  }
  return changed;
}

}  // namespace mervane_lib
