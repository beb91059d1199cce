#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mervane_lib {
class JsonWriter;
}

namespace mervane_lib::collectors::discover {

// One suggested log location.
struct DiscoveredLocation {
  std::string path;          // after "~" expansion
  std::string display_path;  // the home folder shown as "~"
  std::string label;
  std::string kind;  // "folder" or "file"
  std::uint64_t log_file_count = 0;
  bool already_watched = false;
  bool excluded = false;

  bool operator==(const DiscoveredLocation&) const = default;
};

// The text with every "\" read as "/" and the ASCII letters lower-cased: equal keys name the same
// location.
std::string location_key(std::string_view location);

// Whether `a` sorts before `b`: unwatched before watched, then more log files first, then labels
// by their ASCII-lower-cased bytes.
bool compare_discovered_locations(const DiscoveredLocation& a, const DiscoveredLocation& b);

// The object with the keys "path", "display_path", "label", "kind", "log_file_count",
// "already_watched", "excluded" in that order.
void write_json(JsonWriter& out, const DiscoveredLocation& location);
std::string serialize_discovered_location(const DiscoveredLocation& location, bool pretty);

}  // namespace mervane_lib::collectors::discover
