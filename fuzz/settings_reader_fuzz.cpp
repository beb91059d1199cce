// Feeds arbitrary bytes to the settings reader. Whatever reads must write back to a text that
// reads again to the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = mervane_lib::deserialize_app_settings(text);
  if (!settings.ok()) {
    if (settings.error().to_string().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string written = settings->serialize_compact();
  auto again = mervane_lib::deserialize_app_settings(written);
  if (!again.ok() || again->serialize_compact() != written) std::abort();
  return 0;
}
