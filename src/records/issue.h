#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/severity.h"

namespace mervane_lib {

class JsonWriter;

// One detected problem; a row of the issues table. The four triage fields after
// `triage_status` are written only by the desktop tray application.
struct Issue {
  std::string id;
  std::string fingerprint;
  std::string title;
  std::string summary;
  Severity severity = Severity::warning;
  Category category = Category::other;
  std::uint64_t occurrence_count = 1;
  std::string first_seen;
  std::string last_seen;
  bool acknowledged = false;
  std::vector<std::string> recommendations;
  std::optional<std::string> evidence;
  std::string source;
  std::string triage_status = "none";
  std::optional<std::string> triage_summary;
  std::optional<std::string> triage_detail;
  std::optional<std::string> triaged_at;
  std::optional<double> triage_cost_usd;

  bool operator==(const Issue&) const = default;
};

void write_json(JsonWriter& out, const Issue& issue);

std::string serialize_issue_pretty(const Issue& issue);

}  // namespace mervane_lib
