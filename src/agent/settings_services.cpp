/*
 * Holds the key-mask rules and the AgentContext settings services. A front end receives settings
 * with the stored key masked; sending the mask back keeps the stored key and its verified flag. A
 * changed key loses verification until it is tested. save_settings wraps save_settings_locked in a
 * write transaction, and the auto-triage usage fields are always taken from storage, never from
 * the sender.
 */
#include "agent/agent_context.h"

#include "base/text.h"

namespace mervane_lib::agent {

bool key_counts_as_mask(std::string_view key) {
  std::string_view rest = trim_whitespace(key);
  static constexpr std::string_view kBullet = "\xE2\x80\xA2";
  // Each step consumes one '*' or one UTF-8 bullet, and any other byte returns false. A key that
  // is empty or all blank therefore counts as a mask, e.g. "" or "   ".
  while (!rest.empty()) {
    if (rest.front() == '*') rest.remove_prefix(1);
    else if (rest.substr(0, kBullet.size()) == kBullet) rest.remove_prefix(kBullet.size());
    else return false;
  }
  return true;
}

bool key_holds_control_character(std::string_view key) { return contains_control_character(trim_whitespace(key)); }

Result<AppSettings> AgentContext::settings_for_display() {
  auto settings = store_.load_settings();
  if (!settings) return settings;
  // Any stored key, even one made of spaces, is replaced by the mask, so the key text itself is
  // not returned here.
  if (!settings->gemini_api_key.empty()) settings->gemini_api_key = API_KEY_MASK;
  if (trim_whitespace(settings->gemini_model).empty()) settings->gemini_model = default_gemini_model();
  return settings;
}

Status AgentContext::save_settings(const AppSettings& sent) {
  // One transaction with the caller's read, when the caller opened one around both.
  return store_.write_transaction([&]() -> Status { return save_settings_locked(sent); });
}

Status AgentContext::save_settings_locked(const AppSettings& sent) {
  auto stored = store_.load_settings();
  if (!stored) return std::move(stored).error();
  const bool mask = key_counts_as_mask(sent.gemini_api_key);
  // The mask test comes first, because bullets are not control characters; only a real new key is
  // checked for control characters.
  if (!mask && key_holds_control_character(sent.gemini_api_key)) return Error(kKeyControlCharacterError);
  AppSettings out = sent;
  if (mask) {
    out.gemini_api_key = stored->gemini_api_key;
    // The verified flag survives only when a key is actually stored; a mask over an empty key
    // leaves the settings unverified.
    out.gemini_key_verified = stored->gemini_key_verified && !stored->gemini_api_key.empty();
  } else if (trim_whitespace(sent.gemini_api_key) != trim_whitespace(stored->gemini_api_key)) {
    out.gemini_key_verified = false;  // a new key counts only once it is tested
  }
  if (trim_whitespace(out.gemini_model).empty()) out.gemini_model = default_gemini_model();
  // The usage counters come from storage whatever the sender holds, so a front end with stale
  // settings does not overwrite them.
  out.gemini_auto_triage_day = stored->gemini_auto_triage_day;
  out.gemini_auto_triage_count = stored->gemini_auto_triage_count;
  out.gemini_auto_triage_cost_usd = stored->gemini_auto_triage_cost_usd;
  return store_.save_settings(out);
}

Result<AppSettings> AgentContext::clear_gemini_key() {
  Status saved = store_.write_transaction([&]() -> Status {
    auto settings = store_.load_settings();
    if (!settings) return std::move(settings).error();
    settings->gemini_api_key.clear();
    settings->gemini_key_verified = false;
    return store_.save_settings(*settings);
  });
  if (!saved) return std::move(saved).error();
  return settings_for_display();
}

}  // namespace mervane_lib::agent
