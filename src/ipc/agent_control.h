#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "ipc/control_command.h"

namespace mervane_lib::ipc {

inline constexpr const char* kPidFileName = "mervane-agent.pid";
inline constexpr const char* kControlFileName = "cli-control.json";

// The tray application's process id from its pid file in the data directory; nothing when
// the file is missing, unreadable or not a number.
std::optional<std::uint32_t> read_agent_pid();

// The pid-file text as a process id: trimmed, an optional "+", decimal digits, 32 bits.
std::optional<std::uint32_t> parse_agent_pid(std::string_view text);

// Whether the pid file names a running tray application.
bool is_agent_running();

// Replaces cli-control.json with the command. The new text goes to a temporary file first and
// is renamed into place, so the tray application never reads half a command.
Status write_control_command(const ControlCommand& command);

}  // namespace mervane_lib::ipc
