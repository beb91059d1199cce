/*
 * Sends one generate request to the Gemini API and returns the parsed reply. The key and model
 * name are trimmed, and a blank model falls back to the default. Both texts are shortened so that
 * together they fit the prompt budget. The API base is then checked and the URL built, and only
 * after that is the key attached to a POST. The status and body of the response go to
 * read_gemini_reply. The plain functions call the _with variants with
 * GeminiClientConfig::defaults(), and the ping reuses generate with a fixed instruction.
 */
#include "gemini/gemini_client.h"

#include <algorithm>

#include "base/text.h"
#include "gemini/gemini_request.h"
#include "logging/log.h"
#include "platform/http_client.h"

namespace mervane_lib::gemini {

// The base comes from gemini_api_base(), so the environment variable is read again on each call
// that uses the defaults.
GeminiClientConfig GeminiClientConfig::defaults() { return GeminiClientConfig{gemini_api_base()}; }

Result<GeminiReply> gemini_generate_with(const GeminiClientConfig& config, std::string_view api_key,
                                         std::string_view model_name, std::string_view system_text,
                                         std::string_view user_text) {
  const std::string key(trim_whitespace(api_key));
  // A blank key is refused before any URL or network work is done.
  if (key.empty()) return Error("Gemini API key is empty");
  std::string model(trim_whitespace(model_name));
  if (model.empty()) model = kDefaultGeminiModel;

  const std::string system = shorten_prompt_text(system_text, kSystemTextLimit);
  // The user text gets whatever budget the shortened system text leaves, and min keeps the
  // subtraction from wrapping. For example, 30,000 bytes of ASCII system text are cut to 22,000
  // bytes plus the 15-byte marker, which is 22,015 bytes. The user limit is then 110,000 − 22,015
  // = 87,985 bytes.
  const std::string user = shorten_prompt_text(user_text, kPromptTextLimit - std::min(kPromptTextLimit, system.size()));

  // The base is checked before the request exists, so a base that is neither https nor loopback
  // http never receives the key header.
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

  // Only failures without an HTTP status return here. A status error still carries a response and
  // goes on to read_gemini_reply, which turns it into the matching API error.
  if (!result.ok() && !result.error().is_status()) {
    const std::string description = result.error().describe();
    logging::warn(kLogTarget, "Gemini request transport error", {{"error", description}});
    return Error("Gemini request failed: " + description);
  }
  const platform::HttpResponse& reply = result.ok() ? result.response() : *result.error().response();
  return read_gemini_reply(reply.status, reply.body, model);
}

Result<GeminiReply> gemini_generate(std::string_view api_key, std::string_view model, std::string_view system_text,
                                    std::string_view user_text) {
  return gemini_generate_with(GeminiClientConfig::defaults(), api_key, model, system_text, user_text);
}

Status gemini_ping_with(const GeminiClientConfig& config, std::string_view api_key, std::string_view model) {
  // The reply text is not compared with "OK": any reply with non-empty text passes, and an empty
  // reply fails inside read_gemini_reply.
  Result<GeminiReply> reply =
      gemini_generate_with(config, api_key, model, "You are a connectivity check. Reply with exactly: OK", "Ping");
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

Status gemini_ping(std::string_view api_key, std::string_view model) {
  return gemini_ping_with(GeminiClientConfig::defaults(), api_key, model);
}

}  // namespace mervane_lib::gemini
