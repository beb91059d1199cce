/*
 * Parses the argument vector against a freshly built command tree and reads the matches back into
 * a `Cli`. When the parser produces its own exit, the process prints that exit's text and ends
 * with its status. Otherwise it applies the data-dir override and a default console log filter,
 * starts logging and dispatches the command. `cli_main` wraps this with console and process-memory
 * setup and closes the global logbook database before reporting.
 */
#include "cli/cli_main.h"

#include "cli/command_tree.h"
#include "cli/dispatch.h"
#include "cli/output.h"
#include "cli/parser/help.h"
#include "cli/parser/parse.h"
#include "cli/cli_from_matches.h"
#include "logging/init_logging.h"
#include "logging/logbook.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process_memory.h"

#include <cstdlib>

namespace mervane_lib::cli {

namespace {

[[noreturn]] void exit_with(const ParseExit& exit) {
  platform::set_status_on_write_failure(exit.status);
  if (exit.to_stderr) print_error_text(exit.text);
  else print_text(exit.text);
  flush_output();
  std::exit(exit.status);
}

}  // namespace

ParseExit format_cli_parse_error(const Error& error) {
  const CommandSpec tree = build_command_tree();
  return usage_error({&tree}, error.to_string());
}

std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>& args) {
  const CommandSpec tree = build_command_tree();
  ParseOutcome outcome = parse_arguments(tree, args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return std::move(*exit);
  auto read = cli_from_matches(std::get<Matches>(outcome));
  if (!read) return format_cli_parse_error(read.error());
  return std::move(*read);
}

Status run_cli(const std::vector<std::string>& args) {
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) exit_with(*exit);
  const Cli& cli = std::get<Cli>(parsed);
  // Exported before init_logging and the command run, so everything started later sees the
  // alternate directory.
  if (cli.data_dir) platform::set_env("MERVANE_DATA_DIR", *cli.data_dir);
  // Sets "warn" only when the variable is unset, so a filter chosen by the user wins. It must come
  // before init_logging.
  if (!platform::get_env(logging::kConsoleFilterVariable)) platform::set_env(logging::kConsoleFilterVariable, "warn");
  logging::init_logging();
  return run_command(cli.command);
}

int cli_main(const std::vector<std::string>& args) {
  platform::init_console();
  platform::init_process_memory();
  Status status = run_cli(args);
  // Closed on both the success and the failure path, before the error line is printed.
  logging::Logbook::close_global_database();
  if (!status.ok()) {
    print_error_line("error: " + status.error().to_string());
    return 1;
  }
  flush_output();
  return 0;
}

}  // namespace mervane_lib::cli
