#pragma once

#include <optional>
#include <string>

namespace mervane_lib::ipc {

// What the tray application is asked to do through cli-control.json.
struct ControlCommand {
  std::string action;               // "open" or "quit"
  std::optional<std::string> view;  // for "open": the view to show, or the default one

  // Compact JSON, keys "action" then "view" (null when absent), no whitespace.
  std::string to_json() const;
};

}  // namespace mervane_lib::ipc
