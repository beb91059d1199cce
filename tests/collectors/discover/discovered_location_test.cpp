/*
 * Checks the discovered-location helpers. location_key builds a comparison key by making
 * separators forward slashes and lowering ASCII letters. compare_discovered_locations puts
 * unwatched entries first, then more log files, then label, and the serializers write the seven
 * fields in declaration order, compact or pretty. candidate_sources builds fixed paths,
 * application-data roots and log folder names for a path style from an injected environment lookup
 * and an optional home folder.
 */
#include "collectors/discover/discovered_location.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collectors/discover/discovery_candidates.h"
#include "records/json_writer.h"

namespace mervane_lib::collectors::discover {
namespace {

// Each location's path is '/x/' plus its label, so only label, count and watched flag differ
// between cases.
DiscoveredLocation at(std::string label, std::uint64_t count, bool watched) {
  DiscoveredLocation l;
  // The path is built before the label is moved from; the other order would read a moved-from
  // string.
  l.path = "/x/" + label;
  l.label = std::move(label);
  l.log_file_count = count;
  l.already_watched = watched;
  return l;
}

// Renders each sorted entry as label, then '*' when watched, then the count. A watched Logs with
// 40 files becomes 'Logs*40'.
std::vector<std::string> labels_after_sort(std::vector<DiscoveredLocation> list) {
  std::stable_sort(list.begin(), list.end(), compare_discovered_locations);
  std::vector<std::string> labels;
  for (const auto& l : list) labels.push_back(l.label + (l.already_watched ? "*" : "") + std::to_string(l.log_file_count));
  return labels;
}

TEST(LocationKey, FoldsSeparatorsAndAsciiCase) {
  EXPECT_EQ(location_key("C:\\WINDOWS\\Logs"), location_key("c:/windows/logs"));
  // Only ASCII letters are lowered; the non-ASCII letters keep their case in the key.
  EXPECT_EQ(location_key("C:\\Users\\Ünï\\Logs"), "c:/users/Ünï/logs");
}

TEST(CompareDiscoveredLocations, UnwatchedThenMoreFilesThenLabel) {
  struct Case {
    std::vector<DiscoveredLocation> input;
    std::vector<std::string> expected;
  };
  // In the second case 12 files beat 3 whatever the label. In the third the counts tie, and the
  // label order ignores case, so 'Beta' sorts after 'alpha'.
  const Case cases[] = {
      // Watched entries come last even after unwatched folders with no log files.
      {{at("CBS.log", 1, true), at("Logs", 40, true), at("empty", 0, false), at("DISM", 3, false)},
       {"DISM3", "empty0", "Logs*40", "CBS.log*1"}},
      {{at("alpha", 3, false), at("zeta", 12, false)}, {"zeta12", "alpha3"}},
      {{at("Beta", 2, false), at("alpha", 2, false), at("al", 2, false)}, {"al2", "alpha2", "Beta2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels_after_sort(c.input), c.expected);

  // Equal in every key: the candidate order stays.
  std::vector<DiscoveredLocation> same = {at("logs", 1, false), at("LOGS", 1, false)};
  // The first element is marked by its path so the test can see whether stable_sort left it in
  // front. Its label differs from the other only in case, so the two compare equal.
  same[0].path = "/first";
  std::stable_sort(same.begin(), same.end(), compare_discovered_locations);
  EXPECT_EQ(same[0].path, "/first");
}

TEST(DiscoveredLocationJson, KeysInFieldOrder) {
  // The aggregate order is path, display_path, label, kind, log_file_count, already_watched,
  // excluded, the same order as the JSON keys. Backslashes come out doubled.
  DiscoveredLocation l{"C:\\Users\\u\\AppData\\Local\\V\\logs", "~\\AppData\\Local\\V\\logs", "logs", "folder", 12, false, true};
  EXPECT_EQ(serialize_discovered_location(l, false),
            "{\"path\":\"C:\\\\Users\\\\u\\\\AppData\\\\Local\\\\V\\\\logs\",\"display_path\":"
            "\"~\\\\AppData\\\\Local\\\\V\\\\logs\",\"label\":\"logs\",\"kind\":\"folder\",\"log_file_count\":12,"
            "\"already_watched\":false,\"excluded\":true}");
  DiscoveredLocation f{"/var/log/syslog", "/var/log/syslog", "syslog", "file", 1, true, false};
  // The pretty form indents two spaces per level and puts ': ' after each key.
  EXPECT_EQ(serialize_list(std::vector<DiscoveredLocation>{f}, true),
            "[\n  {\n    \"path\": \"/var/log/syslog\",\n    \"display_path\": \"/var/log/syslog\",\n"
            "    \"label\": \"syslog\",\n    \"kind\": \"file\",\n    \"log_file_count\": 1,\n"
            "    \"already_watched\": true,\n    \"excluded\": false\n  }\n]");
}

// Wraps a fixed map as an EnvLookup. Names not in the map give nullopt, so each test controls
// exactly which variables exist.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(CandidateSources, WindowsFoldersFromTheEnvironment) {
  // With no variables set, the fixed Windows paths use C:\Windows. There are no application-data
  // roots even though a home folder is given.
  CandidateSources bare = candidate_sources(PathStyle::windows, env_of({}), "C:\\Users\\u");
  EXPECT_EQ(bare.fixed, (std::vector<std::string>{"C:\\Windows\\Logs\\CBS\\CBS.log", "C:\\Windows\\Logs\\DISM",
                                                   "C:\\Windows\\Logs", "C:\\Windows\\Panther"}));
  EXPECT_TRUE(bare.app_data_roots.empty());
  EXPECT_EQ(bare.log_folder_names, std::vector<std::string>{"logs"});

  // WINDIR replaces the Windows folder prefix. LOCALAPPDATA and then ProgramData become roots in
  // that order, and the empty APPDATA is dropped.
  CandidateSources set = candidate_sources(
      PathStyle::windows, env_of({{"WINDIR", "D:\\WIN"}, {"ProgramData", "C:\\ProgramData"}, {"LOCALAPPDATA", "L"}, {"APPDATA", ""}}),
      std::nullopt);
  EXPECT_EQ(set.fixed.front(), "D:\\WIN\\Logs\\CBS\\CBS.log");
  EXPECT_EQ(set.app_data_roots, (std::vector<std::string>{"L", "C:\\ProgramData"}));
}

TEST(CandidateSources, PosixXdgFoldersWithHomeDefaults) {
  // An empty XDG_STATE_HOME counts as unset, so all three roots default below the home folder:
  // share, then state, then config.
  CandidateSources defaults = candidate_sources(PathStyle::posix, env_of({{"XDG_STATE_HOME", ""}}), "/home/u");
  EXPECT_EQ(defaults.fixed,
            (std::vector<std::string>{"/var/log/syslog", "/var/log/apt", "/var/log/dpkg.log", "/var/log"}));
  EXPECT_EQ(defaults.app_data_roots,
            (std::vector<std::string>{"/home/u/.local/share", "/home/u/.local/state", "/home/u/.config"}));
  EXPECT_EQ(defaults.log_folder_names, (std::vector<std::string>{"logs", "log"}));

  // With no home folder, only roots from set variables remain, here just XDG_CONFIG_HOME.
  CandidateSources set = candidate_sources(PathStyle::posix, env_of({{"XDG_CONFIG_HOME", "/cfg"}}), std::nullopt);
  EXPECT_EQ(set.app_data_roots, std::vector<std::string>{"/cfg"});
}

}  // namespace
}  // namespace mervane_lib::collectors::discover
