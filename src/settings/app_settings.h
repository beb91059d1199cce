#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/path_style.h"
#include "records/latency_target.h"

namespace mervane_lib {

// The user's settings, the Gemini usage counters and a one-time seeding marker; stored as one
// JSON object in the settings row and shared with the desktop tray application.
struct AppSettings {
  bool start_with_windows = true;
  bool notify_critical = true;
  bool notify_warning = false;
  std::uint32_t retention_days = 30;
  std::vector<std::string> event_channels;
  std::vector<std::string> file_log_paths;
  std::uint64_t poll_seconds = 15;
  std::vector<LatencyTarget> latency_targets;
  std::vector<std::string> excluded_log_paths;
  std::vector<std::string> ignored_group_keys;
  std::vector<std::string> ignored_log_paths;
  std::vector<std::string> favorite_group_keys;
  std::string gemini_api_key;
  bool gemini_key_verified = false;
  std::string gemini_model;
  bool gemini_auto_triage = true;
  std::uint32_t gemini_daily_cap = 200;
  std::uint32_t gemini_scan_limit = 8;
  std::uint32_t gemini_retriage_cooldown_hours = 24;
  std::string gemini_auto_triage_day;
  std::uint32_t gemini_auto_triage_count = 0;
  double gemini_auto_triage_cost_usd = 0.0;
  bool show_logs_nav = false;
  bool self_log_watched_seeded = false;

  // The default settings, with the default lists built now (so the own log file reflects the
  // data directory in force at the call).
  static AppSettings defaults();

  // The compact JSON text stored in the settings row: all 24 keys in field order.
  std::string serialize_compact() const;

  bool operator==(const AppSettings&) const = default;
};

// The default lists. On POSIX there is no event log and the log paths are the system log and
// its folder; the Windows forms are offered for a given style so both can be checked anywhere.
std::vector<std::string> default_event_channels(PathStyle style = kNativePathStyle);
std::vector<std::string> default_file_log_paths(PathStyle style = kNativePathStyle);
std::vector<LatencyTarget> default_latency_targets();
std::string default_gemini_model();

// Appends the own log file (data directory joined with mervane.log) unless an entry equal to it
// byte for byte is already in the list.
void add_own_log_path(std::vector<std::string>& paths, PathStyle style = kNativePathStyle);

}  // namespace mervane_lib
