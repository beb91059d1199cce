// Reads the parser's matches back into the commands and records of cli/cli_command.h, by the
// same declarations the command tree was built from. A successful parse leaves none of these
// failures possible; they would mean the tree and the records disagree.
#include "cli/cli_from_matches.h"

#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/integer_parse.h"
#include "cli/parser/help.h"

namespace mervane_lib::cli {

namespace {

Error missing(const std::string& id) { return Error("the following required argument was not provided: " + id); }

// A word's place among the parser's possible values is its enumerator's.
template <typename Enum>
Result<Enum> word_value(const std::string& text, const ArgSpec& spec) {
  const auto words = possible_values(spec.value_kind);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == text) return static_cast<Enum>(i);
  return Error("invalid value '" + text + "' for '" + spec.id + "'");
}

template <typename T>
Result<T> parse_value(const std::string& text, const ArgSpec& spec) {
  if constexpr (std::is_same_v<T, std::string>) return text;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return parse_u64(text);
  else if constexpr (std::is_same_v<T, std::int64_t>) return parse_i64(text);
  else return word_value<T>(text, spec);
}

// An optional field is absent when its argument was not given, a flag false; any other field
// must have a value.
template <typename T>
Result<T> read_field(const Matches& m, const ArgSpec& spec) {
  if constexpr (std::is_same_v<T, bool>) {
    return m.flag(spec.id);
  } else {
    const auto text = m.value(spec.id);
    if constexpr (is_optional<T>::value) {
      if (!text) return T{};
      auto value = parse_value<typename T::value_type>(*text, spec);
      if (!value) return std::move(value).error();
      return T{std::move(*value)};
    } else {
      if (!text) return missing(spec.id);
      return parse_value<T>(*text, spec);
    }
  }
}

// Reads the record's fields in field order; the first failure ends the reading.
template <typename Record>
Result<Record> cli_args_from_matches(const Matches& m) {
  Record record{};
  std::optional<Error> failure;
  auto read_into = [&](const auto& field) {
    using T = std::remove_reference_t<decltype(record.*field.member)>;
    auto value = read_field<T>(m, field.spec);
    if (!value) {
      failure = std::move(value).error();
      return false;
    }
    record.*field.member = std::move(*value);
    return true;
  };
  std::apply([&](const auto&... fields) { (void)(read_into(fields) && ...); }, Record::arguments());
  if (failure) return std::move(*failure);
  return record;
}

template <typename Group>
Result<Group> cli_subcommands_from_matches(const Matches& m);

template <typename Group, typename Alt>
Result<Group> read_alternative(const Matches& m) {
  if constexpr (requires { &Alt::sub; }) {
    auto sub = cli_subcommands_from_matches<decltype(Alt::sub)>(m);
    if (!sub) return std::move(sub).error();
    return Group(Alt{std::move(*sub)});
  } else if constexpr (requires { &Alt::args; }) {
    auto args = cli_args_from_matches<decltype(Alt::args)>(m);
    if (!args) return std::move(args).error();
    return Group(Alt{std::move(*args)});
  } else {
    return Group(Alt{});
  }
}

// The chosen subcommand's name picks the alternative, which reads from the subcommand's matches.
template <typename Group>
Result<Group> cli_subcommands_from_matches(const Matches& m) {
  if (!m.subcommand) return Error("a subcommand is required but one was not provided");
  std::optional<Result<Group>> read;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((m.subcommand_name == std::variant_alternative_t<I, Group>::info.name &&
            (read.emplace(read_alternative<Group, std::variant_alternative_t<I, Group>>(*m.subcommand)), true)) ||
           ...);
  }(std::make_index_sequence<std::variant_size_v<Group>>{});
  if (read) return std::move(*read);
  return Error("the subcommand '" + m.subcommand_name + "' wasn't recognized");
}

}  // namespace

Result<Cli> cli_from_matches(const Matches& root) {
  auto command = cli_subcommands_from_matches<Command>(root);
  if (!command) return std::move(command).error();
  return Cli{root.value("data_dir"), std::move(*command)};
}

Result<TimelineArgs> cli_args_from_matches_timeline_args(const Matches& m) {
  return cli_args_from_matches<TimelineArgs>(m);
}
Result<ExportArgs> cli_args_from_matches_export_args(const Matches& m) { return cli_args_from_matches<ExportArgs>(m); }
Result<IssuesListArgs> cli_args_from_matches_issues_list_args(const Matches& m) {
  return cli_args_from_matches<IssuesListArgs>(m);
}
Result<IdJsonArgs> cli_args_from_matches_id_json_args(const Matches& m) { return cli_args_from_matches<IdJsonArgs>(m); }
Result<IssuesCommand> cli_subcommands_from_matches_issues_command(const Matches& m) {
  return cli_subcommands_from_matches<IssuesCommand>(m);
}
Result<GroupsCommand> cli_subcommands_from_matches_groups_command(const Matches& m) {
  return cli_subcommands_from_matches<GroupsCommand>(m);
}
Result<SourcesCommand> cli_subcommands_from_matches_sources_command(const Matches& m) {
  return cli_subcommands_from_matches<SourcesCommand>(m);
}
Result<PathAction> cli_subcommands_from_matches_path_action(const Matches& m) {
  return cli_subcommands_from_matches<PathAction>(m);
}

}  // namespace mervane_lib::cli
