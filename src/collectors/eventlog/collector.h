#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook_source.h"
#include "records/finding.h"
#include "store/store.h"

namespace mervane_lib::collectors::eventlog {

// What one channel gave in a pass: the findings of its new events and the bookmark move that
// covers them. The collector writes nothing; the caller stores the bookmark with, or after,
// the issues of the findings, so that a bookmark never passes events that were not recorded.
struct EventLogBatch {
  std::string channel;
  std::vector<rules::Finding> findings;
  // The highest record number to store as the bookmark; none when it stays as it is.
  std::optional<std::int64_t> bookmark;
};

// The new critical, error and warning events of each channel, as batches in channel order; a
// channel with nothing new and no bookmark move gives none. Only a failed bookmark read is an
// error; a channel whose query fails is skipped with a warning. `playbooks` is asked only when a
// finding needs one.
Result<std::vector<EventLogBatch>> collect_event_log_findings(store::Store& store,
                                                              const std::vector<std::string>& channels,
                                                              playbooks::PlaybookSource playbooks);

// Stores the batch's bookmark move, when it has one.
Status store_event_bookmark(store::Store& store, const EventLogBatch& batch);

}  // namespace mervane_lib::collectors::eventlog
