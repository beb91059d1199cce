/*
 * Builds latency targets from a URL and an optional label, deriving a label from the URL's host
 * when none is given. It reads targets from settings entries that are either a bare URL or a URL
 * with a label. It writes a target as JSON through JsonWriter or as an nlohmann::json value.
 */
#include "records/latency_target.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "records/json_writer.h"

namespace mervane_lib {

namespace {

// The public DNS resolver of the provider whose hosts are labelled "Cloudflare".
constexpr std::string_view kCloudflareResolver = "1.1.1.1";

std::string_view strip_repeated_prefix(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

LatencyTarget LatencyTarget::make(std::string_view url, std::string_view label) {
  const std::string_view trimmed = trim_whitespace(label);
  // A label that is blank after trimming falls back to one derived from the URL; the URL is stored
  // as passed.
  return LatencyTarget{std::string(url), trimmed.empty() ? label_from_url(url) : std::string(trimmed)};
}

std::string label_from_url(std::string_view url) {
  std::string_view rest = trim_whitespace(url);
  rest = strip_repeated_prefix(rest, "https://");
  rest = strip_repeated_prefix(rest, "http://");
  std::string_view host = rest.substr(0, rest.find('/'));
  host = host.substr(0, host.find(':'));
  // These are substring tests on the host, tried in this order, so the first name that matches
  // wins.
  if (host.find("cloudflare") != std::string_view::npos) return "Cloudflare";
  if (host == kCloudflareResolver) return "Cloudflare";
  if (host.find("google") != std::string_view::npos) return "Google";
  if (host.find("microsoft") != std::string_view::npos) return "Microsoft";
  return std::string(strip_repeated_prefix(host, "www."));
}

std::string latency_target_display_label(const LatencyTarget& target) {
  const std::string_view trimmed = trim_whitespace(target.label);
  // Works on a stored target, so a target saved with a blank label still shows one derived from
  // its URL.
  return trimmed.empty() ? label_from_url(target.url) : std::string(trimmed);
}

std::vector<LatencyTarget> latency_targets_from_settings_entries(const std::vector<Wire>& entries) {
  std::vector<LatencyTarget> targets;
  for (const auto& entry : entries) {
    if (const auto* plain = std::get_if<std::string>(&entry)) {
      const std::string_view url = trim_whitespace(*plain);
      // Entries whose URL is blank after trimming are dropped, and kept URLs are stored trimmed.
      if (!url.empty()) targets.push_back(LatencyTarget::make(url, ""));
    } else {
      const auto& named = std::get<WireNamed>(entry);
      const std::string_view url = trim_whitespace(named.url);
      if (!url.empty()) targets.push_back(LatencyTarget::make(url, named.label));
    }
  }
  return targets;
}

void write_json(JsonWriter& out, const LatencyTarget& target) {
  out.begin_object();
  out.field("url", target.url);
  out.field("label", target.label);
  out.end_object();
}

std::string serialize_latency_target_compact(const LatencyTarget& target) { return serialize_record(target, false); }

std::string serialize_latency_target_pretty(const LatencyTarget& target) { return serialize_record(target, true); }

nlohmann::json latency_target_to_value(const LatencyTarget& target) {
  return nlohmann::json{{"url", target.url}, {"label", target.label}};
}

}  // namespace mervane_lib
