#pragma once

// The handlers of the commands that open the shared context, one entry per command or group.
// Each runs on the context the dispatch opened for it.

#include "agent/agent_context.h"
#include "base/error.h"
#include "cli/cli_command.h"

namespace mervane_lib::cli {

using agent::AgentContext;

// scan, watch, health, metrics
Status run_scan_command(AgentContext& ctx, const JsonFlag& args);
Status run_watch_command(AgentContext& ctx, const WatchArgs& args);
Status run_health_command(AgentContext& ctx, const JsonFlag& args);
Status run_metrics_command(AgentContext& ctx, const JsonFlag& args);

// issues and groups
Status run_issues_command(AgentContext& ctx, const IssuesCommand& command);
Status run_groups_command(AgentContext& ctx, const GroupsCommand& command);

// sources, channels, latency, timeline
Status run_sources_command(AgentContext& ctx, const SourcesCommand& command);
Status run_channels_command(AgentContext& ctx, const ChannelsCommand& command);
Status run_latency_command(AgentContext& ctx, const LatencyCommand& command);
Status run_timeline_command(AgentContext& ctx, const TimelineArgs& args);

// config, gemini, export
Status run_config_command(AgentContext& ctx, const ConfigCommand& command);
Status run_gemini_command(AgentContext& ctx, const GeminiCommand& command);
Status run_export_command(AgentContext& ctx, const ExportArgs& args);

}  // namespace mervane_lib::cli
