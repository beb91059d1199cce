#pragma once

#include "cli/parser/command_spec.h"

namespace mervane_lib::cli {

inline constexpr const char* kProgramName = "mervane-cli";

// The whole command tree of mervane-cli, as the parser sees it.
CommandSpec build_command_tree();

// Builders of the argument records shared between several commands.
CommandSpec cli_args_augment_json_flag(CommandSpec cmd);
CommandSpec cli_args_augment_path_arg(CommandSpec cmd);

// The leaf-command options and the issues, groups and sources groups.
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
