#include "gemini/gemini_client.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/text.h"
#include "gemini/gemini_request.h"
#include "logging/log.h"
#include "platform/http_client.h"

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
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    auto n = value.get<std::int64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

std::string reply_text(const nlohmann::json& body) {
  const nlohmann::json::json_pointer at("/candidates/0/content/parts");
  if (!body.contains(at) || !body.at(at).is_array()) return "";
  std::string text;
  for (const nlohmann::json& part : body.at(at)) {
    if (!part.is_object()) continue;
    auto found = part.find("text");
    if (found == part.end() || !found->is_string()) continue;
    if (!text.empty()) text += '\n';
    text += found->get_ref<const std::string&>();
  }
  return std::string(trim_whitespace(text));
}

}  // namespace

GeminiClientConfig GeminiClientConfig::defaults() { return GeminiClientConfig{gemini_api_base()}; }

Error gemini_error_for_status(std::uint16_t status, const nlohmann::json& body) {
  std::string message = "request failed";
  const nlohmann::json::json_pointer at("/error/message");
  if (body.is_object() && body.contains(at) && body.at(at).is_string()) message = body.at(at).get<std::string>();
  // The message ends up on the single error line of a command: a line break in it would start another.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  switch (status) {
    case 400: return Error("Gemini rejected the request (400): " + message);
    case 401:
    case 403: return Error(fmt::format("Gemini API key invalid or blocked ({}): {}", status, message));
    case 429: return Error("Gemini rate limit hit \u2014 try again shortly.");
    default: return Error(fmt::format("Gemini error ({}): {}", status, message));
  }
}

Result<GeminiReply> gemini_generate_with(const GeminiClientConfig& config, std::string_view api_key,
                                         std::string_view model_name, std::string_view system_text,
                                         std::string_view user_text) {
  const std::string key(trim_whitespace(api_key));
  if (key.empty()) return Error("Gemini API key is empty");
  std::string model(trim_whitespace(model_name));
  if (model.empty()) model = kDefaultGeminiModel;

  const std::string system = shorten_prompt_text(system_text, kSystemTextLimit);
  const std::string user = shorten_prompt_text(user_text, kPromptTextLimit - std::min(kPromptTextLimit, system.size()));

  if (Status base_ok = check_gemini_api_base(config.api_base); !base_ok.ok()) return base_ok.error();
  Result<std::string> url = gemini_generate_url(config.api_base, model);
  if (!url.ok()) return url.error();

  logging::info(kLogTarget, "Gemini request",
                {{"model", model}, {"system_chars", system.size()}, {"user_chars", user.size()}});

  // Same-origin redirects only: the key header must never follow a redirect to another service.
  platform::HttpClient client({.connect_timeout = std::chrono::seconds(30),
                               .read_timeout = std::nullopt,
                               .write_timeout = std::nullopt,
                               .overall_timeout = config.overall_timeout,
                               .max_redirects = 5,
                               .same_origin_redirects_only = true});
  platform::HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.headers = {{"x-goog-api-key", key}, {"Content-Type", "application/json"}};
  request.body = gemini_request_body(system, user);
  platform::HttpResult result = client.send(request);

  if (!result.ok() && !result.error().is_status()) {
    const std::string description = result.error().describe();
    logging::warn(kLogTarget, "Gemini request transport error", {{"error", description}});
    return Error("Gemini request failed: " + description);
  }
  if (!result.ok()) {
    const platform::HttpResponse& reply = *result.error().response();
    const Result<nlohmann::json> body = parse_json_bounded(reply.body);
    logging::warn(kLogTarget, "Gemini request failed", {{"code", reply.status}});
    static const nlohmann::json kNoBody = nlohmann::json::object();
    return gemini_error_for_status(reply.status, body.ok() ? *body : kNoBody);
  }

  const platform::HttpResponse& reply = result.response();
  Result<nlohmann::json> parsed = parse_json_bounded(reply.body);
  if (!parsed.ok()) return std::move(parsed).error().context("parse Gemini JSON");
  const nlohmann::json& body = *parsed;
  if (reply.status < 200 || reply.status > 299) {
    logging::warn(kLogTarget, "Gemini request returned error status", {{"status", reply.status}});
    return gemini_error_for_status(reply.status, body);
  }

  GeminiReply out;
  out.text = reply_text(body);
  if (out.text.empty()) return Error("Gemini returned no text");

  TokenUsage& usage = out.usage;
  usage.model = model;
  usage.prompt_tokens = count_at(body, "/usageMetadata/promptTokenCount").value_or(0);
  usage.output_tokens = count_at(body, "/usageMetadata/candidatesTokenCount").value_or(0);
  const std::uint64_t sum = std::uint64_t{usage.prompt_tokens} + usage.output_tokens;
  usage.total_tokens = count_at(body, "/usageMetadata/totalTokenCount")
                           .value_or(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max())));
  price_usage(usage);

  logging::info(kLogTarget, "Gemini response ok",
                {{"status", reply.status},
                 {"reply_chars", out.text.size()},
                 {"prompt_tokens", usage.prompt_tokens},
                 {"output_tokens", usage.output_tokens}});
  return out;
}

Result<GeminiReply> gemini_generate(std::string_view api_key, std::string_view model, std::string_view system_text,
                                    std::string_view user_text) {
  return gemini_generate_with(GeminiClientConfig::defaults(), api_key, model, system_text, user_text);
}

Status gemini_ping_with(const GeminiClientConfig& config, std::string_view api_key, std::string_view model) {
  Result<GeminiReply> reply =
      gemini_generate_with(config, api_key, model, "You are a connectivity check. Reply with exactly: OK", "Ping");
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

Status gemini_ping(std::string_view api_key, std::string_view model) {
  return gemini_ping_with(GeminiClientConfig::defaults(), api_key, model);
}

}  // namespace mervane_lib::gemini
