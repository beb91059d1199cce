/*
 * Tests AgentContext against a fresh data folder named through the MERVANE_DATA_DIR environment
 * variable, with a local HTTP server answering 204 as a latency target. Each open() builds a new
 * context over the same folder, so a later open sees what an earlier one stored. The cases cover
 * store creation, playbooks seeding, a failing open, how the API key is masked and kept, group
 * un-ignoring, cached health and its samples, and the export bundle.
 */
#include "agent/agent_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "playbooks/builtin.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::agent {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AgentContextTest : public ::testing::Test {
protected:
  // A failed open is recorded as a test failure, but the helper still returns nullptr so that the
  // callers' ASSERT_NE checks stop the test.
  std::shared_ptr<AgentContext> open() {
    auto ctx = AgentContext::open();
    EXPECT_TRUE(ctx.ok()) << ctx.error().to_string();
    return ctx.ok() ? *ctx : nullptr;
  }
  AppSettings stored() { return *open()->store().load_settings(); }
  void store_settings(const AppSettings& s) { ASSERT_TRUE(open()->store().save_settings(s).ok()); }

  // Members initialise in declaration order: dir_ needs tmp_, and env_ needs dir_, so these three
  // must stay in this order.
  test_support::TempDir tmp_;
  const std::string dir_ = tmp_.file("data");
  test_support::ScopedEnv env_{"MERVANE_DATA_DIR", dir_};
  mervane_lib::test_support::LoopbackHttpServer probe_{std::map<std::string, mervane_lib::test_support::CannedReply>{
      {"/", mervane_lib::test_support::CannedReply::text(204, "")}}};
};

TEST_F(AgentContextTest, OpenCreatesTheStoreAndSeedsPlaybooksOnce) {
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "mervane.db"));
  // The first open writes the built-in playbooks. The user edit below must survive a second open,
  // and no temporary file may be left behind.
  EXPECT_EQ(read_file(fs::path(dir_) / "playbooks.yaml"), std::string(playbooks::BUILTIN_PLAYBOOKS_YAML));
  { std::ofstream(fs::path(dir_) / "playbooks.yaml", std::ios::binary) << "playbooks: []\n"; }
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(read_file(fs::path(dir_) / "playbooks.yaml"), "playbooks: []\n");
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST_F(AgentContextTest, PlaybooksFolderIsLeftAlone) {
  // A folder where the playbooks file belongs is neither replaced nor a reason for open to fail.
  fs::create_directories(fs::path(dir_) / "playbooks.yaml");
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "playbooks.yaml"));
}

TEST_F(AgentContextTest, UnopenableStoreFailsOpen) {
  // A folder at the database path makes the database open fail, and the error's outermost context
  // is the one Store::open adds.
  fs::create_directories(fs::path(dir_) / "mervane.db");
  auto ctx = AgentContext::open();
  ASSERT_FALSE(ctx.ok());
  EXPECT_EQ(ctx.error().outermost(), "open sqlite");
}

TEST_F(AgentContextTest, DisplayMasksTheKeyAndFillsTheModel) {
  // Any non-empty key is shown as the mask, even one made only of blanks, while an empty key is
  // shown empty; a blank or empty model is shown as the default model name.
  struct Case {
    std::string key;
    std::string model;
    std::string shown_key;
    std::string shown_model;
  } cases[] = {
      {"AIza-real-key", "gemini-2.5-pro", API_KEY_MASK, "gemini-2.5-pro"},
      {"k", "  ", API_KEY_MASK, "gemini-3.5-flash"},
      {"   ", "", API_KEY_MASK, "gemini-3.5-flash"},
      {"", "gemini-2.5-flash", "", "gemini-2.5-flash"},
  };
  for (const auto& c : cases) {
    AppSettings s = AppSettings::defaults();
    s.gemini_api_key = c.key;
    s.gemini_model = c.model;
    store_settings(s);
    auto shown = open()->settings_for_display();
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->gemini_api_key, c.shown_key);
    EXPECT_EQ(shown->gemini_model, c.shown_model);
    EXPECT_EQ(stored().gemini_api_key, c.key);  // display saves nothing
  }
}

// The stored settings hold a verified key. A sent mask, asterisks or empty key keeps the stored
// key and its flag. A key that differs, even only by blanks, is saved as sent and unverified, and
// the exact stored key keeps the sent flag.
TEST_F(AgentContextTest, SaveKeepsTheStoredKeyBehindAMask) {
  struct Case {
    const char* name;
    std::string sent_key;
    bool sent_verified;
    std::string saved_key;
    bool saved_verified;
  } cases[] = {
      {"mask", API_KEY_MASK, false, "stored-key", true},
      {"asterisks", "****", false, "stored-key", true},
      {"empty", "", false, "stored-key", true},
      {"same key with blanks", "  stored-key ", false, "  stored-key ", false},
      {"same key keeps sent flag", "stored-key", true, "stored-key", true},
      {"new key", "other-key", true, "other-key", false},
  };
  for (const auto& c : cases) {
    AppSettings s = AppSettings::defaults();
    s.gemini_api_key = "stored-key";
    s.gemini_key_verified = true;
    s.gemini_auto_triage_day = "2026-01-01";
    s.gemini_auto_triage_count = 3;
    s.gemini_auto_triage_cost_usd = 0.25;
    store_settings(s);

    auto ctx = open();
    AppSettings sent = *ctx->settings_for_display();
    sent.gemini_api_key = c.sent_key;
    sent.gemini_key_verified = c.sent_verified;
    // These show which sent values are kept: the poll interval is saved, a blank model becomes the
    // default name, and the three auto-triage values keep what was stored.
    sent.gemini_model = " ";
    sent.poll_seconds = 99;
    sent.gemini_auto_triage_count = 77;
    sent.gemini_auto_triage_day = "2030-01-01";
    sent.gemini_auto_triage_cost_usd = 9.0;
    ASSERT_TRUE(ctx->save_settings(sent).ok()) << c.name;
    const AppSettings after = stored();
    EXPECT_EQ(after.gemini_api_key, c.saved_key) << c.name;
    EXPECT_EQ(after.gemini_key_verified, c.saved_verified) << c.name;
    EXPECT_EQ(after.gemini_model, "gemini-3.5-flash");
    EXPECT_EQ(after.poll_seconds, 99u);
    EXPECT_EQ(after.gemini_auto_triage_count, 3u);
    EXPECT_EQ(after.gemini_auto_triage_day, "2026-01-01");
    EXPECT_EQ(after.gemini_auto_triage_cost_usd, 0.25);
  }
}

// With no stored key, a sent mask leaves the key empty and clears the stale verified flag.
TEST_F(AgentContextTest, MaskWithoutAStoredKeyIsNotVerified) {
  AppSettings s = AppSettings::defaults();
  s.gemini_key_verified = true;  // a stale flag with no key
  store_settings(s);
  auto ctx = open();
  AppSettings sent = *ctx->settings_for_display();
  sent.gemini_api_key = API_KEY_MASK;
  ASSERT_TRUE(ctx->save_settings(sent).ok());
  EXPECT_FALSE(stored().gemini_key_verified);
  EXPECT_EQ(stored().gemini_api_key, "");
}

TEST_F(AgentContextTest, ClearKeyAndUnignoreGroup) {
  AppSettings s = AppSettings::defaults();
  s.gemini_api_key = "k";
  s.gemini_key_verified = true;
  s.ignored_group_keys = {"live", "LOG:c:/x", "log:c:/x"};
  store_settings(s);
  auto ctx = open();
  auto cleared = ctx->clear_gemini_key();
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(cleared->gemini_api_key, "");
  EXPECT_FALSE(stored().gemini_key_verified);

  // A blank-padded, mixed-case key is expected to leave "live" and "log:c:/x", and an unknown key
  // leaves the list as it was.
  auto after = ctx->unignore_group(" log:C:/X ");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->ignored_group_keys, (std::vector<std::string>{"live", "log:c:/x"}));
  auto unchanged = ctx->unignore_group("not-there");
  EXPECT_EQ(unchanged->ignored_group_keys, (std::vector<std::string>{"live", "log:c:/x"}));
}

// Only the latency target is probed, since event channels and file logs are emptied. A second
// current_health on one context adds no sample, while on a new context export and scan each add
// one.
TEST_F(AgentContextTest, HealthIsCachedPerContext) {
  AppSettings s = AppSettings::defaults();
  s.latency_targets = {LatencyTarget::make(probe_.url("/"), "")};
  s.event_channels = {};
  s.file_log_paths = {};
  store_settings(s);
  auto samples = [&](AgentContext& c) { return c.store().score_timeline(1)->size(); };
  auto ctx = open();
  auto first = ctx->current_health();
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  auto second = ctx->current_health();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(samples(*ctx), 1u);
  EXPECT_EQ(second->score, first->score);

  auto fresh = open();  // a new context starts without a cached health
  auto bundle = fresh->export_bundle();
  ASSERT_TRUE(bundle.ok()) << bundle.error().to_string();
  EXPECT_EQ(samples(*fresh), 2u);
  EXPECT_EQ(bundle->note, kExportNote);
  ASSERT_TRUE(fresh->run_scan().ok());
  EXPECT_EQ(samples(*fresh), 3u);
}

// An acknowledged issue must still appear in the export bundle.
TEST_F(AgentContextTest, ExportListsAcknowledgedIssuesToo) {
  auto ctx = open();
  AppSettings s = *ctx->store().load_settings();
  s.latency_targets = {LatencyTarget::make(probe_.url("/"), "")};
  s.event_channels = {};
  s.file_log_paths = {};
  ASSERT_TRUE(ctx->store().save_settings(s).ok());
  auto up = ctx->store().upsert_issue("custom:one", "t", "s", Severity::info, Category::other, {}, std::nullopt,
                                      "threshold", std::nullopt, std::nullopt);
  ASSERT_TRUE(up.ok());
  ASSERT_TRUE(*ctx->store().acknowledge_issue(up->issue.id));
  auto bundle = ctx->export_bundle();
  ASSERT_TRUE(bundle.ok()) << bundle.error().to_string();
  bool found = false;
  for (const Issue& i : bundle->issues) found = found || i.id == up->issue.id;
  EXPECT_TRUE(found);
}

TEST_F(AgentContextTest, DiscoveryUsesTheStoredSettings) {
  auto ctx = open();
  EXPECT_TRUE(ctx->discover_log_locations().ok());
}

TEST(KeyMask, WhatCountsAsAMask) {
  EXPECT_TRUE(key_counts_as_mask(""));
  EXPECT_TRUE(key_counts_as_mask("   "));
  EXPECT_TRUE(key_counts_as_mask(API_KEY_MASK));
  // Blanks around asterisks mixed with the multibyte character used here still count as a mask; a
  // letter or a different multibyte character does not.
  EXPECT_TRUE(key_counts_as_mask(" **\xE2\x80\xA2* "));
  EXPECT_FALSE(key_counts_as_mask("***a"));
  EXPECT_FALSE(key_counts_as_mask("\xE2\x80\xA3"));
}

TEST(ExportBundleJson, KeyOrderAndNote) {
  // The text must start with exported_at and then health, and end with issues and then the note,
  // which fixes the key order.
  ExportBundle b{"2026-01-01T00:00:00+00:00", HealthSummary{}, {}, kExportNote};
  const std::string text = serialize_record(b, false);
  EXPECT_EQ(text.rfind("{\"exported_at\":\"2026-01-01T00:00:00+00:00\",\"health\":{", 0), 0u);
  EXPECT_TRUE(text.ends_with(",\"issues\":[],\"note\":\"Local export only \xE2\x80\x94 no data was sent to a server. "
                             "Gemini API key was not included.\"}"));
}

}  // namespace
}  // namespace mervane_lib::agent
