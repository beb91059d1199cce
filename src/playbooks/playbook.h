#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane_lib::playbooks {

// What selects a playbook; every field may be absent.
struct MatchRule {
  std::optional<std::string> kind;  // "threshold", "event" or "log"
  std::optional<std::string> category;
  std::optional<std::string> fingerprint_prefix;
  std::optional<std::uint32_t> event_id;
  std::optional<std::string> provider;
  std::optional<std::string> level;

  bool operator==(const MatchRule&) const = default;
};

// One piece of plain-language advice for a detected problem.
struct Playbook {
  std::string id;
  MatchRule match;
  std::string title;
  std::string summary;
  std::string severity;  // read with parse_severity when used
  std::vector<std::string> steps;

  bool operator==(const Playbook&) const = default;
};

// The whole playbooks document.
struct PlaybookFile {
  std::vector<Playbook> playbooks;
};

}  // namespace mervane_lib::playbooks
