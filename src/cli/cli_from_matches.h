#pragma once

#include "base/error.h"
#include "cli/cli_command.h"
#include "cli/parser/matches.h"

namespace mervane_lib::cli {

// Turns the parser's matches into the typed parse result.
Result<Cli> cli_from_matches(const Matches& root);

// The readers by name. Each takes the matches of its own command and returns the filled argument
// record, or the command group's alternative chosen by the subcommand's name with what that reads
// from the subcommand's matches. The parse result is read through the same generic readers.
Result<TimelineArgs> cli_args_from_matches_timeline_args(const Matches& m);
Result<ExportArgs> cli_args_from_matches_export_args(const Matches& m);
Result<IssuesListArgs> cli_args_from_matches_issues_list_args(const Matches& m);
Result<IdJsonArgs> cli_args_from_matches_id_json_args(const Matches& m);
Result<IssuesCommand> cli_subcommands_from_matches_issues_command(const Matches& m);
Result<GroupsCommand> cli_subcommands_from_matches_groups_command(const Matches& m);
Result<SourcesCommand> cli_subcommands_from_matches_sources_command(const Matches& m);
Result<PathAction> cli_subcommands_from_matches_path_action(const Matches& m);

}  // namespace mervane_lib::cli
