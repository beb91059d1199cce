// The HTTP client on WinHTTP (synchronous handles). Redirects are followed here rather than by
// WinHTTP so that the limit, the "redirected from" url and the method change match the other build.
#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/http_client_internal.h"
#include "platform/win32/wide.h"

namespace mervane_lib::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A time-out WinHTTP never reaches (about 24 days): "no limit" for a step.
constexpr int kNoLimitMs = 0x7fffffff;

struct HandleCloser {
  void operator()(HINTERNET h) const {
    if (h) ::WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD length = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = from_wide(std::wstring_view(buffer, length));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "WinHTTP error " + std::to_string(code);
  return text + " (error " + std::to_string(code) + ")";
}

// The whole exchange's remaining time, bounding each step's own time-out.
class Deadline {
public:
  explicit Deadline(const std::optional<std::chrono::milliseconds>& overall) {
    if (overall) end_ = Clock::now() + *overall;
  }
  // The time-out for a step in milliseconds: its own limit, cut to what remains; 0 when nothing remains.
  int step_ms(const std::optional<std::chrono::milliseconds>& own) const {
    long long ms = own ? std::max<long long>(1, own->count()) : kNoLimitMs;
    if (end_) {
      long long left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - Clock::now()).count();
      if (left <= 0) return 0;
      ms = std::min(ms, left);
    }
    return static_cast<int>(std::min<long long>(ms, kNoLimitMs));
  }

private:
  std::optional<Clock::time_point> end_;
};

struct Reply {
  std::uint16_t status = 0;
  std::optional<std::string> location;
  std::string body;
};

struct Failure {
  HttpErrorKind kind;
  std::string detail;
};

// What one request/reply without redirects gave: a reply or a failure.
struct Step {
  std::optional<Reply> reply;
  Failure failure{HttpErrorKind::NetworkError, ""};
};

Step fail(DWORD code, bool connecting) {
  HttpErrorKind kind = http_error_kind_for_os_code(static_cast<long>(code), "");
  // A time-out while sending the request is one of connecting (WinHTTP connects inside the send).
  if (code == ERROR_WINHTTP_TIMEOUT && connecting) kind = HttpErrorKind::ConnectionFailed;
  return Step{std::nullopt, Failure{kind, error_text(code)}};
}

Step timed_out() { return Step{std::nullopt, Failure{HttpErrorKind::NetworkError, "the overall time-out was reached"}}; }

std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Step exchange(HINTERNET session, const HttpClientOptions& options, const Deadline& deadline,
              const std::string& url, const std::string& method, const HttpRequest& request, bool with_body,
              bool follow_redirects) {
  std::wstring wide_url = to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
    return fail(::GetLastError(), false);
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  extra = extra.substr(0, extra.find(L'#'));  // a fragment is never sent
  target += extra;
  if (target.empty()) target = L"/";
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  Handle connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connection) return fail(::GetLastError(), true);
  std::wstring wide_method = to_wide(method);
  Handle handle(::WinHttpOpenRequest(connection.get(), wide_method.c_str(), target.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return fail(::GetLastError(), true);
  HINTERNET h = handle.get();

  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
#ifdef WINHTTP_OPTION_DECOMPRESSION
  // Older systems lack gzip decoding; they then ask for plain replies.
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
  ::WinHttpSetOption(h, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));
#endif

  int connect_ms = deadline.step_ms(options.connect_timeout);
  int send_ms = deadline.step_ms(options.write_timeout);
  int receive_ms = deadline.step_ms(options.read_timeout);
  if (connect_ms == 0 || send_ms == 0 || receive_ms == 0) return timed_out();
  if (!::WinHttpSetTimeouts(h, connect_ms, connect_ms, send_ms, receive_ms)) return fail(::GetLastError(), false);

  std::wstring headers;
  for (const HttpHeader& header : request.headers) headers += to_wide(header.name + ": " + header.value + "\r\n");
  LPVOID body = with_body && !request.body.empty() ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_size = with_body ? static_cast<DWORD>(request.body.size()) : 0;
  if (!::WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1L), body, body_size, body_size, 0)) {
    return fail(::GetLastError(), true);
  }

  auto bound_receive = [&]() {
    int ms = deadline.step_ms(options.read_timeout);
    if (ms == 0) return false;
    DWORD value = static_cast<DWORD>(ms);
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof(value));
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof(value));
    return true;
  };
  if (!bound_receive()) return timed_out();
  if (!::WinHttpReceiveResponse(h, nullptr)) return fail(::GetLastError(), false);

  Reply reply;
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(::GetLastError(), false);
  }
  reply.status = static_cast<std::uint16_t>(status);
  if (follow_redirects && is_redirect(reply.status)) {
    if (auto location = query_header(h, WINHTTP_QUERY_LOCATION)) {
      reply.location = from_wide(*location);
      return Step{std::move(reply), {}};
    }
  }

  char buffer[16384];
  for (;;) {
    std::size_t want = sizeof(buffer);
    if (request.body_limit) {
      if (reply.body.size() >= *request.body_limit) break;
      want = std::min(want, *request.body_limit - reply.body.size());
    }
    if (!bound_receive()) return timed_out();
    DWORD got = 0;
    if (!::WinHttpReadData(h, buffer, static_cast<DWORD>(want), &got)) return fail(::GetLastError(), false);
    if (got == 0) break;
    reply.body.append(buffer, got);
  }
  return Step{std::move(reply), {}};
}

}  // namespace

HttpErrorKind http_error_kind_for_os_code(long code, std::string_view) {
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL: return HttpErrorKind::BadUrl;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return HttpErrorKind::UnknownScheme;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpErrorKind::DnsFailed;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return HttpErrorKind::ConnectionFailed;
    case ERROR_WINHTTP_REDIRECT_FAILED: return HttpErrorKind::TooManyRedirects;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return HttpErrorKind::BadStatus;
    case ERROR_WINHTTP_INVALID_HEADER:
    case ERROR_WINHTTP_HEADER_NOT_FOUND: return HttpErrorKind::BadHeader;
    default: return HttpErrorKind::NetworkError;
  }
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

HttpResult HttpClient::send(const HttpRequest& request) const {
  const std::string url(http_url::strip(request.url));
  if (auto invalid = http_url::check(url)) return *invalid;
  Deadline deadline(options_.overall_timeout);

  const std::wstring agent = to_wide("mervane-cli/" MERVANE_VERSION);
  Handle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return HttpError::transport(HttpErrorKind::NetworkError, url, error_text(::GetLastError()));

  std::string current = url;
  std::string method = request.method;
  bool with_body = true;
  unsigned redirects = 0;
  for (;;) {
    Step step = exchange(session.get(), options_, deadline, current, method, request, with_body,
                         options_.max_redirects > 0);
    if (!step.reply) return HttpError::transport(step.failure.kind, url, step.failure.detail);
    Reply& reply = *step.reply;
    if (reply.location) {
      if (redirects == options_.max_redirects) {
        return HttpError::transport(HttpErrorKind::TooManyRedirects, url,
                                    "Maximum (" + std::to_string(redirects) + ") redirects followed");
      }
      ++redirects;
      current = http_url::resolve_location(current, *reply.location);
      if (auto invalid = http_url::check(current)) return *invalid;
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
    if (response.status >= 400) return HttpError::status(std::move(response));
    return response;
  }
}

}  // namespace mervane_lib::platform
