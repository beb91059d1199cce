#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace mervane_lib::logfiles {

// Finds the time stamp at or near the start of one log line and gives the UTC instant it
// names. Stamps without an offset are local time of the current zone; a local time that a
// clock change skips or repeats does not count. Any bytes are accepted (text that is not
// UTF-8 included); nothing is allocated.
std::optional<platform::Instant> find_log_time(std::string_view line);

// The same, with "now" given: only syslog-style stamps without a year depend on it.
std::optional<platform::Instant> find_log_time_at(std::string_view line, const platform::LocalNow& now);

// find_log_time as RFC 3339 UTC text ("2024-03-01T10:15:30+00:00").
std::optional<std::string> parse_log_time(std::string_view line);

}  // namespace mervane_lib::logfiles
