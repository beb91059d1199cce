/*
 * Turns the events in one channel's query output into findings, judged against the channel's
 * stored bookmark. findings_from_channel_output drives the pass: it parses each event and decides
 * which ones are new. For each reported event it picks a playbook with event_playbook and builds
 * the finding with event_finding. event_finding in turn uses event_category and a fingerprint
 * drawn from the event's XML.
 */
#include "collectors/eventlog/event_findings.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "collectors/eventlog/xml_text.h"
#include "records/issue_source.h"

namespace mervane_lib::collectors::eventlog {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

std::string fingerprint_key(std::string_view xml) {
  const std::string normalized = normalize_event_text(xml);
  std::string key;
  for (std::string_view word : collect_words_limited(normalized, 8)) {
    if (!key.empty()) key += '_';
    key += word;
  }
  return key;
}

}  // namespace

bool channel_name_is_unsafe(std::string_view channel) {
  return !channel.empty() && (channel.front() == '/' || channel.front() == '-');
}

const playbooks::Playbook* event_playbook(const std::vector<playbooks::Playbook>& playbooks, const EventRecord& event) {
  const std::string provider = ascii_lower(event.provider);
  for (const auto& p : playbooks) {
    const auto& m = p.match;
    // The playbook's provider is matched as a case-insensitive substring of the event's provider,
    // and the first playbook in list order wins. Example: provider "disk" matches an event from
    // "Some-Disk-Driver" that has the same id.
    if (m.kind == "event" && m.event_id && *m.event_id == event.event_id && m.provider &&
        provider.find(ascii_lower(*m.provider)) != std::string::npos)
      return &p;
  }
  for (const auto& p : playbooks) {
    const auto& m = p.match;
    // Consulted only when no id-and-provider playbook matched. Playbooks that name an event id are
    // left out here, so a specific playbook never serves as a generic one by level.
    if (m.kind == "event" && m.level && *m.level == event.level_word && !m.event_id) return &p;
  }
  return nullptr;
}

Category event_category(std::string_view provider_text, std::uint32_t event_id) {
  const std::string provider = ascii_lower(provider_text);
  // The groups are tried in order and the first substring hit wins, so a provider "ntfs-security"
  // is storage, not security. Event id 41 gives stability only when no earlier group matched.
  if (contains_any(provider, {"disk", "ntfs", "volmgr"})) return Category::storage;
  if (contains_any(provider, {"wifi", "wlan", "dhcp", "tcpip"})) return Category::network;
  if (contains_any(provider, {"windowsupdate", "cbs"})) return Category::updates;
  if (contains_any(provider, {"defender", "security"})) return Category::security;
  if (contains_any(provider, {"kernel-power"}) || event_id == 41) return Category::stability;
  if (contains_any(provider, {"application"})) return Category::stability;
  return Category::other;
}

Finding event_finding(std::string_view channel, const EventRecord& event, const playbooks::Playbook* playbook) {
  Finding f;
  // Built from the lower-cased provider, the id and the first eight normalized words of the XML,
  // joined by "_". Events with the same provider, id and leading XML words therefore share a
  // fingerprint.
  f.fingerprint = fmt::format("event:{}:{}:{}", ascii_lower(event.provider), event.event_id, fingerprint_key(event.xml));
  if (playbook) {
    f.title = playbook->title;
    f.summary = playbook->summary;
    f.steps = playbook->steps;
    f.severity = parse_severity(playbook->severity);
  } else {
    // The title uses the last dash or slash piece of the provider, so "Service-Disk" with id 7
    // gives "Disk (Event 7)".
    f.title = fmt::format("{} (Event {})", split_next_back(event.provider), event.event_id);
    f.summary = fmt::format("Windows logged a {} from {} on channel {}.", event.level_word, event.provider, channel);
    // Without a playbook only "critical" becomes critical; errors and warnings are both reported
    // as warnings.
    f.severity = event.level_word == "critical" ? Severity::critical : Severity::warning;
    f.steps = {"Review Technical details for the provider and Event ID.",
               "Update Windows and related drivers if this repeats.",
               "Use Copy for IT to share a summary with support."};
  }
  f.category = event_category(event.provider, event.event_id);
  f.evidence = fmt::format("Channel: {}\nProvider: {}\nEvent ID: {}\nLevel: {}\nTime: {}\n\n{}", channel, event.provider,
                           event.event_id, event.level_word, event.time, event.xml);
  f.source = event_log_source(channel);
  if (!event.time.empty()) f.observed_at = event.time;
  return f;
}

ChannelFindings findings_from_channel_output(std::string_view channel, std::optional<std::int64_t> bookmark,
                                             std::string_view output, playbooks::PlaybookSource playbooks) {
  // With no bookmark the baseline is 0, though every event is skipped below in that case.
  const std::int64_t last = bookmark.value_or(0);
  std::vector<EventRecord> events;
  std::optional<std::int64_t> newest;
  for (std::string_view text : split_events(output)) {
    auto event = read_event(text);
    if (!event) continue;
    // The first event seeds `newest` with its own number, so output with no readable event leaves
    // it empty.
    newest = std::max(newest.value_or(event->record_number), event->record_number);
    events.push_back(std::move(*event));
  }

  ChannelFindings out;
  // A log that was cleared numbers its records from 1 again: take its newest number as the
  // new baseline rather than staying silent until the old number comes round again.
  if (bookmark && newest && *newest >= 1 && *newest < last) {
    out.max_record = *newest;
    out.store_bookmark = true;
    return out;
  }

  out.max_record = last;
  for (const EventRecord& event : events) {
    out.max_record = std::max(out.max_record, event.record_number);
    // Events at or below the bookmark were reported in an earlier pass. A channel without a
    // bookmark only measures, so its first pass reports nothing, and "info" events are never
    // reported. Example: bookmark 100 with records 98 to 105 reports 101 to 105.
    if (!bookmark || event.record_number <= last || event.level_word == "info") continue;
    // The playbook source is asked here, once for each reported event.
    out.findings.push_back(event_finding(channel, event, event_playbook(playbooks.get(), event)));
  }
  // A first read always stores, even with no events, in which case max_record stays 0. Later reads
  // store only when the number moved forward.
  out.store_bookmark = !bookmark || out.max_record > last;
  return out;
}

}  // namespace mervane_lib::collectors::eventlog
