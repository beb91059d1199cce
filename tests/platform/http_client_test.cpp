/*
 * Exercises HttpClient::send against LoopbackHttpServer instances whose CannedReply routes script
 * the status, headers, timed body pieces, silence after them or no answer at all. The tests cover
 * reading a body whole or with a single first read, replies cut off or stalled, read time-outs
 * measured per wait, error statuses, redirect limits and the same-origin rule, and URLs and
 * headers rejected before any traffic. They also check the mapping of OS error codes. Each send
 * yields an HttpResult holding either a response or an HttpError whose describe() starts with the
 * URL, while server.requests() records what actually arrived.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/http_client_internal.h"
#include "support/loopback_http_server.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>
#endif

namespace mervane_lib::platform {
namespace {

using namespace std::chrono_literals;
using mervane_lib::test_support::CannedReply;
using mervane_lib::test_support::LoopbackHttpServer;

// Connect, read and write time-outs are 4 s each and the redirect limit defaults to 2; with a
// limit of 0 a 3xx reply is returned as the answer.
HttpClient probe_like_client(unsigned redirects = 2) {
  return HttpClient({.connect_timeout = 4s, .read_timeout = 4s, .write_timeout = 4s, .max_redirects = redirects});
}

// An empty first_read means the body is read whole; a value means one read of at most that many
// bytes, which returns fewer if fewer have arrived. The method is left at its default, which
// arrives as GET.
HttpRequest get(std::string url, std::optional<size_t> first_read = std::nullopt) {
  HttpRequest request;
  request.url = std::move(url);
  request.first_read_bytes = first_read;
  return request;
}

// Serves the fixed pages the tests below share.
class HttpClientTest : public ::testing::Test {
protected:
  // "/hop-missing" uses the relative Location "missing", which resolves against /hop-missing to
  // /missing; "/loop" points at itself, so only the redirect limit stops it.
  static std::map<std::string, CannedReply> routes() {
    std::map<std::string, CannedReply> r;
    r["/big"] = CannedReply::text(200, std::string(1 << 20, 'x'));
    r["/empty"] = CannedReply::text(204, "");
    r["/missing"] = CannedReply::text(404, "no such page");
    r["/busy"] = CannedReply::text(503, "{\"error\":\"busy\"}");
    r["/hop"] = CannedReply::redirect(302, "/big");
    r["/hop-missing"] = CannedReply::redirect(301, "missing");
    r["/loop"] = CannedReply::redirect(302, "/loop");
    return r;
  }
  // As a fixture member, the server is built anew for each TEST_F and torn down after it.
  LoopbackHttpServer server{routes()};
};

TEST_F(HttpClientTest, BodyIsReadWholeOrOnce) {
  HttpResult whole = probe_like_client().send(get(server.url("/big")));
  ASSERT_TRUE(whole.ok()) << whole.error().describe();
  EXPECT_EQ(whole.response().status, 200);
  // 1u << 20 is 1048576 bytes, the whole body of /big.
  EXPECT_EQ(whole.response().body.size(), 1u << 20);
  EXPECT_FALSE(whole.response().redirected_from);

  // Stopping the read early is the caller's wish, not a failure.
  HttpResult first = probe_like_client().send(get(server.url("/big"), 1024));
  ASSERT_TRUE(first.ok()) << first.error().describe();
  EXPECT_EQ(first.response().body, std::string(1024, 'x'));

  // A 204 gives the single read nothing to return, and the reply is still ok with an empty body.
  HttpResult empty = probe_like_client().send(get(server.url("/empty"), 1024));
  ASSERT_TRUE(empty.ok()) << empty.error().describe();
  EXPECT_EQ(empty.response().status, 204);
  EXPECT_EQ(empty.response().body, "");
}

// Replies whose body misbehaves after its first bytes: with a single first read, each is the reply
// its head announced, at once, on both builds.
TEST(HttpClient, FirstReadIgnoresWhatTheBodyDoesAfterIt) {
  // The head announces 5000 bytes, but only 100 follow at once.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5000\r\n\r\n";
  const std::string part(100, 'p');
  CannedReply trickle;
  // The remaining 4900 bytes come 6 s later, beyond the 4 s read time-out, so only a single first
  // read can succeed here.
  trickle.pieces = {{0ms, head + part}, {6s, std::string(4900, 'r')}};
  CannedReply silent;
  silent.pieces = {{0ms, head + part}};
  // The connection stays open with nothing more sent, while "closed" and "head_only" end it after
  // their pieces.
  silent.silent_after = true;
  CannedReply closed;
  closed.pieces = {{0ms, head + part}};
  CannedReply head_only;
  head_only.pieces = {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"}};
  LoopbackHttpServer server({{"/trickle", trickle}, {"/silent", silent}, {"/closed", closed}, {"/head-only", head_only}});

  for (const char* path : {"/trickle", "/silent", "/closed"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    HttpResult result = probe_like_client().send(get(server.url(path), 1024));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.ok()) << result.error().describe();
    EXPECT_EQ(result.response().status, 200);
    EXPECT_EQ(result.response().body, part);
    // Well under the 4 s read time-out, so the read returned the 100 bytes that had arrived
    // instead of waiting for 1024.
    EXPECT_LT(took, 1s);
  }
  // A connection closed before any body byte: the read fails, and that does not fail the reply.
  HttpResult bodiless = probe_like_client().send(get(server.url("/head-only"), 1024));
  ASSERT_TRUE(bodiless.ok()) << bodiless.error().describe();
  EXPECT_EQ(bodiless.response().status, 200);
  EXPECT_EQ(bodiless.response().body, "");

  // Read whole, the body that stalls fails at the read time-out.
  HttpResult whole = HttpClient({.connect_timeout = 4s, .read_timeout = 1s}).send(get(server.url("/silent")));
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().kind(), HttpErrorKind::NetworkError) << whole.error().describe();
}

// A reply whose head never ends is no answer, whatever status line it began with: cut off by a
// closed connection or by silence, read whole or once, on both builds.
TEST(HttpClient, ReplyWhoseHeadNeverEndsFails) {
  struct Case {
    std::string path;
    std::string bytes;
    bool silent_after;
  };
  // "/half-header-line" has complete header lines, but the blank line that ends the head never
  // comes.
  const Case cases[] = {
      {"/status-line", "HTTP/1.1 200 OK\r\n", false},
      {"/half-header", "HTTP/1.1 200 OK\r\nContent-Len", false},
      {"/half-header-line", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n", false},
      {"/status-line-silent", "HTTP/1.1 200 OK\r\n", true},
      {"/half-header-silent", "HTTP/1.1 200 OK\r\nContent-Len", true},
  };
  std::map<std::string, CannedReply> routes;
  for (const Case& c : cases) {
    // operator[] creates each route, whose single piece is just the unfinished head.
    routes[c.path].pieces = {{0ms, c.bytes}};
    routes[c.path].silent_after = c.silent_after;
  }
  LoopbackHttpServer server(routes);
  const HttpClient client({.connect_timeout = 4s, .read_timeout = 1s, .write_timeout = 1s});
  for (const Case& c : cases) {
    // Each case is sent twice, once read whole and once with a 1024-byte first read, and both must
    // fail the same way.
    for (std::optional<size_t> first_read : {std::optional<size_t>(), std::optional<size_t>(1024)}) {
      SCOPED_TRACE(c.path + (first_read ? " read once" : " read whole"));
      HttpResult result = client.send(get(server.url(c.path), first_read));
      ASSERT_FALSE(result.ok()) << result.response().status;
      EXPECT_EQ(result.error().kind(), HttpErrorKind::NetworkError);
      const std::string text = result.error().describe();
      // Silent cases end at the 1 s read time-out, whose detail text may vary, so only the URL and
      // kind prefix is checked; closed cases give one fixed message.
      if (c.silent_after) {
        EXPECT_EQ(text.rfind(server.url(c.path) + ": Network Error: ", 0), 0u) << text;
      } else {
        EXPECT_EQ(text, server.url(c.path) + ": Network Error: the reply stopped before its head ended");
      }
    }
  }
}

// A stall ends when it reaches the read time-out, not up to a second after it: before the head,
// and after it while the body is read whole or once.
TEST(HttpClient, ReadTimeOutEndsAStallWithinHalfASecond) {
  CannedReply no_head;
  no_head.never_answer = true;
  CannedReply no_body;
  no_body.pieces = {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"}};
  no_body.silent_after = true;
  LoopbackHttpServer server({{"/no-head", no_head}, {"/no-body", no_body}});
  struct Case {
    std::string path;
    std::optional<size_t> first_read;
    bool ok;  // a head whole is a reply when the body is read once
  };
  // Only "/no-body" read once succeeds: its head is complete, and the single read finds no body
  // bytes before the time-out.
  const Case cases[] = {
      {"/no-head", std::nullopt, false},
      {"/no-head", 1024, false},
      {"/no-body", std::nullopt, false},
      {"/no-body", 1024, true},
  };
  // Not a whole number of seconds, so that a check made once a second cannot meet it in time.
  const auto limit = 1300ms;
  const HttpClient client({.connect_timeout = 4s, .read_timeout = limit, .write_timeout = limit});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.first_read ? " read once" : " read whole"));
    const auto start = std::chrono::steady_clock::now();
    HttpResult result = client.send(get(server.url(c.path), c.first_read));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error().describe());
    if (c.ok) {
      EXPECT_EQ(result.response().body, "");
    } else {
      EXPECT_EQ(result.error().kind(), HttpErrorKind::NetworkError) << result.error().describe();
    }
    // The kernel keeps the time since data last moved in scheduler ticks (4 ms at 250 Hz), so a
    // stall can be ended a tick before the limit by this clock.
    EXPECT_GE(took, limit - 20ms);
    // With the 1300 ms limit the accepted span is 1280 ms up to 1800 ms.
    EXPECT_LT(took, limit + 500ms);
  }
}

// A read time-out of 1 s applies to each gap between bytes, so replies that take several seconds
// in total still succeed.
TEST(HttpClient, ReadTimeOutBoundsEachWaitNotTheAverageRate) {
  // Every byte of the head's end comes within the time-out, the whole head well after it.
  const std::string head = "HTTP/1.1 204 No Content\r\nX-Slow: ";
  CannedReply slow_head;
  // Five pieces 600 ms apart end the head about 3000 ms after the request, with every gap under 1
  // s.
  slow_head.pieces = {{0ms, head}, {600ms, "a"}, {600ms, "b"}, {600ms, "\r"}, {600ms, "\n"}, {600ms, "\r\n"}};
  CannedReply slow_body;
  slow_body.pieces = {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"}, {600ms, "a"}, {600ms, "b"},
                      {600ms, "c"}, {600ms, "d"}};
  LoopbackHttpServer server({{"/slow-head", slow_head}, {"/slow-body", slow_body}});
  const HttpClient client({.connect_timeout = 4s, .read_timeout = 1s, .write_timeout = 1s});

  const auto start = std::chrono::steady_clock::now();
  HttpResult head_result = client.send(get(server.url("/slow-head"), 1024));
  // The 2900 ms floor leaves 100 ms of slack under the 3000 ms the pieces take, proving the client
  // waited through all of them.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  ASSERT_TRUE(head_result.ok()) << head_result.error().describe();
  EXPECT_EQ(head_result.response().status, 204);

  // Read whole, the four body bytes take about 2400 ms, again with no gap reaching the 1 s
  // time-out.
  HttpResult body_result = client.send(get(server.url("/slow-body")));
  ASSERT_TRUE(body_result.ok()) << body_result.error().describe();
  EXPECT_EQ(body_result.response().body, "abcd");
}

// A 4xx or 5xx status makes the result fail, but the error still carries the full response and
// names the URL in its description.
TEST_F(HttpClientTest, ErrorStatusesKeepTheReplyAndNameTheUrl) {
  struct Case {
    std::string path;
    std::uint16_t status;
    std::string body;
    std::string description;
  };
  const Case cases[] = {
      {"/missing", 404, "no such page", server.url("/missing") + ": status code 404"},
      {"/busy", 503, "{\"error\":\"busy\"}", server.url("/busy") + ": status code 503"},
      {"/hop-missing", 404, "no such page",
       server.url("/missing") + ": status code 404 (redirected from " + server.url("/hop-missing") + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResult result = probe_like_client().send(get(server.url(c.path)));
    ASSERT_FALSE(result.ok());
    const HttpError& error = result.error();
    EXPECT_TRUE(error.is_status());
    ASSERT_TRUE(error.response());
    EXPECT_EQ(error.response()->status, c.status);
    EXPECT_EQ(error.response()->body, c.body);
    EXPECT_EQ(error.describe(), c.description);
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
  // The first read of 16 bytes applies to the reply at the end of the redirect.
  HttpResult hop = probe_like_client().send(get(server.url("/hop"), 16));
  ASSERT_TRUE(hop.ok()) << hop.error().describe();
  EXPECT_EQ(hop.response().status, 200);
  // response().url is the URL that finally answered, and redirected_from is the URL first
  // requested.
  EXPECT_EQ(hop.response().url, server.url("/big"));
  EXPECT_EQ(hop.response().redirected_from, server.url("/hop"));

  HttpResult loop = probe_like_client().send(get(server.url("/loop")));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().kind(), HttpErrorKind::TooManyRedirects);
  EXPECT_EQ(loop.error().describe().rfind(server.url("/loop") + ": Too Many Redirects", 0), 0u)
      << loop.error().describe();
  // A limit of 2: the first request and two followed redirects, then it gives up.
  auto seen = server.requests();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/loop"; }), 3);

  // Without redirects the 3xx reply is the answer.
  HttpResult unfollowed = probe_like_client(0).send(get(server.url("/hop")));
  ASSERT_TRUE(unfollowed.ok()) << unfollowed.error().describe();
  EXPECT_EQ(unfollowed.response().status, 302);
}

#ifndef _WIN32
// A scan keeps a descriptor open per running process, so on a busy machine the sockets of a test
// process are numbered past FD_SETSIZE; both ends must still work there.
TEST(HttpClient, SocketsNumberedPastFdSetSizeWork) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Skipped when the process cannot hold enough descriptors to push new sockets past FD_SETSIZE.
  if (limit.rlim_cur < FD_SETSIZE + 64) GTEST_SKIP() << "the descriptor limit is below FD_SETSIZE + 64";
  std::vector<int> held;
  // Opens /dev/null until the latest descriptor is at least FD_SETSIZE + 16; the empty check makes
  // the loop run at least once.
  while (held.empty() || held.back() < FD_SETSIZE + 16) {
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  {
    // Built after the descriptors are held, so both the server's sockets and the client's are
    // numbered past FD_SETSIZE.
    LoopbackHttpServer server(std::map<std::string, CannedReply>{{"/", CannedReply::text(200, "ok")}});
    for (int i = 0; i < 3; ++i) {
      HttpResult result = probe_like_client().send(get(server.url("/")));
      ASSERT_TRUE(result.ok()) << result.error().describe();
      EXPECT_EQ(result.response().body, "ok");
    }
  }
  // Released only after the server's scope has closed its sockets.
  for (int fd : held) ::close(fd);
}
#endif

TEST(HttpClient, UnsendableUrlsFailBeforeAnyTraffic) {
  struct Case {
    std::string url;
    HttpErrorKind kind;
    std::string description;
  };
  const Case cases[] = {
      {"not a url", HttpErrorKind::BadUrl, "not a url: Bad URL: relative URL without a base"},
      {"", HttpErrorKind::BadUrl, "Bad URL: relative URL without a base"},
      {"http://", HttpErrorKind::BadUrl, "http://: Bad URL: empty host"},
      {"http:/x", HttpErrorKind::BadUrl, "http:/x: Bad URL: expected \"//\" after the scheme"},
      {"http://127.0.0.1:99999/", HttpErrorKind::BadUrl, "http://127.0.0.1:99999/: Bad URL: invalid port number"},
      {"http://a b/", HttpErrorKind::BadUrl, "http://a b/: Bad URL: invalid character in URL"},
      {"ftp://127.0.0.1/file", HttpErrorKind::UnknownScheme,
       "ftp://127.0.0.1/file: Unknown Scheme: scheme \"ftp\" is not supported"},
      {"  gopher://x ", HttpErrorKind::UnknownScheme, "gopher://x: Unknown Scheme: scheme \"gopher\" is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpResult result = probe_like_client().send(get(c.url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().describe(), c.description);
  }
}

TEST(HttpClient, RefusedConnectionIsAConnectionFailure) {
  // Nothing listens on the port, so the connection is refused and no request is made.
  std::string url = "http://127.0.0.1:" + std::to_string(mervane_lib::test_support::unused_loopback_port()) + "/";
  HttpResult result = probe_like_client().send(get(url));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), HttpErrorKind::ConnectionFailed);
  // Only the prefix is checked, since the OS detail after it varies.
  EXPECT_EQ(result.error().describe().rfind(url + ": Connection Failed: ", 0), 0u) << result.error().describe();
}

TEST(HttpClient, StalledAndSlowRepliesHitTheirTimeOuts) {
  CannedReply silent;
  silent.never_answer = true;
  CannedReply slow = CannedReply::text(200, "late");
  slow.delay = 3s;
  LoopbackHttpServer server({{"/silent", silent}, {"/slow", slow}});

  // The route never answers, so only the 1 s read time-out can end the wait.
  HttpResult stalled = HttpClient({.connect_timeout = 4s, .read_timeout = 1s}).send(get(server.url("/silent")));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().kind(), HttpErrorKind::NetworkError) << stalled.error().describe();

  // The reply is delayed 3 s, while the overall time-out allows 1 s for the whole exchange.
  HttpResult late = HttpClient({.overall_timeout = 1s}).send(get(server.url("/slow")));
  ASSERT_FALSE(late.ok());
  // On a loaded machine the time may already run out while connecting.
  EXPECT_TRUE(late.error().kind() == HttpErrorKind::NetworkError || late.error().kind() == HttpErrorKind::ConnectionFailed)
      << late.error().describe();
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndDecodesGzip) {
  // "hello gzip" compressed with gzip.
  const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48,
                              0xcd, 0xc9, 0xc9, 0x57, 0x48, 0xaf, 0xca, 0x2c, 0x00, 0x00, 0x19, 0x6a,
                              0xd2, 0xdf, 0x0a, 0x00, 0x00, 0x00};
  CannedReply zipped;
  zipped.headers = {{"Content-Encoding", "gzip"}};
  zipped.body.assign(reinterpret_cast<const char*>(gz), sizeof(gz));
  // Like a real server, compress only for a client that asks: a Windows without gzip decoding in
  // WinHTTP (wine has none) does not ask, and must then get the text plain.
  LoopbackHttpServer server([&zipped](const mervane_lib::test_support::ReceivedRequest& request) {
    const auto accepted = request.header("Accept-Encoding");
    // Whether the client asks for gzip or not, the decoded body is "hello gzip" either way.
    return accepted && accepted->find("gzip") != std::string::npos ? zipped : CannedReply::text(200, "hello gzip");
  });

  HttpRequest post;
  post.method = "POST";
  post.url = server.url("/echo");
  post.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", "k1"}};
  // The 200000-byte body checks that a large upload arrives intact.
  post.body = std::string(200000, 'b');
  // Generous time-outs, so a slow machine does not fail the large POST.
  HttpResult posted = HttpClient({.connect_timeout = 30s, .overall_timeout = 300s}).send(post);
  ASSERT_TRUE(posted.ok()) << posted.error().describe();
  EXPECT_EQ(posted.response().body, "hello gzip");

  HttpRequest plain = get(server.url("/echo"));
  plain.headers = {{"User-Agent", "Mervane/0.1"}, {"Accept", "*/*"}};
  ASSERT_TRUE(probe_like_client().send(plain).ok());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/echo");
  EXPECT_EQ(seen[0].body, post.body);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-goog-api-key"), "k1");
  // With no User-Agent given by the caller, the client supplies its own name with MERVANE_VERSION.
  EXPECT_EQ(seen[0].header("User-Agent"), "mervane-cli/" MERVANE_VERSION);
  // No Expect header is sent, even for the large POST body.
  EXPECT_FALSE(seen[0].header("Expect"));
  EXPECT_EQ(seen[1].method, "GET");
  // A caller's own User-Agent replaces the default.
  EXPECT_EQ(seen[1].header("User-Agent"), "Mervane/0.1");
  EXPECT_EQ(seen[1].header("Accept"), "*/*");
}

TEST(HttpClient, HeadersWithLineBreaksOrNulAreNeverSent) {
  LoopbackHttpServer server([](const mervane_lib::test_support::ReceivedRequest&) { return CannedReply::text(200, "ok"); });
  struct Case {
    std::string name;
    std::string value;
    std::string detail;
  };
  const std::string value_detail = "the value of header x-goog-api-key holds a line break or NUL; nothing sent";
  const std::string name_detail = "a header name holds a line break or NUL; nothing sent";
  // CR, LF and NUL are each rejected alone or combined, in a value or in a name, including a value
  // whose only line break is at its end.
  const Case cases[] = {
      {"x-goog-api-key", "AAA\r\nX-Injected: yes", value_detail},
      {"x-goog-api-key", "AAA\nX-Injected: yes", value_detail},
      {"x-goog-api-key", "AAA\rX-Injected: yes", value_detail},
      {"x-goog-api-key", std::string("AAA\0BBB", 7), value_detail},
      {"x-goog-api-key", "secret-value\n", value_detail},
      {"X-Injected: yes\r\nx-goog-api-key", "k", name_detail},
      {std::string("x-goog\0api-key", 14), "k", name_detail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HttpRequest post;
    post.method = "POST";
    post.url = server.url("/echo");
    post.headers = {{"Content-Type", "application/json"}, {c.name, c.value}};
    post.body = "{}";
    HttpResult sent = HttpClient({.connect_timeout = 4s, .overall_timeout = 10s}).send(post);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind(), HttpErrorKind::BadHeader);
    // The detail names the header when its value is bad, but not when its name is.
    EXPECT_EQ(sent.error().describe(), server.url("/echo") + ": Bad Header: " + c.detail);
  }
  // No case reached the server: rejection happens before any connection is made.
  EXPECT_TRUE(server.requests().empty());

  // Control characters other than these (a tab, say) are the caller's business.
  HttpRequest tabbed = get(server.url("/echo"));
  tabbed.headers = {{"X-Note", "a\tb"}};
  // The tab is sent as given, and the one recorded request confirms it arrived.
  EXPECT_TRUE(probe_like_client().send(tabbed).ok());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, OsResolverFailureIsDnsFailed) {
  // A failed name lookup cannot be provoked without asking a resolver off this machine, so the mapping
  // of the OS layer's code is checked directly.
#ifdef _WIN32
  const long resolve_failed = 12007;  // ERROR_WINHTTP_NAME_NOT_RESOLVED
#else
  const long resolve_failed = 6;  // CURLE_COULDNT_RESOLVE_HOST
#endif
  // The OS code maps to DnsFailed; the text passed with it plays no part in the check.
  EXPECT_EQ(http_error_kind_for_os_code(resolve_failed, "no such host"), HttpErrorKind::DnsFailed);
  // A transport error describes itself as the URL, the kind's name and the detail.
  EXPECT_EQ(HttpError::transport(HttpErrorKind::DnsFailed, "https://nowhere.example/", "no such host").describe(),
            "https://nowhere.example/: Dns Failed: no such host");
}

TEST(HttpUrl, RedirectLocationsResolveAgainstTheReplyingUrl) {
  struct Case {
    std::string base, location, expected;
  };
  // "c" against /a/b?q replaces the last segment and drops the query, giving /a/c; against a base
  // with no path it becomes /c; "?z" keeps the path and only swaps the query; "//o/x" takes the
  // base's scheme.
  const Case cases[] = {
      {"http://h:1/a/b?q", "https://o/x", "https://o/x"},
      {"https://h/a/b", "//o/x", "https://o/x"},
      {"http://h:1/a/b?q", "/x?y", "http://h:1/x?y"},
      {"http://h:1/a/b?q", "c", "http://h:1/a/c"},
      {"http://h:1", "c", "http://h:1/c"},
      {"http://h/a/b", "?z", "http://h/a/b?z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_url::resolve_location(c.base, c.location), c.expected) << c.base << " + " << c.location;
  }
}

}  // namespace
}  // namespace mervane_lib::platform

namespace mervane_lib::platform {
namespace {

TEST(HttpClient, RedirectsCanBeKeptToTheFirstOrigin) {
  LoopbackHttpServer other({{"/landing", CannedReply::text(200, "elsewhere")}});
  // The two servers listen on different ports, so /away points at another origin while /near stays
  // within the first.
  LoopbackHttpServer server({{"/away", CannedReply::redirect(307, other.url("/landing"))},
                             {"/near", CannedReply::redirect(303, "/landing")},
                             {"/landing", CannedReply::text(200, "here")}});
  HttpRequest post;
  post.method = "POST";
  post.headers = {{"x-goog-api-key", "secret"}};
  post.body = "{}";

  post.url = server.url("/away");
  // With same_origin_redirects_only, the 307 to another port is refused, and the message names
  // that origin as scheme, host and port.
  HttpResult refused = HttpClient({.same_origin_redirects_only = true}).send(post);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), HttpErrorKind::RedirectRefused);
  EXPECT_EQ(refused.error().describe(), server.url("/away") + ": Redirect Refused: redirect to another origin (http://127.0.0.1:" +
                                            std::to_string(other.port()) + ") not followed");
  // The other server received nothing, so the refusal came before any request was sent to it.
  EXPECT_TRUE(other.requests().empty());

  // A 303 within the origin goes on as a GET without the body.
  post.url = server.url("/near");
  HttpResult near = HttpClient({.same_origin_redirects_only = true}).send(post);
  ASSERT_TRUE(near.ok()) << near.error().describe();
  EXPECT_EQ(near.response().body, "here");
  auto seen = server.requests();
  // The three requests are the refused POST to /away, the POST to /near, and then the GET for
  // /landing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");

  // Without the rule a 307 keeps method and body on the other origin.
  post.url = server.url("/away");
  // Default options follow the redirect to any origin.
  HttpResult followed = HttpClient({}).send(post);
  ASSERT_TRUE(followed.ok()) << followed.error().describe();
  // Exactly one request reached the other server: the redirected POST.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].method, "POST");
  EXPECT_EQ(other.requests()[0].body, "{}");
}

}  // namespace
}  // namespace mervane_lib::platform
