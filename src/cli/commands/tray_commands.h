#pragma once

#include "base/error.h"
#include "cli/cli_args.h"

namespace mervane_lib::cli {

Status run_start_command(const StartArgs& args);
Status run_stop_command();
Status run_open_command(const OpenArgs& args);
// Reports on the tray application first, then opens the shared context for the health lines.
Status run_status_command();

// The view names that `open --view` accepts, in the order the error message lists them.
inline constexpr const char* kOpenViews[] = {"home", "issues", "timeline", "logs", "settings"};

}  // namespace mervane_lib::cli
