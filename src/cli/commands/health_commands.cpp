/*
 * Handles the scan, health, metrics and watch commands, printing text lines or JSON built by
 * health_format. scan runs a new scan, while health and metrics read the current state. watch
 * repeats a scan every interval, printing one line per pass. A failed pass prints an error line
 * and the loop carries on.
 */
#include <thread>

#include "cli/commands/command_groups.h"
#include "cli/commands/health_format.h"
#include "cli/output.h"
#include "records/metrics.h"

namespace mervane_lib::cli {

namespace {

void print_health_summary(const HealthSummary& summary) { print_lines(health_summary_lines(summary)); }

void print_health_summary_json(const HealthSummary& summary) { print_line(serialize_health_pretty(summary)); }

void print_summary(const HealthSummary& summary, bool json) {
  if (json) print_health_summary_json(summary);
  else print_health_summary(summary);
}

// The configured poll interval; 15 when the settings cannot be read.
std::uint64_t watch_interval_secs(AgentContext& ctx) {
  // A settings read error is discarded here, and the fallback of 15 seconds is used instead.
  auto settings = ctx.settings_for_display();
  return settings ? settings->poll_seconds : 15;
}

}  // namespace

Status run_scan_command(AgentContext& ctx, const JsonFlag& args) {
  auto outcome = ctx.run_scan();
  if (!outcome) return std::move(outcome).error();
  print_summary(outcome->health, args.json);
  return ok_status();
}

Status run_health_command(AgentContext& ctx, const JsonFlag& args) {
  auto health = ctx.current_health();
  if (!health) return std::move(health).error();
  print_summary(*health, args.json);
  return ok_status();
}

Status run_metrics_command(AgentContext& ctx, const JsonFlag& args) {
  auto health = ctx.current_health();
  if (!health) return std::move(health).error();
  if (args.json) print_line(serialize_metrics_pretty(health->metrics));
  else print_lines(metrics_lines(health->metrics));
  return ok_status();
}

Status run_watch_command(AgentContext& ctx, const WatchArgs& args) {
  // The settings are read only when no --interval is given. Either value is then raised to at
  // least 2 seconds.
  const std::uint64_t interval = effective_watch_interval(
      args.interval, args.interval ? 0 : watch_interval_secs(ctx));
  print_line(watch_header(interval));
  // Flushing after the header and after each pass makes every line appear at once, even when
  // output is buffered.
  flush_output();
  // The loop has no exit of its own. It ends only when the process is stopped.
  for (;;) {
    auto outcome = ctx.run_scan();
    if (!outcome) {
      print_error_line("scan failed: " + outcome.error().outermost());
    } else if (args.json) {
      print_line(health_summary_json_line(outcome->health));
    } else {
      print_line(watch_pass_line(outcome->health));
    }
    flush_output();
    std::this_thread::sleep_for(watch_sleep_duration(interval));
  }
}

}  // namespace mervane_lib::cli
