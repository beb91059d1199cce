#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/export_bundle.h"
#include "base/error.h"
#include "collectors/discover/discovered_location.h"
#include "gemini/gemini_client.h"
#include "rules/scan_engine.h"
#include "settings/app_settings.h"
#include "store/store.h"

namespace mervane_lib::agent {

inline constexpr const char* kLogTarget = "mervane_lib::agent";

// The text shown in place of a stored Gemini API key: 16 bullets.
inline constexpr const char* API_KEY_MASK =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// Whether a key sent back by a front end stands for "keep the stored key": blank, or only
// bullets and asterisks.
bool key_counts_as_mask(std::string_view key);

// Whether a key holds a control character once trimmed. Such a key is never stored, tested or
// sent: in the key header a line break would end the header and start a forged one.
bool key_holds_control_character(std::string_view key);

// Why a key holding a control character is refused.
inline constexpr const char* kKeyControlCharacterError =
    "Gemini API key contains a control character (such as a line break); enter it on one line";

// The service layer a front end calls: the store, the scan engine and the last health result
// of one front end (in this program, of one command).
class AgentContext {
public:
  // Opens the store in the data directory, seeds playbooks.yaml when it is missing, and builds
  // a fresh scan engine.
  static Result<std::shared_ptr<AgentContext>> open();

  // One scan pass; its health becomes the cached one.
  Result<rules::ScanOutcome> run_scan();
  // The cached health, or a scan pass's when none is cached yet.
  Result<HealthSummary> current_health();
  Result<ExportBundle> export_bundle();
  Result<AppSettings> unignore_group(const std::string& group_key);
  // The log files and folders worth watching that exist on this device.
  Result<std::vector<collectors::discover::DiscoveredLocation>> discover_log_locations();

  // Gemini's evaluation of the whole device from its health and open issues.
  Result<gemini::GeminiReply> gemini_eval();
  // Gemini's explanation of one issue; "Issue not found" when no issue has that id.
  Result<gemini::GeminiReply> explain_issue(const std::string& id);

  // Settings as shown to the user: a stored key masked, a blank model as the default one.
  Result<AppSettings> settings_for_display();
  // Saves settings edited by a front end, keeping the stored key behind a mask and the usage
  // counters of the tray application. A front end's read-modify-save runs inside
  // `store().write_transaction`, so that a change another process saves meanwhile is kept.
  Status save_settings(const AppSettings& sent);
  Result<AppSettings> clear_gemini_key();
  // Tests the given key (or the stored one when none or a mask is given) with one small Gemini
  // request; a key that passes is stored as verified, a failure clears the verified flag.
  Result<AppSettings> test_gemini_key(const std::optional<std::string>& key);
  // The settings with the real key, once a tested key is stored; a retired model name is
  // replaced and saved first.
  Result<AppSettings> require_gemini_ready();

  store::Store& store() { return store_; }

private:
  AgentContext(store::Store store, std::unique_ptr<rules::ScanEngine> engine)
      : store_(std::move(store)), engine_(std::move(engine)) {}

  // save_settings inside a write transaction that the caller holds.
  Status save_settings_locked(const AppSettings& sent);

  store::Store store_;
  std::mutex engine_mutex_;
  std::unique_ptr<rules::ScanEngine> engine_;
  std::mutex cache_mutex_;
  std::optional<HealthSummary> last_health_;
};

}  // namespace mervane_lib::agent
