// The HTTP client on libcurl: one easy handle per request, redirects and gzip left to curl.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http_client_internal.h"

namespace mervane_lib::platform {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string body;
  std::optional<std::size_t> limit;
  bool stopped_at_limit = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t bytes = size * count;
  if (!sink->limit) {
    sink->body.append(data, bytes);
    return bytes;
  }
  size_t room = *sink->limit - std::min(*sink->limit, sink->body.size());
  size_t take = std::min(room, bytes);
  sink->body.append(data, take);
  // Returning short makes curl end the transfer; that is the wanted end, not a failure.
  if (sink->body.size() >= *sink->limit) sink->stopped_at_limit = true;
  return take;
}

// Ends the transfer once the wanted bytes are in, also when they filled a chunk exactly.
int stop_when_full(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<BodySink*>(user)->stopped_at_limit ? 1 : 0;
}

HttpErrorKind kind_for(CURLcode code, CURL* curl, const char* detail) {
  switch (code) {
    case CURLE_URL_MALFORMAT: return HttpErrorKind::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A reply without a status line is reported this way too.
      return std::strstr(detail, "HTTP/0.9") ? HttpErrorKind::BadStatus : HttpErrorKind::UnknownScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::DnsFailed;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpErrorKind::ConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::TooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY: return HttpErrorKind::BadStatus;
    case CURLE_OPERATION_TIMEDOUT: {
      // A time-out before the connection stood is a failed connection, after it a network error.
      curl_off_t connected = 0;
      if (curl && curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0) {
        return HttpErrorKind::ConnectionFailed;
      }
      return HttpErrorKind::NetworkError;
    }
    default: return HttpErrorKind::NetworkError;
  }
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpErrorKind http_error_kind_for_os_code(long code, std::string_view detail) {
  return kind_for(static_cast<CURLcode>(code), nullptr, std::string(detail).c_str());
}

Exchange exchange_once(const HttpClientOptions& options, const Deadline& deadline, const std::string& url,
                       const std::string& method, const HttpRequest& request, bool with_body) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Exchange::failed(HttpErrorKind::NetworkError, "cannot create a curl handle");
  CURL* h = curl.get();

  char error_buffer[CURL_ERROR_SIZE] = {0};
  BodySink sink;
  sink.limit = request.body_limit;

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "mervane-cli/" MERVANE_VERSION);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (sink.limit) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stop_when_full);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  // Redirects are followed by the caller, one exchange each.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  const long long no_limit = 0;  // curl's "no time-out"
  long long connect_ms = deadline.step_ms(options.connect_timeout, no_limit);
  long long overall_ms = deadline.step_ms(std::nullopt, no_limit);
  if (deadline.limited() && overall_ms == 0) {
    return Exchange::failed(HttpErrorKind::NetworkError, "the overall time-out was reached");
  }
  if (connect_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  if (overall_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(overall_ms));
  // curl has one stall timer for both directions, counted in whole seconds: a stall of the longer
  // of the two time-outs ends the exchange, so neither direction is cut earlier than asked.
  std::optional<std::chrono::milliseconds> stall;
  if (options.read_timeout) stall = options.read_timeout;
  if (options.write_timeout && (!stall || *options.write_timeout > *stall)) stall = options.write_timeout;
  if (stall) {
    long seconds = static_cast<long>(std::max<long long>(1, (stall->count() + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
  }

  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (with_body && (!request.body.empty() || method == "POST" || method == "PUT")) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  // No "Expect: 100-continue" wait before a large body: servers that ignore it would cost a second.
  std::unique_ptr<curl_slist, SlistDeleter> header_list(curl_slist_append(nullptr, "Expect:"));
  for (const HttpHeader& header : request.headers) {
    std::string line = header.name + (header.value.empty() ? ";" : ": " + header.value);
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) return Exchange::failed(HttpErrorKind::NetworkError, "out of memory");
    header_list.release();
    header_list.reset(grown);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode code = curl_easy_perform(h);
  bool ended_by_limit = sink.stopped_at_limit && (code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK);
  if (code != CURLE_OK && !ended_by_limit) {
    std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return Exchange::failed(kind_for(code, h, detail.c_str()), detail);
  }

  Exchange::Reply reply;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<std::uint16_t>(status);
  char* location = nullptr;
  bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    reply.location = location;
  }
  reply.body = std::move(sink.body);
  return Exchange{std::move(reply), HttpErrorKind::NetworkError, ""};
}

}  // namespace mervane_lib::platform
