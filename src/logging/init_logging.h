#pragma once

namespace mervane_lib::logging {

// Name of the environment variable holding the console log filter.
inline constexpr const char* kConsoleFilterVariable = "MERVANE_CONSOLE_LOG";

// Name of the environment variable holding the activity-log filter, and its default.
inline constexpr const char* kActivityFilterVariable = "MERVANE_LOG";
inline constexpr const char* kActivityFilterDefault = "warn,mervane_lib=debug";

// Installs the console sink and the activity-log sink, each reading its filter from the
// environment. Call after the data-dir and console-filter variables are in place; a second
// call changes nothing.
void init_logging();

}  // namespace mervane_lib::logging
