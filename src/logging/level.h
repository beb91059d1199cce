#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mervane_lib::logging {

// Verbosity order: a filter at some level admits that level and every one before it.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// A level word of a filter directive, any letter case: off, error, warn, info, debug, trace.
std::optional<Level> parse_level(std::string_view word);

}  // namespace mervane_lib::logging
