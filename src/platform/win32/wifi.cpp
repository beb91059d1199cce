/*
 * Reports whether a Wi-Fi adapter exists, whether it is connected, and its signal quality, through
 * the WLAN API loaded at run time from System32. A failure at any step returns the status with
 * whatever it had set so far, and each path frees what it obtained: the library, the client handle
 * and the API's memory.
 */
#include "platform/wifi.h"

#include <windows.h>
// After windows.h:
#include <wlanapi.h>

namespace mervane_lib::platform {

namespace {

// wlanapi.dll is absent where the WLAN service is not installed; it is loaded on demand so
// that such a machine simply has no Wi-Fi instead of failing to start the program.
template <typename Fn>
Fn load_function(HMODULE lib, const char* name) {
  // A missing export gives null. The FARPROC goes through a plain function pointer type before
  // taking the typed one.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(lib, name)));
}

}  // namespace

WifiStatus query_wifi_status() {
  WifiStatus status;
  HMODULE lib = ::LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!lib) return status;
  auto open_handle = load_function<decltype(&WlanOpenHandle)>(lib, "WlanOpenHandle");
  auto close_handle = load_function<decltype(&WlanCloseHandle)>(lib, "WlanCloseHandle");
  auto enum_interfaces = load_function<decltype(&WlanEnumInterfaces)>(lib, "WlanEnumInterfaces");
  auto query_interface = load_function<decltype(&WlanQueryInterface)>(lib, "WlanQueryInterface");
  auto free_memory = load_function<decltype(&WlanFreeMemory)>(lib, "WlanFreeMemory");
  // All five entry points are needed; without one, no Wi-Fi is reported.
  if (!open_handle || !close_handle || !enum_interfaces || !query_interface || !free_memory) {
    ::FreeLibrary(lib);
    return status;
  }

  DWORD negotiated = 0;
  HANDLE client = nullptr;
  // Asks for client version 2; negotiated receives the version granted.
  if (open_handle(2, nullptr, &negotiated, &client) != ERROR_SUCCESS) {
    ::FreeLibrary(lib);
    return status;
  }
  PWLAN_INTERFACE_INFO_LIST interfaces = nullptr;
  if (enum_interfaces(client, nullptr, &interfaces) != ERROR_SUCCESS || !interfaces) {
    close_handle(client, nullptr);
    ::FreeLibrary(lib);
    return status;
  }
  // Only the first interface is examined, and adapter_present is set even if its connection query
  // then fails.
  if (interfaces->dwNumberOfItems > 0) {
    status.adapter_present = true;
    DWORD size = 0;
    PVOID data = nullptr;
    WLAN_OPCODE_VALUE_TYPE value_type{};
    if (query_interface(client, &interfaces->InterfaceInfo[0].InterfaceGuid, wlan_intf_opcode_current_connection,
                        nullptr, &size, &data, &value_type) == ERROR_SUCCESS &&
        data) {
      const auto* connection = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
      if (connection->isState == wlan_interface_state_connected) {
        status.connected = true;
        // wlanSignalQuality runs from 0 to 100, so it is taken directly as a percent.
        status.signal_percent = static_cast<float>(connection->wlanAssociationAttributes.wlanSignalQuality);
      }
      // Memory returned by the API goes back through its own free function.
      free_memory(data);
    }
  }
  free_memory(interfaces);
  close_handle(client, nullptr);
  ::FreeLibrary(lib);
  return status;
}

}  // namespace mervane_lib::platform
