/*
 * Calls gemini_generate_with and gemini_ping_with against fake HTTP servers on loopback. The tests
 * check the exact request sent, how the reply text and token usage are read and priced, and the
 * error text for each status. They also cover JSON nesting limits, the redirect origin rule, the
 * overall timeout and refusals that happen before any request is sent. Each test gets its own
 * FakeGeminiServer. config() points at that server with a 5 s timeout, and the queued reply
 * answers the next request. Throughout, the API key must never appear in a captured log event or
 * in error text.
 */
#include "gemini/gemini_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gemini/gemini_request.h"
#include "support/fake_gemini_server.h"
#include "support/log_capture.h"

namespace mervane_lib::gemini {
namespace {

using namespace std::chrono_literals;
using mervane_lib::test_support::CannedReply;
using mervane_lib::test_support::FakeGeminiServer;
using test_support::CapturedEvent;
using test_support::LogCapture;

// Made up for these tests; no real key is ever read.
const std::string kKey = "test-key-5f1c";

class GeminiClientTest : public ::testing::Test {
protected:
  // The base URL of this test's fake server and an overall timeout of 5 s.
  GeminiClientConfig config() const { return {fake.base_url(), 5s}; }
  Result<GeminiReply> generate(std::string model = "gemini-2.5-flash", std::string system = "sys", std::string user = "usr") {
    // The key is padded with spaces and a tab; the first test expects the header to carry the bare
    // key, so the client must trim it.
    return gemini_generate_with(config(), "  " + kKey + "\t", model, system, user);
  }
  // No event and no error text may carry the key.
  void expect_no_key(const LogCapture& capture, const std::string& error_text = "") {
    // Checks the error text, each captured message and each field value; the default empty string
    // makes the first check pass.
    EXPECT_EQ(error_text.find(kKey), std::string::npos);
    for (const CapturedEvent& e : capture.events()) {
      EXPECT_EQ(e.message.find(kKey), std::string::npos);
      for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find(kKey), std::string::npos) << name;
    }
  }
  FakeGeminiServer fake;
};

TEST_F(GeminiClientTest, SendsTheExactRequestAndReadsTextAndUsage) {
  // The two text parts are joined with a newline, the non-text part is skipped and the trailing
  // space is trimmed, giving the 12-character "First\nSecond". The total of 1600 is taken as sent,
  // although 1200 + 300 is 1500.
  fake.reply_json(200, FakeGeminiServer::reply_body("[{\"text\":\"First\"},{\"inlineData\":{}},{\"text\":\"Second \"}]",
                                                    "{\"promptTokenCount\":1200,\"candidatesTokenCount\":300,"
                                                    "\"totalTokenCount\":1600}"));
  LogCapture capture;
  const std::string system = "Sys \"q\"\nline";
  const std::string user = "Usr caf\u00e9 \u2014 ok";
  // The model name is trimmed both in the request target and in usage.model.
  Result<GeminiReply> reply = generate("  gemini-2.5-flash ", system, user);
  ASSERT_TRUE(reply.ok()) << reply.error().to_string();
  EXPECT_EQ(reply->text, "First\nSecond");
  EXPECT_EQ(reply->usage.prompt_tokens, 1200u);
  EXPECT_EQ(reply->usage.output_tokens, 300u);
  EXPECT_EQ(reply->usage.total_tokens, 1600u);
  EXPECT_EQ(reply->usage.model, "gemini-2.5-flash");
  EXPECT_EQ(reply->usage.input_rate_per_m, 0.3);
  // The cost is 1200/1e6 × 0.3 = 0.00036 for input plus 300/1e6 × 2.5 = 0.00075 for output,
  // 0.00111 in all.
  EXPECT_EQ(reply->usage.estimated_cost_usd, (1200 / 1e6) * 0.3 + (300 / 1e6) * 2.5);

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(seen[0].header("x-goog-api-key"), kKey);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The body must equal gemini_request_body byte for byte, so the client adds nothing of its own.
  EXPECT_EQ(seen[0].body, gemini_request_body(system, user));

  // The character counts are byte sizes of the std::string, so the multi-byte characters in user
  // count more than once.
  EXPECT_EQ(capture.events(),
            (std::vector<CapturedEvent>{
                {logging::Level::Info, kLogTarget, "Gemini request",
                 {{"model", "gemini-2.5-flash"},
                  {"system_chars", std::to_string(system.size())},
                  {"user_chars", std::to_string(user.size())}}},
                {logging::Level::Info, kLogTarget, "Gemini response ok",
                 {{"status", "200"}, {"reply_chars", "12"}, {"prompt_tokens", "1200"}, {"output_tokens", "300"}}}}));
  expect_no_key(capture);
}

// Empty text parts are skipped. A missing total becomes prompt + output (5 + 7 = 12). Negative,
// fractional or string counts read as 0. Whitespace-only text, a non-string text value, parts that
// are not an array, or no candidates all give the "no text" error.
TEST_F(GeminiClientTest, ReplyTextAndCountRules) {
  struct Case {
    std::string body;
    std::string text;  // empty: "Gemini returned no text"
    std::uint32_t prompt, output, total;
  };
  const Case cases[] = {
      {FakeGeminiServer::reply_body("[{\"text\":\"\"},{\"text\":\"B\"}]"), "B", 0, 0, 0},
      {FakeGeminiServer::reply_body("[{\"text\":\"A\"}]", "{\"promptTokenCount\":5,\"candidatesTokenCount\":7}"), "A", 5, 7, 12},
      {FakeGeminiServer::reply_body("[{\"text\":\"A\"}]", "{\"promptTokenCount\":-5,\"candidatesTokenCount\":2.5,\"totalTokenCount\":\"9\"}"),
       "A", 0, 0, 0},
      {FakeGeminiServer::reply_body("[{\"text\":\" \\n \"},{\"text\":\"\\t\"}]"), "", 0, 0, 0},
      {FakeGeminiServer::reply_body("[{\"inlineData\":{}},{\"text\":7}]"), "", 0, 0, 0},
      {FakeGeminiServer::reply_body("{\"text\":\"not an array\"}"), "", 0, 0, 0},
      {"{\"candidates\":[]}", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case replaces the queued reply before its own request.
    fake.reply_json(200, c.body);
    Result<GeminiReply> reply = generate();
    if (c.text.empty()) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error().to_string(), "Gemini returned no text");
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error().to_string();
    EXPECT_EQ(reply->text, c.text);
    EXPECT_EQ(reply->usage.prompt_tokens, c.prompt);
    EXPECT_EQ(reply->usage.output_tokens, c.output);
    EXPECT_EQ(reply->usage.total_tokens, c.total);
  }
}

// 400 rejects and 401/403 mean the key is bad, each followed by error.message when it is a string
// and by "request failed" otherwise. 429 always gives a fixed text without the server message. Any
// other status gives the generic text.
TEST_F(GeminiClientTest, ErrorStatusesGiveTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::string message = "{\"error\":{\"code\":1,\"message\":\"M said no\"}}";
  const Case cases[] = {
      {400, message, "Gemini rejected the request (400): M said no"},
      {400, "oops", "Gemini rejected the request (400): request failed"},
      {401, message, "Gemini API key invalid or blocked (401): M said no"},
      {403, message, "Gemini API key invalid or blocked (403): M said no"},
      {404, "{\"error\":{\"message\":5}}", "Gemini error (404): request failed"},
      {429, message, "Gemini rate limit hit \u2014 try again shortly."},
      {500, "<html>", "Gemini error (500): request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake.reply_json(c.status, c.body);
    LogCapture capture;
    Result<GeminiReply> reply = generate();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().to_string(), c.error);
    auto events = capture.events();
    // One Info event for the request, then a Warn event that carries the status under the field
    // name "code".
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (CapturedEvent{logging::Level::Warn, kLogTarget, "Gemini request failed",
                                        {{"code", std::to_string(c.status)}}}));
    expect_no_key(capture, c.error);
  }
}

TEST_F(GeminiClientTest, UnreadableOrOddSuccessfulReplies) {
  fake.reply_json(200, "not json");
  // A 200 that is not JSON fails with a two-link error chain whose outer context names the parse
  // step.
  Result<GeminiReply> garbled = generate();
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error().outermost(), "parse Gemini JSON");
  EXPECT_EQ(garbled.error().chain().size(), 2u);

  // A 3xx that is not a redirect (no Location) is a reply outside 2xx.
  fake.reply_json(304, "");
  fake.reply_json(302, "{\"error\":{\"message\":\"moved\"}}");
  LogCapture capture;
  Result<GeminiReply> odd = generate();
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().to_string(), "Gemini error (302): moved");
  // A status outside 2xx that arrives as a reply logs a different Warn message, with the field
  // named "status".
  ASSERT_EQ(capture.events().size(), 2u);
  EXPECT_EQ(capture.events()[1],
            (CapturedEvent{logging::Level::Warn, kLogTarget, "Gemini request returned error status", {{"status", "302"}}}));
}

// Over 256 levels of nesting, a 200 body fails with a parse error at the column where the limit is
// passed. A body sent with an error status falls back to the generic "request failed" text
// instead. 200 levels are within the limit and read normally.
TEST_F(GeminiClientTest, DeepRepliesFailWithTheirStatusError) {
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"e\":";
    return text + "1" + std::string(depth, '}');
  };
  // 100,000 levels, far past the limit; the 2,000,000 open braces below are an unterminated
  // extreme of the same.
  const std::string deep_arrays = arrays(100'000);
  const std::string deep_error = "{\"error\":{\"message\":\"M\",\"details\":" + objects(100'000) + "}}";
  const std::string shallow_error = "{\"error\":{\"message\":\"M\",\"details\":" + objects(200) + "}}";
  const std::string too_deep = "nesting deeper than 256 levels";
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // In the last case each CR and each LF becomes one space, so "\r\n" gives two spaces and the
  // lone "\n" gives one.
  const Case cases[] = {
      {200, deep_arrays, "parse Gemini JSON: parse error at line 1, column 257: " + too_deep},
      {200, FakeGeminiServer::reply_body("[{\"text\":\"hi\",\"x\":" + objects(100'000) + "}]"),
       "parse Gemini JSON: parse error at line 1, column 1304: " + too_deep},
      {401, deep_error, "Gemini API key invalid or blocked (401): request failed"},
      {401, deep_arrays, "Gemini API key invalid or blocked (401): request failed"},
      {500, deep_error, "Gemini error (500): request failed"},
      {500, std::string(2'000'000, '{'), "Gemini error (500): request failed"},
      // Deep but within the limit: read as usual.
      {401, shallow_error, "Gemini API key invalid or blocked (401): M"},
      {500, "{\"error\":{\"message\":\"two\\r\\nlines\\nhere\"}}", "Gemini error (500): two  lines here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body.substr(0, 60));
    fake.reply_json(c.status, c.body);
    Result<GeminiReply> reply = generate();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().to_string(), c.error);
  }
}

// A same-origin redirect is followed with POST and the key is sent again. A redirect to another
// port counts as another origin and is refused, so the other server sees no request.
TEST_F(GeminiClientTest, RedirectsStayOnTheApiOrigin) {
  FakeGeminiServer elsewhere;
  fake.reply_with(CannedReply::redirect(307, "/v1beta/other"));
  // The same origin: followed, the key goes along.
  {
    // This server answers the model path with a 308 to /again and serves the reply there, so two
    // requests must arrive.
    mervane_lib::test_support::LoopbackHttpServer hop({{"/v1beta/models/m:generateContent", CannedReply::redirect(308, "/again")},
                                          {"/again", [] {
                                             CannedReply r = CannedReply::text(200, FakeGeminiServer::reply_body("[{\"text\":\"hi\"}]"));
                                             return r;
                                           }()}});
    Result<GeminiReply> reply = gemini_generate_with({hop.url(""), 5s}, kKey, "m", "s", "u");
    ASSERT_TRUE(reply.ok()) << reply.error().to_string();
    EXPECT_EQ(reply->text, "hi");
    auto seen = hop.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header("x-goog-api-key"), kKey);
  }
  // Another port is another origin: refused before anything is sent there.
  fake.reply_with(CannedReply::redirect(307, elsewhere.base_url() + "/steal"));
  // The redirect set on the line above points at another server's port through an absolute URL.
  LogCapture capture;
  Result<GeminiReply> refused = generate("m");
  ASSERT_FALSE(refused.ok());
  const std::string url = fake.base_url() + "/v1beta/models/m:generateContent";
  // The error names the full request URL and the refused origin, with the other server's port.
  EXPECT_EQ(refused.error().to_string(), "Gemini request failed: " + url +
                                             ": Redirect Refused: redirect to another origin (http://127.0.0.1:" +
                                             std::to_string(elsewhere.http().port()) + ") not followed");
  EXPECT_TRUE(elsewhere.requests().empty());
  ASSERT_EQ(capture.events().size(), 2u);
  EXPECT_EQ(capture.events()[1].message, "Gemini request transport error");
  expect_no_key(capture, refused.error().to_string());
}

TEST_F(GeminiClientTest, OverallTimeOutIsATransportFailure) {
  CannedReply silent;
  silent.never_answer = true;
  fake.reply_with(silent);
  // The server never answers, and the overall limit of 1 s must end the call as a transport
  // failure.
  Result<GeminiReply> reply = gemini_generate_with({fake.base_url(), 1s}, kKey, "m", "s", "u");
  ASSERT_FALSE(reply.ok());
  // On a loaded machine the time may already run out while connecting; either way no reply came.
  const std::string prefix = "Gemini request failed: " + fake.base_url() + "/v1beta/models/m:generateContent: ";
  const std::string text = reply.error().to_string();
  // Either prefix is accepted, because the limit may run out during the connect or after it.
  EXPECT_TRUE(text.rfind(prefix + "Network Error: ", 0) == 0 || text.rfind(prefix + "Connection Failed: ", 0) == 0) << text;
}

TEST_F(GeminiClientTest, RefusedBeforeSending) {
  struct Case {
    GeminiClientConfig config;
    std::string key, model, error;
  };
  // A whitespace-only key, a model name that leaves its path segment, and plain http to a
  // non-loopback host are each refused.
  const Case cases[] = {
      {config(), " \t ", "m", "Gemini API key is empty"},
      {config(), kKey, "../files", "Gemini model name is not valid: ../files"},
      {{"http://192.0.2.1", 5s}, kKey, "m", "Gemini API base must be an https URL (http only to a loopback address): http://192.0.2.1"},
  };
  LogCapture capture;
  for (const Case& c : cases) {
    Result<GeminiReply> reply = gemini_generate_with(c.config, c.key, c.model, "s", "u");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().to_string(), c.error);
  }
  EXPECT_TRUE(fake.requests().empty());
  // No request and no log event, so these checks come before the request log line.
  EXPECT_TRUE(capture.events().empty());
}

TEST_F(GeminiClientTest, DefaultModelPrefixedModelAndPing) {
  fake.reply_json(200, FakeGeminiServer::reply_body("[{\"text\":\"pong, not the word\"}]"));
  // A blank model falls back to the default seen below. The reply text need not be "OK", since a
  // successful call is enough.
  EXPECT_TRUE(gemini_ping_with(config(), kKey, " ").ok());
  Result<GeminiReply> prefixed = generate("models/gemini-2.5-pro");
  ASSERT_TRUE(prefixed.ok());
  EXPECT_EQ(prefixed->usage.model, "models/gemini-2.5-pro");
  EXPECT_EQ(prefixed->usage.input_rate_per_m, 1.25);
  // The price is found after removing the "models/" prefix (input 1.25), but the reply has no
  // usage, so 0 tokens cost 0.0.
  EXPECT_EQ(prefixed->usage.estimated_cost_usd, 0.0);
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1beta/models/gemini-3.5-flash:generateContent");
  EXPECT_EQ(seen[0].body, gemini_request_body("You are a connectivity check. Reply with exactly: OK", "Ping"));
  // The URL keeps the prefix as given, unlike the price lookup.
  EXPECT_EQ(seen[1].target, "/v1beta/models/models/gemini-2.5-pro:generateContent");

  fake.reply_json(401, "{}");
  // The ping passes status errors through with the same text as generate.
  EXPECT_EQ(gemini_ping_with(config(), kKey, "m").error().to_string(), "Gemini API key invalid or blocked (401): request failed");
}

}  // namespace
}  // namespace mervane_lib::gemini
