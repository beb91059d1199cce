/*
 * Checks the readers that turn parser Matches into typed argument records and subcommand variants.
 * The first test parses real argument lists with the command tree and hands each reader the
 * Matches of its own command. The second gives readers hand-built Matches that a real parse never
 * yields and expects the parser's style of error text.
 */
#include "cli/cli_from_matches.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/command_tree.h"
#include "cli/parser/parse.h"

namespace mervane_lib::cli {
namespace {

// Each named reader, given the matches of its own command from a real parse, reads back what the
// words said into its record or group.
TEST(CliFromMatches, EachNamedReaderReadsItsCommandsMatches) {
  // command names the level whose Matches the reader gets, and rest is the words parsed below that
  // level.
  struct Case {
    std::vector<std::string> command;  // the words naming the command whose matches are read
    std::vector<std::string> rest;
    std::function<void(const Matches&)> check;
  } cases[] = {
      {{"timeline"}, {"--hours=-5", "--json"},
       [](const Matches& m) {
         // A negative value attached with an equals sign reads as a number, not as another flag.
         auto r = cli_args_from_matches_timeline_args(m);
         ASSERT_TRUE(r) << r.error().to_string();
         EXPECT_EQ(r->hours, -5);
         EXPECT_TRUE(r->json);
       }},
      {{"export"}, {"--out", "f"},
       [](const Matches& m) {
         auto r = cli_args_from_matches_export_args(m);
         ASSERT_TRUE(r) << r.error().to_string();
         EXPECT_EQ(r->out, "f");
       }},
      {{"issues", "list"}, {"--group", "g", "--json"},
       [](const Matches& m) {
         auto r = cli_args_from_matches_issues_list_args(m);
         ASSERT_TRUE(r) << r.error().to_string();
         // Options that were not given keep their defaults: false for all and empty for severity.
         EXPECT_FALSE(r->all);
         EXPECT_EQ(r->group, "g");
         EXPECT_FALSE(r->severity.has_value());
         EXPECT_TRUE(r->json);
       }},
      {{"issues", "show"}, {"abc", "--json"},
       [](const Matches& m) {
         auto r = cli_args_from_matches_id_json_args(m);
         ASSERT_TRUE(r) << r.error().to_string();
         EXPECT_EQ(r->id, "abc");
         EXPECT_TRUE(r->json);
       }},
      {{"issues"}, {"mark-seen", "--log", "L"},
       [](const Matches& m) {
         // The issues reader picks its variant from the subcommand name; mark-seen without --group
         // leaves group empty.
         auto r = cli_subcommands_from_matches_issues_command(m);
         ASSERT_TRUE(r) << r.error().to_string();
         ASSERT_TRUE(std::holds_alternative<issues_cmd::MarkSeen>(*r)) << r->index();
         EXPECT_FALSE(std::get<issues_cmd::MarkSeen>(*r).args.group.has_value());
         EXPECT_EQ(std::get<issues_cmd::MarkSeen>(*r).args.log, "L");
       }},
      {{"groups"}, {"unstar", "k"},
       [](const Matches& m) {
         auto r = cli_subcommands_from_matches_groups_command(m);
         ASSERT_TRUE(r) << r.error().to_string();
         ASSERT_TRUE(std::holds_alternative<groups_cmd::Unstar>(*r)) << r->index();
         EXPECT_EQ(std::get<groups_cmd::Unstar>(*r).args.key, "k");
       }},
      {{"sources"}, {"exclude", "add", "p"},
       [](const Matches& m) {
         // Two levels down: "exclude add" yields Exclude holding an Add path action.
         auto r = cli_subcommands_from_matches_sources_command(m);
         ASSERT_TRUE(r) << r.error().to_string();
         ASSERT_TRUE(std::holds_alternative<sources_cmd::Exclude>(*r)) << r->index();
         const PathAction& action = std::get<sources_cmd::Exclude>(*r).sub;
         ASSERT_TRUE(std::holds_alternative<path_action::Add>(action)) << action.index();
         EXPECT_EQ(std::get<path_action::Add>(action).args.path, "p");
       }},
      {{"sources", "ignore"}, {"remove", "q"},
       [](const Matches& m) {
         // The path-action reader also serves "sources ignore", so it is handed that command's
         // Matches directly.
         auto r = cli_subcommands_from_matches_path_action(m);
         ASSERT_TRUE(r) << r.error().to_string();
         ASSERT_TRUE(std::holds_alternative<path_action::Remove>(*r)) << r->index();
         EXPECT_EQ(std::get<path_action::Remove>(*r).args.path, "q");
       }},
  };
  const CommandSpec tree = build_command_tree();
  for (const Case& c : cases) {
    // The list starts with the program name, as a real argv does, followed by the command words
    // and then the rest.
    std::vector<std::string> args{kProgramName};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    SCOPED_TRACE(c.command.back());
    ParseOutcome outcome = parse_arguments(tree, args);
    // A parse that stops instead of matching puts its explanatory text into the failure message.
    ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << std::get<ParseExit>(outcome).text;
    const Matches* m = &std::get<Matches>(outcome);
    // Descends one subcommand level per command word, checking each name on the way, so m ends at
    // the innermost command's Matches.
    for (const auto& word : c.command) {
      ASSERT_EQ(m->subcommand_name, word);
      m = m->subcommand.get();
    }
    c.check(*m);
  }
}

// What a successful parse rules out: matches that the tree and the records would disagree on.
TEST(CliFromMatches, MatchesNoParseGivesAreFailures) {
  // No subcommand, an unknown subcommand name and a missing required positional each give the same
  // message the parser would print.
  Matches no_subcommand;
  EXPECT_EQ(cli_subcommands_from_matches_groups_command(no_subcommand).error().to_string(),
            "a subcommand is required but one was not provided");

  Matches unknown;
  unknown.subcommand_name = "nope";
  unknown.subcommand = std::make_unique<Matches>();
  EXPECT_EQ(cli_subcommands_from_matches_path_action(unknown).error().to_string(),
            "the subcommand 'nope' wasn't recognized");

  EXPECT_EQ(cli_args_from_matches_id_json_args(Matches{}).error().to_string(),
            "the following required argument was not provided: id");
}

}  // namespace
}  // namespace mervane_lib::cli
