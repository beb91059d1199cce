// Feeds arbitrary bytes to the log-time finder: it must never crash, and whatever it finds must
// be writable as RFC 3339 text that reads back to the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logfiles/log_time.h"
#include "platform/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervane_lib;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  static const platform::LocalNow now = platform::now_local();
  const auto found = logfiles::find_log_time_at(line, now);
  if (!found) return 0;
  const platform::Rfc3339Text text = platform::format_rfc3339_utc(*found);
  if (text.size == 0) std::abort();
  const auto back = platform::parse_rfc3339(text.view());
  if (!back || *back != *found) std::abort();
  return 0;
}
