#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "records/finding.h"
#include "store/store.h"

namespace mervane_lib::collectors::eventlog {

// The new critical, error and warning events of each channel, as findings in channel order.
// Only a failed bookmark read is an error; a channel whose query fails is skipped with a warning.
Result<std::vector<rules::Finding>> collect_event_log_findings(store::Store& store,
                                                               const std::vector<std::string>& channels);

}  // namespace mervane_lib::collectors::eventlog
