#include "cli/dispatch.h"

#include <string>
#include <type_traits>

#include "base/overloaded.h"
#include "cli/commands/command_groups.h"
#include "cli/commands/platform_command.h"
#include "cli/commands/tray_commands.h"

namespace mervane_lib::cli {

namespace {

// The typed name of a group's chosen subcommand, by its position in the group's table.
template <typename Variant>
std::string sub_name(const Variant& v, std::initializer_list<const char*> names) {
  return *(names.begin() + v.index());
}

std::string path_action_name(const PathAction& a) { return sub_name(a, {"add", "remove"}); }

}  // namespace

std::string command_name(const Command& command) {
  return std::visit(
      overloaded{
          [](const cmd::Start&) -> std::string { return "start"; },
          [](const cmd::Stop&) -> std::string { return "stop"; },
          [](const cmd::Status&) -> std::string { return "status"; },
          [](const cmd::Open&) -> std::string { return "open"; },
          [](const cmd::Scan&) -> std::string { return "scan"; },
          [](const cmd::Watch&) -> std::string { return "watch"; },
          [](const cmd::Health&) -> std::string { return "health"; },
          [](const cmd::Metrics&) -> std::string { return "metrics"; },
          [](const cmd::Issues& c) -> std::string {
            return "issues " + sub_name(c.sub, {"list", "show", "dismiss", "explain", "mark-seen"});
          },
          [](const cmd::Groups& c) -> std::string {
            return "groups " + sub_name(c.sub, {"list", "star", "unstar", "ignore", "unignore"});
          },
          [](const cmd::Sources& c) -> std::string {
            return std::visit(overloaded{
                                  [](const sources_cmd::List&) -> std::string { return "sources list"; },
                                  [](const sources_cmd::Discover&) -> std::string { return "sources discover"; },
                                  [](const sources_cmd::Watch& w) { return "sources watch " + path_action_name(w.action); },
                                  [](const sources_cmd::Exclude& e) { return "sources exclude " + path_action_name(e.action); },
                                  [](const sources_cmd::Ignore& i) { return "sources ignore " + path_action_name(i.action); },
                              },
                              c.sub);
          },
          [](const cmd::Channels& c) -> std::string { return "channels " + sub_name(c.sub, {"list", "add", "remove"}); },
          [](const cmd::Latency& c) -> std::string {
            return "latency " + sub_name(c.sub, {"list", "add", "rename", "remove"});
          },
          [](const cmd::Timeline&) -> std::string { return "timeline"; },
          [](const cmd::Config& c) -> std::string {
            return "config " + sub_name(c.sub, {"get", "set", "startup", "notify", "retention", "poll"});
          },
          [](const cmd::Gemini& c) -> std::string {
            return "gemini " + sub_name(c.sub, {"set-key", "test", "clear", "eval", "auto-triage"});
          },
          [](const cmd::Export&) -> std::string { return "export"; },
          [](const cmd::Platform&) -> std::string { return "platform"; },
      },
      command);
}

ContextUse context_use(const Command& command) {
  if (std::holds_alternative<cmd::Start>(command) || std::holds_alternative<cmd::Stop>(command) ||
      std::holds_alternative<cmd::Open>(command) || std::holds_alternative<cmd::Platform>(command))
    return ContextUse::Never;
  if (std::holds_alternative<cmd::Status>(command)) return ContextUse::AfterTrayLines;
  return ContextUse::First;
}

namespace {

// The handlers that run on a freshly opened shared context.
Status run_with_context(AgentContext& ctx, const Command& command) {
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
      return run_with_context(**ctx, command);
    }
    case ContextUse::AfterTrayLines:
      return run_status_command();
    case ContextUse::Never:
      break;
  }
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
