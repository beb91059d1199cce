/*
 * Decides whether an upserted issue notifies, in two stages. First comes a severity gate driven by
 * the user's switches and the occurrence milestones. Then a per-kind gate reads and updates the
 * map holding the count at which each fingerprint last notified.
 */
#include "engine/notification_gates.h"

namespace mervane_lib::rules {

namespace {

bool first_gate(bool notify_critical, bool notify_warning, const UpsertFacts& u) {
  switch (u.severity) {
    case Severity::critical:
      return notify_critical && (u.is_new || u.occurrence_count == 5 || u.occurrence_count == 25);
    case Severity::warning:
      return notify_warning && (u.is_new || u.occurrence_count == 10);
    case Severity::info:
      return false;
  }
  // Reached only for a severity value outside the three listed.
  return false;
}

}  // namespace

bool passes_notification_gates(bool notify_critical, bool notify_warning, const UpsertFacts& upsert, FindingKind kind,
                               std::map<std::string, std::uint64_t>& notified_counts) {
  if (!first_gate(notify_critical, notify_warning, upsert)) return false;
  const std::uint64_t count = upsert.occurrence_count;
  auto recorded = notified_counts.find(upsert.fingerprint);
  const std::uint64_t last = recorded == notified_counts.end() ? 0 : recorded->second;
  bool passes;
  if (kind == FindingKind::threshold) {
    // Multiples of 50 beyond the last notification would pass here too, but the first gate
    // never lets such a count through.
    passes = count == 1 || count == 5 || count == 25 || (count % 50 == 0 && count > last);
  } else {
    // For log issues the count must exceed the recorded one. A fingerprint with no entry counts as
    // 0, so its first passing upsert always goes through.
    passes = count > last;
  }
  if (passes) notified_counts[upsert.fingerprint] = count;
  return passes;
}

}  // namespace mervane_lib::rules
