#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "settings/app_settings.h"
#include "store/store.h"

namespace mervane_lib::rules {

// Where an upserted issue's finding came from: the gates treat threshold issues apart from
// event-log and file-log ones.
enum class FindingKind { threshold, log };

// Whether the stored issue yields a notification: the user's notify settings and the
// occurrence milestones (critical when new, at 5 and 25; warning when new and at 10; info
// never), then the gate of its kind. A passing issue's count is recorded in `notified_counts`.
bool passes_notification_gates(const AppSettings& settings, const store::UpsertOutcome& upsert, FindingKind kind,
                               std::map<std::string, std::uint64_t>& notified_counts);

}  // namespace mervane_lib::rules
