#include "cli/commands/command_groups.h"

namespace mervane_lib::cli {

Status run_sources_command(AgentContext&, const SourcesCommand&) { return not_available("sources"); }
Status run_channels_command(AgentContext&, const ChannelsCommand&) { return not_available("channels"); }
Status run_latency_command(AgentContext&, const LatencyCommand&) { return not_available("latency"); }
Status run_timeline_command(AgentContext&, const TimelineArgs&) { return not_available("timeline"); }

}  // namespace mervane_lib::cli
