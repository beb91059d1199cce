#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/severity.h"

namespace mervane_lib::rules {

// Where an upserted issue's finding came from: the gates treat threshold issues apart from
// event-log and file-log ones.
enum class FindingKind { threshold, log };

// What the gates read of one upsert.
struct UpsertFacts {
  Severity severity = Severity::warning;
  std::uint64_t occurrence_count = 0;
  bool is_new = false;
  std::string fingerprint;
};

// Whether the issue yields a notification: the user's notify settings and the occurrence
// milestones (critical when new, at 5 and 25; warning when new and at 10; info never), then the
// gate of its kind. A passing issue's count is recorded in `notified_counts`.
bool passes_notification_gates(bool notify_critical, bool notify_warning, const UpsertFacts& upsert, FindingKind kind,
                               std::map<std::string, std::uint64_t>& notified_counts);

}  // namespace mervane_lib::rules
