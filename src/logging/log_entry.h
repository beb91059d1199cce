#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mervane_lib::logging {

// One entry of the activity log.
struct LogEntry {
  std::int64_t id = 0;  // the activity_log row id, or a fallback number when it was not stored
  std::string ts;       // RFC 3339 UTC time of recording
  std::string level;    // "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"
  std::string target;
  std::string message;
  std::optional<std::string> fields;  // the other fields as one compact JSON object

  // Compact JSON: id, ts, level, target, message, fields (a string holding the object, or null).
  std::string serialize() const;

  bool operator==(const LogEntry&) const = default;
};

}  // namespace mervane_lib::logging
