// The issues, groups and sources groups and the options of open, watch, timeline and export.
#include "cli/command_tree.h"

namespace mervane_lib::cli {

// The view names appear only in the help text; no value kind is given, so the parser takes any
// text here.
CommandSpec cli_args_augment_open_args(CommandSpec cmd) {
  cmd.arg(option("view", "VIEW", "View to open: home | issues | timeline | settings"));
  return cmd;
}

CommandSpec cli_args_augment_watch_args(CommandSpec cmd) {
  // Marked U64; when the option is omitted, the help says the configured poll interval applies
  // instead.
  cmd.arg(option("interval", "INTERVAL", "Seconds between scans (defaults to the configured poll interval)",
                 ValueKind::U64));
  cmd.arg(flag("json"));
  return cmd;
}

CommandSpec cli_args_augment_timeline_args(CommandSpec cmd) {
  ArgSpec hours = option("hours", "HOURS", "Hours of history to include", ValueKind::I64);
  // The default is recorded as the text "24", not as a number.
  hours.default_text = "24";
  cmd.arg(std::move(hours));
  cmd.arg(flag("json"));
  return cmd;
}

CommandSpec cli_args_augment_export_args(CommandSpec cmd) {
  cmd.arg(option("out", "FILE", "Write the bundle to a file instead of stdout"));
  return cmd;
}

CommandSpec cli_args_augment_issues_list_args(CommandSpec cmd) {
  cmd.arg(flag("all", "Include acknowledged issues"));
  cmd.arg(option("group", "GROUP", "Filter by group key (see `groups list`)"));
  cmd.arg(option("severity", "SEVERITY", "Filter by severity: critical | warning | info"));
  cmd.arg(flag("json"));
  return cmd;
}

CommandSpec cli_args_augment_id_json_args(CommandSpec cmd) {
  // `id` is added before the JSON flag, matching the record's field order.
  cmd.arg(positional("id", "ID", true));
  cmd.arg(flag("json"));
  return cmd;
}

CommandSpec cli_args_augment_id_arg(CommandSpec cmd) {
  cmd.arg(positional("id", "ID", true));
  return cmd;
}

CommandSpec cli_args_augment_mark_seen_args(CommandSpec cmd) {
  ArgSpec group_opt = option("group", "GROUP", "Group key to mark seen");
  // Each conflict names the other argument by its id. Both options are optional, but they cannot
  // be given together.
  group_opt.conflicts_with = {"log"};
  cmd.arg(std::move(group_opt));
  ArgSpec log_opt = option("log", "LOG", "Log file path to mark seen");
  // The conflict holds both ways, whichever of the two is named first.
  log_opt.conflicts_with = {"group"};
  cmd.arg(std::move(log_opt));
  return cmd;
}

// These names and help texts repeat those in cli_command.h by hand. The reader matches parsed
// names against `info.name`, so renaming one here alone makes the read fail with "wasn't
// recognized".
CommandSpec cli_subcommands_augment_issues_command(CommandSpec cmd) {
  cmd.subcommand(cli_args_augment_issues_list_args(command("list", "List issues")));
  cmd.subcommand(cli_args_augment_id_json_args(command("show", "Show one issue by id")));
  cmd.subcommand(cli_args_augment_id_arg(command("dismiss", "Dismiss (acknowledge) an issue")));
  cmd.subcommand(cli_args_augment_id_arg(command("explain", "Ask Gemini to explain an issue")));
  cmd.subcommand(cli_args_augment_mark_seen_args(command("mark-seen", "Mark issues in a group or log as seen")));
  return cmd;
}

CommandSpec cli_args_augment_key_arg(CommandSpec cmd) {
  cmd.arg(positional("key", "KEY", true));
  return cmd;
}

CommandSpec cli_subcommands_augment_groups_command(CommandSpec cmd) {
  cmd.subcommand(cli_args_augment_json_flag(command("list", "List open issue groups and their keys")));
  cmd.subcommand(cli_args_augment_key_arg(command("star", "Pin a group to the top")));
  cmd.subcommand(cli_args_augment_key_arg(command("unstar", "Unpin a group")));
  cmd.subcommand(cli_args_augment_key_arg(command("ignore", "Hide a group from Issues")));
  cmd.subcommand(cli_args_augment_key_arg(command("unignore", "Un-hide a group")));
  return cmd;
}

CommandSpec cli_subcommands_augment_path_action(CommandSpec cmd) {
  // Created without help text, matching the empty `about` of the path_action structs.
  cmd.subcommand(cli_args_augment_path_arg(command("add")));
  cmd.subcommand(cli_args_augment_path_arg(command("remove")));
  return cmd;
}

CommandSpec cli_subcommands_augment_sources_command(CommandSpec cmd) {
  cmd.subcommand(cli_args_augment_json_flag(command("list", "Show watched, excluded, and ignored sources")));
  cmd.subcommand(cli_args_augment_json_flag(command("discover", "Suggest watchable log locations on this machine")));
  // One path_action builder serves watch, exclude and ignore. Each is a group, so it needs add or
  // remove next.
  cmd.subcommand(cli_subcommands_augment_path_action(group("watch", "Add or remove a watched folder/file")));
  cmd.subcommand(
      cli_subcommands_augment_path_action(group("exclude", "Add or remove an excluded path (never scanned)")));
  cmd.subcommand(cli_subcommands_augment_path_action(
      group("ignore", "Add or remove an ignored log path (hidden but still scanned)")));
  return cmd;
}

}  // namespace mervane_lib::cli
