#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mervane_lib {

class JsonWriter;

// One configured probe target.
struct LatencyTarget {
  std::string url;
  std::string label;

  // The label trimmed, or derived from the URL when the trimmed label is empty. The URL is kept
  // exactly as given.
  static LatencyTarget make(std::string_view url, std::string_view label);

  bool operator==(const LatencyTarget&) const = default;
};

// An object entry of the settings' `latency_targets` list; `label` is empty when absent.
struct WireNamed {
  std::string url;
  std::string label;
};

// One entry of `latency_targets` as read from the settings JSON: a plain URL text or an object.
using Wire = std::variant<std::string, WireNamed>;

// The display label derived from a URL: the host without scheme, port, path and leading
// "www.", or the provider's name for a few well-known hosts. May be empty.
std::string label_from_url(std::string_view url);

// The target's trimmed label, or the label derived from its URL when that is blank.
std::string latency_target_display_label(const LatencyTarget& target);

// Targets from the settings entries, in order; entries with a blank URL are dropped.
std::vector<LatencyTarget> latency_targets_from_settings_entries(const std::vector<Wire>& entries);

void write_json(JsonWriter& out, const LatencyTarget& target);
std::string serialize_latency_target_compact(const LatencyTarget& target);
std::string serialize_latency_target_pretty(const LatencyTarget& target);
// A dynamic object with the keys `url` and `label` (printed in sorted order: `label` first).
nlohmann::json latency_target_to_value(const LatencyTarget& target);

}  // namespace mervane_lib
