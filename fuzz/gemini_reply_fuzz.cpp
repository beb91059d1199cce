// Feeds arbitrary replies to the Gemini reply reader: the first two bytes choose the HTTP status,
// the rest is the body. Whatever comes back must be a reply with text or an error that prints
// as one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "gemini/gemini_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(100 + (data[0] << 8 | data[1]) % 500);
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto reply = mervane_lib::gemini::read_gemini_reply(status, body, "gemini-2.5-flash");
  if (reply.ok()) {
    if (status < 200 || status > 299) std::abort();
    if (reply->text.empty() || mervane_lib::trim_whitespace(reply->text) != reply->text) std::abort();
    if (!reply->usage.estimated_cost_usd) std::abort();
    return 0;
  }
  const std::string line = reply.error().to_string();
  if (line.empty() || line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
  return 0;
}
