/*
 * Builds the list of places where log-location discovery looks. candidate_sources uses the path
 * style, the environment and the home folder to choose the fixed paths, the application-data roots
 * and the log subfolder names. collect_candidates then turns these into paths, probing the disk
 * only below the roots. Fixed paths are passed on without checking that they exist.
 */
#include "collectors/discover/discovery_candidates.h"

#include "platform/files.h"
#include "settings/paths.h"

namespace mervane_lib::collectors::discover {
namespace {

// Folds an empty value into none, so a variable set to "" falls back just like an unset one.
std::optional<std::string> non_empty(const EnvLookup& env, const std::string& name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

CandidateSources candidate_sources(PathStyle style, const EnvLookup& env, const std::optional<std::string>& home) {
  CandidateSources sources;
  if (style == PathStyle::windows) {
    // With WINDIR unset or empty the folder is "C:\Windows", so the first fixed entry becomes
    // "C:\Windows\Logs\CBS\CBS.log".
    const std::string windows = non_empty(env, "WINDIR").value_or("C:\\Windows");
    sources.fixed = {windows + "\\Logs\\CBS\\CBS.log", windows + "\\Logs\\DISM", windows + "\\Logs",
                     windows + "\\Panther"};
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "ProgramData"}) {
      if (auto root = non_empty(env, name)) sources.app_data_roots.push_back(*root);
    }
    sources.log_folder_names = {"logs"};
    return sources;
  }
  sources.fixed = {"/var/log/syslog", "/var/log/apt", "/var/log/dpkg.log", "/var/log"};
  const std::pair<const char*, const char*> xdg[] = {
      {"XDG_DATA_HOME", ".local/share"}, {"XDG_STATE_HOME", ".local/state"}, {"XDG_CONFIG_HOME", ".config"}};
  for (const auto& [variable, fallback] : xdg) {
    if (auto root = non_empty(env, variable)) {
      sources.app_data_roots.push_back(*root);
    } else if (home && !home->empty()) {
      sources.app_data_roots.push_back(join_path(*home, fallback, style));
    }
  }
  sources.log_folder_names = {"logs", "log"};
  return sources;
}

std::vector<std::string> collect_candidates(const CandidateSources& sources, PathStyle style) {
  std::vector<std::string> candidates = sources.fixed;
  for (const std::string& root : sources.app_data_roots) {
    auto entries = platform::list_directory(root);
    // A root whose listing fails is skipped rather than ending the whole collection.
    if (!entries.ok()) continue;
    for (const platform::DirEntry& entry : *entries) {
      const std::string folder = join_path(root, entry.name, style);
      if (platform::path_kind(folder) != platform::PathKind::Directory) continue;
      for (const std::string& name : sources.log_folder_names) {
        // Example: root "/home/u/.config" and entry "app" check "/home/u/.config/app/logs" and
        // then "/home/u/.config/app/log", and add each one that is a folder.
        std::string logs = join_path(folder, name, style);
        if (platform::path_kind(logs) == platform::PathKind::Directory) candidates.push_back(std::move(logs));
      }
    }
  }
  return candidates;
}

}  // namespace mervane_lib::collectors::discover
