/*
 * Handles the issues and groups commands, sending each variant alternative through std::visit to a
 * handler. Most handlers call the store and print the result. Listing streams rows from a store
 * callback into TextChunks, which passes each filled piece to print_text. Star and unstar wrap the
 * check and the toggle in one write transaction. Unignore and explain go through the context
 * instead of the store.
 */
#include <variant>

#include <nlohmann/json.hpp>

#include "base/overloaded.h"
#include "cli/commands/command_groups.h"
#include "cli/commands/issue_format.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "records/json_writer.h"
#include "records/severity.h"

namespace mervane_lib::cli {

namespace {

// Both forms go out in pieces as the rows are read, so neither the issues nor the whole text
// are ever held; a read that fails part way leaves the pieces already written before the error.
Status issues_list(AgentContext& ctx, const IssuesListArgs& args) {
  // The severity text is parsed once, before the read. Group matching ignores ASCII case inside
  // the filter.
  const IssueListFilter filter{args.group,
                               args.severity ? std::optional<Severity>(parse_severity(*args.severity)) : std::nullopt};
  TextChunks chunks(print_text);
  if (args.json) {
    JsonListStream<Issue> list(chunks);
    // The JSON form reads full issues, while the text form reads only their headings. Both take
    // args.all unchanged.
    auto read = ctx.store().for_each_issue(args.all, [&](const Issue& issue) {
      if (filter.keeps(issue)) list.add(issue);
    });
    if (!read) return std::move(read).error();
    // finish runs only after a successful read. On failure the error is returned without a closing
    // piece.
    list.finish();
    return ok_status();
  }
  IssueListText text(chunks);
  auto read = ctx.store().for_each_issue_heading(args.all, [&](const Issue& issue) {
    if (filter.keeps(issue)) text.add(issue);
  });
  if (!read) return std::move(read).error();
  text.finish();
  return ok_status();
}

Status issues_show(AgentContext& ctx, const IdJsonArgs& args) {
  auto issue = ctx.store().get_issue(args.id);
  if (!issue) return std::move(issue).error();
  // The outer result reports a read failure. An empty inner value means no issue has that id,
  // which becomes the not-found error.
  if (!*issue) return issue_not_found_error(args.id);
  if (args.json) print_line(serialize_record(**issue, true));
  else print_text(issue_detail_text(**issue));
  return ok_status();
}

Status issues_dismiss(AgentContext& ctx, const IdArg& args) {
  auto changed = ctx.store().acknowledge_issue(args.id);
  if (!changed) return std::move(changed).error();
  // No open issue with the id is not an error: a message is printed and the command succeeds.
  print_line((*changed ? "Dismissed issue " : "No open issue with id ") + args.id + ".");
  return ok_status();
}

Status issues_explain(AgentContext& ctx, const IdArg& args) {
  auto reply = ctx.explain_issue(args.id);
  if (!reply) return std::move(reply).error();
  print_line(reply->text);
  return ok_status();
}

Status issues_mark_seen(AgentContext& ctx, const MarkSeenArgs& args) {
  // When both --group and --log are given, only the group is marked.
  if (args.group) {
    auto count = ctx.store().acknowledge_group(*args.group);
    if (!count) return std::move(count).error();
    print_line("Marked " + std::to_string(*count) + " issue(s) seen in group " + *args.group + ".");
    return ok_status();
  }
  if (args.log) {
    auto count = ctx.store().acknowledge_source(*args.log);
    if (!count) return std::move(count).error();
    print_line("Marked " + std::to_string(*count) + " issue(s) seen for " + *args.log + ".");
    return ok_status();
  }
  return Error("Provide --group <key> or --log <path>.");
}

Status groups_list(AgentContext& ctx, const JsonFlag& args) {
  auto issues = ctx.store().list_issues(false);
  if (!issues) return std::move(issues).error();
  auto settings = ctx.settings_for_display();
  if (!settings) return std::move(settings).error();
  // The counts come from the issue list, and the settings are used only to mark favourites.
  const GroupCounts groups = count_issue_groups(*issues);
  if (args.json) {
    print_json_array(group_rows_json(groups.order, groups.counts, settings->favorite_group_keys));
  } else {
    print_lines(group_list_lines(groups, settings->favorite_group_keys));
  }
  return ok_status();
}

// star (want = true) or unstar (want = false): toggles only when the key is not yet as wanted.
// The look and the toggle form one write transaction: two stars at once must not toggle twice.
Status groups_set_star(AgentContext& ctx, const KeyArg& args, bool want) {
  std::string sentence;
  Status done = ctx.store().write_transaction([&]() -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    // The key is trimmed before comparing, so " net " counts as starred when "net" is stored.
    const bool starred = is_favorite_group(settings->favorite_group_keys, args.key, true);
    // Already in the wanted state means success with a message and nothing written.
    if (starred == want) {
      sentence = want ? "Group " + args.key + " is already starred." : "Group " + args.key + " was not starred.";
      return ok_status();
    }
    // This point is reached only when the current state differs from the wanted one, so a single
    // toggle leaves the group as wanted.
    if (auto saved = ctx.store().toggle_favorite_group(args.key); !saved) return std::move(saved).error();
    sentence = (want ? "Starred group " : "Unstarred group ") + args.key + ".";
    return ok_status();
  });
  if (!done) return done;
  print_line(sentence);
  return ok_status();
}

Status groups_ignore(AgentContext& ctx, const KeyArg& args) {
  if (auto saved = ctx.store().ignore_group(args.key); !saved) return std::move(saved).error();
  print_line("Ignoring group " + args.key + ".");
  return ok_status();
}

Status groups_unignore(AgentContext& ctx, const KeyArg& args) {
  // Unignore goes through the context, while ignore calls the store directly.
  if (auto saved = ctx.unignore_group(args.key); !saved) return std::move(saved).error();
  print_line("No longer ignoring group " + args.key + ".");
  return ok_status();
}

}  // namespace

Status run_issues_command(AgentContext& ctx, const IssuesCommand& command) {
  return std::visit(overloaded{
                        [&](const issues_cmd::List& c) { return issues_list(ctx, c.args); },
                        [&](const issues_cmd::Show& c) { return issues_show(ctx, c.args); },
                        [&](const issues_cmd::Dismiss& c) { return issues_dismiss(ctx, c.args); },
                        [&](const issues_cmd::Explain& c) { return issues_explain(ctx, c.args); },
                        [&](const issues_cmd::MarkSeen& c) { return issues_mark_seen(ctx, c.args); },
                    },
                    command);
}

Status run_groups_command(AgentContext& ctx, const GroupsCommand& command) {
  return std::visit(overloaded{
                        [&](const groups_cmd::List& c) { return groups_list(ctx, c.args); },
                        [&](const groups_cmd::Star& c) { return groups_set_star(ctx, c.args, true); },
                        [&](const groups_cmd::Unstar& c) { return groups_set_star(ctx, c.args, false); },
                        [&](const groups_cmd::Ignore& c) { return groups_ignore(ctx, c.args); },
                        [&](const groups_cmd::Unignore& c) { return groups_unignore(ctx, c.args); },
                    },
                    command);
}

}  // namespace mervane_lib::cli
