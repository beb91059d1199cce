/*
 * Implements the commands that act on the tray application rather than on the store: start, stop,
 * open and status. Start, stop and open ask ipc whether the agent is running and send it "open" or
 * "quit" control commands; start otherwise launches the tray binary that sits beside this program.
 * Status reports the agent's running state and PID first, then opens the AgentContext to count
 * open issues and show the last score sample.
 */
#include "cli/commands/tray_commands.h"

#include "agent/agent_context.h"
#include "base/path_style.h"
#include "cli/commands/score_label.h"
#include "cli/output.h"
#include "ipc/agent_control.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/tray_process.h"
#include "settings/paths.h"

namespace mervane_lib::cli {

namespace {

// Cuts this program's path at its last separator (either slash on Windows) and joins the tray name
// to the folder. Example: "/opt/m/bin/mervane-cli" gives folder "/opt/m/bin"; a cut at index 0, as
// in "/mervane-cli", keeps "/".
Result<std::string> tray_executable_path() {
  const auto self = platform::current_executable_path();
  if (!self) return Error("the system did not report this program's path").context("resolve CLI path");
  const char* separators = kNativePathStyle == PathStyle::windows ? "\\/" : "/";
  const size_t cut = self->find_last_of(separators);
  if (cut == std::string::npos) return Error("cannot resolve CLI directory");
  const std::string folder = self->substr(0, cut == 0 ? 1 : cut);
  return join_path(folder, platform::tray_executable_name());
}

}  // namespace

Status run_start_command(const StartArgs& args) {
  if (ipc::is_agent_running()) {
    // A running agent is asked to show its window instead of a second copy being launched.
    if (Status s = ipc::write_control_command({"open", std::nullopt}); !s) return s;
    print_line("Mervane is already running; brought the window to the front.");
    return ok_status();
  }
  auto exe = tray_executable_path();
  if (!exe) return std::move(exe).error();
  // Only a missing path is rejected here; any other kind goes on to the launch attempt.
  if (platform::path_kind(*exe) == platform::PathKind::Missing)
    return Error("Could not find the Mervane app binary at " + *exe +
                 ". Launch the app manually, then use `mervane-cli open`.");
  std::vector<std::string> launch_args;
  if (args.autostart) launch_args.push_back("--autostart");
  if (Status s = platform::launch_detached(*exe, launch_args); !s)
    return std::move(s).context("failed to launch Mervane app");
  print_line("Launched Mervane (" + *exe + ").");
  return ok_status();
}

Status run_stop_command() {
  if (!ipc::is_agent_running()) {
    print_line("Mervane agent is not running.");
    return ok_status();
  }
  if (Status s = ipc::write_control_command({"quit", std::nullopt}); !s) return s;
  print_line("Stop signal sent to the Mervane agent.");
  return ok_status();
}

Status run_open_command(const OpenArgs& args) {
  if (!ipc::is_agent_running()) return Error("Mervane agent is not running. Start it with `mervane-cli start`.");
  if (args.view) {
    bool known = false;
    std::string names;
    // The loop runs to the end even after a match, so `names` always lists all views, e.g. "home,
    // issues, timeline, logs, settings".
    for (const char* v : kOpenViews) {
      known = known || *args.view == v;
      names += (names.empty() ? "" : ", ") + std::string(v);
    }
    if (!known) return Error("Unknown view '" + *args.view + "'. Use one of: " + names);
  }
  if (Status s = ipc::write_control_command({"open", args.view}); !s) return s;
  print_line("Requested the Mervane window.");
  return ok_status();
}

Status run_status_command() {
  if (ipc::is_agent_running()) {
    print_line("Agent: running");
    if (auto pid = ipc::read_agent_pid()) print_line("PID:   " + std::to_string(*pid));
  } else {
    print_line("Agent: stopped");
  }
  auto ctx = agent::AgentContext::open();
  if (!ctx) return std::move(ctx).error();
  auto issues = (*ctx)->store().list_issues(false);
  if (!issues) return std::move(issues).error();
  std::uint64_t critical = 0, warning = 0, info = 0;
  // Any severity that is neither critical nor warning is counted as info.
  for (const auto& issue : *issues) {
    if (issue.severity == Severity::critical) ++critical;
    else if (issue.severity == Severity::warning) ++warning;
    else ++info;
  }
  print_line("Open:  " + std::to_string(critical) + " critical, " + std::to_string(warning) + " warning, " +
             std::to_string(info) + " info");
  // 168 hours is a seven-day window; with no sample in it the score line says none were recorded,
  // and otherwise the last element is shown as the newest.
  auto timeline = (*ctx)->store().score_timeline(168);
  if (!timeline) return std::move(timeline).error();
  if (timeline->empty()) {
    print_line("Score: no samples recorded yet");
  } else {
    const ScoreSample& newest = timeline->back();
    print_line("Score: " + std::to_string(newest.score) + " (" + score_label(newest.score) + ") at " + newest.timestamp);
  }
  return ok_status();
}

}  // namespace mervane_lib::cli
