#pragma once

#include "base/error.h"
#include "cli/cli_command.h"
#include "cli/parser/matches.h"

namespace mervane_lib::cli {

// Turns the parser's matches into the typed parse result.
Result<Cli> cli_from_matches(const Matches& root);

}  // namespace mervane_lib::cli
