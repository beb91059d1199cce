#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mervane_lib {

// The source of an issue as stored: "threshold", "eventlog:<channel>" or "filelog:<path>". The
// prefixes are part of the store's rows, so they never change.
inline constexpr std::string_view kEventLogSourcePrefix = "eventlog:";
inline constexpr std::string_view kFileLogSourcePrefix = "filelog:";

std::string event_log_source(std::string_view channel);
std::string file_log_source(std::string_view path);

// The log file path of a "filelog:" source, else nothing.
std::optional<std::string_view> file_log_source_path(std::string_view source);

// The issue group of a source: "log:<folder>", "event:<source>", "live" or "other:<source>".
std::string group_key_for_source(std::string_view source);

}  // namespace mervane_lib
