#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mervane_lib::cli {

// How the parser checks an argument's text before any handler sees it.
enum class ValueKind { Text, U64, I64, OnOff, NotifyKind };

enum class ArgKind { Flag, Option, Positional };

struct ArgSpec {
  std::string id;          // identifier the reading back uses
  ArgKind kind = ArgKind::Flag;
  std::string long_name;   // without the leading "--"; empty for positionals
  std::string value_name;  // for options and positionals
  std::string help;
  bool required = false;
  ValueKind value_kind = ValueKind::Text;
  std::optional<std::string> default_text;
  std::vector<std::string> conflicts_with;  // ids of arguments of the same command
};

// One node of the command tree: a command, its arguments and its subcommands.
struct CommandSpec {
  std::string name;
  std::string about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_when_no_args = false;
  std::optional<std::string> version;  // the root only
  std::vector<ArgSpec> global_args;    // the root only: accepted at every level

  CommandSpec& arg(ArgSpec spec) {
    args.push_back(std::move(spec));
    return *this;
  }
  CommandSpec& subcommand(CommandSpec spec) {
    subcommands.push_back(std::move(spec));
    return *this;
  }
  const CommandSpec* find_subcommand(const std::string& sub_name) const {
    for (const auto& s : subcommands)
      if (s.name == sub_name) return &s;
    return nullptr;
  }
};

inline CommandSpec command(std::string name, std::string about = {}) {
  CommandSpec c;
  c.name = std::move(name);
  c.about = std::move(about);
  return c;
}

// A group that needs one of its subcommands and shows its help when nothing follows it.
inline CommandSpec group(std::string name, std::string about = {}) {
  CommandSpec c = command(std::move(name), std::move(about));
  c.subcommand_required = true;
  c.help_when_no_args = true;
  return c;
}

inline ArgSpec flag(std::string id, std::string help = {}) {
  ArgSpec a;
  a.kind = ArgKind::Flag;
  a.long_name = id;
  a.id = std::move(id);
  a.help = std::move(help);
  return a;
}

// How the value is checked and whether the argument is required follow from the record field
// it fills (cli/cli_args.h).
inline ArgSpec option(std::string id, std::string value_name, std::string help = {}) {
  ArgSpec a;
  a.kind = ArgKind::Option;
  a.long_name = id;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

inline ArgSpec positional(std::string id, std::string value_name, std::string help = {}) {
  ArgSpec a;
  a.kind = ArgKind::Positional;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

inline ArgSpec with_default(ArgSpec a, std::string default_text) {
  a.default_text = std::move(default_text);
  return a;
}

inline ArgSpec conflicting(ArgSpec a, std::string other_id) {
  a.conflicts_with.push_back(std::move(other_id));
  return a;
}

}  // namespace mervane_lib::cli
