#pragma once

#include <optional>
#include <string>
#include <vector>

#include "playbooks/playbook.h"
#include "playbooks/playbook_source.h"
#include "records/metrics.h"
#include "rules/scan_engine.h"

namespace mervane_lib::rules {

// A threshold finding with the texts of the first playbook for its fingerprint, or the
// generic texts when none serves it. Without evidence the fingerprint stands in.
Finding build_threshold_finding(const std::vector<playbooks::Playbook>& playbooks, const std::string& fingerprint,
                                Category category, std::optional<std::string> evidence);

// Applies the CPU, memory, disk, Wi-Fi and busiest-process rules, in that order, to one sample
// taken at `now`. Updates the engine's timers, flags and previous Wi-Fi state and gives what
// was raised; the playbooks are asked for only when a rule raises.
std::vector<Finding> evaluate_threshold_rules(ScanEngine& engine, const MetricsSample& sample, MonotonicInstant now,
                                              playbooks::PlaybookSource playbooks);

}  // namespace mervane_lib::rules
