/*
 * Decides whether an upserted issue yields a notification in two stages: the
 * settings-and-milestone gate, then a per-fingerprint check against the count last notified, kept
 * in the caller's map.
 */
#include "rules/notification_gates.h"

namespace mervane_lib::rules {

namespace {

bool first_gate(const AppSettings& settings, const store::UpsertOutcome& u) {
  const std::uint64_t count = u.issue.occurrence_count;
  switch (u.issue.severity) {
    case Severity::critical:
      return settings.notify_critical && (u.is_new || count == 5 || count == 25);
    case Severity::warning:
      return settings.notify_warning && (u.is_new || count == 10);
    case Severity::info:
      return false;
  }
  return false;
}

}  // namespace

bool passes_notification_gates(const AppSettings& settings, const store::UpsertOutcome& upsert, FindingKind kind,
                               std::map<std::string, std::uint64_t>& notified_counts) {
  if (!first_gate(settings, upsert)) return false;
  const std::string& fingerprint = upsert.issue.fingerprint;
  const std::uint64_t count = upsert.issue.occurrence_count;
  auto recorded = notified_counts.find(fingerprint);
  // A fingerprint not yet in the map counts as last notified at 0, so its first passing count is
  // always greater.
  const std::uint64_t last = recorded == notified_counts.end() ? 0 : recorded->second;
  bool passes;
  if (kind == FindingKind::threshold) {
    // Multiples of 50 beyond the last notification would pass here too, but the first gate
    // never lets such a count through.
    passes = count == 1 || count == 5 || count == 25 || (count % 50 == 0 && count > last);
  } else {
    // A log issue passes only once its count grows past the recorded one, so an upsert repeating
    // the same count is not notified twice.
    passes = count > last;
  }
  // The recorded value is overwritten with the count that just passed.
  if (passes) notified_counts[fingerprint] = count;
  return passes;
}

}  // namespace mervane_lib::rules
