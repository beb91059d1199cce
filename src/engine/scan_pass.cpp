/*
 * Runs one full scan pass. It loads settings, takes a metrics sample and latency probes, then
 * evaluates threshold rules, event logs and file logs, upserting each finding and gating it for
 * notification. Afterwards it acknowledges Wi-Fi threshold issues when Wi-Fi is absent, scores
 * health from the open issue counts, stores the sample and prunes old data. Any store failure ends
 * the pass with that error, and upserts already made stay in place. Notified counts live on the
 * engine and carry over between passes.
 */
#include <chrono>
#include <optional>
#include <string>

#include "collectors/eventlog/collector.h"
#include "collectors/filelog/collector.h"
#include "collectors/latency/latency_probes.h"
#include "engine/health_score.h"
#include "engine/metrics_sample.h"
#include "engine/notification_gates.h"
#include "engine/scan_engine.h"
#include "engine/threshold_rules.h"
#include "logging/log.h"
#include "logging/logbook.h"
#include "platform/datetime.h"
#include "playbooks/loader.h"
#include "settings/paths.h"
#include "store/store.h"

namespace mervane_lib::rules {

namespace {

constexpr std::string_view kTarget = "mervane_lib::rules";

// A file-log issue seen this often has had its chance at triage.
constexpr std::uint64_t kTriageBelowOccurrences = 3;

// Threshold findings pass no observation time or ingest offset; log findings pass their own.
Result<store::UpsertOutcome> store_finding(store::Store& store, const Finding& f,
                                           const std::optional<std::string>& observed_at,
                                           std::optional<std::uint64_t> ingest_offset) {
  return store.upsert_issue(f.fingerprint, f.title, f.summary, f.severity, f.category, f.steps, f.evidence, f.source,
                            observed_at, ingest_offset);
}

void log_new_log_issue(const char* message, const Issue& issue) {
  logging::info(kTarget, message,
                {{"severity", severity_name(issue.severity)}, {"source", issue.source}, {"title", issue.title}});
}

// Gates one upserted issue and, when it passes, queues its notification.
void gate(const AppSettings& settings, const store::UpsertOutcome& upsert, FindingKind kind, ScanEngine& engine,
          std::vector<ScanNotification>& notifications) {
  // The gate records into engine.notified_counts, so milestones are remembered across passes of
  // the same engine.
  if (passes_notification_gates(settings, upsert, kind, engine.notified_counts))
    notifications.push_back(ScanNotification{upsert.issue.title, upsert.issue.summary});
}

}  // namespace

Result<ScanOutcome> ScanEngine::run_scan_pass(store::Store& store) {
  // The two-argument form lets callers supply their own disk candidates, Wi-Fi query and pause.
  return run_scan_pass(store, engine::live_sample_environment());
}

Result<ScanOutcome> ScanEngine::run_scan_pass(store::Store& store, const engine::SampleEnvironment& environment) {
  auto loaded = store.load_settings();
  if (!loaded) return std::move(loaded).error();
  // Settings are read once per pass, so a change takes effect from the next pass.
  const AppSettings settings = std::move(loaded).value();

  logging::debug(kTarget, "scan: sampling performance metrics");
  MetricsSample sample = engine::sample_metrics(*system, environment);
  logging::debug(kTarget, "scan: perf sample collected",
                 {{"cpu", sample.cpu_percent}, {"memory", sample.memory_percent}, {"disk_free", sample.disk_free_percent}});

  logging::debug(kTarget, "scan: probing latency", {{"targets", settings.latency_targets.size()}});
  // The latency list is filled here because the sample arrives with it empty. The threshold rules
  // and the score below read it.
  sample.latency = collectors::latency::probe_latency_targets(settings.latency_targets);

  // This is a monotonic instant for the threshold rules; wall-clock time is taken only for
  // last_scan.
  const MonotonicInstant now = std::chrono::steady_clock::now();
  ScanOutcome outcome;

  const std::vector<Finding> thresholds = evaluate_threshold_rules(*this, sample, now, playbooks::PLAYBOOKS);
  if (!thresholds.empty()) logging::info(kTarget, "scan: threshold issues raised", {{"count", thresholds.size()}});
  for (const Finding& f : thresholds) {
    auto upsert = store_finding(store, f, std::nullopt, std::nullopt);
    if (!upsert) return std::move(upsert).error();
    gate(settings, *upsert, FindingKind::threshold, *this, outcome.notifications);
  }

  // An event collection error ends the pass, while the file collector below hands back its
  // findings with no error to check.
  auto events = collectors::eventlog::collect_event_log_findings(store, settings.event_channels);
  if (!events) return std::move(events).error();
  logging::debug(kTarget, "scan: event log collected",
                 {{"channels", settings.event_channels.size()}, {"events", events->size()}});
  for (const Finding& f : *events) {
    auto upsert = store_finding(store, f, f.observed_at, std::nullopt);
    if (!upsert) return std::move(upsert).error();
    if (upsert->is_new) log_new_log_issue("new event-log issue detected", upsert->issue);
    gate(settings, *upsert, FindingKind::log, *this, outcome.notifications);
  }

  const std::vector<Finding> lines =
      collectors::filelog::collect_file_log_findings(store, settings.file_log_paths, settings.excluded_log_paths);
  logging::debug(kTarget, "scan: file logs collected",
                 {{"watched", settings.file_log_paths.size()}, {"issues", lines.size()}});
  for (const Finding& f : lines) {
    // Findings from hidden sources are skipped before storing, so they neither create issues nor
    // notify.
    if (is_source_hidden(f.source, settings)) continue;
    auto upsert = store_finding(store, f, f.observed_at, f.ingest_offset);
    if (!upsert) return std::move(upsert).error();
    if (upsert->is_new) log_new_log_issue("new file-log issue detected", upsert->issue);
    gate(settings, *upsert, FindingKind::log, *this, outcome.notifications);
    // A triage candidate is offered while it is new or has been seen fewer than 3 times. At its
    // third occurrence it is no longer offered.
    if (f.triage_candidate && (upsert->is_new || upsert->issue.occurrence_count < kTriageBelowOccurrences)) {
      // A mark that fails only delays triage to a later pass; the issue is still offered now.
      (void)store.mark_triage_pending(upsert->issue.id);
      outcome.triage_candidates.push_back(upsert->issue.id);
    }
  }

  if (!sample.wifi_available) {
    auto cleared = store.acknowledge_wifi_threshold_issues();
    if (!cleared) return std::move(cleared).error();
    if (*cleared > 0)
      logging::info(kTarget, "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable", {{"count", *cleared}});
  }

  // Counts are read after all upserts and the Wi-Fi acknowledgement, so the score reflects this
  // pass's findings.
  auto counts = store.open_issue_counts();
  if (!counts) return std::move(counts).error();
  const std::uint8_t score = engine::health_score(sample, counts->critical, counts->warning);
  if (auto inserted = store.insert_sample(score, sample, counts->critical, counts->warning); !inserted)
    return std::move(inserted).error();
  if (auto pruned = store.prune(settings.retention_days); !pruned) return std::move(pruned).error();
  // The logbook is pruned with the same retention days as the store, and it returns nothing to
  // check.
  logging::Logbook::global().prune(settings.retention_days);

  HealthSummary& health = outcome.health;
  health.score = score;
  health.status_line = engine::compose_status_line(score, counts->critical, counts->warning);
  health.metrics = std::move(sample);
  health.open_critical = counts->critical;
  health.open_warning = counts->warning;
  health.open_info = counts->info;
  // last_scan is the wall-clock time at the end of the pass, in RFC 3339 UTC.
  health.last_scan = platform::now_rfc3339_utc();
  return outcome;
}

}  // namespace mervane_lib::rules
