/*
 * Runs AgentContext's Gemini features against a fake Gemini server and a loopback probe.
 * Environment variables point the data directory at a temporary folder and the API base at the
 * fake server. Each test edits the stored settings through the fixture, calls key testing,
 * readiness, issue explanation or system evaluation, and then checks four things: the returned
 * text or error, the settings read back from the store, the requests the fake server received, and
 * the captured log events. The context is opened lazily on first use, so the fixture members'
 * environment overrides are already in place when it opens.
 */
#include <gtest/gtest.h>

#include <optional>

#include "agent/agent_context.h"
#include "store/store.h"
#include "support/fake_gemini_server.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::agent {
namespace {

using mervane_lib::test_support::FakeGeminiServer;

constexpr const char* kNotReady = "Add and test a Gemini API key in Settings before using Ask Gemini";

class AgentGeminiTest : public ::testing::Test {
protected:
  // Opens the context on the first call and caches it. A failed open is recorded as a test failure
  // and leaves ctx_ empty, so the next call tries to open again.
  std::shared_ptr<AgentContext> ctx() {
    if (!ctx_) {
      auto opened = AgentContext::open();
      EXPECT_TRUE(opened.ok()) << opened.error().to_string();
      if (opened.ok()) ctx_ = *opened;
    }
    return ctx_;
  }
  // Reads the settings straight from the store, so tests see the key as saved rather than the
  // masked form the context returns for display.
  AppSettings stored() { return *ctx()->store().load_settings(); }
  template <typename Edit>
  void edit(Edit e) {
    // Read-modify-write of the stored settings. A failed save ends only this helper, not the
    // calling test, because gtest's ASSERT returns from the enclosing void function.
    AppSettings s = stored();
    e(s);
    ASSERT_TRUE(ctx()->store().save_settings(s).ok());
  }
  void verified_key() {
    // Stores a verified key and a single latency target on the probe, which answers 204, with no
    // event channels or log paths, so a scan has only the probe to reach.
    edit([this](AppSettings& s) {
      s.gemini_api_key = "stored-key";
      s.gemini_key_verified = true;
      s.latency_targets = {LatencyTarget::make(probe_.url("/"), "")};
      s.event_channels = {};
      s.file_log_paths = {};
    });
  }
  std::string seed_issue() {
    // Inserts one warning issue whose title is later searched for in request bodies. Returns its
    // id, or an empty string if the upsert failed.
    auto up = ctx()->store().upsert_issue("threshold:cpu", "CPU usage is high", "CPU at 97%", Severity::warning,
                                          Category::performance, {"Close busy programs"}, std::nullopt,
                                          "threshold", std::nullopt, std::nullopt);
    EXPECT_TRUE(up.ok());
    return up.ok() ? up->issue.id : "";
  }
  // Counts every request the fake server has received, key tests included.
  static std::size_t generate_calls(const FakeGeminiServer& server) { return server.requests().size(); }

  test_support::TempDir tmp_;
  // tmp_ is declared earlier, so it is constructed before this override reads a file path from it;
  // members are built in declaration order.
  test_support::ScopedEnv data_env_{"MERVANE_DATA_DIR", tmp_.file("data")};
  FakeGeminiServer gemini_;
  mervane_lib::test_support::LoopbackHttpServer probe_{std::map<std::string, mervane_lib::test_support::CannedReply>{
      {"/", mervane_lib::test_support::CannedReply::text(204, "")}}};
  // Declared after gemini_, so the fake server already exists and its base URL is known when this
  // override is built.
  test_support::ScopedEnv api_env_{"MERVANE_GEMINI_API_BASE", gemini_.base_url()};
  std::shared_ptr<AgentContext> ctx_;
};

TEST_F(AgentGeminiTest, KeyTestStoresAPassingKeyAsVerified) {
  test_support::LogCapture logs("mervane_lib::agent=info");
  // The spaces and newline around the key are trimmed before it is sent and stored. The result
  // shows the mask, while the store holds the real key, marked verified, with the default model
  // set.
  auto shown = ctx()->test_gemini_key("  new-key \n");
  ASSERT_TRUE(shown.ok()) << shown.error().to_string();
  EXPECT_EQ(shown->gemini_api_key, API_KEY_MASK);
  const AppSettings after = stored();
  EXPECT_EQ(after.gemini_api_key, "new-key");
  EXPECT_TRUE(after.gemini_key_verified);
  EXPECT_EQ(after.gemini_model, "gemini-3.5-flash");
  ASSERT_EQ(gemini_.requests().size(), 1u);
  EXPECT_EQ(gemini_.requests()[0].header("x-goog-api-key"), "new-key");
  ASSERT_EQ(logs.events().size(), 1u);
  EXPECT_EQ(logs.events()[0].message, "Gemini key verified");
  EXPECT_EQ(logs.events()[0].fields, (std::vector<std::pair<std::string, std::string>>{{"model", "gemini-3.5-flash"}}));
}

TEST_F(AgentGeminiTest, KeyTestChoosesTheCandidate) {
  struct Case {
    const char* name;
    std::string stored_key;
    std::optional<std::string> given;
    std::string sent;  // "" when nothing may be sent
  } cases[] = {
      {"no key, stored key", "stored-key", std::nullopt, "stored-key"},
      {"mask, stored key", "stored-key", std::string(API_KEY_MASK), "stored-key"},
      {"asterisks, stored key", "stored-key", std::string("***"), "stored-key"},
      {"no key, nothing stored", "", std::nullopt, ""},
      {"blank key, nothing stored", "", std::string("   "), ""},
  };
  // Each case stores its key first and compares request counts before and after, so requests from
  // earlier cases never count.
  for (const auto& c : cases) {
    edit([&](AppSettings& s) { s.gemini_api_key = c.stored_key; });
    const std::size_t before = gemini_.requests().size();
    // A missing value, the display mask or an all-asterisk value each mean "use the stored key". A
    // blank value with nothing stored leaves no candidate, so the call must fail before any
    // request and leave the store as it was.
    auto shown = ctx()->test_gemini_key(c.given);
    if (c.sent.empty()) {
      ASSERT_FALSE(shown.ok()) << c.name;
      EXPECT_EQ(shown.error().to_string(), "Enter a Gemini API key to test") << c.name;
      EXPECT_EQ(gemini_.requests().size(), before) << c.name;
      EXPECT_EQ(stored().gemini_api_key, c.stored_key) << c.name;
    } else {
      ASSERT_TRUE(shown.ok()) << c.name << ": " << shown.error().to_string();
      ASSERT_EQ(gemini_.requests().size(), before + 1) << c.name;
      EXPECT_EQ(gemini_.requests().back().header("x-goog-api-key"), c.sent) << c.name;
    }
  }
}

TEST_F(AgentGeminiTest, FailedKeyTestKeepsTheOldKeyAndClearsTheFlag) {
  verified_key();
  // The fake answers with 403, and the caller's error joins that status with the server's message.
  gemini_.reply_json(403, R"({"error":{"code":403,"message":"API key not valid."}})");
  test_support::LogCapture logs("mervane_lib::agent=info");
  auto shown = ctx()->test_gemini_key("bad-key");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().to_string(), "Gemini API key invalid or blocked (403): API key not valid.");
  const AppSettings after = stored();
  // The old key is kept but its verified flag is cleared, and exactly one warn event carries the
  // error text as its only field.
  EXPECT_EQ(after.gemini_api_key, "stored-key");
  EXPECT_FALSE(after.gemini_key_verified);
  ASSERT_EQ(logs.events().size(), 1u);
  EXPECT_EQ(logs.events()[0].level, logging::Level::Warn);
  EXPECT_EQ(logs.events()[0].message, "Gemini key verification failed");
  EXPECT_EQ(logs.events()[0].fields,
            (std::vector<std::pair<std::string, std::string>>{
                {"error", "Gemini API key invalid or blocked (403): API key not valid."}}));
}

// The ping can take minutes; a change saved by someone else meanwhile must survive it.
TEST_F(AgentGeminiTest, KeyTestKeepsSettingsSavedDuringThePing) {
  verified_key();
  edit([](AppSettings& s) {
    s.gemini_model = "gemini-2.0-flash";  // retired: replaced by the test
    s.retention_days = 30;
  });
  const std::string db = tmp_.file("data/mervane.db");
  // Runs once with a passing ping and once with a failing one.
  for (int status : {200, 500}) {
    // The handler saves through a second store handle on the same database before replying, so
    // that save completes while the key test is still waiting on the ping.
    mervane_lib::test_support::LoopbackHttpServer server([&](const mervane_lib::test_support::ReceivedRequest&) {
      auto other = store::Store::open(db);
      AppSettings s = *other->load_settings();
      s.retention_days = 5;
      s.poll_seconds = 42;
      (void)other->save_settings(s);
      auto reply = mervane_lib::test_support::CannedReply::text(
          status, status == 200 ? FakeGeminiServer::reply_body(R"([{"text":"OK"}])") : R"({"error":{"message":"x"}})");
      reply.headers = {{"Content-Type", "application/json"}};
      return reply;
    });
    test_support::ScopedEnv base("MERVANE_GEMINI_API_BASE", server.url(""));
    (void)ctx()->test_gemini_key("k");
    const AppSettings after = stored();
    // The other writer's fields survive both outcomes, the retired model is replaced either way,
    // and only the passing ping sets the verified flag.
    EXPECT_EQ(after.retention_days, 5u) << status;
    EXPECT_EQ(after.poll_seconds, 42u) << status;
    EXPECT_EQ(after.gemini_model, "gemini-3.5-flash") << status;
    EXPECT_EQ(after.gemini_key_verified, status == 200) << status;
    // Resets retention to 30, so the 5 checked on the next pass can only come from that pass's
    // handler.
    edit([](AppSettings& s) { s.retention_days = 30; });
  }
}

// A line break inside a key would end the key header and let the rest pose as headers of its own.
const std::string kControlKeys[] = {
    "AAA\r\nX-Injected: yes", "first-line\nsecond-line", std::string("nul\0key", 7), "tab\tinside",
    "esc\x1b[31mkey", "del\x7fkey", "next-line\xC2\x85key",
};

TEST_F(AgentGeminiTest, KeysWithControlCharactersAreNeitherStoredNorSent) {
  verified_key();
  for (const std::string& key : kControlKeys) {
    SCOPED_TRACE(key);
    // Surrounding spaces and a line break are added, so the rejection must come from the control
    // character inside the key rather than from its edges.
    auto tested = ctx()->test_gemini_key("  " + key + "\r\n");
    ASSERT_FALSE(tested.ok());
    EXPECT_EQ(tested.error().to_string(), kKeyControlCharacterError);
    // Saving the same key through the display settings fails with the same error, and neither path
    // changes the stored verified key.
    AppSettings sent = *ctx()->settings_for_display();
    sent.gemini_api_key = key;
    Status saved = ctx()->save_settings(sent);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().to_string(), kKeyControlCharacterError);
    EXPECT_EQ(stored().gemini_api_key, "stored-key");
    EXPECT_TRUE(stored().gemini_key_verified);
  }
  // None of these keys produced a request to the fake server.
  EXPECT_EQ(generate_calls(gemini_), 0u);
  // Line breaks around a key are only its surroundings.
  ASSERT_TRUE(ctx()->test_gemini_key("\r\nnew-key\r\n").ok());
  // This is the test's first request, so index 0 holds the trimmed key.
  EXPECT_EQ(gemini_.requests()[0].header("x-goog-api-key"), "new-key");
}

TEST_F(AgentGeminiTest, AStoredKeyWithAControlCharacterIsNotReady) {
  verified_key();
  const std::string id = seed_issue();
  for (const std::string& key : kControlKeys) {
    SCOPED_TRACE(key);
    // Writes the key straight into the store, marked verified, which skips the save-time check on
    // keys.
    edit([&](AppSettings& s) {
      s.gemini_api_key = key;
      s.gemini_key_verified = true;
    });
    // Readiness, issue explanation and evaluation all report "not ready", while a key test of the
    // stored key names the control character instead.
    auto ready = ctx()->require_gemini_ready();
    ASSERT_FALSE(ready.ok());
    EXPECT_EQ(ready.error().to_string(), kNotReady);
    EXPECT_EQ(ctx()->explain_issue(id).error().to_string(), kNotReady);
    EXPECT_EQ(ctx()->gemini_eval().error().to_string(), kNotReady);
    EXPECT_EQ(ctx()->test_gemini_key(std::nullopt).error().to_string(), kKeyControlCharacterError);
    // The settings can still be saved around it: the mask keeps the stored key.
    AppSettings shown = *ctx()->settings_for_display();
    shown.poll_seconds = 30;
    ASSERT_TRUE(ctx()->save_settings(shown).ok());
    EXPECT_EQ(stored().gemini_api_key, key);
  }
  EXPECT_EQ(generate_calls(gemini_), 0u);
}

TEST_F(AgentGeminiTest, ReadinessReplacesARetiredModelEvenWhenItFails) {
  edit([](AppSettings& s) {
    s.gemini_model = "gemini-2.0-flash";
    s.gemini_api_key = "k";
    s.gemini_key_verified = false;
  });
  // Readiness fails because the key is unverified, yet the retired model has already been replaced
  // in the store.
  auto ready = ctx()->require_gemini_ready();
  ASSERT_FALSE(ready.ok());
  EXPECT_EQ(ready.error().to_string(), kNotReady);
  EXPECT_EQ(stored().gemini_model, "gemini-3.5-flash");

  // A blank key counts as missing even when it is flagged verified.
  edit([](AppSettings& s) { s.gemini_api_key = "   "; s.gemini_key_verified = true; });
  EXPECT_FALSE(ctx()->require_gemini_ready().ok());
  // The verified flag is still set from the previous edit, so restoring a real key is enough for
  // readiness to pass, and the returned settings carry that key.
  edit([](AppSettings& s) { s.gemini_api_key = "k"; });
  ASSERT_TRUE(ctx()->require_gemini_ready().ok());
  EXPECT_EQ(ctx()->require_gemini_ready()->gemini_api_key, "k");
}

TEST_F(AgentGeminiTest, ExplainIssue) {
  const std::string id = seed_issue();
  // Without a verified key the readiness error comes first, whatever the id.
  for (const std::string& any : {id, std::string("no-such-id")}) {
    auto reply = ctx()->explain_issue(any);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().to_string(), kNotReady);
  }
  verified_key();
  auto missing = ctx()->explain_issue(" " + id);  // ids are not trimmed
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "Issue not found");
  // The not-found case fails before any request is sent.
  EXPECT_EQ(generate_calls(gemini_), 0u);

  gemini_.reply_json(200, FakeGeminiServer::reply_body(R"([{"text":"Close the busy program."}])"));
  test_support::LogCapture logs("mervane_lib::agent=info");
  auto reply = ctx()->explain_issue(id);
  ASSERT_TRUE(reply.ok()) << reply.error().to_string();
  EXPECT_EQ(reply->text, "Close the busy program.");
  ASSERT_EQ(generate_calls(gemini_), 1u);
  // The request body includes the issue's title.
  EXPECT_NE(gemini_.requests()[0].body.find("CPU usage is high"), std::string::npos);
  ASSERT_EQ(logs.events().size(), 1u);
  EXPECT_EQ(logs.events()[0].message, "Gemini issue lookup");
  EXPECT_EQ(logs.events()[0].fields,
            (std::vector<std::pair<std::string, std::string>>{{"id", id}, {"model", "gemini-3.5-flash"}}));
  EXPECT_EQ(stored().gemini_auto_triage_count, 0u);  // usage counters belong to the tray application
}

TEST_F(AgentGeminiTest, GeminiErrorsReachTheCaller) {
  verified_key();
  const std::string id = seed_issue();
  // A 200 reply built from an empty list still fails.
  gemini_.reply_json(200, FakeGeminiServer::reply_body("[]"));
  auto empty = ctx()->explain_issue(id);
  ASSERT_FALSE(empty.ok());
  gemini_.reply_json(500, R"({"error":{"message":"backend down"}})");
  auto failed = ctx()->explain_issue(id);
  ASSERT_FALSE(failed.ok());
  // The server's message survives into the caller's error text.
  EXPECT_NE(failed.error().to_string().find("backend down"), std::string::npos);
}

TEST_F(AgentGeminiTest, EvalSendsHealthAndOpenIssues) {
  // With no key stored, evaluation stops at the readiness check.
  EXPECT_EQ(ctx()->gemini_eval().error().to_string(), kNotReady);
  verified_key();
  seed_issue();
  gemini_.reply_json(200, FakeGeminiServer::reply_body(R"([{"text":"All fine."}])"));
  test_support::LogCapture logs("mervane_lib::agent=info");
  auto reply = ctx()->gemini_eval();
  ASSERT_TRUE(reply.ok()) << reply.error().to_string();
  EXPECT_EQ(reply->text, "All fine.");
  std::vector<std::string> messages;
  for (const auto& e : logs.events()) messages.push_back(e.message);
  // A scan runs and logs before the evaluation event, so the open-issue count is read only after
  // the call.
  EXPECT_EQ(messages, (std::vector<std::string>{"scan complete", "Gemini system eval"}));
  const std::size_t open_issues = ctx()->store().list_issues(false)->size();  // the scan may add some
  EXPECT_EQ(logs.events()[1].fields,
            (std::vector<std::pair<std::string, std::string>>{{"model", "gemini-3.5-flash"},
                                                              {"issues", std::to_string(open_issues)}}));
  ASSERT_EQ(generate_calls(gemini_), 1u);
  EXPECT_NE(gemini_.requests()[0].body.find("CPU usage is high"), std::string::npos);
}

}  // namespace
}  // namespace mervane_lib::agent
