/*
 * Maps each JSON key of the stored settings to the AppSettings member that holds it, so the reader
 * and the writers share one list. The type held in each Member picks the JSON type a field is read
 * and written as: a bool member takes a boolean, the unsigned ones non-negative integers, a string
 * list an array of strings. Position in the table also counts: an array-form document gives values
 * in table order, the reader records each field it has met as bit i of a 32-bit mask, and the
 * first kRequiredCount entries are the required keys.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/app_settings.h"

namespace mervane_lib::settings_fields {

// One settings field: its JSON key and where it lives. The variant's alternative is the field's
// JSON type, shared by the reader and the writers.
using Member = std::variant<bool AppSettings::*, std::uint32_t AppSettings::*, std::uint64_t AppSettings::*,
                            double AppSettings::*, std::string AppSettings::*, std::vector<std::string> AppSettings::*,
                            std::vector<LatencyTarget> AppSettings::*>;

// The name is compared byte for byte with a key read from the text, so letter case counts.
struct Field {
  std::string_view name;
  Member member;
};

// The first seven are required in stored JSON.
inline constexpr std::size_t kRequiredCount = 7;

// Built on the first call and returned by reference, so every caller sees the same entries in the
// same order. Moving an entry changes which keys are required and which position it takes in the
// array form.
inline const std::array<Field, 24>& fields() {
  static const std::array<Field, 24> table = {{
      {"start_with_windows", &AppSettings::start_with_windows},
      {"notify_critical", &AppSettings::notify_critical},
      {"notify_warning", &AppSettings::notify_warning},
      {"retention_days", &AppSettings::retention_days},
      {"event_channels", &AppSettings::event_channels},
      {"file_log_paths", &AppSettings::file_log_paths},
      {"poll_seconds", &AppSettings::poll_seconds},
      {"latency_targets", &AppSettings::latency_targets},
      {"excluded_log_paths", &AppSettings::excluded_log_paths},
      {"ignored_group_keys", &AppSettings::ignored_group_keys},
      {"ignored_log_paths", &AppSettings::ignored_log_paths},
      {"favorite_group_keys", &AppSettings::favorite_group_keys},
      {"gemini_api_key", &AppSettings::gemini_api_key},
      {"gemini_key_verified", &AppSettings::gemini_key_verified},
      {"gemini_model", &AppSettings::gemini_model},
      {"gemini_auto_triage", &AppSettings::gemini_auto_triage},
      {"gemini_daily_cap", &AppSettings::gemini_daily_cap},
      {"gemini_scan_limit", &AppSettings::gemini_scan_limit},
      {"gemini_retriage_cooldown_hours", &AppSettings::gemini_retriage_cooldown_hours},
      {"gemini_auto_triage_day", &AppSettings::gemini_auto_triage_day},
      {"gemini_auto_triage_count", &AppSettings::gemini_auto_triage_count},
      {"gemini_auto_triage_cost_usd", &AppSettings::gemini_auto_triage_cost_usd},
      {"show_logs_nav", &AppSettings::show_logs_nav},
      {"self_log_watched_seeded", &AppSettings::self_log_watched_seeded},
  }};
  return table;
}

}  // namespace mervane_lib::settings_fields
