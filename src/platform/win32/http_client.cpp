// One HTTP exchange on WinHTTP (synchronous handles). WinHTTP's own redirects are off: the shared
// client follows them, so the limit, the origin rule and the method change match the other build.
#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_client_internal.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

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
  std::string text = win32::system_message(code, ::GetModuleHandleW(L"winhttp.dll"));
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) return "WinHTTP error " + std::to_string(code);
  return text + " (error " + std::to_string(code) + ")";
}

Exchange fail(DWORD code, bool connecting) {
  HttpErrorKind kind = http_error_kind_for_os_code(static_cast<long>(code), "");
  // A time-out while sending the request is one of connecting (WinHTTP connects inside the send).
  if (code == ERROR_WINHTTP_TIMEOUT && connecting) kind = HttpErrorKind::ConnectionFailed;
  return Exchange::failed(kind, error_text(code));
}

Exchange timed_out() { return Exchange::failed(HttpErrorKind::NetworkError, "the overall time-out was reached"); }

int step_ms(const Deadline& deadline, const std::optional<std::chrono::milliseconds>& own) {
  return static_cast<int>(std::min<long long>(deadline.step_ms(own, kNoLimitMs), kNoLimitMs));
}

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

// Whether the reply's head ended with its empty line. Wine's WinHTTP takes a connection that closes
// inside the head, or stays silent there past the receive time-out, for the end of the head, and
// hands out what came before as a whole reply.
bool head_ended(HINTERNET request) {
  std::optional<std::wstring> raw = query_header(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  return raw && raw->ends_with(L"\r\n\r\n");
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Exchange exchange_once(const HttpClientOptions& options, const Deadline& deadline, const std::string& url,
                       const std::string& method, const HttpRequest& request, bool with_body) {
  const std::wstring agent = win32::widen("mervane-cli/" MERVANE_VERSION);
  Handle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(::GetLastError(), false);

  std::wstring wide_url = win32::widen(url);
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

  Handle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(::GetLastError(), true);
  std::wstring wide_method = win32::widen(method);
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

  int connect_ms = step_ms(deadline, options.connect_timeout);
  int send_ms = step_ms(deadline, options.write_timeout);
  int receive_ms = step_ms(deadline, options.read_timeout);
  if (connect_ms == 0 || send_ms == 0 || receive_ms == 0) return timed_out();
  if (!::WinHttpSetTimeouts(h, connect_ms, connect_ms, send_ms, receive_ms)) return fail(::GetLastError(), false);

  auto bound_receive = [&]() {
    int ms = step_ms(deadline, options.read_timeout);
    if (ms == 0) return false;
    DWORD value = static_cast<DWORD>(ms);
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof(value));
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof(value));
    return true;
  };
  // Wine takes the reply time-out only when the request is sent; Windows at the receive below.
  if (!bound_receive()) return timed_out();

  std::wstring headers;
  for (const HttpHeader& header : request.headers) headers += win32::widen(header.name + ": " + header.value + "\r\n");
  LPVOID body = with_body && !request.body.empty() ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  DWORD body_size = with_body ? static_cast<DWORD>(request.body.size()) : 0;
  if (!::WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1L), body, body_size, body_size, 0)) {
    return fail(::GetLastError(), true);
  }

  if (!bound_receive()) return timed_out();
  if (!::WinHttpReceiveResponse(h, nullptr)) return fail(::GetLastError(), false);
  if (!head_ended(h)) return Exchange::failed(HttpErrorKind::NetworkError, kReplyHeadCutOff);

  Exchange::Reply reply;
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(::GetLastError(), false);
  }
  reply.status = static_cast<std::uint16_t>(status);
  if (is_redirect(reply.status)) {
    if (auto location = query_header(h, WINHTTP_QUERY_LOCATION)) {
      reply.location = http_url::resolve_location(url, win32::from_wide(*location));
      return Exchange{std::move(reply), HttpErrorKind::NetworkError, ""};
    }
  }

  char buffer[16384];
  if (request.first_read_bytes) {
    // One read is all that is wanted; how it went does not change the reply. It asks only for what
    // has arrived: a read of more waits for all of it (wine does), so a body that stalls after its
    // first bytes would hold the read until the time-out.
    DWORD available = 0;
    DWORD got = 0;
    if (*request.first_read_bytes > 0 && bound_receive() && ::WinHttpQueryDataAvailable(h, &available) &&
        available > 0) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>({sizeof(buffer), *request.first_read_bytes, available}));
      if (::WinHttpReadData(h, buffer, want, &got)) reply.body.assign(buffer, got);
    }
    return Exchange{std::move(reply), HttpErrorKind::NetworkError, ""};
  }
  for (;;) {
    if (!bound_receive()) return timed_out();
    DWORD got = 0;
    if (!::WinHttpReadData(h, buffer, static_cast<DWORD>(sizeof(buffer)), &got)) return fail(::GetLastError(), false);
    if (got == 0) break;
    reply.body.append(buffer, got);
  }
  return Exchange{std::move(reply), HttpErrorKind::NetworkError, ""};
}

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

}  // namespace mervane_lib::platform
