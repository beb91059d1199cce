#pragma once

// The text and JSON forms of the issue and group commands, kept apart from the handlers so
// they can be checked on plain values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "cli/json_output.h"
#include "records/issue.h"

namespace mervane_lib::cli {

// Whether the issue's group key equals `key` (ASCII letter case ignored).
bool issue_in_group(const Issue& issue, const std::string& key);

// What `issues list` keeps: with a group, the issues whose group key equals it (ASCII letter
// case ignored); with a severity, the issues of exactly that severity.
struct IssueListFilter {
  std::optional<std::string> group;
  std::optional<Severity> severity;

  bool keeps(const Issue& issue) const;
};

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

// The text of `issues list` without --json, each line ending in a line feed, fed to `chunks` as
// the issues are read: only one issue's lines and the piece being filled are held. As with the
// JSON list, a text dropped before `finish` (a read that failed) has handed on only the pieces
// already full.
class IssueListText {
public:
  explicit IssueListText(TextChunks& chunks) : chunks_(chunks) {}
  void add(const Issue& issue);
  void finish();

private:
  TextChunks& chunks_;
  std::string lines_;  // the current issue's, reused from issue to issue
  std::uint64_t count_ = 0;
};

// The lines of `groups list` without --json.
std::vector<std::string> group_list_lines(const GroupCounts& groups, const std::vector<std::string>& favorites);

// The text of `issues show` without --json, each line ending in a line feed.
std::string issue_detail_text(const Issue& issue);

Error issue_not_found_error(const std::string& id);

}  // namespace mervane_lib::cli
