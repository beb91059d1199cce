/*
 * Maps a parsed Command variant to its handler and decides when the shared AgentContext is opened.
 * context_use sorts commands into three cases: run_command opens the context before the handler
 * for most, leaves it to run_status_command for status, and runs the start, stop, open and
 * platform commands without one. command_name rebuilds the typed command path from each
 * alternative's info.name.
 */
#include "cli/dispatch.h"

#include <string>
#include <type_traits>

#include "base/overloaded.h"
#include "cli/commands/command_groups.h"
#include "cli/commands/platform_command.h"
#include "cli/commands/tray_commands.h"

namespace mervane_lib::cli {

namespace {

// The chosen alternative's name and, for a group, its chosen subcommand's name after a blank.
template <typename Group>
std::string typed_name(const Group& chosen) {
  // Each alternative must carry a static info.name; where it has a `sub` member the name of the
  // chosen subcommand is appended recursively, so sources, watch, add gives "sources watch add".
  return std::visit(
      [](const auto& alt) -> std::string {
        using Alt = std::decay_t<decltype(alt)>;
        std::string name(Alt::info.name);
        // The requires-expression is checked at compile time, so alternatives without `sub`
        // compile to the plain name.
        if constexpr (requires { &Alt::sub; }) return name + " " + typed_name(alt.sub);
        else return name;
      },
      chosen);
}

}  // namespace

std::string command_name(const Command& command) { return typed_name(command); }

ContextUse context_use(const Command& command) {
  // These four never open the context; a new command left out of this test and of Status falls to
  // First.
  if (std::holds_alternative<cmd::Start>(command) || std::holds_alternative<cmd::Stop>(command) ||
      std::holds_alternative<cmd::Open>(command) || std::holds_alternative<cmd::Platform>(command))
    return ContextUse::Never;
  if (std::holds_alternative<cmd::Status>(command)) return ContextUse::AfterTrayLines;
  return ContextUse::First;
}

namespace {

// The handlers that run on a freshly opened shared context.
Status run_with_context(AgentContext& ctx, const Command& command) {
  // A command classed First with no case here reaches the generic alternative and fails at run
  // time with its error, not at compile time.
  return std::visit(overloaded{
                        [&](const cmd::Scan& c) { return run_scan_command(ctx, c.args); },
                        [&](const cmd::Watch& c) { return run_watch_command(ctx, c.args); },
                        [&](const cmd::Health& c) { return run_health_command(ctx, c.args); },
                        [&](const cmd::Metrics& c) { return run_metrics_command(ctx, c.args); },
                        [&](const cmd::Issues& c) { return run_issues_command(ctx, c.sub); },
                        [&](const cmd::Groups& c) { return run_groups_command(ctx, c.sub); },
                        [&](const cmd::Sources& c) { return run_sources_command(ctx, c.sub); },
                        [&](const cmd::Channels& c) { return run_channels_command(ctx, c.sub); },
                        [&](const cmd::Latency& c) { return run_latency_command(ctx, c.sub); },
                        [&](const cmd::Timeline& c) { return run_timeline_command(ctx, c.args); },
                        [&](const cmd::Config& c) { return run_config_command(ctx, c.sub); },
                        [&](const cmd::Gemini& c) { return run_gemini_command(ctx, c.sub); },
                        [&](const cmd::Export& c) { return run_export_command(ctx, c.args); },
                        [](const auto&) -> Status { return Error("this command does not use the shared context"); },
                    },
                    command);
}

}  // namespace

Status run_command(const Command& command) {
  switch (context_use(command)) {
    case ContextUse::First: {
      // Opened before the handler looks at its arguments, so even a command that then fails
      // for a missing argument has created the data directory, the database and the playbooks.
      auto ctx = AgentContext::open();
      if (!ctx) return std::move(ctx).error();
      // The context is dereferenced twice: once out of the Result, once through the pointer it
      // holds.
      return run_with_context(**ctx, command);
    }
    case ContextUse::AfterTrayLines:
      return run_status_command();
    case ContextUse::Never:
      break;
  }
  // Only Never commands reach here; anything else hits the generic alternative's error.
  return std::visit(overloaded{
                        [](const cmd::Start& c) { return run_start_command(c.args); },
                        [](const cmd::Stop&) { return run_stop_command(); },
                        [](const cmd::Open& c) { return run_open_command(c.args); },
                        [](const cmd::Platform&) { return run_platform_command(); },
                        [](const auto&) -> Status { return Error("this command needs the shared context"); },
                    },
                    command);
}

}  // namespace mervane_lib::cli
