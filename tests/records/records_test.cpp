/*
 * Tests the parsing and naming of severities and categories, the exact JSON text of issues,
 * metrics, health summaries, score samples and latency targets, and how latency targets get labels
 * from URLs and settings entries. Exact-text checks fix field order, null for absent values and
 * the writer's float rules, and pretty and compact forms of one record must parse to the same
 * value.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/issue.h"
#include "records/json_writer.h"
#include "records/latency_target.h"
#include "records/metrics.h"
#include "records/severity.h"
#include "support/sample_issue.h"

namespace mervane_lib {
namespace {

// Matching ignores case but not surrounding spaces; anything unmatched, the empty string included,
// falls back to warning.
TEST(Severity, ParsingFoldsCaseButNeverTrims) {
  struct Case {
    const char* text;
    Severity expected;
  } cases[] = {
      {"CRITICAL", Severity::critical}, {"Critical", Severity::critical}, {"Info", Severity::info},
      {"warning", Severity::warning},   {"", Severity::warning},          {" critical", Severity::warning},
      {"fatal", Severity::warning},     {"info ", Severity::warning},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_severity(c.text), c.expected) << '"' << c.text << '"';
}

// Unknown text, abbreviations such as perf included, falls back to other.
TEST(Category, ParsingFoldsCaseButNeverTrims) {
  struct Case {
    const char* text;
    Category expected;
  } cases[] = {
      {"NETWORK", Category::network}, {"Performance", Category::performance}, {"updates", Category::updates},
      {"other", Category::other},     {"", Category::other},                   {"perf", Category::other},
      {" storage", Category::other},  {"security", Category::security},        {"stability", Category::stability},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_category(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(category_name(Category::storage), "storage");
  EXPECT_EQ(severity_name(Severity::info), "info");
}

TEST(IssueJson, AllKeysInFieldOrderWithNullsForAbsentValues) {
  Issue issue = test_support::sample_issue();
  // Clearing evidence shows the absent case: every field is still written, as null, in field order
  // rather than sorted.
  issue.evidence.reset();
  EXPECT_EQ(serialize_issue_pretty(issue), R"({
  "id": "11111111-2222-4333-8444-555555555555",
  "fingerprint": "threshold:cpu",
  "title": "CPU busy",
  "summary": "The CPU stayed \"high\".\nFor minutes.",
  "severity": "warning",
  "category": "performance",
  "occurrence_count": 3,
  "first_seen": "2026-01-01T00:00:00+00:00",
  "last_seen": "2026-01-02T00:00:00+00:00",
  "acknowledged": false,
  "recommendations": [
    "Close apps",
    "Restart"
  ],
  "evidence": null,
  "source": "threshold",
  "triage_status": "none",
  "triage_summary": null,
  "triage_detail": null,
  "triaged_at": null,
  "triage_cost_usd": null
})");

  issue.recommendations.clear();
  issue.evidence = "line";
  // An empty list still prints as [], and a whole-number cost keeps its .0 as 2.0.
  issue.triage_cost_usd = 2.0;
  const std::string text = serialize_issue_pretty(issue);
  EXPECT_NE(text.find("\"recommendations\": [],\n  \"evidence\": \"line\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"triage_cost_usd\": 2.0\n}"), std::string::npos) << text;
}

// Leaves the wifi signal, top processes and latency list unset, so the serializers' null and []
// cases show.
MetricsSample sample_metrics() {
  MetricsSample m;
  m.cpu_percent = 37.5f;
  m.memory_percent = 15.0f;
  // 41.3f and 196.6 print with no widening digits because each field is formatted at its own
  // width.
  m.disk_free_percent = 41.3f;
  m.disk_total_gb = 476.0;
  m.disk_free_gb = 196.6;
  m.wifi_connected = false;
  m.wifi_available = false;
  return m;
}

TEST(MetricsJson, CompactFormWithNullsAndEmptyLatency) {
  EXPECT_EQ(serialize_metrics_compact(sample_metrics()),
            R"({"cpu_percent":37.5,"memory_percent":15.0,"disk_free_percent":41.3,"disk_total_gb":476.0,)"
            R"("disk_free_gb":196.6,"wifi_signal_percent":null,"wifi_connected":false,"wifi_available":false,)"
            R"("top_cpu_process":null,"top_memory_process":null,"latency":[]})");
}

TEST(MetricsJson, NonFiniteValuesAreNull) {
  MetricsSample m = sample_metrics();
  m.cpu_percent = std::nanf("");
  // NaN in a float field and infinity in a double field both come out as null.
  m.disk_total_gb = INFINITY;
  const std::string text = serialize_metrics_compact(m);
  EXPECT_TRUE(text.starts_with(R"({"cpu_percent":null,)")) << text;
  EXPECT_NE(text.find(R"("disk_total_gb":null,)"), std::string::npos) << text;
}

TEST(HealthJson, NestedRecordsFollowTheOuterLayout) {
  HealthSummary h;
  h.score = 87;
  h.status_line = "Good \xE2\x80\x94 1 warning";
  h.metrics = sample_metrics();
  h.metrics.wifi_signal_percent = 72.0f;
  h.metrics.wifi_connected = true;
  h.metrics.wifi_available = true;
  h.metrics.top_cpu_process = "chrome (12.5%)";
  // A probe with ok false has no rtt_ms and carries an error message, so those print as null and
  // the message.
  h.metrics.latency = {
      LatencyResult{"https://a.test/", "a.test", true, 23u, std::nullopt},
      LatencyResult{"https://b.test/", "b.test", false, std::nullopt, "timed out"},
  };
  h.open_warning = 1;
  h.last_scan = "2026-01-02T03:04:05+00:00";
  // The status line's multi-byte bytes are spliced between raw-string pieces because escapes are
  // not processed inside a raw literal.
  EXPECT_EQ(serialize_health_compact(h),
            R"j({"score":87,"status_line":"Good )j" "\xE2\x80\x94" R"j( 1 warning","metrics":{"cpu_percent":37.5,)j"
            R"j("memory_percent":15.0,"disk_free_percent":41.3,"disk_total_gb":476.0,"disk_free_gb":196.6,)j"
            R"j("wifi_signal_percent":72.0,"wifi_connected":true,"wifi_available":true,)j"
            R"j("top_cpu_process":"chrome (12.5%)","top_memory_process":null,"latency":[)j"
            R"j({"url":"https://a.test/","label":"a.test","ok":true,"rtt_ms":23,"error":null},)j"
            R"j({"url":"https://b.test/","label":"b.test","ok":false,"rtt_ms":null,"error":"timed out"}]},)j"
            R"j("open_critical":0,"open_warning":1,"open_info":0,"last_scan":"2026-01-02T03:04:05+00:00"})j");
  const std::string pretty = serialize_health_pretty(h);
  // A nested record and its latency list take the indentation of the level they sit at.
  EXPECT_NE(pretty.find("  \"metrics\": {\n    \"cpu_percent\": 37.5,\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("    \"latency\": [\n      {\n        \"url\": \"https://a.test/\",\n"), std::string::npos)
      << pretty;
  // Comparing parsed values shows the two layouts differ only in whitespace.
  EXPECT_EQ(nlohmann::json::parse(pretty), nlohmann::json::parse(serialize_health_compact(h)));
}

TEST(ScoreSampleJson, PrettyFormAndList) {
  ScoreSample s{"2026-01-02T03:04:05+00:00", 100, 0, 2};
  EXPECT_EQ(serialize_score_sample_pretty(s),
            "{\n  \"timestamp\": \"2026-01-02T03:04:05+00:00\",\n  \"score\": 100,\n  \"critical_count\": 0,\n"
            "  \"warning_count\": 2\n}");
  // An empty list prints as [] even in pretty form.
  EXPECT_EQ(serialize_list(std::vector<ScoreSample>{}, true), "[]");
  EXPECT_EQ(serialize_list(std::vector<ScoreSample>{s, s}, false),
            R"([{"timestamp":"2026-01-02T03:04:05+00:00","score":100,"critical_count":0,"warning_count":2},)"
            R"({"timestamp":"2026-01-02T03:04:05+00:00","score":100,"critical_count":0,"warning_count":2}])");
}

TEST(LatencyTargetJson, CompactPrettyAndValueForms) {
  const LatencyTarget t{"https://x.test/", "X"};
  EXPECT_EQ(serialize_latency_target_compact(t), R"({"url":"https://x.test/","label":"X"})");
  EXPECT_EQ(serialize_latency_target_pretty(t), "{\n  \"url\": \"https://x.test/\",\n  \"label\": \"X\"\n}");
  // The value form is an nlohmann object whose dump sorts keys, so label comes before url there.
  EXPECT_EQ(latency_target_to_value(t).dump(), R"({"label":"X","url":"https://x.test/"})");
}

TEST(LabelFromUrl, HostRules) {
  struct Case {
    const char* url;
    const char* label;
  } cases[] = {
      {"https://www.example.com/path/x", "example.com"},
      {"http://example.com:8080/a", "example.com"},
      {"  https://speed.cloudflare.com/cdn-cgi/trace ", "Cloudflare"},
      {"https://1.1.1.1/", "Cloudflare"},
      {"http://1.1.1.10/", "1.1.1.10"},
      {"https://www.google.com/generate_204", "Google"},
      {"https://www.microsoft.com", "Microsoft"},
      {"https://WWW.GOOGLE.COM/", "WWW.GOOGLE.COM"},
      {"https://", ""},
      {"https://https://www.www.host.test", "host.test"},
      {"http://https://x.test", "https"},
      {"host.test/a:b", "host.test"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(label_from_url(c.url), c.label) << c.url;
}

TEST(LatencyTarget, MakeTrimsTheLabelButKeepsTheUrl) {
  // make trims only the label; a label blank after trimming is replaced by one derived from the
  // URL.
  EXPECT_EQ(LatencyTarget::make(" https://www.a.test/x ", "   "), (LatencyTarget{" https://www.a.test/x ", "a.test"}));
  EXPECT_EQ(LatencyTarget::make("https://a.test", "  Mine \t"), (LatencyTarget{"https://a.test", "Mine"}));
  // The display label applies the same fallback to a label whose characters it treats as blank.
  EXPECT_EQ(latency_target_display_label(LatencyTarget{"https://www.b.test", " \xE2\x80\x83"}), "b.test");
  EXPECT_EQ(latency_target_display_label(LatencyTarget{"https://b.test", " B "}), "B");
}

// Entries with empty or blank URLs are dropped whatever their label, kept URLs are trimmed here, a
// plain string or blank label gets a derived label, and duplicate URLs are both kept.
TEST(LatencyTarget, EntriesFromSettings) {
  const std::vector<Wire> entries = {
      std::string(""),
      std::string("   "),
      WireNamed{"  ", "dropped"},
      std::string(" https://www.c.test/ "),
      WireNamed{"https://www.c.test/", ""},
      WireNamed{" https://d.test ", " D "},
  };
  const std::vector<LatencyTarget> expected = {
      {"https://www.c.test/", "c.test"},
      {"https://www.c.test/", "c.test"},
      {"https://d.test", "D"},
  };
  EXPECT_EQ(latency_targets_from_settings_entries(entries), expected);
}

}  // namespace
}  // namespace mervane_lib
