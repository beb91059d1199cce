#pragma once

#include <cstdint>
#include <string>

#include "records/metrics.h"

namespace mervane_lib::engine {

// The device's health from 0 to 100: CPU, memory, free disk and Wi-Fi set the base, from which
// slow or failed latency probes and open critical and warning issues are taken off.
std::uint8_t health_score(const MetricsSample& sample, std::uint64_t open_critical, std::uint64_t open_warning);

// One friendly sentence for the score and the open counts.
std::string compose_status_line(std::uint8_t score, std::uint64_t open_critical, std::uint64_t open_warning);

}  // namespace mervane_lib::engine
