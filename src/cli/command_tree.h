#pragma once

#include "cli/parser/command_spec.h"

namespace mervane_lib::cli {

inline constexpr const char* kProgramName = "mervane-cli";

// The whole command tree of mervane-cli, as the parser sees it.
CommandSpec build_command_tree();

// The builders by name. Each takes a command and returns it with the arguments of one argument
// record (cli/cli_args.h) added in field order, or with one subcommand per alternative of one
// command group (cli/cli_command.h) added in alternative order, each with its name, help text and
// own arguments or subcommands. The tree is built through the same generic builders.
CommandSpec cli_args_augment_json_flag(CommandSpec cmd);
CommandSpec cli_args_augment_path_arg(CommandSpec cmd);
CommandSpec cli_args_augment_open_args(CommandSpec cmd);
CommandSpec cli_args_augment_watch_args(CommandSpec cmd);
CommandSpec cli_args_augment_timeline_args(CommandSpec cmd);
CommandSpec cli_args_augment_export_args(CommandSpec cmd);
CommandSpec cli_subcommands_augment_issues_command(CommandSpec cmd);
CommandSpec cli_args_augment_issues_list_args(CommandSpec cmd);
CommandSpec cli_args_augment_id_json_args(CommandSpec cmd);
CommandSpec cli_args_augment_id_arg(CommandSpec cmd);
CommandSpec cli_args_augment_mark_seen_args(CommandSpec cmd);
CommandSpec cli_subcommands_augment_groups_command(CommandSpec cmd);
CommandSpec cli_args_augment_key_arg(CommandSpec cmd);
CommandSpec cli_subcommands_augment_sources_command(CommandSpec cmd);
CommandSpec cli_subcommands_augment_path_action(CommandSpec cmd);

}  // namespace mervane_lib::cli
