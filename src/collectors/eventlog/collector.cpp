/*
 * Runs the event-log query utility once per channel and turns each output into a batch of findings
 * with its bookmark move. For each channel the order is fixed: check the name, read the bookmark,
 * run the utility, then pass its output to findings_from_channel_output with that bookmark.
 * Nothing is stored here.
 */
#include "collectors/eventlog/collector.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "collectors/eventlog/event_findings.h"
#include "logging/log.h"
#include "platform/process.h"
#include "platform/system_programs.h"

namespace mervane_lib::collectors::eventlog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::eventlog";

}  // namespace

Result<std::vector<EventLogBatch>> collect_event_log_findings(const EventBookmarkReader& read_bookmark,
                                                              const std::vector<std::string>& channels,
                                                              playbooks::PlaybookSource playbooks) {
  std::vector<EventLogBatch> batches;
  for (const std::string& channel : channels) {
    // The utility would take such a name for one of its options.
    if (channel_name_is_unsafe(channel)) {
      logging::warn(kTarget, fmt::format("skip event channel {}: the name begins with an option character", channel));
      continue;
    }
    auto last = read_bookmark(channel);
    // A failed bookmark read ends the whole pass with that error and drops the batches already
    // gathered for earlier channels.
    if (!last) return std::move(last).error();

    auto run = platform::run_captured(platform::system_program("wevtutil"), event_query_arguments(channel));
    if (!run) {
      logging::warn(kTarget, fmt::format("wevtutil failed to start for channel {}", channel));
      continue;
    }
    if (run->exit_code != 0) {
      // The error output is decoded leniently, so bytes that are not valid UTF-8 still appear in
      // the warning.
      logging::warn(kTarget, fmt::format("wevtutil query failed for {}: {}", channel, utf8_lossy(run->stderr_bytes)));
      continue;
    }
    ChannelFindings found =
        findings_from_channel_output(channel, *last, utf8_lossy(run->stdout_bytes), playbooks);
    if (found.findings.empty() && !found.store_bookmark) continue;
    batches.push_back({channel, std::move(found.findings),
                       found.store_bookmark ? std::optional<std::int64_t>(found.max_record) : std::nullopt});
  }
  return batches;
}

}  // namespace mervane_lib::collectors::eventlog
