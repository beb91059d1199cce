#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace mervane_lib::cli {

// Parses the arguments, does the start-up steps and runs the chosen command.
// Usage errors, help and version end the process from inside the parser.
Status run_cli(const std::vector<std::string>& args);

// The program entry: runs run_cli and turns a failure into the error line and status 1.
int cli_main(const std::vector<std::string>& args);

}  // namespace mervane_lib::cli
