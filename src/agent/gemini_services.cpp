/*
 * Implements the AgentContext services that talk to Gemini: testing a key, checking that a tested
 * key is ready, and asking for a device evaluation or an issue explanation. Both request paths
 * first go through require_gemini_ready, which can also replace a retired model name and save it.
 * A key test pings with no lock held, then rereads the settings inside a write transaction, so
 * that only the key's own fields change.
 */
#include "agent/agent_context.h"

#include "base/text.h"
#include "gemini/prompt.h"
#include "logging/log.h"
#include "settings/migration.h"

namespace mervane_lib::agent {

namespace {

constexpr const char* kNotReady = "Add and test a Gemini API key in Settings before using Ask Gemini";

}  // namespace

Result<AppSettings> AgentContext::test_gemini_key(const std::optional<std::string>& key) {
  auto settings = store_.load_settings();
  if (!settings) return settings;
  // The replacement is applied to this copy only. It reaches storage later, either as `model`
  // after a passing ping or as the kept model after a failing one.
  if (auto replacement = normalize_gemini_model(settings->gemini_model)) settings->gemini_model = *replacement;
  // A missing key, or one that counts as a mask, tests the stored key; any other key is trimmed
  // first. For example "****" tests the stored key, and " abc " tests "abc".
  const std::string candidate = !key || key_counts_as_mask(*key) ? settings->gemini_api_key
                                                                 : std::string(trim_whitespace(*key));
  if (trim_whitespace(candidate).empty()) return Error("Enter a Gemini API key to test");
  if (key_holds_control_character(candidate)) return Error(kKeyControlCharacterError);
  // A blank model falls back to the default, the same rule settings_for_display uses.
  const std::string model = trim_whitespace(settings->gemini_model).empty() ? default_gemini_model()
                                                                            : settings->gemini_model;

  const Status ping = gemini::gemini_ping(candidate, model);

  // The ping may take minutes: whatever was saved meanwhile (by another command or the tray
  // application) stays, and only the key's own fields change, read and saved under the lock.
  Status saved = store_.write_transaction([&]() -> Status {
    auto fresh = store_.load_settings();
    if (!fresh) return std::move(fresh).error();
    // After a pass, the tested key and the model it was tested with become the stored ones. After
    // a failure, only the verified flag is cleared and the normalized model is kept; the stored
    // key is left as it was.
    if (ping) {
      fresh->gemini_api_key = candidate;
      fresh->gemini_key_verified = true;
      fresh->gemini_model = model;
    } else {
      fresh->gemini_key_verified = false;
      fresh->gemini_model = settings->gemini_model;
    }
    return store_.save_settings(*fresh);
  });
  // If the save fails, its error is returned even when the ping passed.
  if (!saved) return std::move(saved).error();
  if (ping) {
    logging::info(kLogTarget, "Gemini key verified", {{"model", model}});
    return settings_for_display();
  }
  logging::warn(kLogTarget, "Gemini key verification failed", {{"error", ping.error().outermost()}});
  // The ping's own error is returned, after the verified flag has already been saved as cleared.
  return ping.error();
}

Result<AppSettings> AgentContext::require_gemini_ready() {
  auto settings = store_.load_settings();
  if (!settings) return settings;
  // This first read only decides whether a transaction is needed; settings with a current model
  // skip the lock entirely.
  if (normalize_gemini_model(settings->gemini_model)) {
    // Read again under the lock, so that the model's replacement keeps what was saved meanwhile.
    Status saved = store_.write_transaction([&]() -> Status {
      settings = store_.load_settings();
      if (!settings) return std::move(settings).error();
      // The model is checked again, because another process may have replaced it between the two
      // reads.
      if (auto replacement = normalize_gemini_model(settings->gemini_model)) {
        settings->gemini_model = *replacement;
        return store_.save_settings(*settings);
      }
      return ok_status();
    });
    if (!saved) return std::move(saved).error();
  }
  // An unverified key, a blank key and a key holding a control character all give the same
  // not-ready error.
  if (!settings->gemini_key_verified || trim_whitespace(settings->gemini_api_key).empty() ||
      key_holds_control_character(settings->gemini_api_key)) {
    return Error(kNotReady);
  }
  return settings;
}

Result<gemini::GeminiReply> AgentContext::gemini_eval() {
  auto settings = require_gemini_ready();
  if (!settings) return std::move(settings).error();
  auto health = current_health();
  if (!health) return std::move(health).error();
  auto issues = store_.list_issues(false);
  if (!issues) return std::move(issues).error();
  logging::info(kLogTarget, "Gemini system eval",
                {{"model", settings->gemini_model}, {"issues", issues->size()}});
  const gemini::GeminiPrompt prompt = gemini::build_eval_prompt(*health, *issues, *settings);
  return gemini::gemini_generate(settings->gemini_api_key, settings->gemini_model, prompt.system, prompt.user);
}

Result<gemini::GeminiReply> AgentContext::explain_issue(const std::string& id) {
  auto settings = require_gemini_ready();
  if (!settings) return std::move(settings).error();
  auto issue = store_.get_issue(id);
  if (!issue) return std::move(issue).error();
  // A store failure and an unknown id are told apart here: the first is an error, the second is an
  // empty optional.
  if (!*issue) return Error("Issue not found");
  logging::info(kLogTarget, "Gemini issue lookup", {{"id", id}, {"model", settings->gemini_model}});
  const gemini::GeminiPrompt prompt = gemini::build_issue_prompt(**issue, *settings);
  return gemini::gemini_generate(settings->gemini_api_key, settings->gemini_model, prompt.system, prompt.user);
}

}  // namespace mervane_lib::agent
