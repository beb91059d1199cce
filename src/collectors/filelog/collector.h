#pragma once

#include <string>
#include <vector>

#include "records/finding.h"
#include "store/store.h"

namespace mervane_lib::collectors::filelog {

inline constexpr std::size_t kStartFileWhileAtMost = 24;  // findings collected so far
inline constexpr std::size_t kBinaryProbeBytes = 512;
inline constexpr std::size_t kReadBufferBytes = 256 * 1024;

// The findings of the text appended to the watched log files since the previous pass. A file
// met for the first time is only measured. Never fails: a file that cannot be read is skipped.
std::vector<rules::Finding> collect_file_log_findings(store::Store& store, const std::vector<std::string>& watched,
                                                      const std::vector<std::string>& excluded);

}  // namespace mervane_lib::collectors::filelog
