#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::collectors::eventlog {

inline constexpr std::size_t kEventXmlLimit = 2000;

// The fields of one event that the collector uses.
struct EventRecord {
  std::uint32_t event_id = 0;
  std::string provider;
  std::string level_word;  // "critical", "error", "warning" or "info"
  std::int64_t record_number = 0;
  std::string time;
  std::string xml;  // cut to the byte limit at a character boundary, then "…"
};

// The six arguments of the query for the newest 40 critical, error and warning events.
std::vector<std::string> event_query_arguments(const std::string& channel);

// Each "<Event" … "</Event>" of the utility's output, in order; an unterminated last one is dropped.
std::vector<std::string_view> split_events(std::string_view output);

// The event's fields, or none when it has no usable event id.
std::optional<EventRecord> read_event(std::string_view event_text);

// "critical", "error", "warning" for levels 1, 2, 3; "info" for anything else.
std::string_view level_word(std::optional<std::uint32_t> level);

}  // namespace mervane_lib::collectors::eventlog
