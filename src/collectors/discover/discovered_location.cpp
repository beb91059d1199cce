/*
 * Gives each discovery result a comparison key, a sort order and a JSON form. location_key lets
 * callers treat two spellings of one location as the same. compare_discovered_locations is the
 * ordering for a sort over results. serialize_discovered_location hands the record to
 * serialize_record to produce text.
 */
#include "collectors/discover/discovered_location.h"

#include <algorithm>

#include "base/text.h"
#include "records/json_writer.h"

namespace mervane_lib::collectors::discover {

std::string location_key(std::string_view location) {
  // Example: "C:\Logs\App" becomes "c:/logs/app", so the same place written with either separator
  // or in another case gives one key.
  std::string key = ascii_lower(location);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

bool compare_discovered_locations(const DiscoveredLocation& a, const DiscoveredLocation& b) {
  // True only when `a` is the unwatched one, which puts new suggestions ahead of watched ones.
  if (a.already_watched != b.already_watched) return !a.already_watched;
  if (a.log_file_count != b.log_file_count) return a.log_file_count > b.log_file_count;
  // Byte order of the lower-cased labels, so a label that is a prefix of another comes first.
  return ascii_lower(a.label) < ascii_lower(b.label);
}

void write_json(JsonWriter& out, const DiscoveredLocation& location) {
  out.begin_object();
  out.field("path", location.path);
  out.field("display_path", location.display_path);
  out.field("label", location.label);
  out.field("kind", location.kind);
  out.field("log_file_count", location.log_file_count);
  out.field("already_watched", location.already_watched);
  out.field("excluded", location.excluded);
  out.end_object();
}

std::string serialize_discovered_location(const DiscoveredLocation& location, bool pretty) {
  return serialize_record(location, pretty);
}

}  // namespace mervane_lib::collectors::discover
