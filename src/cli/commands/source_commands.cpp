/*
 * Implements the sources, channels, latency and timeline subcommands: each handler reads the
 * displayed settings or a store query through the AgentContext and prints either JSON or aligned
 * text lines. Edits to the watch list, the event channels and the latency targets go through
 * edit_then_print, which re-reads, changes and saves the settings inside one store write
 * transaction and prints its chosen sentence only after the transaction returns success. Exclude
 * and ignore edits call dedicated store operations through store_list_edit instead. The public
 * run_*_command functions only pick a handler for the chosen variant alternative with std::visit.
 */
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/overloaded.h"
#include "cli/commands/command_groups.h"
#include "cli/commands/score_label.h"
#include "cli/commands/settings_edits.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "records/json_writer.h"
#include "records/metrics.h"

namespace mervane_lib::cli {

namespace {

// An empty list still prints its header followed by "  (none)", so every section always appears in
// the text output.
void print_section(const std::string& header, const std::vector<std::string>& entries) {
  print_line(header + ":");
  if (entries.empty()) print_line("  (none)");
  for (const auto& entry : entries) print_line("  " + entry);
}

// Pads with spaces to at least `width` characters; a longer text comes back unchanged, not cut, so
// its row's columns shift. Example: "dir" with width 7 becomes "dir" plus four spaces.
std::string pad_right(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

Status sources_list(AgentContext& ctx, const JsonFlag& args) {
  auto settings = ctx.settings_for_display();
  if (!settings) return std::move(settings).error();
  if (args.json) {
    // print_json sorts object keys by byte value, so the JSON reads excluded, ignored_groups,
    // ignored_logs, watched, unlike the order of the text sections below.
    print_json(nlohmann::json{{"watched", settings->file_log_paths},
                              {"excluded", settings->excluded_log_paths},
                              {"ignored_logs", settings->ignored_log_paths},
                              {"ignored_groups", settings->ignored_group_keys}});
    return ok_status();
  }
  print_section("Watched locations", settings->file_log_paths);
  print_section("Excluded paths", settings->excluded_log_paths);
  print_section("Ignored logs", settings->ignored_log_paths);
  print_section("Ignored groups", settings->ignored_group_keys);
  return ok_status();
}

// Each text row is the kind padded to 7, the path, then the file count and flags. Example: kind
// "dir", path "/var/log", 3 files, watched gives "dir     /var/log  (3 log file(s), watched)".
Status sources_discover(AgentContext& ctx, const JsonFlag& args) {
  auto found = ctx.discover_log_locations();
  if (!found) return std::move(found).error();
  if (args.json) {
    print_line(serialize_list(*found, true));
    return ok_status();
  }
  // Nothing found prints one notice; the loop below then prints nothing.
  if (found->empty()) print_line("No log locations discovered.");
  for (const auto& location : *found)
    print_line(pad_right(location.kind, 7) + " " + location.display_path + "  (" +
               std::to_string(location.log_file_count) + " log file(s)" +
               (location.already_watched ? ", watched" : "") + (location.excluded ? ", excluded" : "") + ")");
  return ok_status();
}

using TextList = std::vector<std::string> AppSettings::*;

// Runs a read-modify-save of the settings in one write transaction, so that an edit another
// process saves meanwhile is kept; prints the sentence that `edit` chose once it is durable.
template <typename Edit>
Status edit_then_print(AgentContext& ctx, Edit edit) {
  // Filled by `edit` inside the transaction and printed only when the transaction returns success,
  // so a failing read, save or commit prints no sentence.
  std::string sentence;
  // The edit's status becomes the lambda's result; a non-ok transaction result is returned as is.
  Status done = ctx.store().write_transaction([&]() -> Status { return edit(sentence); });
  if (!done) return done;
  print_line(sentence);
  return ok_status();
}

// Appends `entry` as given to a settings list unless it holds that text in another letter case.
Status add_to_list(AgentContext& ctx, TextList list, const std::string& entry, const std::string& present,
                   const std::string& added) {
  // Settings are read again inside the transaction, so the duplicate check and the append see the
  // latest saved list. A match in any letter case sets `present` and returns without saving: with
  // "/Var/Log" stored, adding "/var/log" reports "Already watching".
  return edit_then_print(ctx, [&](std::string& sentence) -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    // The pointer-to-member `list` picks the field, so one helper serves file_log_paths and
    // event_channels.
    if (contains_ignoring_case((*settings).*list, entry)) {
      sentence = present;
      return ok_status();
    }
    string_vec_push((*settings).*list, entry);
    sentence = added;
    return ctx.save_settings(*settings);
  });
}

// Removes every spelling of `entry` from a settings list; saves only when something went.
Status remove_from_list(AgentContext& ctx, TextList list, const std::string& entry, const std::string& absent,
                        const std::string& removed) {
  return edit_then_print(ctx, [&](std::string& sentence) -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    // Every case-insensitive match goes at once: removing "/var/log" drops both "/VAR/LOG" and
    // "/var/log". When nothing matched, `absent` is printed and no save happens.
    if (!retain_strings_not_matching((*settings).*list, entry)) {
      sentence = absent;
      return ok_status();
    }
    sentence = removed;
    return ctx.save_settings(*settings);
  });
}

Status watch_add(AgentContext& ctx, const std::string& path) {
  // The path is stored as typed, with no trimming or check here.
  return add_to_list(ctx, &AppSettings::file_log_paths, path, "Already watching " + path + ".",
                     "Now watching " + path + ".");
}

Status watch_remove(AgentContext& ctx, const std::string& path) {
  return remove_from_list(ctx, &AppSettings::file_log_paths, path, path + " was not in the watch list.",
                          "Stopped watching " + path + ".");
}

// A store operation that edits one settings list by itself, then its sentence.
template <typename Op>
Status store_list_edit(Op op, const std::string& sentence) {
  // The op's value is not inspected: the same sentence is printed whenever the op succeeds,
  // whether or not the list changed.
  auto edited = op();
  if (!edited) return std::move(edited).error();
  print_line(sentence);
  return ok_status();
}

Status channels_list(AgentContext& ctx, const JsonFlag& args) {
  auto settings = ctx.settings_for_display();
  if (!settings) return std::move(settings).error();
  if (args.json) {
    // This JSON comes from JsonWriter as a plain pretty array in stored order, not through
    // nlohmann::json.
    JsonWriter out(true);
    out.string_array(settings->event_channels);
    print_line(out.text());
    return ok_status();
  }
  print_section("Event channels", settings->event_channels);
  return ok_status();
}

// The event-log utility takes its options as "/name" or "-name": a channel spelt like one
// would be read as an option on every scan.
Status check_channel_name(const std::string& name) {
  // Both checks use the trimmed text, so " -x" is rejected too, yet the untrimmed name is what
  // add_to_list stores.
  const std::string_view trimmed = trim_whitespace(name);
  if (trimmed.empty()) return Error("Channel name must not be blank.");
  if (trimmed.front() == '/' || trimmed.front() == '-')
    return Error("Channel name '" + name + "' must not begin with '/' or '-'.");
  return ok_status();
}

Status channels_add(AgentContext& ctx, const std::string& name) {
  // Only adding is checked; channels_remove takes any name, so a listed name of any spelling can
  // be removed.
  if (Status valid = check_channel_name(name); !valid) return valid;
  return add_to_list(ctx, &AppSettings::event_channels, name, "Channel " + name + " already configured.",
                     "Added channel " + name + ".");
}

Status channels_remove(AgentContext& ctx, const std::string& name) {
  return remove_from_list(ctx, &AppSettings::event_channels, name, "Channel " + name + " was not configured.",
                          "Removed channel " + name + ".");
}

Status latency_list(AgentContext& ctx, const JsonFlag& args) {
  auto settings = ctx.settings_for_display();
  if (!settings) return std::move(settings).error();
  if (args.json) {
    print_line(serialize_list(settings->latency_targets, true));
    return ok_status();
  }
  if (settings->latency_targets.empty()) print_line("No latency targets.");
  for (const auto& target : settings->latency_targets)
    print_line(pad_right(latency_target_display_label(target), 14) + " " + target.url);
  return ok_status();
}

bool has_target(const std::vector<LatencyTarget>& targets, const std::string& url) {
  for (const auto& target : targets)
    if (equals_ignore_ascii_case(target.url, url)) return true;
  return false;
}

Status latency_add(AgentContext& ctx, const LatencyAddArgs& args) {
  // The settings reader drops targets without a URL: one would be reported added and then lost.
  if (trim_whitespace(args.url).empty()) return Error("Latency target URL must not be blank.");
  return edit_then_print(ctx, [&](std::string& sentence) -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    if (has_target(settings->latency_targets, args.url)) {
      sentence = "Target " + args.url + " already exists.";
      return ok_status();
    }
    // A missing label is passed on as an empty string.
    settings->latency_targets.push_back(LatencyTarget::make(args.url, args.label.value_or("")));
    sentence = "Added latency target " + args.url + ".";
    return ctx.save_settings(*settings);
  });
}

Status latency_rename(AgentContext& ctx, const LatencyRenameArgs& args) {
  return edit_then_print(ctx, [&](std::string& sentence) -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    bool matched = false;
    // Every target whose URL matches ignoring case gets the new label, not just the first one.
    for (auto& target : settings->latency_targets) {
      if (!equals_ignore_ascii_case(target.url, args.url)) continue;
      // The stored label is trimmed but the printed sentence shows the label as given: "  Home "
      // is saved as "Home" and echoed as '  Home '.
      target.label = std::string(trim_whitespace(args.label));
      matched = true;
    }
    // Unlike latency_remove, an unknown URL here is an error status, and settings are not saved.
    if (!matched) return Error("No latency target with URL " + args.url + ".");
    sentence = "Renamed " + args.url + " to '" + args.label + "'.";
    return ctx.save_settings(*settings);
  });
}

Status latency_remove(AgentContext& ctx, const std::string& url) {
  return edit_then_print(ctx, [&](std::string& sentence) -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    // An unknown URL is only a message with an ok status, not an error.
    if (!retain_targets_not_matching(settings->latency_targets, url)) {
      sentence = "No latency target with URL " + url + ".";
      return ok_status();
    }
    sentence = "Removed latency target " + url + ".";
    return ctx.save_settings(*settings);
  });
}

}  // namespace

Status run_sources_command(AgentContext& ctx, const SourcesCommand& command) {
  // Taken once for the exclude and ignore cases, which skip edit_then_print and call the store
  // directly.
  auto& store = ctx.store();
  return std::visit(
      overloaded{
          [&](const sources_cmd::List& c) { return sources_list(ctx, c.args); },
          [&](const sources_cmd::Discover& c) { return sources_discover(ctx, c.args); },
          [&](const sources_cmd::Watch& c) {
            return std::visit(overloaded{
                                  [&](const path_action::Add& a) { return watch_add(ctx, a.args.path); },
                                  [&](const path_action::Remove& a) { return watch_remove(ctx, a.args.path); },
                              },
                              c.sub);
          },
          [&](const sources_cmd::Exclude& c) {
            return std::visit(overloaded{
                                  [&](const path_action::Add& a) {
                                    const auto& path = a.args.path;
                                    // The op captures `path` by reference; that holds because
                                    // store_list_edit calls it before returning.
                                    return store_list_edit([&] { return store.exclude_log_path(path); },
                                                           "Excluded " + path + " from scans.");
                                  },
                                  [&](const path_action::Remove& a) {
                                    const auto& path = a.args.path;
                                    return store_list_edit([&] { return store.unexclude_log_path(path); },
                                                           "Removed " + path + " from excludes.");
                                  },
                              },
                              c.sub);
          },
          [&](const sources_cmd::Ignore& c) {
            return std::visit(overloaded{
                                  [&](const path_action::Add& a) {
                                    const auto& path = a.args.path;
                                    return store_list_edit([&] { return store.ignore_log_path(path); },
                                                           "Ignoring log " + path + ".");
                                  },
                                  [&](const path_action::Remove& a) {
                                    const auto& path = a.args.path;
                                    return store_list_edit([&] { return store.unignore_log_path(path); },
                                                           "No longer ignoring log " + path + ".");
                                  },
                              },
                              c.sub);
          },
      },
      command);
}

Status run_channels_command(AgentContext& ctx, const ChannelsCommand& command) {
  return std::visit(overloaded{
                        [&](const channels_cmd::List& c) { return channels_list(ctx, c.args); },
                        [&](const channels_cmd::Add& c) { return channels_add(ctx, c.args.name); },
                        [&](const channels_cmd::Remove& c) { return channels_remove(ctx, c.args.name); },
                    },
                    command);
}

Status run_latency_command(AgentContext& ctx, const LatencyCommand& command) {
  return std::visit(overloaded{
                        [&](const latency_cmd::List& c) { return latency_list(ctx, c.args); },
                        [&](const latency_cmd::Add& c) { return latency_add(ctx, c.args); },
                        [&](const latency_cmd::Rename& c) { return latency_rename(ctx, c.args); },
                        [&](const latency_cmd::Remove& c) { return latency_remove(ctx, c.args.url); },
                    },
                    command);
}

Status run_timeline_command(AgentContext& ctx, const TimelineArgs& args) {
  // args.hours is passed straight to the store as the window of samples returned.
  auto samples = ctx.store().score_timeline(args.hours);
  if (!samples) return std::move(samples).error();
  if (args.json) {
    print_line(serialize_list(*samples, true));
    return ok_status();
  }
  if (samples->empty()) {
    print_line("No samples in the last " + std::to_string(args.hours) + " hour(s).");
    return ok_status();
  }
  // Example text row: a sample scoring 87 with 2 critical and 5 warning issues ends in "score 87
  // (<label>)  2c/5w", the label coming from score_label.
  for (const auto& s : *samples)
    print_line(s.timestamp + "  score " + std::to_string(s.score) + " (" + score_label(s.score) + ")  " +
               std::to_string(s.critical_count) + "c/" + std::to_string(s.warning_count) + "w");
  // The blank line and the sample count follow only a non-empty list; an empty one returned above
  // with its own notice.
  print_line("");
  print_line(std::to_string(samples->size()) + " sample(s).");
  return ok_status();
}

}  // namespace mervane_lib::cli
