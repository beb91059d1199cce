#pragma once

#include <optional>

namespace mervane_lib::platform {

// The state of the first wireless interface.
struct WifiStatus {
  // A wireless interface exists (and, on Windows, the WLAN service answered).
  bool adapter_present = false;
  // The interface is associated with a network.
  bool connected = false;
  // Signal quality 0 to 100; only while connected, and only when the system reports it.
  std::optional<float> signal_percent;
};

// Never fails: anything that goes wrong reads as "not connected, no signal".
WifiStatus query_wifi_status();

}  // namespace mervane_lib::platform
