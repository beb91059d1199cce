// The parser's view of the commands declared in cli/cli_command.h.
#include "cli/command_tree.h"

#include <tuple>
#include <utility>
#include <variant>

#include "cli/cli_command.h"

namespace mervane_lib::cli {

namespace {

// Adds the arguments of a record's fields, in field order.
template <typename Record>
CommandSpec cli_args_augment(CommandSpec cmd) {
  // A comma fold over the record's `arguments()` tuple adds each field's spec left to right. That
  // is the field order the reader also walks.
  std::apply([&](const auto&... fields) { (cmd.arg(fields.spec), ...); }, Record::arguments());
  return cmd;
}

// Forward declaration, because this and command_spec call each other for nested groups such as
// sources → watch → add/remove.
template <typename Group>
CommandSpec cli_subcommands_augment(CommandSpec cmd);

template <typename Alt>
CommandSpec command_spec() {
  std::string name(Alt::info.name);
  std::string about(Alt::info.about);
  // The requires-expressions test at compile time which member exists, and `sub` is checked first.
  // For example, sources_cmd::Watch has `sub` of PathAction, so it becomes group "watch" with add
  // and remove inside.
  if constexpr (requires { &Alt::sub; })
    return cli_subcommands_augment<decltype(Alt::sub)>(group(std::move(name), std::move(about)));
  else if constexpr (requires { &Alt::args; })
    return cli_args_augment<decltype(Alt::args)>(command(std::move(name), std::move(about)));
  else
    return command(std::move(name), std::move(about));
}

// Adds one subcommand per alternative of the group, in alternative order.
template <typename Group>
CommandSpec cli_subcommands_augment(CommandSpec cmd) {
  // An immediately invoked lambda over an index pack. The comma fold adds alternative 0 first, so
  // the help order matches the variant order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (cmd.subcommand(command_spec<std::variant_alternative_t<I, Group>>()), ...);
  }(std::make_index_sequence<std::variant_size_v<Group>>{});
  return cmd;
}

}  // namespace

CommandSpec build_command_tree() {
  CommandSpec root = group(kProgramName, "Command-line control for the Mervane device-health agent");
  // Taken from the MERVANE_VERSION macro, so the build must define it.
  root.version = MERVANE_VERSION;
  root.global_args.push_back(
      option("data-dir", "DIR", "Use an alternate Mervane data directory (SQLite store + settings)"));
  // The id is set to "data_dir", the key `cli_from_matches` reads with `root.value`; changing
  // either side alone leaves the option unread.
  root.global_args.back().id = "data_dir";
  return cli_subcommands_augment<Command>(std::move(root));
}

// Each named wrapper instantiates the generic builder for one record or group.
CommandSpec cli_args_augment_json_flag(CommandSpec cmd) { return cli_args_augment<JsonFlag>(std::move(cmd)); }
CommandSpec cli_args_augment_path_arg(CommandSpec cmd) { return cli_args_augment<PathArg>(std::move(cmd)); }
CommandSpec cli_args_augment_open_args(CommandSpec cmd) { return cli_args_augment<OpenArgs>(std::move(cmd)); }
CommandSpec cli_args_augment_watch_args(CommandSpec cmd) { return cli_args_augment<WatchArgs>(std::move(cmd)); }
CommandSpec cli_args_augment_timeline_args(CommandSpec cmd) { return cli_args_augment<TimelineArgs>(std::move(cmd)); }
CommandSpec cli_args_augment_export_args(CommandSpec cmd) { return cli_args_augment<ExportArgs>(std::move(cmd)); }
CommandSpec cli_subcommands_augment_issues_command(CommandSpec cmd) {
  return cli_subcommands_augment<IssuesCommand>(std::move(cmd));
}
CommandSpec cli_args_augment_issues_list_args(CommandSpec cmd) {
  return cli_args_augment<IssuesListArgs>(std::move(cmd));
}
CommandSpec cli_args_augment_id_json_args(CommandSpec cmd) { return cli_args_augment<IdJsonArgs>(std::move(cmd)); }
CommandSpec cli_args_augment_id_arg(CommandSpec cmd) { return cli_args_augment<IdArg>(std::move(cmd)); }
CommandSpec cli_args_augment_mark_seen_args(CommandSpec cmd) { return cli_args_augment<MarkSeenArgs>(std::move(cmd)); }
CommandSpec cli_subcommands_augment_groups_command(CommandSpec cmd) {
  return cli_subcommands_augment<GroupsCommand>(std::move(cmd));
}
CommandSpec cli_args_augment_key_arg(CommandSpec cmd) { return cli_args_augment<KeyArg>(std::move(cmd)); }
CommandSpec cli_subcommands_augment_sources_command(CommandSpec cmd) {
  return cli_subcommands_augment<SourcesCommand>(std::move(cmd));
}
CommandSpec cli_subcommands_augment_path_action(CommandSpec cmd) {
  return cli_subcommands_augment<PathAction>(std::move(cmd));
}

}  // namespace mervane_lib::cli
