#pragma once

#include <string>
#include <vector>

#include "cli/parser/command_spec.h"

namespace mervane_lib::cli {

// The chain of commands from the root to the one concerned, root first.
using CommandPath = std::vector<const CommandSpec*>;

// The usage line's text after "Usage: ".
std::string render_usage(const CommandPath& path);

// The whole help page of the last command of the path, ending in a line feed.
std::string render_help(const CommandPath& path);

// How an argument is named in messages: "--label <LABEL>", "--json", "<URL>".
std::string display_arg(const ArgSpec& arg);

// The possible values of a word-list argument, empty for other kinds.
std::vector<std::string> possible_values(ValueKind kind);

}  // namespace mervane_lib::cli
