/*
 * Declares each command as a struct with a static constexpr `info` and at most one payload member,
 * and each command group as a std::variant of those structs. The tree builder and the reader both
 * walk a variant by alternative index. The builder makes a group from a struct with `sub`, a
 * command with the record's arguments from one with `args`, and a bare command otherwise. The
 * reader picks the alternative whose `info.name` equals the parsed subcommand name and fills the
 * same member. Adding an alternative to a variant therefore adds it to both the help and the
 * parsing.
 */
#pragma once

// Every command of mervane-cli, declared once: its name and help text, and what it carries, either
// an argument record (`args`) or the group of its subcommands (`sub`). A group's alternatives are
// in the order of its help. The command tree, the reading back and the typed command names
// are all made from these declarations.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/cli_args.h"

namespace mervane_lib::cli {

// Compile-time label shared by every command struct; both fields point at string literals, so
// `info` can stay constexpr.
struct CommandInfo {
  // Must be unique within one variant: the reader takes the first alternative whose name equals
  // the parsed subcommand, so a duplicate name would make any later alternative unreachable. Reuse
  // across different variants is fine, as with `watch` and `ignore`.
  std::string_view name;
  // Handed to the tree builder as the help text as it is; an empty string, as for channels list,
  // gives the command no description.
  std::string_view about;
};

namespace gemini_cmd {
// Like every struct here, `SetKey` holds no more than one of `args` or `sub`; the builder and
// reader check `sub` first and then `args`.
struct SetKey {
  static constexpr CommandInfo info{"set-key", "Store and verify a Gemini API key"};
  SetKeyArgs args;
};
// Has no member, so the tree gets a bare command without arguments and the reader builds it as
// `Test{}`.
struct Test {
  static constexpr CommandInfo info{"test", "Re-test the stored key"};
};
struct Clear {
  static constexpr CommandInfo info{"clear", "Remove the stored key"};
};
struct Eval {
  static constexpr CommandInfo info{"eval", "Run a full-system Gemini evaluation"};
  // A JSON flag record is shared by many commands. Each gets its own copy of the record's
  // arguments when its subcommand is built.
  JsonFlag args;
};
struct AutoTriage {
  static constexpr CommandInfo info{"auto-triage", "Toggle daily auto-triage of borderline issues"};
  // Shares the on/off argument record with config startup; the two are told apart only by which
  // variant alternative holds them.
  OnOffArg args;
};
}  // namespace gemini_cmd
using GeminiCommand = std::variant<gemini_cmd::SetKey, gemini_cmd::Test, gemini_cmd::Clear, gemini_cmd::Eval,
                                   gemini_cmd::AutoTriage>;

namespace channels_cmd {
// The channels commands have empty help text, so only their names show in the group help.
struct List {
  static constexpr CommandInfo info{"list", ""};
  JsonFlag args;
};
struct Add {
  static constexpr CommandInfo info{"add", ""};
  // Add and Remove carry the same record type; the variant index, set by the matched name, is what
  // separates them for the handler.
  NameArg args;
};
struct Remove {
  static constexpr CommandInfo info{"remove", ""};
  NameArg args;
};
}  // namespace channels_cmd
using ChannelsCommand = std::variant<channels_cmd::List, channels_cmd::Add, channels_cmd::Remove>;

namespace latency_cmd {
struct List {
  static constexpr CommandInfo info{"list", ""};
  JsonFlag args;
};
struct Add {
  static constexpr CommandInfo info{"add", "Add a target URL with an optional friendly name"};
  // Takes its own record rather than a URL argument alone, because it carries an optional friendly
  // name as well.
  LatencyAddArgs args;
};
struct Rename {
  static constexpr CommandInfo info{"rename", "Rename an existing target's label"};
  LatencyRenameArgs args;
};
struct Remove {
  static constexpr CommandInfo info{"remove", "Remove a target by URL"};
  UrlArg args;
};
}  // namespace latency_cmd
using LatencyCommand = std::variant<latency_cmd::List, latency_cmd::Add, latency_cmd::Rename, latency_cmd::Remove>;

namespace config_cmd {
struct Get {
  static constexpr CommandInfo info{"get", "Print all settings, or one field when a key is given"};
  ConfigGetArgs args;
};
struct Set {
  // The keys in this help text are written by hand. Nothing here derives them from ConfigSetArgs,
  // so the two must be kept in step manually.
  static constexpr CommandInfo info{
      "set",
      "Set a scalar setting (start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds)"};
  ConfigSetArgs args;
};
struct Startup {
  static constexpr CommandInfo info{"startup", "Toggle start-at-login"};
  OnOffArg args;
};
struct Notify {
  static constexpr CommandInfo info{"notify", "Toggle notifications"};
  NotifyArgs args;
};
struct Retention {
  static constexpr CommandInfo info{"retention", "Set history retention in days"};
  // Retention and Poll share one numeric record; as with the Add/Remove pairs, only the
  // alternative tells which setting is meant.
  NumArg args;
};
struct Poll {
  static constexpr CommandInfo info{"poll", "Set the background poll interval in seconds"};
  NumArg args;
};
}  // namespace config_cmd
using ConfigCommand = std::variant<config_cmd::Get, config_cmd::Set, config_cmd::Startup, config_cmd::Notify,
                                   config_cmd::Retention, config_cmd::Poll>;

namespace issues_cmd {
struct List {
  static constexpr CommandInfo info{"list", "List issues"};
  IssuesListArgs args;
};
struct Show {
  static constexpr CommandInfo info{"show", "Show one issue by id"};
  IdJsonArgs args;
};
struct Dismiss {
  static constexpr CommandInfo info{"dismiss", "Dismiss (acknowledge) an issue"};
  IdArg args;
};
struct Explain {
  static constexpr CommandInfo info{"explain", "Ask Gemini to explain an issue"};
  IdArg args;
};
struct MarkSeen {
  static constexpr CommandInfo info{"mark-seen", "Mark issues in a group or log as seen"};
  MarkSeenArgs args;
};
}  // namespace issues_cmd
using IssuesCommand = std::variant<issues_cmd::List, issues_cmd::Show, issues_cmd::Dismiss, issues_cmd::Explain,
                                   issues_cmd::MarkSeen>;

namespace groups_cmd {
struct List {
  static constexpr CommandInfo info{"list", "List open issue groups and their keys"};
  JsonFlag args;
};
struct Star {
  static constexpr CommandInfo info{"star", "Pin a group to the top"};
  KeyArg args;
};
struct Unstar {
  static constexpr CommandInfo info{"unstar", "Unpin a group"};
  KeyArg args;
};
struct Ignore {
  static constexpr CommandInfo info{"ignore", "Hide a group from Issues"};
  KeyArg args;
};
struct Unignore {
  static constexpr CommandInfo info{"unignore", "Un-hide a group"};
  KeyArg args;
};
}  // namespace groups_cmd
using GroupsCommand = std::variant<groups_cmd::List, groups_cmd::Star, groups_cmd::Unstar, groups_cmd::Ignore,
                                   groups_cmd::Unignore>;

namespace path_action {
// Used by three groups (sources watch, exclude and ignore). The handler learns which list to
// change from the enclosing sources alternative, not from this struct.
struct Add {
  static constexpr CommandInfo info{"add", ""};
  PathArg args;
};
struct Remove {
  static constexpr CommandInfo info{"remove", ""};
  PathArg args;
};
}  // namespace path_action
using PathAction = std::variant<path_action::Add, path_action::Remove>;

namespace sources_cmd {
struct List {
  static constexpr CommandInfo info{"list", "Show watched, excluded, and ignored sources"};
  JsonFlag args;
};
struct Discover {
  static constexpr CommandInfo info{"discover", "Suggest watchable log locations on this machine"};
  JsonFlag args;
};
struct Watch {
  static constexpr CommandInfo info{"watch", "Add or remove a watched folder/file"};
  // Holding `sub` makes `watch` a group. `sources watch` alone therefore has no subcommand, and
  // the reader rejects it with "a subcommand is required".
  PathAction sub;
};
struct Exclude {
  static constexpr CommandInfo info{"exclude", "Add or remove an excluded path (never scanned)"};
  PathAction sub;
};
struct Ignore {
  static constexpr CommandInfo info{"ignore", "Add or remove an ignored log path (hidden but still scanned)"};
  PathAction sub;
};
}  // namespace sources_cmd
using SourcesCommand = std::variant<sources_cmd::List, sources_cmd::Discover, sources_cmd::Watch,
                                    sources_cmd::Exclude, sources_cmd::Ignore>;

namespace cmd {
// Top-level commands follow; nested groups such as sources → watch → add are reached through the
// `sub` members.
struct Start {
  static constexpr CommandInfo info{"start", "Launch the tray agent (or focus it if already running)"};
  StartArgs args;
};
struct Stop {
  static constexpr CommandInfo info{"stop", "Ask the running tray agent to quit"};
};
struct Status {
  static constexpr CommandInfo info{"status", "Show whether the agent is running plus a health snapshot"};
};
struct Open {
  static constexpr CommandInfo info{"open", "Focus the running app window, optionally on a specific view"};
  OpenArgs args;
};
struct Scan {
  static constexpr CommandInfo info{"scan", "Run a single health check now and print the summary"};
  JsonFlag args;
};
// Named `watch` like sources_cmd::Watch; they live in different variants, so name matching at each
// level keeps them apart.
struct Watch {
  static constexpr CommandInfo info{"watch", "Continuously scan and print health at an interval"};
  WatchArgs args;
};
struct Health {
  static constexpr CommandInfo info{"health", "Print the current health summary"};
  JsonFlag args;
};
struct Metrics {
  static constexpr CommandInfo info{"metrics", "Print live device metrics (CPU, memory, disk, Wi-Fi, latency)"};
  JsonFlag args;
};
struct Issues {
  static constexpr CommandInfo info{"issues", "Inspect and manage detected issues"};
  IssuesCommand sub;
};
struct Groups {
  static constexpr CommandInfo info{"groups", "Manage grouped issue sections (app / location)"};
  GroupsCommand sub;
};
struct Sources {
  static constexpr CommandInfo info{"sources", "Manage watched / excluded / ignored log sources"};
  SourcesCommand sub;
};
struct Channels {
  static constexpr CommandInfo info{"channels", "Manage Windows Event Viewer channels"};
  ChannelsCommand sub;
};
struct Latency {
  static constexpr CommandInfo info{"latency", "Manage internet-reachability (latency) targets"};
  LatencyCommand sub;
};
struct Timeline {
  static constexpr CommandInfo info{"timeline", "Print the health-score timeline"};
  TimelineArgs args;
};
struct Config {
  static constexpr CommandInfo info{"config", "Read and change settings"};
  ConfigCommand sub;
};
struct Gemini {
  static constexpr CommandInfo info{"gemini", "Manage the optional Google Gemini assist"};
  GeminiCommand sub;
};
struct Export {
  static constexpr CommandInfo info{"export", "Export a local JSON bundle for IT"};
  ExportArgs args;
};
// Has no member, so it is read as `Platform{}` with no arguments.
struct Platform {
  static constexpr CommandInfo info{"platform", "Print the detected platform"};
};
}  // namespace cmd

// One alternative per top-level command, in the order of the root help.
using Command = std::variant<cmd::Start, cmd::Stop, cmd::Status, cmd::Open, cmd::Scan, cmd::Watch, cmd::Health,
                             cmd::Metrics, cmd::Issues, cmd::Groups, cmd::Sources, cmd::Channels, cmd::Latency,
                             cmd::Timeline, cmd::Config, cmd::Gemini, cmd::Export, cmd::Platform>;

// The parse result: the global data-dir option and the chosen command.
struct Cli {
  // Filled from the global option whose id is `data_dir`; it stays empty when the option is not
  // given.
  std::optional<std::string> data_dir;
  // Holds exactly one top-level alternative, nested down to the leaf command that was chosen.
  Command command;
};

}  // namespace mervane_lib::cli
