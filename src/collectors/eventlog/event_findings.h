#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/eventlog/event_record.h"
#include "records/finding.h"
#include "playbooks/playbook.h"
#include "playbooks/playbook_source.h"
#include "records/severity.h"

namespace mervane_lib::collectors::eventlog {

// What one channel's query output gives, against the channel's stored bookmark.
struct ChannelFindings {
  std::vector<Finding> findings;
  std::int64_t max_record = 0;  // the highest record number read, never below the bookmark
  bool store_bookmark = false;  // whether the bookmark is to be written with max_record
};

// Turns one channel's utility output into findings. A channel without a bookmark is only
// measured; a channel whose newest record is below its bookmark (it was cleared) starts afresh.
// The playbooks are asked for only when an event is reported.
ChannelFindings findings_from_channel_output(std::string_view channel, std::optional<std::int64_t> bookmark,
                                             std::string_view output, playbooks::PlaybookSource playbooks);

// The playbook for an event: first by kind, id and provider, then by kind and level word.
const playbooks::Playbook* event_playbook(const std::vector<playbooks::Playbook>& playbooks, const EventRecord& event);

// The category an event's provider (and id) points to.
Category event_category(std::string_view provider, std::uint32_t event_id);

// The finding for one reported event of a channel.
Finding event_finding(std::string_view channel, const EventRecord& event, const playbooks::Playbook* playbook);

// A channel name that the utility would read as an option.
bool channel_name_is_unsafe(std::string_view channel);

}  // namespace mervane_lib::collectors::eventlog
