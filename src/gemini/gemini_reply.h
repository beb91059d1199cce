#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "gemini/token_usage.h"

namespace mervane_lib::gemini {

inline constexpr const char* kLogTarget = "mervane_lib::gemini";

// The result of one successful call.
struct GeminiReply {
  std::string text;  // never empty
  TokenUsage usage;
};

// What the service's reply gives, whatever its size or depth: for a 2xx status the reply text
// with its token use priced for `model`; otherwise the error for the status, or "parse Gemini
// JSON" around the reader's message for an unreadable body below 400. Logs the reply's events.
Result<GeminiReply> read_gemini_reply(std::uint16_t status, std::string_view body, const std::string& model);

// The error for a reply with an HTTP error status, its message taken from "/error/message".
Error gemini_error_for_status(std::uint16_t status, const nlohmann::json& body);

}  // namespace mervane_lib::gemini
