#pragma once

#include "base/error.h"
#include "cli/cli_command.h"

namespace mervane_lib::cli {

// When a command's handler opens the shared context.
enum class ContextUse { Never, AfterTrayLines, First };

ContextUse context_use(const Command& command);

// The display name of a command, as typed: "issues list", "sources watch add".
std::string command_name(const Command& command);

// Runs the handler of the chosen command.
Status run_command(const Command& command);

}  // namespace mervane_lib::cli
