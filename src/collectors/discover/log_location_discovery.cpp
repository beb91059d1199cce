/*
 * Runs discovery end to end. It gathers candidate paths for the running platform and drops those
 * that are missing or repeated. It then describes each remaining location against the settings and
 * sorts the result. Keys from location_key tie the steps together: watched paths and candidates
 * are compared by key, and the first candidate with a given key claims it.
 */
#include "collectors/discover/log_location_discovery.h"

#include <algorithm>
#include <set>
#include <string>

#include "collectors/discover/discovery_candidates.h"
#include "collectors/filelog/log_walker.h"
#include "logfiles/log_labels.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "settings/app_settings.h"
#include "settings/paths.h"

namespace mervane_lib::collectors::discover {

std::vector<DiscoveredLocation> run_log_location_discovery(const AppSettings& settings) {
  const std::optional<std::string> home = platform::profile_folder();
  const CandidateSources sources = candidate_sources(kNativePathStyle, platform::get_env, home);

  std::vector<std::string> watched_keys;
  // Watched paths are expanded before keying, so a "~" entry and the same path written out in full
  // compare equal. Only an exact key match counts as watched; a location inside a watched folder
  // does not.
  for (const std::string& watched : settings.file_log_paths) watched_keys.push_back(location_key(expand_user_path(watched)));

  std::vector<DiscoveredLocation> found;
  std::set<std::string> taken;
  for (const std::string& candidate : collect_candidates(sources)) {
    DiscoveredLocation location;
    location.path = expand_user_path(candidate);
    if (platform::path_kind(location.path) == platform::PathKind::Missing) continue;
    std::string key = location_key(location.path);
    // Fixed candidates come first, so they win over an application folder that reaches the same
    // place.
    if (!taken.insert(key).second) continue;  // the first of equal keys wins

    const bool folder = platform::path_kind(location.path) == platform::PathKind::Directory;
    location.kind = folder ? "folder" : "file";
    location.log_file_count =
        folder ? filelog::list_watched_log_files({location.path}, settings.excluded_log_paths).size() : 1;
    location.display_path = logfiles::home_display_path(location.path, home);
    location.label = logfiles::location_display_label(location.path);
    location.already_watched = std::find(watched_keys.begin(), watched_keys.end(), key) != watched_keys.end();
    // Excluded locations are still returned, only flagged, so the caller can show them with the
    // rest.
    location.excluded = std::any_of(settings.excluded_log_paths.begin(), settings.excluded_log_paths.end(),
                                    [&](const std::string& excluded) { return path_is_under(location.path, excluded); });
    found.push_back(std::move(location));
  }
  // stable_sort keeps candidate order among locations that compare equal, that is, the same
  // watched state, the same count and the same lower-cased label.
  std::stable_sort(found.begin(), found.end(), compare_discovered_locations);

  logging::debug(kLogTarget, "log location discovery complete", {{"locations", found.size()}});
  return found;
}

}  // namespace mervane_lib::collectors::discover
