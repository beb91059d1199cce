/*
 * Returns the running program's path by reading the /proc/self/exe link, growing the buffer until
 * the whole target fits.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <vector>

namespace mervane_lib::platform {

std::optional<std::string> current_executable_path() {
  std::vector<char> buf(1024);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short. The buffer then doubles from 1024 bytes, up to 1 MiB.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    // Cut short: try again with room to spare.
    if (buf.size() >= (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace mervane_lib::platform
