#pragma once

// The text and JSON forms of the issue and group commands, kept apart from the handlers so
// they can be checked on plain values.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "records/issue.h"

namespace mervane_lib::cli {

// Whether the issue's group key equals `key` (ASCII letter case ignored).
bool issue_in_group(const Issue& issue, const std::string& key);

// Keeps, in order, the issues whose group key equals `key` (ASCII letter case ignored).
void retain_issues_in_group(std::vector<Issue>& issues, const std::string& key);

// Keeps, in order, the issues of exactly that severity.
void retain_issues_with_severity(std::vector<Issue>& issues, Severity severity);

// Whether `key` names a favourite group (ASCII letter case ignored); `trim` compares the key
// without its surrounding white space, as the store stores it.
bool is_favorite_group(const std::vector<std::string>& favorites, const std::string& key, bool trim);

// One {favorite, key, open_issues} object per key, in the given order.
std::vector<nlohmann::json> group_rows_json(const std::vector<std::string>& keys,
                                            const std::map<std::string, std::uint64_t>& counts,
                                            const std::vector<std::string>& favorites);

// Group keys in the order their first issue appears, with the number of issues of each.
struct GroupCounts {
  std::vector<std::string> order;
  std::map<std::string, std::uint64_t> counts;
};
GroupCounts count_issue_groups(const std::vector<Issue>& issues);

// The lines of `issues list` without --json.
std::vector<std::string> issue_list_lines(const std::vector<Issue>& issues);

// The lines of `groups list` without --json.
std::vector<std::string> group_list_lines(const GroupCounts& groups, const std::vector<std::string>& favorites);

// The text of `issues show` without --json, each line ending in a line feed.
std::string issue_detail_text(const Issue& issue);

Error issue_not_found_error(const std::string& id);

}  // namespace mervane_lib::cli
