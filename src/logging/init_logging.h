#pragma once

namespace mervane_lib::logging {

// Name of the environment variable holding the console log filter.
inline constexpr const char* kConsoleFilterVariable = "MERVANE_CONSOLE_LOG";

// Installs the console sink and the activity-log sink, each reading its filter from the
// environment. Call after the data-dir and console-filter variables are in place.
void init_logging();

}  // namespace mervane_lib::logging
