#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/severity.h"

namespace mervane_lib {

// One detection, before the pass stores it as an issue.
struct Finding {
  std::string fingerprint;
  std::string title;
  std::string summary;
  std::vector<std::string> steps;
  std::string evidence;
  std::string source;  // "threshold", "eventlog:<channel>" or "filelog:<path>"
  Severity severity = Severity::warning;
  Category category = Category::other;
  std::optional<std::string> observed_at;
  std::optional<std::uint64_t> ingest_offset;
  bool triage_candidate = false;

  bool operator==(const Finding&) const = default;
};

}  // namespace mervane_lib
