/*
 * Converts the parser's Matches tree into typed Cli command values. cli_from_matches reads the
 * root's data_dir and hands off to read_command, which picks a branch by the chosen subcommand's
 * name. Groups use read_group with a table of name and reader pairs, and each reader builds one
 * variant alternative from that subcommand's own Matches. Values arrive as text, so integers and
 * word lists are parsed again, and a missing or unknown value becomes an Error. Template helpers
 * build the readers for alternatives that take only a json flag, one text argument, an on/off
 * state or a number.
 */
#include "cli/read_back.h"

#include <functional>
#include <utility>
#include <vector>

#include "base/integer_parse.h"

namespace mervane_lib::cli {

namespace {

// The message names the argument's id, not its command-line form.
Error missing(const std::string& id) { return Error("the following required argument was not provided: " + id); }

Result<std::string> required_text(const Matches& m, const std::string& id) {
  auto v = m.value(id);
  if (!v) return missing(id);
  return *v;
}

Result<std::uint64_t> required_u64(const Matches& m, const std::string& id) {
  auto v = m.value(id);
  if (!v) return missing(id);
  // A parse failure is returned as parse_u64's own error.
  return parse_u64(*v);
}

Result<OnOff> required_on_off(const Matches& m, const std::string& id) {
  auto v = m.value(id);
  if (!v) return missing(id);
  // These words match the on/off list in possible_values.
  if (*v == "on") return OnOff::On;
  if (*v == "off") return OnOff::Off;
  return Error("invalid value '" + *v + "' for '" + id + "'");
}

Result<NotifyKind> required_notify_kind(const Matches& m, const std::string& id) {
  auto v = m.value(id);
  if (!v) return missing(id);
  if (*v == "critical") return NotifyKind::Critical;
  if (*v == "warning") return NotifyKind::Warning;
  return Error("invalid value '" + *v + "' for '" + id + "'");
}

// Picks the reader of the chosen subcommand by its name, in table order.
template <typename Variant>
using Reader = std::function<Result<Variant>(const Matches&)>;

// A missing subcommand, or a name absent from the table, becomes an Error. The matching reader
// receives the subcommand's own Matches, not m.
template <typename Variant>
Result<Variant> read_group(const Matches& m, const std::vector<std::pair<const char*, Reader<Variant>>>& table) {
  if (!m.subcommand) return Error("a subcommand is required but one was not provided");
  for (const auto& [name, reader] : table)
    if (m.subcommand_name == name) return reader(*m.subcommand);
  return Error("the subcommand '" + m.subcommand_name + "' wasn't recognized");
}

// Readers for the alternatives whose record is built from the same few field kinds.
template <typename Variant, typename Alt>
Reader<Variant> json_alt() {
  // Reads the "json" flag; when it is absent the field is false.
  return [](const Matches& s) -> Result<Variant> { return Variant(Alt{JsonFlag{s.flag("json")}}); };
}

template <typename Variant, typename Alt, typename Arg>
Reader<Variant> text_alt(const char* id) {
  // Captures the id pointer, which callers pass as a string literal.
  return [id](const Matches& s) -> Result<Variant> {
    auto v = required_text(s, id);
    if (!v) return std::move(v).error();
    return Variant(Alt{Arg{*v}});
  };
}

template <typename Variant, typename Alt>
Reader<Variant> on_off_alt() {
  return [](const Matches& s) -> Result<Variant> {
    // Always reads the id "state".
    auto state = required_on_off(s, "state");
    if (!state) return std::move(state).error();
    return Variant(Alt{OnOffArg{*state}});
  };
}

template <typename Variant, typename Alt>
Reader<Variant> num_alt() {
  return [](const Matches& s) -> Result<Variant> {
    // Always reads the id "value".
    auto v = required_u64(s, "value");
    if (!v) return std::move(v).error();
    return Variant(Alt{NumArg{*v}});
  };
}

Result<GeminiCommand> read_gemini(const Matches& m) {
  using V = GeminiCommand;
  namespace g = gemini_cmd;
  return read_group<V>(m, {
      {"set-key", [](const Matches& s) -> Result<V> { return V(g::SetKey{SetKeyArgs{s.value("key"), s.flag("stdin")}}); }},
      {"test", [](const Matches&) -> Result<V> { return V(g::Test{}); }},
      {"clear", [](const Matches&) -> Result<V> { return V(g::Clear{}); }},
      {"eval", json_alt<V, g::Eval>()},
      {"auto-triage", on_off_alt<V, g::AutoTriage>()},
  });
}

Result<ChannelsCommand> read_channels(const Matches& m) {
  using V = ChannelsCommand;
  namespace c = channels_cmd;
  return read_group<V>(m, {
      {"list", json_alt<V, c::List>()},
      {"add", text_alt<V, c::Add, NameArg>("name")},
      {"remove", text_alt<V, c::Remove, NameArg>("name")},
  });
}

Result<LatencyCommand> read_latency(const Matches& m) {
  using V = LatencyCommand;
  namespace l = latency_cmd;
  return read_group<V>(m, {
      {"list", json_alt<V, l::List>()},
      {"add", [](const Matches& s) -> Result<V> {
         auto url = required_text(s, "url");
         if (!url) return std::move(url).error();
         // The label is optional here, but rename requires one.
         return V(l::Add{LatencyAddArgs{*url, s.value("label")}});
       }},
      {"rename", [](const Matches& s) -> Result<V> {
         auto url = required_text(s, "url");
         if (!url) return std::move(url).error();
         auto label = required_text(s, "label");
         if (!label) return std::move(label).error();
         return V(l::Rename{LatencyRenameArgs{*url, *label}});
       }},
      {"remove", text_alt<V, l::Remove, UrlArg>("url")},
  });
}

Result<ConfigCommand> read_config(const Matches& m) {
  using V = ConfigCommand;
  namespace c = config_cmd;
  return read_group<V>(m, {
      {"get", [](const Matches& s) -> Result<V> { return V(c::Get{ConfigGetArgs{s.value("key")}}); }},
      {"set", [](const Matches& s) -> Result<V> {
         auto key = required_text(s, "key");
         if (!key) return std::move(key).error();
         auto value = required_text(s, "value");
         if (!value) return std::move(value).error();
         return V(c::Set{ConfigSetArgs{*key, *value}});
       }},
      {"startup", on_off_alt<V, c::Startup>()},
      {"notify", [](const Matches& s) -> Result<V> {
         auto kind = required_notify_kind(s, "kind");
         if (!kind) return std::move(kind).error();
         auto state = required_on_off(s, "state");
         if (!state) return std::move(state).error();
         return V(c::Notify{NotifyArgs{*kind, *state}});
       }},
      {"retention", num_alt<V, c::Retention>()},
      {"poll", num_alt<V, c::Poll>()},
  });
}

// The view is passed through as optional text.
Result<OpenArgs> read_open_args(const Matches& m) { return OpenArgs{m.value("view")}; }

Result<WatchArgs> read_watch_args(const Matches& m) {
  WatchArgs args;
  args.json = m.flag("json");
  // Without an interval, the field keeps the value WatchArgs starts with; a given interval is
  // parsed again as u64.
  if (auto v = m.value("interval")) {
    auto n = parse_u64(*v);
    if (!n) return std::move(n).error();
    args.interval = *n;
  }
  return args;
}

template <typename Args, typename Alt>
Result<Command> wrap(Result<Args> r) {
  if (!r) return std::move(r).error();
  return Command(Alt{std::move(*r)});
}

Result<Command> read_command(const Matches& m) {
  // This is the same message read_group uses for a group given without a subcommand.
  if (!m.subcommand) return Error("a subcommand is required but one was not provided");
  const Matches& s = *m.subcommand;
  const std::string& name = m.subcommand_name;
  // Each name is tested in turn, and any name not listed falls through to the error at the end.
  if (name == "start") return Command(cmd::Start{StartArgs{s.flag("autostart")}});
  if (name == "stop") return Command(cmd::Stop{});
  if (name == "status") return Command(cmd::Status{});
  if (name == "open") return wrap<OpenArgs, cmd::Open>(read_open_args(s));
  if (name == "scan") return Command(cmd::Scan{JsonFlag{s.flag("json")}});
  if (name == "watch") return wrap<WatchArgs, cmd::Watch>(read_watch_args(s));
  if (name == "health") return Command(cmd::Health{JsonFlag{s.flag("json")}});
  if (name == "metrics") return Command(cmd::Metrics{JsonFlag{s.flag("json")}});
  if (name == "issues") return wrap<IssuesCommand, cmd::Issues>(cli_subcommands_from_matches_issues_command(s));
  if (name == "groups") return wrap<GroupsCommand, cmd::Groups>(cli_subcommands_from_matches_groups_command(s));
  if (name == "sources") return wrap<SourcesCommand, cmd::Sources>(cli_subcommands_from_matches_sources_command(s));
  if (name == "channels") return wrap<ChannelsCommand, cmd::Channels>(read_channels(s));
  if (name == "latency") return wrap<LatencyCommand, cmd::Latency>(read_latency(s));
  if (name == "timeline") return wrap<TimelineArgs, cmd::Timeline>(cli_args_from_matches_timeline_args(s));
  if (name == "config") return wrap<ConfigCommand, cmd::Config>(read_config(s));
  if (name == "gemini") return wrap<GeminiCommand, cmd::Gemini>(read_gemini(s));
  if (name == "export") return wrap<ExportArgs, cmd::Export>(cli_args_from_matches_export_args(s));
  if (name == "platform") return Command(cmd::Platform{});
  return Error("the subcommand '" + name + "' wasn't recognized");
}

}  // namespace

// hours is required and parsed as i64, so negative values pass this step.
Result<TimelineArgs> cli_args_from_matches_timeline_args(const Matches& m) {
  auto hours_text = m.value("hours");
  if (!hours_text) return missing("hours");
  auto hours = parse_i64(*hours_text);
  if (!hours) return std::move(hours).error();
  return TimelineArgs{*hours, m.flag("json")};
}

// The output path stays optional.
Result<ExportArgs> cli_args_from_matches_export_args(const Matches& m) { return ExportArgs{m.value("out")}; }

Result<IssuesListArgs> cli_args_from_matches_issues_list_args(const Matches& m) {
  // The fields are filled in this order: all, group, severity, json.
  return IssuesListArgs{m.flag("all"), m.value("group"), m.value("severity"), m.flag("json")};
}

// Shared by subcommands that take a required id plus a json flag.
Result<IdJsonArgs> cli_args_from_matches_id_json_args(const Matches& m) {
  auto id = required_text(m, "id");
  if (!id) return std::move(id).error();
  return IdJsonArgs{*id, m.flag("json")};
}

Result<IssuesCommand> cli_subcommands_from_matches_issues_command(const Matches& m) {
  using V = IssuesCommand;
  namespace i = issues_cmd;
  return read_group<V>(m, {
      {"list", [](const Matches& s) -> Result<V> {
         auto args = cli_args_from_matches_issues_list_args(s);
         if (!args) return std::move(args).error();
         return V(i::List{*args});
       }},
      {"show", [](const Matches& s) -> Result<V> {
         auto args = cli_args_from_matches_id_json_args(s);
         if (!args) return std::move(args).error();
         return V(i::Show{*args});
       }},
      {"dismiss", text_alt<V, i::Dismiss, IdArg>("id")},
      {"explain", text_alt<V, i::Explain, IdArg>("id")},
      {"mark-seen", [](const Matches& s) -> Result<V> { return V(i::MarkSeen{MarkSeenArgs{s.value("group"), s.value("log")}}); }},
  });
}

Result<GroupsCommand> cli_subcommands_from_matches_groups_command(const Matches& m) {
  using V = GroupsCommand;
  namespace g = groups_cmd;
  return read_group<V>(m, {
      {"list", json_alt<V, g::List>()},
      {"star", text_alt<V, g::Star, KeyArg>("key")},
      {"unstar", text_alt<V, g::Unstar, KeyArg>("key")},
      {"ignore", text_alt<V, g::Ignore, KeyArg>("key")},
      {"unignore", text_alt<V, g::Unignore, KeyArg>("key")},
  });
}

Result<PathAction> cli_subcommands_from_matches_path_action(const Matches& m) {
  using V = PathAction;
  return read_group<V>(m, {
      {"add", text_alt<V, path_action::Add, PathArg>("path")},
      {"remove", text_alt<V, path_action::Remove, PathArg>("path")},
  });
}

Result<SourcesCommand> cli_subcommands_from_matches_sources_command(const Matches& m) {
  using V = SourcesCommand;
  namespace s = sources_cmd;
  // alt is used only for its type: each returned reader reads the nested add or remove and builds
  // that same alternative around it.
  auto action = [](auto alt) {
    return [alt](const Matches& sub) -> Result<V> {
      auto a = cli_subcommands_from_matches_path_action(sub);
      if (!a) return std::move(a).error();
      return V(decltype(alt){std::move(*a)});
    };
  };
  return read_group<V>(m, {
      {"list", json_alt<V, s::List>()},
      {"discover", json_alt<V, s::Discover>()},
      {"watch", action(s::Watch{})},
      {"exclude", action(s::Exclude{})},
      {"ignore", action(s::Ignore{})},
  });
}

// data_dir is read from the root's matches, where the parser stores every global argument.
Result<Cli> cli_from_matches(const Matches& root) {
  auto command = read_command(root);
  if (!command) return std::move(command).error();
  return Cli{root.value("data_dir"), std::move(*command)};
}

}  // namespace mervane_lib::cli
