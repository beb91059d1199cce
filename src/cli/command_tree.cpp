// The root, the top-level commands and the gemini, channels, latency and config groups.
#include "cli/command_tree.h"

namespace mervane_lib::cli {

namespace {

CommandSpec with_json_flag(std::string name, std::string about = {}) {
  return cli_args_augment_json_flag(command(std::move(name), std::move(about)));
}

CommandSpec with_name_arg(std::string name) {
  CommandSpec c = command(std::move(name));
  c.arg(positional("name", "NAME", true));
  return c;
}

CommandSpec with_on_off_arg(std::string name, std::string about) {
  CommandSpec c = command(std::move(name), std::move(about));
  c.arg(positional("state", "STATE", true, ValueKind::OnOff));
  return c;
}

CommandSpec with_num_arg(std::string name, std::string about) {
  CommandSpec c = command(std::move(name), std::move(about));
  c.arg(positional("value", "VALUE", true, ValueKind::U64));
  return c;
}

CommandSpec gemini_group() {
  CommandSpec g = group("gemini", "Manage the optional Google Gemini assist");
  CommandSpec set_key = command("set-key", "Store and verify a Gemini API key");
  set_key.arg(positional("key", "KEY", false, ValueKind::Text, "The API key (omit and use --stdin to avoid shell history)"));
  set_key.arg(flag("stdin", "Read the key from standard input"));
  g.subcommand(std::move(set_key));
  g.subcommand(command("test", "Re-test the stored key"));
  g.subcommand(command("clear", "Remove the stored key"));
  g.subcommand(with_json_flag("eval", "Run a full-system Gemini evaluation"));
  g.subcommand(with_on_off_arg("auto-triage", "Toggle daily auto-triage of borderline issues"));
  return g;
}

CommandSpec channels_group() {
  CommandSpec g = group("channels", "Manage Windows Event Viewer channels");
  g.subcommand(with_json_flag("list"));
  g.subcommand(with_name_arg("add"));
  g.subcommand(with_name_arg("remove"));
  return g;
}

CommandSpec latency_group() {
  CommandSpec g = group("latency", "Manage internet-reachability (latency) targets");
  g.subcommand(with_json_flag("list"));
  CommandSpec add = command("add", "Add a target URL with an optional friendly name");
  add.arg(positional("url", "URL", true));
  add.arg(option("label", "LABEL"));
  g.subcommand(std::move(add));
  CommandSpec rename = command("rename", "Rename an existing target's label");
  rename.arg(positional("url", "URL", true));
  ArgSpec label = option("label", "LABEL");
  label.required = true;
  rename.arg(std::move(label));
  g.subcommand(std::move(rename));
  CommandSpec remove = command("remove", "Remove a target by URL");
  remove.arg(positional("url", "URL", true));
  g.subcommand(std::move(remove));
  return g;
}

CommandSpec config_group() {
  CommandSpec g = group("config", "Read and change settings");
  CommandSpec get = command("get", "Print all settings, or one field when a key is given");
  get.arg(positional("key", "KEY", false));
  g.subcommand(std::move(get));
  CommandSpec set = command(
      "set",
      "Set a scalar setting (start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds)");
  set.arg(positional("key", "KEY", true));
  set.arg(positional("value", "VALUE", true));
  g.subcommand(std::move(set));
  g.subcommand(with_on_off_arg("startup", "Toggle start-at-login"));
  CommandSpec notify = command("notify", "Toggle notifications");
  notify.arg(positional("kind", "KIND", true, ValueKind::NotifyKind));
  notify.arg(positional("state", "STATE", true, ValueKind::OnOff));
  g.subcommand(std::move(notify));
  g.subcommand(with_num_arg("retention", "Set history retention in days"));
  g.subcommand(with_num_arg("poll", "Set the background poll interval in seconds"));
  return g;
}

}  // namespace

CommandSpec cli_args_augment_json_flag(CommandSpec cmd) {
  cmd.arg(flag("json", "Emit machine-readable JSON"));
  return cmd;
}

CommandSpec cli_args_augment_path_arg(CommandSpec cmd) {
  cmd.arg(positional("path", "PATH", true));
  return cmd;
}

CommandSpec build_command_tree() {
  CommandSpec root = group(kProgramName, "Command-line control for the Mervane device-health agent");
  root.version = MERVANE_VERSION;
  root.global_args.push_back(
      option("data-dir", "DIR", "Use an alternate Mervane data directory (SQLite store + settings)"));
  root.global_args.back().id = "data_dir";

  CommandSpec start = command("start", "Launch the tray agent (or focus it if already running)");
  start.arg(flag("autostart", "Pass through the autostart flag to the launched app"));
  root.subcommand(std::move(start));
  root.subcommand(command("stop", "Ask the running tray agent to quit"));
  root.subcommand(command("status", "Show whether the agent is running plus a health snapshot"));
  root.subcommand(cli_args_augment_open_args(command("open", "Focus the running app window, optionally on a specific view")));
  root.subcommand(with_json_flag("scan", "Run a single health check now and print the summary"));
  root.subcommand(cli_args_augment_watch_args(command("watch", "Continuously scan and print health at an interval")));
  root.subcommand(with_json_flag("health", "Print the current health summary"));
  root.subcommand(with_json_flag("metrics", "Print live device metrics (CPU, memory, disk, Wi-Fi, latency)"));
  root.subcommand(cli_subcommands_augment_issues_command(group("issues", "Inspect and manage detected issues")));
  root.subcommand(cli_subcommands_augment_groups_command(group("groups", "Manage grouped issue sections (app / location)")));
  root.subcommand(cli_subcommands_augment_sources_command(group("sources", "Manage watched / excluded / ignored log sources")));
  root.subcommand(channels_group());
  root.subcommand(latency_group());
  root.subcommand(cli_args_augment_timeline_args(command("timeline", "Print the health-score timeline")));
  root.subcommand(config_group());
  root.subcommand(gemini_group());
  root.subcommand(cli_args_augment_export_args(command("export", "Export a local JSON bundle for IT")));
  root.subcommand(command("platform", "Print the detected platform"));
  return root;
}

}  // namespace mervane_lib::cli
