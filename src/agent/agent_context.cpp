/*
 * Implements the AgentContext services that need the store and the scan engine: opening the
 * context, running and caching scans, exporting, un-ignoring a group and finding log locations.
 * engine_mutex_ lets one scan pass run at a time. run_scan is the only method here that writes the
 * cached health, under cache_mutex_. current_health and export_bundle fall back to a scan when no
 * health is cached yet. Settings edits read and save inside one store write transaction.
 */
#include "agent/agent_context.h"

#include "collectors/discover/log_location_discovery.h"

#include "logging/log.h"
#include "platform/datetime.h"
#include "platform/file_ops.h"
#include "playbooks/builtin.h"
#include "settings/paths.h"

namespace mervane_lib::agent {

namespace {

// Writes the built-in playbooks where there is no playbooks file. The text goes to a temporary
// file first: a write cut short must not leave a partial file that every later run fails to
// parse. An existing file is never replaced.
void seed_playbooks(const std::string& dir) {
  // The write's result is discarded, so a failed seed still lets open() succeed, just without a
  // playbooks file.
  const std::string path = join_path(dir, "playbooks.yaml");
  (void)platform::write_whole_file(path, playbooks::BUILTIN_PLAYBOOKS_YAML, platform::WholeFileWrite::CreateOnly);
}

}  // namespace

Result<std::shared_ptr<AgentContext>> AgentContext::open() {
  const std::string dir = data_dir();
  auto store = store::Store::open(join_path(dir, "mervane.db"));
  if (!store) return std::move(store).error();
  // Seeding runs only after the store has opened, so a database that fails to open leaves no
  // playbooks file behind.
  seed_playbooks(dir);
  return std::shared_ptr<AgentContext>(new AgentContext(std::move(*store), std::make_unique<rules::ScanEngine>()));
}

Result<rules::ScanOutcome> AgentContext::run_scan() {
  logging::debug(kLogTarget, "run_scan: acquiring engine");
  // This lock is held for the whole pass, and the cache lock is taken separately afterwards.
  std::lock_guard engine_lock(engine_mutex_);
  Result<rules::ScanOutcome> outcome = engine_->run_scan_pass(store_);
  if (!outcome) return std::move(outcome).error();
  const HealthSummary& h = outcome->health;
  logging::info(kLogTarget, "scan complete",
                {{"score", static_cast<std::uint64_t>(h.score)},
                 {"open_critical", h.open_critical},
                 {"open_warning", h.open_warning},
                 {"open_info", h.open_info},
                 {"new_notifications", outcome->notifications.size()},
                 {"triage_candidates", outcome->triage_candidates.size()}});
  {
    // The cache changes only after a successful pass; a failed pass returns early and leaves the
    // previous health in place.
    std::lock_guard cache_lock(cache_mutex_);
    last_health_ = h;
  }
  return outcome;
}

Result<HealthSummary> AgentContext::current_health() {
  {
    std::lock_guard cache_lock(cache_mutex_);
    // Only the cache lock is taken here, so a cached value is returned even while another caller's
    // scan holds the engine lock.
    if (last_health_) return *last_health_;
  }
  // The cache lock has already been released at this point, because run_scan takes the same
  // non-recursive mutex again to store its result.
  auto outcome = run_scan();
  if (!outcome) return std::move(outcome).error();
  return std::move(outcome->health);
}

Result<ExportBundle> AgentContext::export_bundle() {
  auto health = current_health();
  if (!health) return std::move(health).error();
  auto issues = store_.list_issues(true);
  if (!issues) return std::move(issues).error();
  return ExportBundle{platform::now_rfc3339_utc(), std::move(*health), std::move(*issues), kExportNote};
}

Result<AppSettings> AgentContext::unignore_group(const std::string& group_key) {
  // This is filled inside the transaction and is dereferenced only after the transaction reports
  // success.
  std::optional<AppSettings> edited;
  Status saved = store_.write_transaction([&]() -> Status {
    auto settings = store_.load_settings();
    if (!settings) return std::move(settings).error();
    store::remove_ignore_case(settings->ignored_group_keys, group_key);
    edited = std::move(*settings);
    return store_.save_settings(*edited);
  });
  if (!saved) return std::move(saved).error();
  return std::move(*edited);
}

Result<std::vector<collectors::discover::DiscoveredLocation>> AgentContext::discover_log_locations() {
  auto settings = store_.load_settings();
  if (!settings) return std::move(settings).error();
  return collectors::discover::run_log_location_discovery(*settings);
}

}  // namespace mervane_lib::agent
