#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gemini/gemini_reply.h"

namespace mervane_lib::gemini {

// Where and how long a call may go; the defaults are the API base in force and 300 s.
struct GeminiClientConfig {
  std::string api_base;
  std::chrono::milliseconds overall_timeout = std::chrono::seconds(300);

  static GeminiClientConfig defaults();
};

// Sends one system instruction and one user text and gives the reply text with its token use and
// cost. Blocks until the reply or a time-out. The key travels only in the request's key header,
// to the configured API origin; it never appears in an error or a log event.
Result<GeminiReply> gemini_generate(std::string_view api_key, std::string_view model, std::string_view system_text,
                                    std::string_view user_text);
Result<GeminiReply> gemini_generate_with(const GeminiClientConfig& config, std::string_view api_key,
                                         std::string_view model, std::string_view system_text,
                                         std::string_view user_text);

// A connectivity check: any successful reply passes.
Status gemini_ping(std::string_view api_key, std::string_view model);
Status gemini_ping_with(const GeminiClientConfig& config, std::string_view api_key, std::string_view model);

}  // namespace mervane_lib::gemini
