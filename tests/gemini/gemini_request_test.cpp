/*
 * Unit tests for the pure request helpers: prompt shortening with UTF-8 repair, building the
 * generate URL, checking the API base, serializing the request body, the price table, and the JSON
 * form of token usage. No network is used; only the API base variable is set, and only for the
 * scope of a ScopedEnv.
 */
#include "gemini/gemini_request.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "gemini/token_usage.h"
#include "records/json_writer.h"
#include "support/scoped_env.h"

namespace mervane_lib::gemini {
namespace {

TEST(ShortenPromptText, CutsAtCharacterBoundariesAndMarks) {
  // kSystemTextLimit is 22,000 bytes, as the exact-length string that comes back unchanged shows.
  const std::string exact(22'000, 'a');
  EXPECT_EQ(shorten_prompt_text(exact, kSystemTextLimit), exact);
  const std::string over(22'001, 'a');
  // The marker is 15 bytes (newline, a 3-byte ellipsis, "[truncated]"), appended after the cut,
  // giving 22,015.
  EXPECT_EQ(shorten_prompt_text(over, kSystemTextLimit), exact + "\n\u2026[truncated]");
  EXPECT_EQ(shorten_prompt_text(over, kSystemTextLimit).size(), 22'015u);
  // "é" is two bytes; the one that would straddle byte 22,000 goes whole.
  const std::string straddling = std::string(21'999, 'a') + "\u00e9" + "zz";
  // The two-byte character starts at byte 21,999 and would end past the limit, so the cut falls
  // before it.
  EXPECT_EQ(shorten_prompt_text(straddling, kSystemTextLimit), std::string(21'999, 'a') + "\n\u2026[truncated]");
  // User budget after a shortened system text of 22,015 bytes.
  const size_t budget = kPromptTextLimit - 22'015;
  // kPromptTextLimit is therefore 110,000: 87,985 + 22,015.
  EXPECT_EQ(budget, 87'985u);
  EXPECT_EQ(shorten_prompt_text(std::string(87'985, 'u'), budget).size(), 87'985u);
  EXPECT_EQ(shorten_prompt_text(std::string(87'986, 'u'), budget), std::string(87'985, 'u') + "\n\u2026[truncated]");
}

TEST(ShortenPromptText, InvalidUtf8IsRepairedBeforeTheCut) {
  const std::string replacement = "\uFFFD";
  struct Case {
    std::string text;
    std::size_t limit;
    std::string sent;
  };
  // Bytes are repaired before measuring, and the marker is not counted against the limit. Ten
  // stray bytes become 30 bytes; a limit of 29 fits 9 whole replacements (27 bytes). "ab\xff"
  // needs 5 bytes, so a limit of 4 cuts after "ab". Five lone lead bytes become five replacements,
  // and a limit of 8 keeps "a" plus two (7 bytes).
  const Case cases[] = {
      // Each stray byte is sent as three: the budget counts those.
      {std::string(10, '\x80'), 30, [&] { std::string s; for (int i = 0; i < 10; ++i) s += replacement; return s; }()},
      {std::string(10, '\x80'), 29,
       [&] { std::string s; for (int i = 0; i < 9; ++i) s += replacement; return s + std::string(kTruncationMarker); }()},
      {"ab\xff", 4, "ab" + std::string(kTruncationMarker)},
      {"ab\xff", 5, "ab" + replacement},
      // A cut in the middle of a repaired run lands on a character boundary.
      {"a" + std::string(5, '\xC3'), 8, "a" + replacement + replacement + std::string(kTruncationMarker)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(shorten_prompt_text(c.text, c.limit), c.sent);
  }
  // The evidence of the field report: 109,366 invalid bytes against the user budget.
  const std::string evidence(109'366, '\xFE');
  // The budget is the limit minus the 634-byte issue system text that prompt_test checks.
  const std::string sent = shorten_prompt_text(evidence, kPromptTextLimit - 634);
  // The result is the budget rounded down to whole 3-byte replacements, plus the marker.
  EXPECT_EQ(sent.size(), (kPromptTextLimit - 634) / 3 * 3 + kTruncationMarker.size());
  // The repaired text appears verbatim in the serialized body, so U+FFFD is written unescaped.
  EXPECT_EQ(gemini_request_body("", sent).find(sent.substr(0, 300)) != std::string::npos, true);
}

TEST(GeminiGenerateUrl, ModelIsEncodedAsAPathAndCannotEscapeIt) {
  const std::string base = "https://api.test";
  struct Case {
    std::string model;
    std::string url;  // empty: refused
  };
  // The model becomes one percent-encoded path segment: space %20, plus %2B, colon %3A, percent
  // %25, and the two bytes of ü each escaped. "/" is kept, but dot segments, "?" and "#" are
  // refused.
  const Case cases[] = {
      {"gemini-2.5-flash", base + "/v1beta/models/gemini-2.5-flash:generateContent"},
      {"models/gemini-2.5-pro", base + "/v1beta/models/models/gemini-2.5-pro:generateContent"},
      {"my model+ü", base + "/v1beta/models/my%20model%2B%C3%BC:generateContent"},
      {"a:b%", base + "/v1beta/models/a%3Ab%25:generateContent"},
      {"../../v1/files", ""},
      {"x/./y", ""},
      {"..", ""},
      {"gemini?key=1", ""},
      {"gemini#frag", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> url = gemini_generate_url(base, c.model);
    if (c.url.empty()) {
      ASSERT_FALSE(url.ok()) << c.model;
      EXPECT_EQ(url.error().to_string(), "Gemini model name is not valid: " + c.model);
    } else {
      ASSERT_TRUE(url.ok()) << c.model;
      EXPECT_EQ(*url, c.url);
    }
  }
}

TEST(GeminiApiBase, HttpsOrLoopbackHttpOnly) {
  // Any https host passes, with the scheme matched case-insensitively. Plain http passes only for
  // 127.x.x.x, localhost and [::1]. Hosts that merely start with those, and URLs with user info,
  // are refused.
  const std::pair<std::string, bool> cases[] = {
      {"https://generativelanguage.googleapis.com", true},
      {"HTTPS://proxy.corp:8443/gemini", true},
      {"http://127.0.0.1:5000", true},
      {"http://127.5.6.7", true},
      {"http://localhost:9", true},
      {"http://[::1]:80", true},
      {"http://example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com", false},
      {"http://user@10.0.0.1", false},
      {"ftp://127.0.0.1", false},
  };
  for (const auto& [base, ok] : cases) {
    Status status = check_gemini_api_base(base);
    EXPECT_EQ(status.ok(), ok) << base;
    if (!ok) {
      EXPECT_EQ(status.error().to_string(),
                "Gemini API base must be an https URL (http only to a loopback address): " + base);
    }
  }
  {
    // A blank value counts as unset and falls back to the public endpoint.
    test_support::ScopedEnv unset(kGeminiApiBaseVariable, "  ");
    EXPECT_EQ(gemini_api_base(), "https://generativelanguage.googleapis.com");
  }
  // Surrounding spaces and the trailing slash are removed from the value.
  test_support::ScopedEnv set(kGeminiApiBaseVariable, " http://127.0.0.1:4000/ ");
  EXPECT_EQ(gemini_api_base(), "http://127.0.0.1:4000");
}

TEST(GeminiRequestBody, CompactWithSortedKeys) {
  EXPECT_EQ(gemini_request_body("Be \"brief\".\nThanks", "Why\tslow? \u2014 caf\u00e9 \x01"),
            "{\"contents\":[{\"parts\":[{\"text\":\"Why\\tslow? \u2014 caf\u00e9 \\u0001\"}],\"role\":\"user\"}],"
            "\"generationConfig\":{\"maxOutputTokens\":3072,\"temperature\":0.3},"
            "\"systemInstruction\":{\"parts\":[{\"text\":\"Be \\\"brief\\\".\\nThanks\"}]}}");
}

TEST(ModelPrices, FirstMatchingPrefixAfterModelsPrefixes) {
  struct Case {
    std::string model;
    std::optional<std::pair<double, double>> rates;
  };
  // Leading "models/" prefixes are removed repeatedly before the first matching prefix wins, so
  // the flash-lite entry must come before flash. Matching is case-sensitive, so "Gemini-" finds
  // nothing.
  const Case cases[] = {
      {"gemini-3.5-flash", std::pair{1.5, 9.0}},
      {"gemini-2.5-flash-lite-001", std::pair{0.1, 0.4}},
      {"gemini-2.5-flash-002", std::pair{0.3, 2.5}},
      {"models/models/gemini-2.5-pro", std::pair{1.25, 10.0}},
      {"gemini-3.1-flash-lite-preview", std::pair{0.25, 1.5}},
      {"Gemini-2.5-pro", std::nullopt},
      {"gpt-x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto price = price_for_model(c.model);
    ASSERT_EQ(price.has_value(), c.rates.has_value()) << c.model;
    if (price) {
      EXPECT_EQ(price->input_per_m, c.rates->first) << c.model;
      EXPECT_EQ(price->output_per_m, c.rates->second) << c.model;
    }
  }
}

TEST(TokenUsageValue, SortedKeysWithNullsWhenUnpriced) {
  // The fields are prompt, output and total tokens, three unset optionals, then the model.
  TokenUsage priced{1'000'000, 2'000, 1'002'000, std::nullopt, std::nullopt, std::nullopt, "gemini-2.5-pro"};
  price_usage(priced);
  // 1,000,000/1e6 × 1.25 = 1.25 plus 2,000/1e6 × 10.0 = 0.02, giving 1.27.
  EXPECT_EQ(priced.estimated_cost_usd, 1.25 + 0.02);
  JsonWriter out(false);
  out.json_value(token_usage_to_value(priced));
  // Keys are sorted, and the whole-number rate is written with a decimal point ("10.0").
  EXPECT_EQ(out.text(),
            "{\"estimated_cost_usd\":1.27,\"input_rate_per_m\":1.25,\"model\":\"gemini-2.5-pro\","
            "\"output_rate_per_m\":10.0,\"output_tokens\":2000,\"prompt_tokens\":1000000,\"total_tokens\":1002000}");

  // An unknown model leaves both rates and the cost unset, which serialize as null.
  TokenUsage unknown{3, 4, 7, std::nullopt, std::nullopt, std::nullopt, "other"};
  price_usage(unknown);
  JsonWriter plain(false);
  plain.json_value(token_usage_to_value(unknown));
  EXPECT_EQ(plain.text(),
            "{\"estimated_cost_usd\":null,\"input_rate_per_m\":null,\"model\":\"other\",\"output_rate_per_m\":null,"
            "\"output_tokens\":4,\"prompt_tokens\":3,\"total_tokens\":7}");
}

}  // namespace
}  // namespace mervane_lib::gemini
