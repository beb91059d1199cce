#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mervane_lib::platform {

// How one client behaves. An absent time-out does not limit that step. The read and write
// time-outs bound each wait: no byte moving in that direction for that long ends the exchange,
// however slowly the bytes came before.
struct HttpClientOptions {
  std::optional<std::chrono::milliseconds> connect_timeout = std::nullopt;
  std::optional<std::chrono::milliseconds> read_timeout = std::nullopt;
  std::optional<std::chrono::milliseconds> write_timeout = std::nullopt;
  std::optional<std::chrono::milliseconds> overall_timeout = std::nullopt;
  // Redirects followed before giving up with "Too Many Redirects"; 0 hands a 3xx reply back as it is.
  unsigned max_redirects = 5;
  // Refuse ("Redirect Refused") a redirect that leaves the first url's origin (scheme, host and
  // port), so that headers meant for one service never reach another.
  bool same_origin_redirects_only = false;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent after the client's own; a header named here replaces the client's default of that name.
  std::vector<HttpHeader> headers;
  std::string body;
  // When given, the body is read once, at most this many bytes, and the exchange then ends: the
  // reply counts from its head, and what that one read gives (possibly nothing, after a failure)
  // is the body. Absent reads the whole body.
  std::optional<std::size_t> first_read_bytes;
};

// A reply as received: after the redirects that were followed, with the body bytes read.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string url;                             // the url that gave this reply
  std::optional<std::string> redirected_from;  // the url first asked for, when a redirect was followed
  std::string body;
};

enum class HttpErrorKind {
  Status,  // a reply with status 400 or above; not a transport failure
  BadUrl,
  UnknownScheme,
  DnsFailed,
  ConnectionFailed,
  TooManyRedirects,
  RedirectRefused,
  BadStatus,
  BadHeader,
  NetworkError,
};

// The name of a transport failure kind as it appears in descriptions ("Dns Failed").
std::string_view http_error_kind_name(HttpErrorKind kind);

// Why an exchange did not give a usable reply: either a reply with an error status (with that
// reply) or a transport failure (kind, url and the lower layer's detail).
class HttpError {
public:
  static HttpError status(HttpResponse response);
  static HttpError transport(HttpErrorKind kind, std::string url, std::string detail);

  HttpErrorKind kind() const { return kind_; }
  bool is_status() const { return kind_ == HttpErrorKind::Status; }
  // The reply of a status error; absent for transport failures.
  const std::optional<HttpResponse>& response() const { return response_; }
  const std::string& url() const { return url_; }
  const std::string& detail() const { return detail_; }

  // "{url}: status code {n}", with " (redirected from {first url})" after a redirect; for a transport
  // failure "{url}: {kind}: {detail}".
  std::string describe() const;

private:
  HttpErrorKind kind_ = HttpErrorKind::NetworkError;
  std::string url_;
  std::string detail_;
  std::optional<HttpResponse> response_;
};

// A reply below 400, or the error.
class HttpResult {
public:
  HttpResult(HttpResponse response) : state_(std::move(response)) {}
  HttpResult(HttpError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  const HttpResponse& response() const { return std::get<0>(state_); }
  const HttpError& error() const { return std::get<1>(state_); }

private:
  std::variant<HttpResponse, HttpError> state_;
};

// A blocking HTTP/HTTPS client. TLS peers are verified against the system's trusted roots; no proxy
// is used; gzip replies are decoded. One client serves one thread at a time; clients on different
// threads are independent.
class HttpClient {
public:
  explicit HttpClient(HttpClientOptions options);

  HttpResult send(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

private:
  HttpClientOptions options_;
};

}  // namespace mervane_lib::platform
