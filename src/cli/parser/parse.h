#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/parser/command_spec.h"
#include "cli/parser/matches.h"

namespace mervane_lib::cli {

// The parser's own answer instead of matches: help or version (status 0, standard output),
// or a usage error or a group's help shown as one (status 2, standard error).
struct ParseExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;  // ends in a line feed
};

using ParseOutcome = std::variant<Matches, ParseExit>;

// Checks the process arguments (program name first) against the tree.
ParseOutcome parse_arguments(const CommandSpec& root, const std::vector<std::string>& args);

// A usage error as the parser words it, with the usage line of the command concerned.
ParseExit usage_error(const std::vector<const CommandSpec*>& path, const std::string& message,
                      const std::vector<std::string>& tips = {});

}  // namespace mervane_lib::cli
