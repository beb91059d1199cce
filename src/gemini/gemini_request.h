#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::gemini {

inline constexpr std::string_view kDefaultGeminiModel = "gemini-3.5-flash";
// The public Generative Language API; MERVANE_GEMINI_API_BASE replaces it (tests point it at a
// loopback fake).
inline constexpr std::string_view GEMINI_API_BASE = "https://generativelanguage.googleapis.com";
inline constexpr const char* kGeminiApiBaseVariable = "MERVANE_GEMINI_API_BASE";

inline constexpr std::size_t kSystemTextLimit = 22'000;
inline constexpr std::size_t kPromptTextLimit = 110'000;
// Appended to a shortened text: a line feed, "…" and "[truncated]" (15 bytes).
inline constexpr std::string_view kTruncationMarker = "\n\u2026[truncated]";

// The text with invalid UTF-8 replaced by U+FFFD, then cut at the last character boundary at or
// below `limit` bytes with the marker appended when it is longer than that.
std::string shorten_prompt_text(std::string_view text, std::size_t limit);

// The API base in force: a non-blank MERVANE_GEMINI_API_BASE, else the public one. Without a
// trailing "/".
std::string gemini_api_base();

// Whether a base url may carry the key: https, or http to a loopback host (127.0.0.0/8, ::1,
// localhost) only. The error names the base.
Status check_gemini_api_base(std::string_view base);

// base + "/v1beta/models/" + model + ":generateContent", the model percent-encoded as a path.
// A model name with a "." or ".." segment, "?" or "#" is refused: it would change the request's
// path or query.
Result<std::string> gemini_generate_url(std::string_view base, std::string_view model);

// The request body, compact with sorted keys:
// {"contents":[{"parts":[{"text":U}],"role":"user"}],"generationConfig":{"maxOutputTokens":3072,
// "temperature":0.3},"systemInstruction":{"parts":[{"text":S}]}}
std::string gemini_request_body(std::string_view system_text, std::string_view user_text);

}  // namespace mervane_lib::gemini
