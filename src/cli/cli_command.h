#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/cli_args.h"

namespace mervane_lib::cli {

namespace gemini_cmd {
struct SetKey { SetKeyArgs args; };
struct Test {};
struct Clear {};
struct Eval { JsonFlag args; };
struct AutoTriage { OnOffArg args; };
}  // namespace gemini_cmd
using GeminiCommand = std::variant<gemini_cmd::SetKey, gemini_cmd::Test, gemini_cmd::Clear, gemini_cmd::Eval,
                                   gemini_cmd::AutoTriage>;

namespace channels_cmd {
struct List { JsonFlag args; };
struct Add { NameArg args; };
struct Remove { NameArg args; };
}  // namespace channels_cmd
using ChannelsCommand = std::variant<channels_cmd::List, channels_cmd::Add, channels_cmd::Remove>;

namespace latency_cmd {
struct List { JsonFlag args; };
struct Add { LatencyAddArgs args; };
struct Rename { LatencyRenameArgs args; };
struct Remove { UrlArg args; };
}  // namespace latency_cmd
using LatencyCommand = std::variant<latency_cmd::List, latency_cmd::Add, latency_cmd::Rename, latency_cmd::Remove>;

namespace config_cmd {
struct Get { ConfigGetArgs args; };
struct Set { ConfigSetArgs args; };
struct Startup { OnOffArg args; };
struct Notify { NotifyArgs args; };
struct Retention { NumArg args; };
struct Poll { NumArg args; };
}  // namespace config_cmd
using ConfigCommand = std::variant<config_cmd::Get, config_cmd::Set, config_cmd::Startup, config_cmd::Notify,
                                   config_cmd::Retention, config_cmd::Poll>;

namespace issues_cmd {
struct List { IssuesListArgs args; };
struct Show { IdJsonArgs args; };
struct Dismiss { IdArg args; };
struct Explain { IdArg args; };
struct MarkSeen { MarkSeenArgs args; };
}  // namespace issues_cmd
using IssuesCommand = std::variant<issues_cmd::List, issues_cmd::Show, issues_cmd::Dismiss, issues_cmd::Explain,
                                   issues_cmd::MarkSeen>;

namespace groups_cmd {
struct List { JsonFlag args; };
struct Star { KeyArg args; };
struct Unstar { KeyArg args; };
struct Ignore { KeyArg args; };
struct Unignore { KeyArg args; };
}  // namespace groups_cmd
using GroupsCommand = std::variant<groups_cmd::List, groups_cmd::Star, groups_cmd::Unstar, groups_cmd::Ignore,
                                   groups_cmd::Unignore>;

namespace path_action {
struct Add { PathArg args; };
struct Remove { PathArg args; };
}  // namespace path_action
using PathAction = std::variant<path_action::Add, path_action::Remove>;

namespace sources_cmd {
struct List { JsonFlag args; };
struct Discover { JsonFlag args; };
struct Watch { PathAction action; };
struct Exclude { PathAction action; };
struct Ignore { PathAction action; };
}  // namespace sources_cmd
using SourcesCommand = std::variant<sources_cmd::List, sources_cmd::Discover, sources_cmd::Watch,
                                    sources_cmd::Exclude, sources_cmd::Ignore>;

namespace cmd {
struct Start { StartArgs args; };
struct Stop {};
struct Status {};
struct Open { OpenArgs args; };
struct Scan { JsonFlag args; };
struct Watch { WatchArgs args; };
struct Health { JsonFlag args; };
struct Metrics { JsonFlag args; };
struct Issues { IssuesCommand sub; };
struct Groups { GroupsCommand sub; };
struct Sources { SourcesCommand sub; };
struct Channels { ChannelsCommand sub; };
struct Latency { LatencyCommand sub; };
struct Timeline { TimelineArgs args; };
struct Config { ConfigCommand sub; };
struct Gemini { GeminiCommand sub; };
struct Export { ExportArgs args; };
struct Platform {};
}  // namespace cmd

// One alternative per top-level command, in the order of the root help.
using Command = std::variant<cmd::Start, cmd::Stop, cmd::Status, cmd::Open, cmd::Scan, cmd::Watch, cmd::Health,
                             cmd::Metrics, cmd::Issues, cmd::Groups, cmd::Sources, cmd::Channels, cmd::Latency,
                             cmd::Timeline, cmd::Config, cmd::Gemini, cmd::Export, cmd::Platform>;

// The parse result: the global data-dir option and the chosen command.
struct Cli {
  std::optional<std::string> data_dir;
  Command command;
};

}  // namespace mervane_lib::cli
