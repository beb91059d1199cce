/*
 * Checks the latency probe collector against a loopback HTTP server that answers each path with a
 * canned reply. collect_probe_targets drops blank URLs and keeps at most twelve targets;
 * probe_latency_target turns one reply, or the failure to get one, into a result whose error text
 * starts with the URL; probe_latency_targets probes the kept targets, returns results in target
 * order and writes one summary log event. Request counts read back from the server show which
 * targets were actually contacted.
 */
#include "collectors/latency/latency_probes.h"

#include <gtest/gtest.h>

#include <string>

#include "collectors/latency/latency_probe.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

namespace mervane_lib::collectors::latency {
namespace {

using namespace std::chrono_literals;
using mervane_lib::test_support::CannedReply;
using mervane_lib::test_support::LoopbackHttpServer;
using test_support::CapturedEvent;
using test_support::LogCapture;

// One path per outcome the probe must tell apart; each test starts its own server from this map,
// so its request count starts at zero.
std::map<std::string, CannedReply> probe_routes() {
  std::map<std::string, CannedReply> r;
  r["/ok"] = CannedReply::text(200, "pong");
  // 4 << 20 is 4,194,304 bytes of body, which the cases still expect to count as a success.
  r["/big"] = CannedReply::text(200, std::string(4 << 20, 'x'));
  r["/empty"] = CannedReply::text(204, "");
  r["/missing"] = CannedReply::text(404, "gone");
  r["/busy"] = CannedReply::text(503, "busy");
  r["/hop"] = CannedReply::redirect(302, "/ok");
  // Redirects to itself, so following it never ends; the cases expect a Too Many Redirects error
  // for it.
  r["/loop"] = CannedReply::redirect(302, "/loop");
  CannedReply slow = CannedReply::text(200, "late");
  // The 300 ms delay lets the order test check that a slow first target still comes back first.
  slow.delay = 300ms;
  r["/slow"] = slow;
  // Heads that never end: the connection closes after the status line, or inside a header.
  r["/cut-head"].pieces = {{0ms, "HTTP/1.1 200 OK\r\n"}};
  r["/cut-header"].pieces = {{0ms, "HTTP/1.1 200 OK\r\nContent-Len"}};
  return r;
}

std::vector<LatencyTarget> targets_of(const std::vector<std::string>& urls) {
  std::vector<LatencyTarget> targets;
  for (const std::string& url : urls) targets.push_back({url, "t"});
  return targets;
}

std::vector<std::string> urls_of(const std::vector<LatencyResult>& results) {
  std::vector<std::string> urls;
  for (const LatencyResult& r : results) urls.push_back(r.url);
  return urls;
}

TEST(CollectProbeTargets, SkipsBlankUrlsAndKeepsTheFirstTwelve) {
  EXPECT_TRUE(collect_probe_targets({}).empty());
  // U+3000 counts as blank too: a URL made only of tabs and ideographic spaces is skipped like an
  // empty one.
  EXPECT_TRUE(collect_probe_targets(targets_of({"", "   ", "\t\u3000"})).empty());

  std::vector<std::string> urls;
  for (int i = 0; i < 15; ++i) urls.push_back("http://h/" + std::to_string(i));
  // With entry 4 blank, 14 of the 15 URLs are kept, and the cut to twelve ends at h/12.
  urls[4] = "  ";
  std::vector<LatencyTarget> targets = targets_of(urls);
  targets[0] = {" http://h/0 ", "  Spaced  "};

  std::vector<ProbeTarget> probed = collect_probe_targets(targets);
  ASSERT_EQ(probed.size(), 12u);
  // position counts kept targets, not input indexes: probed[4] holds h/5 with position 4.
  for (size_t i = 0; i < probed.size(); ++i) EXPECT_EQ(probed[i].position, i);
  // The blank fifth entry is skipped, so the thirteenth one is the last probed.
  EXPECT_EQ(probed[3].target.url, "http://h/3");
  EXPECT_EQ(probed[4].target.url, "http://h/5");
  EXPECT_EQ(probed[11].target.url, "http://h/12");
  // Copies as stored, not trimmed.
  EXPECT_EQ(probed[0].target, (LatencyTarget{" http://h/0 ", "  Spaced  "}));
}

TEST(ProbeLatencyTarget, OutcomesByReply) {
  LoopbackHttpServer server(probe_routes());
  // Nothing listens on this port, so the probe fails when it tries to connect.
  const std::string refused = "http://127.0.0.1:" + std::to_string(mervane_lib::test_support::unused_loopback_port()) + "/";
  struct Case {
    std::string url;
    bool ok;
    std::string error_prefix;
    bool whole = false;  // the prefix is the whole error
  };
  const Case cases[] = {
      {server.url("/ok"), true, ""},
      {server.url("/big"), true, ""},
      {server.url("/empty"), true, ""},
      {server.url("/hop"), true, ""},
      {server.url("/missing"), false, server.url("/missing") + ": status code 404", true},
      {server.url("/busy"), false, server.url("/busy") + ": status code 503", true},
      {server.url("/loop"), false, server.url("/loop") + ": Too Many Redirects: "},
      {server.url("/cut-head"), false, server.url("/cut-head") + ": Network Error: the reply stopped before its head ended", true},
      {server.url("/cut-header"), false, server.url("/cut-header") + ": Network Error: the reply stopped before its head ended",
       true},
      {refused, false, refused + ": Connection Failed: "},
      {"not a url", false, "not a url: Bad URL: "},
      {"ftp://127.0.0.1/x", false, "ftp://127.0.0.1/x: Unknown Scheme: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LatencyResult result = probe_latency_target({c.url, "Label"});
    EXPECT_EQ(result.url, c.url);
    EXPECT_EQ(result.label, "Label");
    EXPECT_EQ(result.ok, c.ok);
    // A round-trip time is present exactly when the probe succeeded.
    EXPECT_EQ(result.rtt_ms.has_value(), c.ok);
    if (c.ok) {
      EXPECT_FALSE(result.error) << *result.error;
    } else {
      ASSERT_TRUE(result.error);
      // rfind with a start of 0 only matches at the front, so this is a starts-with check.
      EXPECT_EQ(result.error->rfind(c.error_prefix, 0), 0u) << *result.error;
      if (c.whole) {
        EXPECT_EQ(*result.error, c.error_prefix);
      }
    }
  }
}

// A blank label is replaced by one derived from the URL; a padded URL still reaches the server but
// is reported back untrimmed, while the label loses its spaces and tabs.
TEST(ProbeLatencyTarget, LabelsAndUrlAsStored) {
  LoopbackHttpServer server(probe_routes());
  const std::string url = server.url("/ok");

  LatencyResult derived = probe_latency_target({url, "   "});
  EXPECT_EQ(derived.label, label_from_url(url));
  EXPECT_FALSE(derived.label.empty());

  LatencyResult trimmed = probe_latency_target({" " + url + " ", "  Home router \t"});
  EXPECT_TRUE(trimmed.ok) << trimmed.error.value_or("");
  EXPECT_EQ(trimmed.label, "Home router");
  EXPECT_EQ(trimmed.url, " " + url + " ");
}

TEST(ProbeLatencyTarget, SilentServerFailsAfterTheReadTimeOut) {
  CannedReply silent;
  silent.never_answer = true;
  LoopbackHttpServer server({{"/silent", silent}});
  // never_answer keeps the connection open without a reply, so the probe ends only through its
  // read timeout.
  LatencyResult result = probe_latency_target({server.url("/silent"), ""});
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.rtt_ms);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->rfind(server.url("/silent") + ": Network Error: ", 0), 0u) << *result.error;
}

TEST(ProbeLatencyTargets, ResultsFollowTargetOrderWhateverFinishesFirst) {
  LoopbackHttpServer server(probe_routes());
  std::vector<LatencyTarget> targets =
      targets_of({server.url("/slow"), "  ", server.url("/ok"), server.url("/missing"), server.url("/empty")});
  // The blank second target is skipped, so four results come back for five targets.
  std::vector<LatencyResult> results = probe_latency_targets(targets);
  EXPECT_EQ(urls_of(results),
            (std::vector<std::string>{server.url("/slow"), server.url("/ok"), server.url("/missing"), server.url("/empty")}));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_TRUE(results[1].ok);
  EXPECT_FALSE(results[2].ok);
  EXPECT_TRUE(results[3].ok);
  // The first target answered last.
  EXPECT_GE(*results[0].rtt_ms, 300u);
}

TEST(ProbeLatencyTargets, FifteenTargetsGiveTwelveResults) {
  LoopbackHttpServer server(probe_routes());
  std::vector<std::string> urls;
  for (int i = 0; i < 15; ++i) urls.push_back(server.url("/ok?n=" + std::to_string(i)));
  std::vector<LatencyResult> results = probe_latency_targets(targets_of(urls));
  EXPECT_EQ(urls_of(results), std::vector<std::string>(urls.begin(), urls.begin() + 12));
  // Only twelve requests reach the server, so the targets past the twelfth are dropped before
  // probing, not after.
  EXPECT_EQ(server.requests().size(), 12u);
}

TEST(ProbeLatencyTargets, LogsFailuresAsWarnAndSuccessAsDebug) {
  LoopbackHttpServer server(probe_routes());
  const std::string target = kLogTarget;
  {
    LogCapture capture;
    // One failure among three gives a single Warn event with failed and total counts and no event
    // per target.
    probe_latency_targets(targets_of({server.url("/ok"), server.url("/missing"), server.url("/empty")}));
    EXPECT_EQ(capture.events(), (std::vector<CapturedEvent>{{logging::Level::Warn, target, "latency probes had failures",
                                                             {{"failed", "1"}, {"total", "3"}}}}));
  }
  {
    LogCapture capture;
    // When every probe succeeds there is one Debug event carrying only the total.
    probe_latency_targets(targets_of({server.url("/ok"), server.url("/hop")}));
    EXPECT_EQ(capture.events(),
              (std::vector<CapturedEvent>{{logging::Level::Debug, target, "latency probes complete", {{"total", "2"}}}}));
  }
  {
    LogCapture capture;
    // With nothing to probe, no event is logged at all.
    EXPECT_TRUE(probe_latency_targets(targets_of({" ", ""})).empty());
    EXPECT_TRUE(probe_latency_targets({}).empty());
    EXPECT_TRUE(capture.events().empty());
  }
  // 3 requests from the first block plus 1 for /ok and 2 for /hop from the second; the empty calls
  // send none.
  EXPECT_EQ(server.requests().size(), 6u);  // "/hop" is two requests
}

}  // namespace
}  // namespace mervane_lib::collectors::latency
