/*
 * Tests the settings reader and writers. deserialize_app_settings accepts either a JSON object
 * keyed by field name or an array of values in field order. It fills absent optional fields with
 * defaults and skips unknown keys. On failure it returns an error whose wording and line and
 * column the tables pin down exactly. serialize_compact writes the object form, and
 * app_settings_to_value builds an nlohmann::json value. read_error reduces a parse to its error
 * text or "<ok>", so each case is a single string comparison.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/app_settings.h"
#include "settings/settings_json.h"
#include "support/scoped_env.h"

namespace mervane_lib {
namespace {

using test_support::ScopedEnv;

// The seven keys that stored settings must hold.
const std::string kRequired =
    R"("start_with_windows":false,"notify_critical":true,"notify_warning":true,"retention_days":7,)"
    R"("event_channels":["System"],"file_log_paths":["/var/log/x.log"],"poll_seconds":60)";

// Returns "<ok>" on success so that passing and failing parses compare the same way.
std::string read_error(const std::string& text) {
  auto result = deserialize_app_settings(text);
  if (result.ok()) return "<ok>";
  return result.error().to_string();
}

// Columns are 1-based and mark the last character consumed, with 0 when nothing on the line is
// consumed: "{}" fails at column 2 on the brace, and an empty text at column 0. Syntax errors stop
// reading at once, and a duplicate key is reported right after its name. A missing key is reported
// only at the object's end, naming the first absent field, which is why the last case never
// reaches its trailing brace. Numbers such as -0, 1e2 and 2^64 are read as floating point and then
// refused by an unsigned field.
TEST(SettingsReader, ErrorMessagesAndPositions) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{}", "missing field `start_with_windows` at line 1 column 2"},
      {"{ } ", "missing field `start_with_windows` at line 1 column 3"},
      {R"({"notify_warning":true,"notify_warning":false})", "duplicate field `notify_warning` at line 1 column 39"},
      {R"({"retention_days":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"retention_days":30.5})", "invalid type: floating point `30.5`, expected u32 at line 1 column 22"},
      {R"({"retention_days":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"retention_days":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 20"},
      {R"({"retention_days":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 21"},
      {R"({"poll_seconds":"15"})", "invalid type: string \"15\", expected u64 at line 1 column 20"},
      {R"({"poll_seconds":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 36"},
      {R"({"gemini_auto_triage_cost_usd":1e400})", "number out of range at line 1 column 36"},
      {R"({"notify_critical":null})", "invalid type: null, expected a boolean at line 1 column 23"},
      {R"({"start_with_windows":[]})", "invalid type: sequence, expected a boolean at line 1 column 22"},
      {R"({"gemini_model":{"a":1}})", "invalid type: map, expected a string at line 1 column 16"},
      {R"({"event_channels":"System"})", "invalid type: string \"System\", expected a sequence at line 1 column 26"},
      {R"({"event_channels":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 24"},
      {"{\"gemini_api_key\":\"tab\there\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 23"},
      {"{\"gemini_model\":true}", "invalid type: boolean `true`, expected a string at line 1 column 20"},
      {"5", "invalid type: integer `5`, expected struct AppSettings at line 1 column 1"},
      {R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct AppSettings at line 1 column 6"},
      {"null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
      {"[true,true]", "invalid length 2, expected struct AppSettings with 24 elements at line 1 column 11"},
      {"[]", "invalid length 0, expected struct AppSettings with 24 elements at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"start_with_windows":tru})", "expected ident at line 1 column 26"},
      {R"({"start_with_windows":true)", "EOF while parsing an object at line 1 column 26"},
      {R"({"start_with_windows":true,})", "trailing comma at line 1 column 28"},
      {R"({"start_with_windows" true})", "expected `:` at line 1 column 23"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"start_with_windows":true "x"})", "expected `,` or `}` at line 1 column 28"},
      {R"({"event_channels":["a" "b"]})", "expected `,` or `]` at line 1 column 24"},
      {R"({"event_channels":["a",]})", "trailing comma at line 1 column 24"},
      {R"({"retention_days":01})", "invalid number at line 1 column 20"},
      {R"({"retention_days":1.})", "invalid number at line 1 column 21"},
      {R"({"retention_days":-})", "invalid number at line 1 column 20"},
      {R"({"gemini_api_key":"a\qb"})", "invalid escape at line 1 column 22"},
      {R"({"gemini_api_key":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"gemini_api_key":"a\ud800b"})", "lone leading surrogate in hex escape at line 1 column 26"},
      {R"({"gemini_api_key":"\ud800\n"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"gemini_api_key":"\ud800\\udc00"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"gemini_api_key":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"gemini_api_key":"\ud800\ud800\udc00"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"gemini_api_key":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"\ud800":1})", "lone leading surrogate in hex escape at line 1 column 8"},
      {"{\n\"gemini_api_key\":\n\"\\uD800\"}", "lone leading surrogate in hex escape at line 3 column 7"},
      {R"({"gemini_api_key":"\ud83d\ude00"})", "missing field `start_with_windows` at line 1 column 33"},
      {R"({"gemini_api_key":"\ud800)", "EOF while parsing a string at line 1 column 25"},
      {R"({"gemini_api_key":"\ud800\)", "EOF while parsing a string at line 1 column 26"},
      {R"({"gemini_api_key":"\ud800\u00"})", "invalid escape at line 1 column 30"},
      {"{\"gemini_api_key\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"gemini_api_key\":\"\xFF\"}", "invalid unicode code point at line 1 column 21"},
      {R"({"gemini_api_key":"abc)", "EOF while parsing a string at line 1 column 22"},
      {"{\n  \"poll_seconds\": \"x\"\n}", "invalid type: string \"x\", expected u64 at line 2 column 21"},
      {"{\"unknown\": [1, {\"deep\": [}]}", "expected value at line 1 column 27"},
      {R"({"x":1}{)", "missing field `start_with_windows` at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// Each latency entry may be a string or an object with a url and an optional label. When an entry
// fits neither shape, the error names the untagged enum and is placed past the whole entry rather
// than inside it, for example column 25 on the ] after null. A value for the list that is not an
// array is an ordinary type error instead.
TEST(SettingsReader, LatencyEntryErrorsReportTheEntryAsAWhole) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"latency_targets":[1, "x"]})", "at line 1 column 23"},
      {R"({"latency_targets":[null]})", "at line 1 column 25"},
      {R"({"latency_targets":[{"label":"x"}]})", "at line 1 column 34"},
      {R"({"latency_targets":[{"url":5}] })", "at line 1 column 30"},
      {R"({"latency_targets":[{"url":"a","url":"b"}]})", "at line 1 column 42"},
      {R"({"latency_targets":[{"url":"a","label":null}]})", "at line 1 column 45"},
      {R"({"latency_targets":["a",[["b"]],"c"]})", "at line 1 column 32"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_error(c.text), "data did not match any variant of untagged enum Wire " + c.error) << c.text;
  EXPECT_EQ(read_error(R"({"latency_targets":"x"})"),
            "invalid type: string \"x\", expected a sequence at line 1 column 22");
}

// Expected columns are derived from the text itself. With poll_seconds removed, the error sits on
// the closing brace, whose column equals the string's length. Only whitespace may follow the
// value; anything else is a trailing-characters error at the line and column where it begins.
TEST(SettingsReader, TrailingTextAndElementCounts) {
  const std::string object = "{" + kRequired + "}";
  // Cuts the text just before ,"poll_seconds" and closes the object, removing only the last
  // required key.
  const std::string without_poll = object.substr(0, object.find(",\"poll_seconds\"")) + "}";
  EXPECT_EQ(read_error(without_poll),
            "missing field `poll_seconds` at line 1 column " + std::to_string(without_poll.size()));
  EXPECT_EQ(read_error(object + " \n x"), "trailing characters at line 2 column 2");
  EXPECT_EQ(read_error(object + " \t\r\n"), "<ok>");
  // All 24 values in field order, with the seven required ones first in the same order as the
  // object keys. One extra element is trailing text at its first character: size + 3, after the
  // comma and the blank.
  const std::string full_array =
      R"([true,true,false,30,[],[],15,[],[],[],[],[],"",false,"m",true,1,2,3,"",0,0.0,false,true)";
  EXPECT_EQ(read_error(full_array + "]"), "<ok>");
  EXPECT_EQ(read_error(full_array + ", 1]"),
            "trailing characters at line 1 column " + std::to_string(full_array.size() + 3));
}

// A depth limit applies only inside values the reader decodes. Two hundred brackets under
// latency_targets fail part way, at column 146, while 5000 levels under an unknown key are skipped
// and the settings still read. An unterminated deep unknown value ends as an ordinary EOF error,
// checked by prefix only.
TEST(SettingsReader, NestingLimitAppliesToRecognisedValuesOnly) {
  const std::string deep(200, '[');
  EXPECT_EQ(read_error(R"({"latency_targets":[)" + deep), "recursion limit exceeded at line 1 column 146");
  // An unknown key's value is read past however deep it goes.
  const std::string nested = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(read_error("{\"x\":" + nested + "," + kRequired + "}"), "<ok>");
  EXPECT_EQ(read_error("{\"x\":" + std::string(100000, '[')).substr(0, 24), "EOF while parsing a list");
}

// Only the seven keys are given, so every other field takes its reading default; the data folder
// is fixed in case a default depends on it. self_log_watched_seeded reads as false when absent,
// which is what lets migration later append the own log file. The array form with the same seven
// values must build an equal record.
TEST(SettingsReader, RequiredKeysOnlyTakeTheMissingValues) {
  ScopedEnv dir("MERVANE_DATA_DIR", "/tmp/mervane-test-data");
  auto s = deserialize_app_settings("{" + kRequired + "}");
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  EXPECT_FALSE(s->start_with_windows);
  EXPECT_TRUE(s->notify_warning);
  EXPECT_EQ(s->retention_days, 7u);
  EXPECT_EQ(s->event_channels, std::vector<std::string>{"System"});
  EXPECT_EQ(s->file_log_paths, std::vector<std::string>{"/var/log/x.log"});
  EXPECT_EQ(s->poll_seconds, 60u);
  EXPECT_EQ(s->latency_targets, default_latency_targets());
  EXPECT_TRUE(s->excluded_log_paths.empty());
  EXPECT_EQ(s->gemini_model, "gemini-3.5-flash");
  EXPECT_TRUE(s->gemini_auto_triage);
  EXPECT_EQ(s->gemini_daily_cap, 200u);
  EXPECT_EQ(s->gemini_scan_limit, 8u);
  EXPECT_EQ(s->gemini_retriage_cooldown_hours, 24u);
  EXPECT_EQ(s->gemini_auto_triage_cost_usd, 0.0);
  EXPECT_FALSE(s->gemini_key_verified);
  EXPECT_FALSE(s->show_logs_nav);
  EXPECT_FALSE(s->self_log_watched_seeded);

  // The array form gives the same record.
  auto a = deserialize_app_settings(R"([false,true,true,7,["System"],["/var/log/x.log"],60])");
  ASSERT_TRUE(a.ok()) << a.error().to_string();
  EXPECT_EQ(*a, *s);
}

TEST(SettingsReader, UnknownKeysLatencyEntriesAndTextContent) {
  auto s = deserialize_app_settings(
      "{\"Start_With_Windows\":1,\"extra\":{\"a\":[1e300,null,{\"b\":\"\\ud83d\\ude00\"}]}," + kRequired +
      R"(,"latency_targets":["",  " https://www.a.test/x ",{"url":"  "},{"url":"https://b.test","x":[1],"label":" B "},)"
      R"({"url":"https://www.c.test"}],"gemini_api_key":"k\u0000ey \u00e9\ud83d\ude00","gemini_auto_triage_cost_usd":12,)"
      R"("gemini_model":" gemini-2.0-flash "})");
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  EXPECT_FALSE(s->start_with_windows);
  const std::vector<LatencyTarget> targets = {
      {"https://www.a.test/x", "a.test"}, {"https://b.test", "B"}, {"https://www.c.test", "c.test"}};
  EXPECT_EQ(s->latency_targets, targets);
  EXPECT_EQ(s->gemini_api_key, std::string("k\0ey \xC3\xA9\xF0\x9F\x98\x80", 11));
  EXPECT_EQ(s->gemini_auto_triage_cost_usd, 12.0);
  EXPECT_EQ(s->gemini_model, " gemini-2.0-flash ");

  // A list whose only entries are blank becomes empty; it does not fall back to the defaults.
  auto blank = deserialize_app_settings("{" + kRequired + R"(,"latency_targets":["   "]})");
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->latency_targets.empty());
}

// Numbers under unknown keys are skipped without being converted, so values beyond double range,
// 401-digit integers and exponents beyond 64 bits all parse, whether they come before or after the
// required keys.
TEST(SettingsReader, UnknownKeysHoldNumbersOfAnySize) {
  const std::string digits401(401, '9');
  struct Case {
    std::string value;
  } unknown[] = {
      {"1e999"}, {"-1e999"}, {"1.5E+400"}, {digits401}, {"-" + digits401}, {"1e99999999999999999999999"},
      {"[1e999, {\"a\": " + digits401 + "}]"}, {"\"1e999\""}, {"1e-999"}, {"1e9223372036854775807"},
      {"0.1e-9223372036854775808"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.value);
    auto s = deserialize_app_settings("{\"zz\": " + c.value + ", " + kRequired + ", \"yy\": " + c.value + "}");
    ASSERT_TRUE(s.ok()) << s.error().to_string();
    EXPECT_EQ(s->poll_seconds, 60u);
  }
  // Where a value is read, such a number still fails with the position after it.
  const std::string before = "{" + kRequired + ",\"gemini_auto_triage_cost_usd\":";
  // The column is the number's last character: before.size() + 5 for the five characters of 1e999.
  EXPECT_EQ(read_error(before + "1e999}"), "number out of range at line 1 column " + std::to_string(before.size() + 5));
  EXPECT_EQ(read_error(before + digits401 + "}"),
            "number out of range at line 1 column " + std::to_string(before.size() + 401));
  // The type mismatch is found on seeing the bracket, before it is consumed, at column 18 on the
  // colon, so the out-of-range number inside is never read.
  EXPECT_EQ(read_error("{\"retention_days\":[1e999]}"), "invalid type: sequence, expected u32 at line 1 column 18");
  // A syntax error after a skipped number is reported where it is.
  EXPECT_EQ(read_error("{\"zz\":1e999x}"), "expected `,` or `}` at line 1 column 12");
}

// Defaults are written in compact form, with keys in field order and no whitespace outside
// strings, and must read back to an equal record.
TEST(SettingsJson, CompactFormRoundTrips) {
  ScopedEnv dir("MERVANE_DATA_DIR", "/tmp/mervane-test-data");
  AppSettings s = AppSettings::defaults();
  const std::string text = s.serialize_compact();
  EXPECT_TRUE(text.starts_with(R"({"start_with_windows":true,"notify_critical":true,"notify_warning":false,)"
                               R"("retention_days":30,"event_channels":[)"))
      << text;
  // A zero cost is written as 0.0, so it stays a floating-point number.
  EXPECT_NE(text.find(R"("gemini_auto_triage_cost_usd":0.0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("latency_targets":[{"url":"https://www.cloudflare.com/cdn-cgi/trace","label":"Cloudflare"},)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"("show_logs_nav":false,"self_log_watched_seeded":true})")) << text;
  // No blank outside strings; the one blank inside a default string is the Windows Defender channel's.
  std::string blanks = text;
  // Removes the blank at offset 7 of the one default string that contains one, so any other blank
  // makes the next check fail.
  if (auto at = blanks.find("Windows Defender"); at != std::string::npos) blanks.erase(at + 7, 1);
  EXPECT_EQ(blanks.find(' '), std::string::npos);
  auto back = deserialize_app_settings(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, s);

  // Exercises escaping with a quote, an embedded NUL and multibyte UTF-8; the explicit length 15
  // keeps the NUL and everything after it.
  s.gemini_api_key = std::string("quote\" nul\0 \xE2\x80\xA6", 15);
  s.ignored_group_keys = {"log:/var/log", "event:eventlog:System"};
  // 0.1 + 0.2 is not exactly 0.3 as a double, so equality after reading shows the writer keeps
  // enough digits.
  s.gemini_auto_triage_cost_usd = 0.1 + 0.2;
  // The largest u64 must survive as an integer; 2^64 read as floating point in the reader table.
  s.poll_seconds = UINT64_MAX;
  s.latency_targets = {{" \t ", "x"}};
  auto again = deserialize_app_settings(s.serialize_compact());
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  // A target whose URL is blank after trimming is dropped on reading; everything else survives.
  s.latency_targets.clear();
  EXPECT_EQ(again->serialize_compact(), s.serialize_compact());
  EXPECT_EQ(*again, s);
}

// An infinite value has no JSON number form, so both writers emit null for it.
TEST(SettingsJson, NonFiniteCostIsNullInBothForms) {
  AppSettings s = AppSettings::defaults();
  s.gemini_auto_triage_cost_usd = std::numeric_limits<double>::infinity();
  EXPECT_NE(s.serialize_compact().find(R"("gemini_auto_triage_cost_usd":null,)"), std::string::npos);
  EXPECT_TRUE(app_settings_to_value(s)["gemini_auto_triage_cost_usd"].is_null());
}

// The value form is an nlohmann::json object, whose default map orders keys alphabetically rather
// than in field order; that is why a target's label comes before its url. It holds exactly the 24
// fields.
TEST(SettingsJson, ValueFormListsKeysSorted) {
  AppSettings s = AppSettings::defaults();
  s.latency_targets = {{"https://x.test", "X"}};
  const std::string dumped = app_settings_to_value(s).dump();
  EXPECT_TRUE(dumped.starts_with(R"({"event_channels":)")) << dumped;
  EXPECT_NE(dumped.find(R"("latency_targets":[{"label":"X","url":"https://x.test"}],"notify_critical":true)"),
            std::string::npos)
      << dumped;
  EXPECT_TRUE(dumped.ends_with(R"("show_logs_nav":false,"start_with_windows":true})")) << dumped;
  EXPECT_EQ(app_settings_to_value(s).size(), 24u);
}

}  // namespace
}  // namespace mervane_lib
