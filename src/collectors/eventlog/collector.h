#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook_source.h"
#include "records/finding.h"

namespace mervane_lib::collectors::eventlog {

// The record number of the channel's stored bookmark, none for a channel never read. The
// collector asks for it when it reaches the channel, before querying it.
using EventBookmarkReader = std::function<Result<std::optional<std::int64_t>>(const std::string& channel)>;

// What one channel gave in a pass: the findings of its new events and the bookmark move that
// covers them. The collector writes nothing; the caller stores the bookmark with, or after,
// the issues of the findings, so that a bookmark never passes events that were not recorded.
struct EventLogBatch {
  std::string channel;
  std::vector<Finding> findings;
  // The highest record number to store as the bookmark; none when it stays as it is.
  std::optional<std::int64_t> bookmark;
};

// The new critical, error and warning events of each channel, as batches in channel order; a
// channel with nothing new and no bookmark move gives none. Only a failed bookmark read is an
// error; a channel whose query fails is skipped with a warning. `playbooks` is asked only when a
// finding needs one.
Result<std::vector<EventLogBatch>> collect_event_log_findings(const EventBookmarkReader& read_bookmark,
                                                              const std::vector<std::string>& channels,
                                                              playbooks::PlaybookSource playbooks);

}  // namespace mervane_lib::collectors::eventlog
