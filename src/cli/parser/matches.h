#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mervane_lib::cli {

// What the parser found at one level of the tree; the chosen subcommand's own matches hang below.
struct Matches {
  std::map<std::string, std::string> values;  // options and positionals by id, text already checked
  std::set<std::string> flags;                // flags that were given
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;

  bool flag(const std::string& id) const { return flags.count(id) != 0; }
  std::optional<std::string> value(const std::string& id) const {
    auto it = values.find(id);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace mervane_lib::cli
