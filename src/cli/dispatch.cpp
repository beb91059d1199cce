#include "cli/dispatch.h"

#include <string>
#include <type_traits>

#include "cli/commands/platform_command.h"
#include "cli/commands/tray_commands.h"

namespace mervane_lib::cli {

namespace {

template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

// The typed name of a group's chosen subcommand, by its position in the group's table.
template <typename Variant>
std::string sub_name(const Variant& v, std::initializer_list<const char*> names) {
  return *(names.begin() + v.index());
}

std::string path_action_name(const PathAction& a) { return sub_name(a, {"add", "remove"}); }

Status not_built(const Command& command) {
  return Error("the '" + command_name(command) + "' command is not available in this build yet");
}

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

Status run_command(const Command& command) {
  return std::visit(overloaded{
                        [](const cmd::Start& c) { return run_start_command(c.args); },
                        [](const cmd::Stop&) { return run_stop_command(); },
                        [](const cmd::Open& c) { return run_open_command(c.args); },
                        [](const cmd::Platform&) { return run_platform_command(); },
                        [&](const auto&) { return not_built(command); },
                    },
                    command);
}

}  // namespace mervane_lib::cli
