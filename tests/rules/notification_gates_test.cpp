#include "rules/notification_gates.h"

#include <gtest/gtest.h>

namespace mervane_lib::rules {
namespace {

AppSettings notify(bool critical, bool warning) {
  AppSettings s;
  s.notify_critical = critical;
  s.notify_warning = warning;
  return s;
}

store::UpsertOutcome upsert(Severity severity, std::uint64_t count, bool is_new, const char* fingerprint) {
  store::UpsertOutcome u;
  u.issue.severity = severity;
  u.issue.occurrence_count = count;
  u.issue.fingerprint = fingerprint;
  u.is_new = is_new;
  return u;
}

// The counts, from 1 to 60, at which one issue seen on every pass of one engine notifies.
std::vector<std::uint64_t> notified_at(Severity severity, FindingKind kind, bool notify_critical = true,
                                       bool notify_warning = true) {
  std::map<std::string, std::uint64_t> counts;
  std::vector<std::uint64_t> out;
  for (std::uint64_t n = 1; n <= 60; ++n)
    if (passes_notification_gates(notify(notify_critical, notify_warning), upsert(severity, n, n == 1, "f"), kind,
                                  counts))
      out.push_back(n);
  return out;
}

using V = std::vector<std::uint64_t>;

TEST(NotificationGates, MilestonesByKindAndSeverity) {
  EXPECT_EQ(notified_at(Severity::critical, FindingKind::threshold), (V{1, 5, 25}));
  EXPECT_EQ(notified_at(Severity::warning, FindingKind::threshold), (V{1}));
  EXPECT_EQ(notified_at(Severity::critical, FindingKind::log), (V{1, 5, 25}));
  EXPECT_EQ(notified_at(Severity::warning, FindingKind::log), (V{1, 10}));
  EXPECT_EQ(notified_at(Severity::info, FindingKind::log), V{});
  EXPECT_EQ(notified_at(Severity::critical, FindingKind::log, false, true), V{});
  EXPECT_EQ(notified_at(Severity::warning, FindingKind::log, true, false), V{});
}

TEST(NotificationGates, LogIssuesNotifyEachCountOncePerEngine) {
  std::map<std::string, std::uint64_t> counts;
  const AppSettings on = notify(true, false);
  // A fresh engine: an old issue met at its 5th occurrence notifies.
  EXPECT_TRUE(passes_notification_gates(on, upsert(Severity::critical, 5, false, "event:a"), FindingKind::log, counts));
  EXPECT_EQ(counts["event:a"], 5u);
  // The same count again (the issue was deleted and grew back, say) does not.
  EXPECT_FALSE(passes_notification_gates(on, upsert(Severity::critical, 5, false, "event:a"), FindingKind::log, counts));
  // A new issue under a fingerprint that notified at a higher count stays quiet.
  EXPECT_FALSE(passes_notification_gates(on, upsert(Severity::critical, 1, true, "event:a"), FindingKind::log, counts));
  EXPECT_TRUE(passes_notification_gates(on, upsert(Severity::critical, 1, true, "event:b"), FindingKind::log, counts));
  // Refused issues record nothing.
  EXPECT_FALSE(passes_notification_gates(notify(false, false), upsert(Severity::critical, 1, true, "event:c"),
                                         FindingKind::log, counts));
  EXPECT_EQ(counts.count("event:c"), 0u);
}

TEST(NotificationGates, ThresholdIssuesPassTheirMilestonesEveryTime) {
  std::map<std::string, std::uint64_t> counts;
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(passes_notification_gates(notify(true, false), upsert(Severity::critical, 5, false, "threshold:disk"),
                                          FindingKind::threshold, counts));
  // A warning threshold issue at its 10th occurrence passes the first gate, not the second.
  EXPECT_FALSE(passes_notification_gates(notify(true, true), upsert(Severity::warning, 10, false, "threshold:cpu"),
                                         FindingKind::threshold, counts));
}

}  // namespace
}  // namespace mervane_lib::rules
