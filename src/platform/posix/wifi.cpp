#include "platform/wifi.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/proc_roots.h"
#include "platform/posix/proc_text.h"

namespace mervane_lib::platform {

namespace {

std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

WifiStatus query_wifi_status_at(const ProcRoots& roots) {
  namespace fs = std::filesystem;
  WifiStatus status;
  std::error_code ec;
  std::vector<std::string> wireless;
  const fs::path net = fs::path(roots.sys) / "class" / "net";
  for (fs::directory_iterator it(net, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    std::error_code probe;
    // "wireless" is the wireless-extensions view, "phy80211" the link to the radio; either
    // marks a WLAN interface.
    if (fs::exists(dir / "wireless", probe) || fs::exists(dir / "phy80211", probe))
      wireless.push_back(dir.filename().string());
  }
  if (wireless.empty()) return status;
  // The directory order is arbitrary; the first interface by name is the stable choice.
  std::sort(wireless.begin(), wireless.end());
  const std::string& name = wireless.front();
  status.adapter_present = true;

  std::string state = read_small_file(net / name / "operstate");
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  // A wireless link is "up" only once associated; otherwise "down" or "dormant".
  status.connected = state == "up";
  if (status.connected)
    status.signal_percent =
        proc::parse_net_wireless_quality(read_small_file(fs::path(roots.proc) / "net" / "wireless"), name);
  return status;
}

WifiStatus query_wifi_status() { return query_wifi_status_at(ProcRoots{}); }

}  // namespace mervane_lib::platform
