#include "collectors/eventlog/collector.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "collectors/eventlog/event_findings.h"
#include "logging/log.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "playbooks/loader.h"

namespace mervane_lib::collectors::eventlog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::eventlog";

}  // namespace

Result<std::vector<rules::Finding>> collect_event_log_findings(store::Store& store,
                                                               const std::vector<std::string>& channels) {
  std::vector<rules::Finding> findings;
  for (const std::string& channel : channels) {
    // The utility would take such a name for one of its options.
    if (channel_name_is_unsafe(channel)) {
      logging::warn(kTarget, fmt::format("skip event channel {}: the name begins with an option character", channel));
      continue;
    }
    auto bookmark = store.get_event_bookmark(channel);
    if (!bookmark) return std::move(bookmark).error();
    std::optional<std::int64_t> last;
    if (*bookmark) last = (*bookmark)->second;

    auto run = platform::run_captured(platform::system_program("wevtutil"), event_query_arguments(channel));
    if (!run) {
      logging::warn(kTarget, fmt::format("wevtutil failed to start for channel {}", channel));
      continue;
    }
    if (run->exit_code != 0) {
      logging::warn(kTarget, fmt::format("wevtutil query failed for {}: {}", channel, utf8_lossy(run->stderr_bytes)));
      continue;
    }
    ChannelFindings found =
        findings_from_channel_output(channel, last, utf8_lossy(run->stdout_bytes), playbooks::PLAYBOOKS);
    for (auto& f : found.findings) findings.push_back(std::move(f));
    if (found.store_bookmark)
      (void)store.set_event_bookmark(channel, fmt::format("record:{}", found.max_record), found.max_record);
  }
  return findings;
}

}  // namespace mervane_lib::collectors::eventlog
