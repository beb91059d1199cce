/*
 * Turns an HTTP status and body text into a GeminiReply or an error. For statuses of 400 and
 * above, the body is parsed only to pick up a message, and an unparsable body falls back to an
 * empty object. Below 400, the body must be valid JSON, and a non-2xx status still becomes a
 * status error. For a 2xx status, the text of the first candidate's parts is joined, token counts
 * are read defensively, the total falls back to the clamped sum, and price_usage prices the usage
 * for the model.
 */
#include "gemini/gemini_reply.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/text.h"
#include "logging/log.h"

namespace mervane_lib::gemini {
namespace {

// A count at the pointer when it is a whole number from 0 to the 32-bit limit.
std::optional<std::uint32_t> count_at(const nlohmann::json& body, const char* pointer) {
  const nlohmann::json::json_pointer at(pointer);
  if (!body.contains(at)) return std::nullopt;
  const nlohmann::json& value = body.at(at);
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  // This handles counts held as signed integers. Negatives, fractional numbers and strings all
  // give nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    auto n = value.get<std::int64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

std::string reply_text(const nlohmann::json& body) {
  const nlohmann::json::json_pointer at("/candidates/0/content/parts");
  // A missing or non-array parts list yields "", which read_gemini_reply reports as "Gemini
  // returned no text".
  if (!body.contains(at) || !body.at(at).is_array()) return "";
  std::string text;
  for (const nlohmann::json& part : body.at(at)) {
    if (!part.is_object()) continue;
    auto found = part.find("text");
    if (found == part.end() || !found->is_string()) continue;
    // Line feeds go only between texts. Parts "a", a part with no text, and then "b" give "a\nb".
    if (!text.empty()) text += '\n';
    text += found->get_ref<const std::string&>();
  }
  // Trimming makes a whitespace-only reply count as empty.
  return std::string(trim_whitespace(text));
}

}  // namespace

Error gemini_error_for_status(std::uint16_t status, const nlohmann::json& body) {
  std::string message = "request failed";
  const nlohmann::json::json_pointer at("/error/message");
  // The message is used only when it is a string inside an object body; otherwise the generic
  // "request failed" stays.
  if (body.is_object() && body.contains(at) && body.at(at).is_string()) message = body.at(at).get<std::string>();
  // The message ends up on the single error line of a command: a line break in it would start another.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  // A 429 ignores the service's message. 401 and 403 share one wording and show which of the two
  // arrived.
  switch (status) {
    case 400: return Error("Gemini rejected the request (400): " + message);
    case 401:
    case 403: return Error(fmt::format("Gemini API key invalid or blocked ({}): {}", status, message));
    case 429: return Error("Gemini rate limit hit \u2014 try again shortly.");
    default: return Error(fmt::format("Gemini error ({}): {}", status, message));
  }
}

Result<GeminiReply> read_gemini_reply(std::uint16_t status, std::string_view body_text, const std::string& model) {
  // Error bodies may be empty or not JSON, so a parse failure here must not hide the status error.
  if (status >= 400) {
    const Result<nlohmann::json> body = parse_json_bounded(body_text);
    logging::warn(kLogTarget, "Gemini request failed", {{"code", status}});
    static const nlohmann::json kNoBody = nlohmann::json::object();
    return gemini_error_for_status(status, body.ok() ? *body : kNoBody);
  }

  Result<nlohmann::json> parsed = parse_json_bounded(body_text);
  if (!parsed.ok()) return std::move(parsed).error().context("parse Gemini JSON");
  const nlohmann::json& body = *parsed;
  // A 1xx or 3xx status with a JSON body lands in the default case, for example "Gemini error
  // (304): request failed".
  if (status < 200 || status > 299) {
    logging::warn(kLogTarget, "Gemini request returned error status", {{"status", status}});
    return gemini_error_for_status(status, body);
  }

  GeminiReply out;
  out.text = reply_text(body);
  if (out.text.empty()) return Error("Gemini returned no text");

  TokenUsage& usage = out.usage;
  usage.model = model;
  // An absent or out-of-range count becomes 0.
  usage.prompt_tokens = count_at(body, "/usageMetadata/promptTokenCount").value_or(0);
  usage.output_tokens = count_at(body, "/usageMetadata/candidatesTokenCount").value_or(0);
  // The sum is added in 64 bits and clamped to the 32-bit limit. With counts of 10 and 5 and no
  // totalTokenCount, the total is 15.
  const std::uint64_t sum = std::uint64_t{usage.prompt_tokens} + usage.output_tokens;
  usage.total_tokens = count_at(body, "/usageMetadata/totalTokenCount")
                           .value_or(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max())));
  // Pricing looks up usage.model, so the model must be set first, as it is above.
  price_usage(usage);

  logging::info(kLogTarget, "Gemini response ok",
                {{"status", status},
                 {"reply_chars", out.text.size()},
                 {"prompt_tokens", usage.prompt_tokens},
                 {"output_tokens", usage.output_tokens}});
  return out;
}

}  // namespace mervane_lib::gemini
