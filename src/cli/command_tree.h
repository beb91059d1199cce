#pragma once

#include "cli/parser/command_spec.h"

namespace mervane_lib::cli {

inline constexpr const char* kProgramName = "mervane-cli";

// The whole command tree of mervane-cli, as the parser sees it.
CommandSpec build_command_tree();

}  // namespace mervane_lib::cli
