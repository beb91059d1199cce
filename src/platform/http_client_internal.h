#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

// What the posix and win32 HTTP clients share: the redirect loop and url rules live in
// http_client.cpp, and each OS file gives one request/reply exchange.
namespace mervane_lib::platform {

// The whole exchange's remaining time, bounding each step's own time-out.
class Deadline {
public:
  explicit Deadline(const std::optional<std::chrono::milliseconds>& overall);
  bool limited() const { return end_.has_value(); }
  // A step's time-out: its own limit cut to what remains (at least 1 ms while anything remains),
  // 0 when nothing remains; `unlimited` when neither limits it.
  long long step_ms(const std::optional<std::chrono::milliseconds>& own, long long unlimited) const;

private:
  std::optional<std::chrono::steady_clock::time_point> end_;
};

// What one request gave: a reply (with the absolute target of a redirect when it is one), or a
// transport failure.
struct Exchange {
  struct Reply {
    std::uint16_t status = 0;
    std::optional<std::string> location;
    std::string body;
  };
  std::optional<Reply> reply;
  HttpErrorKind kind = HttpErrorKind::NetworkError;
  std::string detail;

  static Exchange failed(HttpErrorKind kind, std::string detail) { return {std::nullopt, kind, std::move(detail)}; }
};

// The detail of a transport failure for a reply whose head never ended: the connection closed, or
// went silent, inside it. Such a reply is no answer, whatever status line it began with.
inline constexpr const char* kReplyHeadCutOff = "the reply stopped before its head ended";

// Sends one request to `url` (already checked) and reads its reply; follows no redirect. The body is
// sent when `with_body`. Defined by each OS file.
Exchange exchange_once(const HttpClientOptions& options, const Deadline& deadline, const std::string& url,
                       const std::string& method, const HttpRequest& request, bool with_body);

// The failure kind of an error code of the OS's HTTP layer (a curl code, a WinHTTP error), with its
// detail text. Defined by each OS file.
HttpErrorKind http_error_kind_for_os_code(long code, std::string_view detail);

namespace http_url {

// The url without the leading and trailing spaces and control characters that url parsers drop.
std::string_view strip(std::string_view url);

// A "Bad URL" or "Unknown Scheme" error for a url the client cannot send at all (only http and https
// with a host are sendable); nothing for a sendable one. `url` is the stripped text.
std::optional<HttpError> check(std::string_view url);

// The absolute url a redirect's Location header points to, read against the url that gave it.
std::string resolve_location(std::string_view base, std::string_view location);

// "scheme://host:port" of a sendable url, scheme and host lower-cased, the port always written.
std::string origin(std::string_view url);

}  // namespace http_url
}  // namespace mervane_lib::platform
