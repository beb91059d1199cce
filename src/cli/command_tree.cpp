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
  std::apply([&](const auto&... fields) { (cmd.arg(fields.spec), ...); }, Record::arguments());
  return cmd;
}

template <typename Group>
CommandSpec cli_subcommands_augment(CommandSpec cmd);

template <typename Alt>
CommandSpec command_spec() {
  std::string name(Alt::info.name);
  std::string about(Alt::info.about);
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
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (cmd.subcommand(command_spec<std::variant_alternative_t<I, Group>>()), ...);
  }(std::make_index_sequence<std::variant_size_v<Group>>{});
  return cmd;
}

}  // namespace

CommandSpec build_command_tree() {
  CommandSpec root = group(kProgramName, "Command-line control for the Mervane device-health agent");
  root.version = MERVANE_VERSION;
  root.global_args.push_back(
      option("data-dir", "DIR", "Use an alternate Mervane data directory (SQLite store + settings)"));
  root.global_args.back().id = "data_dir";
  return cli_subcommands_augment<Command>(std::move(root));
}

}  // namespace mervane_lib::cli
