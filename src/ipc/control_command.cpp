/*
 * Serialises a tray control command as compact JSON, with the action key first.
 */
#include "ipc/control_command.h"

#include <nlohmann/json.hpp>

namespace mervane_lib::ipc {

std::string ControlCommand::to_json() const {
  nlohmann::ordered_json j;
  j["action"] = action;
  j["view"] = view ? nlohmann::ordered_json(*view) : nlohmann::ordered_json(nullptr);
  try {
    // dump throws on text that is not valid UTF-8, and "{}" is returned then.
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace mervane_lib::ipc
