/*
 * Converts between Level values and their text: upper-case names for output, and case-insensitive
 * words from filter directives.
 */
#include "logging/level.h"

#include <string>

#include "base/text.h"

namespace mervane_lib::logging {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    // Off, and any value outside the enum, falls through to "OFF" below.
    case Level::Off: break;
  }
  return "OFF";
}

std::optional<Level> parse_level(std::string_view word) {
  // Lowering first lets "WARN", "Warn" and "warn" all give Level::Warn; any other word gives
  // nullopt.
  const std::string lower = ascii_lower(word);
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

}  // namespace mervane_lib::logging
