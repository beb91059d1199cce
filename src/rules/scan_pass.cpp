#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "collectors/eventlog/collector.h"
#include "collectors/filelog/collector.h"
#include "collectors/latency/latency_probes.h"
#include "engine/collector_positions.h"
#include "engine/health_score.h"
#include "engine/metrics_sample.h"
#include "logging/log.h"
#include "logging/logbook.h"
#include "platform/datetime.h"
#include "playbooks/loader.h"
#include "records/issue_source.h"
#include "rules/notification_gates.h"
#include "rules/scan_engine.h"
#include "rules/threshold_rules.h"
#include "settings/paths.h"
#include "store/store.h"

namespace mervane_lib::rules {

namespace {

constexpr std::string_view kTarget = "mervane_lib::rules";

// A file-log issue seen this often has had its chance at triage.
constexpr std::uint64_t kTriageBelowOccurrences = 3;

// The finding's evidence is handed over to the store (a log line's may be many megabytes): the
// finding has none afterwards.
Result<store::UpsertOutcome> store_finding(store::Store& store, Finding& f,
                                           const std::optional<std::string>& observed_at,
                                           std::optional<std::uint64_t> ingest_offset) {
  return store.upsert_issue(f.fingerprint, f.title, f.summary, f.severity, f.category, f.steps, std::move(f.evidence),
                            f.source, observed_at, ingest_offset);
}

void log_new_log_issue(const char* message, const Issue& issue) {
  logging::info(kTarget, message,
                {{"severity", severity_name(issue.severity)}, {"source", issue.source}, {"title", issue.title}});
}

// Gates one upserted issue and, when it passes, queues its notification.
void gate(const AppSettings& settings, const store::UpsertOutcome& upsert, FindingKind kind, ScanEngine& engine,
          std::vector<ScanNotification>& notifications) {
  if (passes_notification_gates(settings, upsert, kind, engine.notified_counts))
    notifications.push_back(ScanNotification{upsert.issue.title, upsert.issue.summary});
}

template <typename Batch>
std::size_t finding_count(const std::vector<Batch>& batches) {
  std::size_t count = 0;
  for (const Batch& batch : batches) count += batch.findings.size();
  return count;
}

// What one collector batch adds to the outcome and to the engine: kept when the batch's writes
// are committed, dropped with them otherwise (a notification of an issue that was not recorded
// would also keep it from being notified when it is).
class StagedBatch {
public:
  StagedBatch(ScanEngine& engine, bool has_findings) : engine_(engine) {
    if (has_findings) counts_before_ = engine.notified_counts;
  }
  ScanOutcome& outcome() { return staged_; }
  void keep(ScanOutcome& outcome) {
    for (auto& n : staged_.notifications) outcome.notifications.push_back(std::move(n));
    for (auto& id : staged_.triage_candidates) outcome.triage_candidates.push_back(std::move(id));
  }
  void drop() {
    if (counts_before_) engine_.notified_counts = std::move(*counts_before_);
  }

private:
  ScanEngine& engine_;
  std::optional<std::map<std::string, std::uint64_t>> counts_before_;
  ScanOutcome staged_;
};

// One channel's upserts and its bookmark move, in one transaction: the bookmark becomes durable
// only with the issues of the events it passes. A failed upsert fails the pass with the
// channel's writes undone; a failed bookmark write is passed over (the same events come again).
Status record_event_batch(store::Store& store, collectors::eventlog::EventLogBatch& batch,
                          const AppSettings& settings, ScanEngine& engine, ScanOutcome& outcome) {
  StagedBatch staged(engine, !batch.findings.empty());
  Status written = store.write_transaction([&]() -> Status {
    for (Finding& f : batch.findings) {
      auto upsert = store_finding(store, f, f.observed_at, std::nullopt);
      if (!upsert) return std::move(upsert).error();
      if (upsert->is_new) log_new_log_issue("new event-log issue detected", upsert->issue);
      gate(settings, *upsert, FindingKind::log, engine, staged.outcome().notifications);
    }
    (void)engine::store_event_bookmark(store, batch);
    return ok_status();
  });
  if (!written) {
    staged.drop();
    return batch.findings.empty() ? ok_status() : written;
  }
  staged.keep(outcome);
  return ok_status();
}

// One file's cursor move (with the reset of its ingest offsets) and the upserts of its findings
// that are not hidden, in one transaction: the cursor becomes durable only with the issues of
// the lines it passes. A failed upsert fails the pass with the file's writes undone; a failure
// before any upsert (the cursor write) skips the file for this pass, its lines read again next.
Status record_file_batch(store::Store& store, collectors::filelog::FileLogBatch& batch,
                         const AppSettings& settings, ScanEngine& engine, ScanOutcome& outcome) {
  StagedBatch staged(engine, !batch.findings.empty());
  bool upserted = false;
  Status written = store.write_transaction([&]() -> Status {
    if (Status moved = engine::store_file_cursor(store, batch); !moved) return moved;
    for (Finding& f : batch.findings) {
      if (is_source_hidden(f.source, settings)) continue;
      upserted = true;
      auto upsert = store_finding(store, f, f.observed_at, f.ingest_offset);
      if (!upsert) return std::move(upsert).error();
      if (upsert->is_new) log_new_log_issue("new file-log issue detected", upsert->issue);
      gate(settings, *upsert, FindingKind::log, engine, staged.outcome().notifications);
      if (f.triage_candidate && (upsert->is_new || upsert->issue.occurrence_count < kTriageBelowOccurrences)) {
        // A mark that fails only delays triage to a later pass; the issue is still offered now.
        (void)store.mark_triage_pending(upsert->issue.id);
        staged.outcome().triage_candidates.push_back(upsert->issue.id);
      }
    }
    return ok_status();
  });
  if (!written) {
    staged.drop();
    if (upserted) return written;
    collectors::filelog::log_file_skipped(batch.path, written.error());
    return ok_status();
  }
  staged.keep(outcome);
  return ok_status();
}

}  // namespace

Result<ScanOutcome> ScanEngine::run_scan_pass(store::Store& store) {
  return run_scan_pass(store, engine::live_sample_environment());
}

Result<ScanOutcome> ScanEngine::run_scan_pass(store::Store& store, const engine::SampleEnvironment& environment) {
  auto loaded = store.load_settings();
  if (!loaded) return std::move(loaded).error();
  const AppSettings settings = std::move(loaded).value();

  logging::debug(kTarget, "scan: sampling performance metrics");
  MetricsSample sample = engine::sample_metrics(*system, environment);
  logging::debug(kTarget, "scan: perf sample collected",
                 {{"cpu", sample.cpu_percent}, {"memory", sample.memory_percent}, {"disk_free", sample.disk_free_percent}});

  logging::debug(kTarget, "scan: probing latency", {{"targets", settings.latency_targets.size()}});
  sample.latency = collectors::latency::probe_latency_targets(settings.latency_targets);

  const MonotonicInstant now = std::chrono::steady_clock::now();
  ScanOutcome outcome;

  // Loaded at the first finding that needs a playbook, once per process.
  const playbooks::PlaybookSource playbooks = playbooks::process_playbook_source();
  std::vector<Finding> thresholds = evaluate_threshold_rules(*this, sample, now, playbooks);
  if (!thresholds.empty()) logging::info(kTarget, "scan: threshold issues raised", {{"count", thresholds.size()}});
  for (Finding& f : thresholds) {
    auto upsert = store_finding(store, f, std::nullopt, std::nullopt);
    if (!upsert) return std::move(upsert).error();
    gate(settings, *upsert, FindingKind::threshold, *this, outcome.notifications);
  }

  auto channels = collectors::eventlog::collect_event_log_findings(engine::event_bookmark_reader(store),
                                                                   settings.event_channels, playbooks);
  if (!channels) return std::move(channels).error();
  logging::debug(kTarget, "scan: event log collected",
                 {{"channels", settings.event_channels.size()}, {"events", finding_count(*channels)}});
  for (auto& batch : *channels)
    if (Status written = record_event_batch(store, batch, settings, *this, outcome); !written)
      return std::move(written).error();

  auto files = collectors::filelog::collect_file_log_findings(
      engine::file_cursor_reader(store), settings.file_log_paths, settings.excluded_log_paths, playbooks,
      engine::stored_cursor_lister(store),
      [&settings](const std::string& path) { return is_source_hidden(file_log_source(path), settings); });
  logging::debug(kTarget, "scan: file logs collected",
                 {{"watched", settings.file_log_paths.size()}, {"issues", finding_count(files)}});
  for (auto& batch : files)
    if (Status written = record_file_batch(store, batch, settings, *this, outcome); !written)
      return std::move(written).error();

  if (!sample.wifi_available) {
    auto cleared = store.acknowledge_wifi_threshold_issues();
    if (!cleared) return std::move(cleared).error();
    if (*cleared > 0)
      logging::info(kTarget, "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable", {{"count", *cleared}});
  }

  auto counts = store.open_issue_counts();
  if (!counts) return std::move(counts).error();
  const std::uint8_t score = engine::health_score(sample, counts->critical, counts->warning);
  if (auto inserted = store.insert_sample(score, sample, counts->critical, counts->warning); !inserted)
    return std::move(inserted).error();
  if (auto pruned = store.prune(settings.retention_days); !pruned) return std::move(pruned).error();
  logging::Logbook::global().prune(settings.retention_days);

  HealthSummary& health = outcome.health;
  health.score = score;
  health.status_line = engine::compose_status_line(score, counts->critical, counts->warning);
  health.metrics = std::move(sample);
  health.open_critical = counts->critical;
  health.open_warning = counts->warning;
  health.open_info = counts->info;
  health.last_scan = platform::now_rfc3339_utc();
  return outcome;
}

}  // namespace mervane_lib::rules
