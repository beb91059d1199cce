/*
 * Reads at most probe_bytes from the current position, moving it forward, and looks for a NUL byte
 * in what was read.
 */
#include "platform/file_probe.h"

#include <algorithm>
#include <string>

namespace mervane_lib::platform {

Result<bool> next_bytes_hold_nul(ReadOnlyFile& file, std::size_t probe_bytes) {
  std::string probe(probe_bytes, '\0');
  auto probed = file.read(probe.data(), probe.size());
  if (!probed) return std::move(probed).error();
  // Only the bytes actually read are searched, since the buffer starts filled with NULs.
  return std::find(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(*probed), '\0') !=
         probe.begin() + static_cast<std::ptrdiff_t>(*probed);
}

}  // namespace mervane_lib::platform
