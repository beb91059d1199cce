// The parts of the HTTP client that do not depend on the OS: error texts and url checks.
#include "platform/http_client.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "platform/http_client_internal.h"

namespace mervane_lib::platform {

// The text each kind shows inside describe(); the return after the switch covers a value outside
// the listed kinds, which an enum class can still hold through a cast.
std::string_view http_error_kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Status: return "HTTP status";
    case HttpErrorKind::BadUrl: return "Bad URL";
    case HttpErrorKind::UnknownScheme: return "Unknown Scheme";
    case HttpErrorKind::DnsFailed: return "Dns Failed";
    case HttpErrorKind::ConnectionFailed: return "Connection Failed";
    case HttpErrorKind::TooManyRedirects: return "Too Many Redirects";
    case HttpErrorKind::RedirectRefused: return "Redirect Refused";
    case HttpErrorKind::BadStatus: return "Bad Status";
    case HttpErrorKind::BadHeader: return "Bad Header";
    case HttpErrorKind::NetworkError: return "Network Error";
  }
  return "Network Error";
}

// The url is copied before the reply is moved into response_, since reading response.url after the
// move would read a moved-from string.
HttpError HttpError::status(HttpResponse response) {
  HttpError error;
  error.kind_ = HttpErrorKind::Status;
  error.url_ = response.url;
  error.response_ = std::move(response);
  return error;
}

HttpError HttpError::transport(HttpErrorKind kind, std::string url, std::string detail) {
  HttpError error;
  error.kind_ = kind;
  error.url_ = std::move(url);
  error.detail_ = std::move(detail);
  return error;
}

std::string HttpError::describe() const {
  if (response_) {
    std::string text = response_->url + ": status code " + std::to_string(response_->status);
    if (response_->redirected_from) text += " (redirected from " + *response_->redirected_from + ")";
    return text;
  }
  std::string text;
  if (!url_.empty()) text = url_ + ": ";
  text += http_error_kind_name(kind_);
  if (!detail_.empty()) text += ": " + detail_;
  return text;
}

// The clock is read once, here, so every step of one send counts down to the same end; without an
// overall time-out end_ stays empty and steps are bound only by their own limits.
Deadline::Deadline(const std::optional<std::chrono::milliseconds>& overall) {
  if (overall) end_ = std::chrono::steady_clock::now() + *overall;
}

// With own 30000 ms and 12000 ms left this gives 12000; an own limit of 0 becomes 1, because 0
// means nothing remains. duration_cast truncates, so 0.7 ms left counts as 0 and gives 0 whatever
// own says.
long long Deadline::step_ms(const std::optional<std::chrono::milliseconds>& own, long long unlimited) const {
  const long long limit = own ? std::max<long long>(1, own->count()) : 0;
  if (!end_) return own ? limit : unlimited;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  const long long remaining = std::max<long long>(1, left.count());
  return own ? std::min(limit, remaining) : remaining;
}

namespace {

// A header that would not reach the wire as one header line: a CR or LF ends the line early and
// lets the rest pose as headers of its own, and a NUL cuts it short. The error names the header
// only when its name is clean, and never shows the value (it may be a key).
std::optional<HttpError> check_headers(const std::string& url, const std::vector<HttpHeader>& headers) {
  // The length 3 keeps the NUL in the set; a view built from the literal alone would stop at it
  // and search only CR and LF.
  auto unsafe = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  for (const HttpHeader& header : headers) {
    // The name is checked before the value, so the value's error text puts in only a name already
    // found free of CR, LF and NUL.
    if (unsafe(header.name)) {
      return HttpError::transport(HttpErrorKind::BadHeader, url, "a header name holds a line break or NUL; nothing sent");
    }
    if (unsafe(header.value)) {
      return HttpError::transport(HttpErrorKind::BadHeader, url,
                                  "the value of header " + header.name + " holds a line break or NUL; nothing sent");
    }
  }
  return std::nullopt;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

// The url and headers are checked before any exchange, so a request that fails either check sends
// nothing; the loop then runs one exchange per hop until a reply without a followed redirect or an
// error ends it.
HttpResult HttpClient::send(const HttpRequest& request) const {
  const std::string url(http_url::strip(request.url));
  if (auto invalid = http_url::check(url)) return *invalid;
  if (auto invalid = check_headers(url, request.headers)) return *invalid;
  // Made after the checks and once per send, so all redirect hops share one overall time-out.
  const Deadline deadline(options_.overall_timeout);

  std::string current = url;
  std::string method = request.method;
  // Once cleared by a 303 or by a 301/302 after a POST, it stays cleared for every later hop.
  bool with_body = true;
  unsigned redirects = 0;
  for (;;) {
    Exchange step = exchange_once(options_, deadline, current, method, request, with_body);
    // Transport failures name the url first asked for, not the hop that failed.
    if (!step.reply) return HttpError::transport(step.kind, url, step.detail);
    Exchange::Reply& reply = *step.reply;
    // With max_redirects 0 a reply carrying a location skips this block and is handed back as an
    // ordinary reply.
    if (reply.location && options_.max_redirects > 0) {
      // The count is checked before following: with the default 5, five redirects are followed and
      // a sixth location gives "Maximum (5) redirects followed".
      if (redirects == options_.max_redirects) {
        return HttpError::transport(HttpErrorKind::TooManyRedirects, url,
                                    "Maximum (" + std::to_string(redirects) + ") redirects followed");
      }
      // Read against the hop that sent it, so a relative location counts from that page, not from
      // the first url.
      std::string next = http_url::resolve_location(current, *reply.location);
      // The target is checked like the first url, so a redirect to an ftp url gives UnknownScheme
      // naming the target.
      if (auto invalid = http_url::check(next)) return *invalid;
      // Compared with the first url's origin, not the previous hop's, so a chain is refused at its
      // first hop outside that origin.
      if (options_.same_origin_redirects_only && http_url::origin(next) != http_url::origin(url)) {
        return HttpError::transport(HttpErrorKind::RedirectRefused, url,
                                    "redirect to another origin (" + http_url::origin(next) + ") not followed");
      }
      ++redirects;
      current = std::move(next);
      // As browsers do: 303 always, and 301/302 after a POST, go on with a GET without the body.
      if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && method == "POST")) {
        if (method != "HEAD") method = "GET";
        with_body = false;
      }
      continue;
    }
    HttpResponse response;
    response.status = reply.status;
    response.url = current;
    if (redirects > 0) response.redirected_from = url;
    response.body = std::move(reply.body);
    // Status 400 and above becomes a status error carrying the whole reply; anything lower, a 3xx
    // not followed included, is returned as a reply.
    if (response.status >= 400) return HttpError::status(std::move(response));
    return response;
  }
}

namespace http_url {
namespace {

// Compares byte ranges directly, so the current locale has no effect.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of an absolute url ("http"), or nothing when the text does not start with one.
std::optional<std::string_view> scheme_of(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(url[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return url.substr(0, colon);
}

// The views point into the text given to split and are valid only while that text lives.
struct UrlParts {
  std::string_view origin;  // "http://host:port"
  std::string_view path;    // from the first "/" after the host up to "?" or "#"
  std::string_view query;   // from "?" up to "#"
};

UrlParts split(std::string_view url) {
  UrlParts parts;
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end_of_authority = url.find_first_of("/?#", start);
  if (end_of_authority == std::string_view::npos) end_of_authority = url.size();
  parts.origin = url.substr(0, end_of_authority);
  std::string_view rest = url.substr(end_of_authority);
  size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  size_t query = rest.find('?');
  parts.path = rest.substr(0, query);
  if (query != std::string_view::npos) parts.query = rest.substr(query);
  return parts;
}

}  // namespace

// Bytes up to 0x20 (space and control characters) are dropped at both ends; the unsigned cast
// keeps bytes from 0x80 up. The result is a view into the argument.
std::string_view strip(std::string_view url) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_blank(url.back())) url.remove_suffix(1);
  return url;
}

std::optional<HttpError> check(std::string_view url) {
  auto bad = [&](std::string detail) {
    return HttpError::transport(HttpErrorKind::BadUrl, std::string(url), std::move(detail));
  };
  std::optional<std::string_view> scheme = scheme_of(url);
  if (!scheme) return bad("relative URL without a base");
  std::string lower = ascii_lower(*scheme);
  if (lower != "http" && lower != "https") {
    return HttpError::transport(HttpErrorKind::UnknownScheme, std::string(url),
                                "scheme \"" + lower + "\" is not supported");
  }
  std::string_view rest = url.substr(scheme->size() + 1);
  if (rest.substr(0, 2) != "//") return bad("expected \"//\" after the scheme");
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends any user part, and the authority ends at the first '/', '?' or '#'.
  size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host;
  std::string_view port;
  // A bracketed host may be followed only by nothing or ":port": "[::1]x" is refused, and "[]"
  // leaves an empty host.
  if (!host_port.empty() && host_port.front() == '[') {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos) return bad("invalid IPv6 address");
    host = host_port.substr(1, close - 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty() && after.front() != ':') return bad("invalid IPv6 address");
    if (!after.empty()) port = after.substr(1);
  } else {
    size_t colon = host_port.find(':');
    host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) port = host_port.substr(colon + 1);
  }
  if (host.empty()) return bad("empty host");
  // More than five digits is refused before parsing, so port_number cannot overflow; "65536"
  // parses and then fails the range check.
  if (port.size() > 5) return bad("invalid port number");
  unsigned long port_number = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return bad("invalid port number");
    port_number = port_number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port_number > 65535) return bad("invalid port number");
  // strip only cleared the ends, so a space or control byte inside the url, path included, is
  // caught here.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20) return bad("invalid character in URL");
  }
  return std::nullopt;
}

std::string resolve_location(std::string_view base, std::string_view location) {
  location = strip(location);
  if (scheme_of(location)) return std::string(location);
  UrlParts parts = split(base);
  if (location.substr(0, 2) == "//") {
    std::optional<std::string_view> scheme = scheme_of(base);
    return std::string(scheme ? *scheme : "http") + ":" + std::string(location);
  }
  std::string origin(parts.origin);
  if (location.empty() || location.front() == '#') return origin + std::string(parts.path) + std::string(parts.query);
  if (location.front() == '/') return origin + std::string(location);
  if (location.front() == '?') return origin + std::string(parts.path) + std::string(location);
  std::string_view path = parts.path;
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
  return origin + directory + std::string(location);
}

std::string origin(std::string_view url) {
  std::optional<std::string_view> scheme = scheme_of(url);
  std::string lower_scheme = ascii_lower(scheme ? *scheme : "");
  std::string_view rest = url.substr(scheme ? scheme->size() + 1 : 0);
  if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  std::string port_text(port);
  if (port_text.empty()) port_text = lower_scheme == "https" ? "443" : "80";
  return lower_scheme + "://" + ascii_lower(host) + ":" + port_text;
}

}  // namespace http_url
}  // namespace mervane_lib::platform
