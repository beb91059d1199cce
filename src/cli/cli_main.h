#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/cli_command.h"
#include "cli/parser/parse.h"

namespace mervane_lib::cli {

// Parses the arguments (program name first) into the typed result, or the parser's own exit.
std::variant<Cli, ParseExit> parse_cli(const std::vector<std::string>& args);

// Parses the arguments, does the start-up steps and runs the chosen command.
// Usage errors, help and version end the process from inside the parser.
Status run_cli(const std::vector<std::string>& args);

// A failure to read the parse result back, worded with a freshly built tree like the parser's
// own usage errors (standard error, status 2).
ParseExit format_cli_parse_error(const Error& error);

// The program entry: runs run_cli and turns a failure into the error line and status 1.
int cli_main(const std::vector<std::string>& args);

}  // namespace mervane_lib::cli
