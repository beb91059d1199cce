/*
 * Checks that the command tree is assembled from named builder functions. Each builder, applied to
 * an empty command, must add a fixed list of argument ids or subcommand names. At every path in
 * the tree that uses it, the tree's node must equal what the builder makes of that same node with
 * its arguments and subcommands removed. `described` flattens a whole subtree into one string and
 * `added` lists only direct children, so a mismatch anywhere below shows up as a plain string or
 * vector difference.
 */
#include "cli/command_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervane_lib::cli {
namespace {

// Everything the parser is told about a command, below it included, as one comparable text.
std::string described(const CommandSpec& cmd) {
  // The header line marks subcommand_required with R and help_when_no_args with H, and leaves the
  // field empty when the flag is false, so flipping either flag changes the text.
  std::string out = cmd.name + "|" + cmd.about + "|" + (cmd.subcommand_required ? "R" : "") +
                    (cmd.help_when_no_args ? "H" : "") + "\n";
  for (const ArgSpec& a : cmd.args) {
    // Enums are printed as their integer values. A missing default_text prints "-", so an absent
    // default differs from an empty one.
    out += "  " + a.id + "|" + std::to_string(static_cast<int>(a.kind)) + "|" + a.long_name + "|" + a.value_name +
           "|" + a.help + "|" + (a.required ? "R" : "") + "|" + std::to_string(static_cast<int>(a.value_kind)) +
           "|" + a.default_text.value_or("-");
    for (const auto& other : a.conflicts_with) out += "|!" + other;
    out += "\n";
  }
  // Recursion puts every nested subcommand in the text. The closing "end <name>" line keeps
  // nesting unambiguous when two subtrees have the same lines.
  for (const CommandSpec& sub : cmd.subcommands) out += described(sub);
  return out + "end " + cmd.name + "\n";
}

// What a builder added: argument ids in order, then subcommand names in order.
std::vector<std::string> added(const CommandSpec& cmd) {
  std::vector<std::string> out;
  for (const ArgSpec& a : cmd.args) out.push_back(a.id);
  for (const CommandSpec& sub : cmd.subcommands) out.push_back(sub.name);
  return out;
}

// Each named builder adds the arguments of its record or the subcommands of its group, and at
// every place the tree uses it the tree's command is exactly what the builder makes of it.
TEST(CommandTree, EachNamedBuilderMakesTheCommandsThatUseIt) {
  using Path = std::vector<std::string>;
  struct Case {
    const char* name;
    // A builder takes the command by value and returns it with its additions, so the same builder
    // can be applied both to a fresh command and to a stripped copy of a tree node.
    CommandSpec (*build)(CommandSpec);
    std::vector<std::string> adds;
    std::vector<Path> used_by;
  } cases[] = {
      {"json_flag", cli_args_augment_json_flag, {"json"},
       {{"scan"}, {"health"}, {"metrics"}, {"groups", "list"}, {"sources", "list"}, {"sources", "discover"},
        {"channels", "list"}, {"latency", "list"}, {"gemini", "eval"}}},
      {"path_arg", cli_args_augment_path_arg, {"path"},
       {{"sources", "watch", "add"}, {"sources", "exclude", "remove"}, {"sources", "ignore", "add"}}},
      {"open_args", cli_args_augment_open_args, {"view"}, {{"open"}}},
      {"watch_args", cli_args_augment_watch_args, {"interval", "json"}, {{"watch"}}},
      {"timeline_args", cli_args_augment_timeline_args, {"hours", "json"}, {{"timeline"}}},
      {"export_args", cli_args_augment_export_args, {"out"}, {{"export"}}},
      {"issues_command", cli_subcommands_augment_issues_command,
       {"list", "show", "dismiss", "explain", "mark-seen"}, {{"issues"}}},
      {"issues_list_args", cli_args_augment_issues_list_args, {"all", "group", "severity", "json"},
       {{"issues", "list"}}},
      {"id_json_args", cli_args_augment_id_json_args, {"id", "json"}, {{"issues", "show"}}},
      {"id_arg", cli_args_augment_id_arg, {"id"}, {{"issues", "dismiss"}, {"issues", "explain"}}},
      {"mark_seen_args", cli_args_augment_mark_seen_args, {"group", "log"}, {{"issues", "mark-seen"}}},
      {"groups_command", cli_subcommands_augment_groups_command, {"list", "star", "unstar", "ignore", "unignore"},
       {{"groups"}}},
      {"key_arg", cli_args_augment_key_arg, {"key"},
       {{"groups", "star"}, {"groups", "unstar"}, {"groups", "ignore"}, {"groups", "unignore"}}},
      {"sources_command", cli_subcommands_augment_sources_command, {"list", "discover", "watch", "exclude", "ignore"},
       {{"sources"}}},
      {"path_action", cli_subcommands_augment_path_action, {"add", "remove"},
       {{"sources", "watch"}, {"sources", "exclude"}, {"sources", "ignore"}}},
  };
  const CommandSpec tree = build_command_tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Applying the builder to an empty command named "x" isolates what it adds. The comparison is
    // of ordered vectors, so a change in insertion order fails too.
    EXPECT_EQ(added(c.build(command("x"))), c.adds);
    for (const Path& path : c.used_by) {
      const CommandSpec* node = &tree;
      for (const auto& word : path) {
        // Walks the path word by word from the root. ASSERT_NE stops this case as soon as a word
        // names no subcommand, so a null node is never dereferenced.
        node = node->find_subcommand(word);
        ASSERT_NE(node, nullptr) << word;
      }
      // The copy keeps name, about and flags but drops args and subcommands. Rebuilding it must
      // then reproduce the node exactly, which shows that this builder alone supplies that node's
      // arguments or subcommands.
      CommandSpec bare = *node;
      bare.args.clear();
      bare.subcommands.clear();
      EXPECT_EQ(described(c.build(bare)), described(*node)) << path.back();
    }
  }
}

}  // namespace
}  // namespace mervane_lib::cli
