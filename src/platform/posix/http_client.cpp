// The HTTP client on libcurl: one easy handle per request, redirects and gzip left to curl.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client_internal.h"

namespace mervane_lib::platform {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::optional<std::size_t> first_read_bytes;  // read the body once, at most this much
  bool first_read_done = false;  // the wanted end, not a failure
  bool head_done = false;        // a final (non-1xx) reply head was received whole
  std::vector<curl_socket_t> sockets;
  // The longest a stall may last: no byte moving for this long ends the transfer.
  std::optional<std::chrono::milliseconds> stall_limit;
  std::optional<std::chrono::milliseconds> stalled_for;  // set when the transfer was ended for it
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (!transfer->first_read_bytes) {
    transfer->body.append(data, bytes);
    return bytes;
  }
  if (bytes == 0) return 0;
  transfer->body.append(data, std::min(bytes, *transfer->first_read_bytes));
  // One read is all that is wanted: returning short makes curl end the transfer here, so a body
  // that trickles, stops or closes early after it has no say in the result.
  transfer->first_read_done = true;
  return 0;
}

size_t read_head(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) transfer->head_done = true;
  }
  return bytes;
}

#ifdef TCP_INFO
// Keeps the transfer's sockets, so that their waits can be read (curl hands out its socket only
// after the transfer).
int note_socket(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<Transfer*>(user)->sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

int close_socket(void* user, curl_socket_t socket) {
  auto& sockets = static_cast<Transfer*>(user)->sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
  return ::close(socket);
}

// How long no byte has moved on the transfer's connection in either direction; nothing before a
// connection stands. curl's own stall check is an average rate over the time-out (a reply trickling
// one byte every few seconds fails it), so the wait itself is read from the socket.
std::optional<std::chrono::milliseconds> idle_time(const Transfer& transfer) {
  std::optional<std::chrono::milliseconds> idle;
  for (curl_socket_t socket : transfer.sockets) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) continue;
    if (info.tcpi_state == TCP_SYN_SENT || info.tcpi_state == TCP_SYN_RECV || info.tcpi_state == TCP_CLOSE) continue;
    std::chrono::milliseconds waited(std::min(info.tcpi_last_data_recv, info.tcpi_last_data_sent));
    if (!idle || waited < *idle) idle = waited;
  }
  return idle;
}

// Runs the transfer on a multi handle of its own, so that a stall ends when it reaches the limit:
// curl_easy_perform looks at a waiting transfer only about once a second, which let a stall run
// up to a second past it. Gives the transfer's result.
CURLcode perform_watched(CURL* curl, Transfer& transfer) {
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    // Wake when the quietest wait reaches the limit (curl's own timers and any byte wake it sooner).
    std::chrono::milliseconds wait(1000);
    if (std::optional<std::chrono::milliseconds> idle = idle_time(transfer)) {
      if (*idle >= *transfer.stall_limit) {
        transfer.stalled_for = *idle;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      wait = std::min(wait, *transfer.stall_limit - *idle);
    }
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}
#endif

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
  // Before the handle: its clean-up closes the connection through the transfer's callbacks.
  Transfer transfer;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Exchange::failed(HttpErrorKind::NetworkError, "cannot create a curl handle");
  CURL* h = curl.get();

  char error_buffer[CURL_ERROR_SIZE] = {0};
  transfer.curl = h;
  transfer.first_read_bytes = request.first_read_bytes;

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
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_head);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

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
  // One stall limit for both directions: the longer of the two time-outs, so that neither
  // direction is cut earlier than asked.
  if (options.read_timeout) transfer.stall_limit = options.read_timeout;
  if (options.write_timeout && (!transfer.stall_limit || *options.write_timeout > *transfer.stall_limit)) {
    transfer.stall_limit = options.write_timeout;
  }
#ifdef TCP_INFO
  if (transfer.stall_limit) {
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, note_socket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &transfer);
  }
#else
  // Without the kernel's view of the connection, curl's average-rate check (over whole seconds)
  // is the nearest bound there is.
  if (transfer.stall_limit) {
    long seconds = static_cast<long>(std::max<long long>(1, (transfer.stall_limit->count() + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
  }
#endif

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

#ifdef TCP_INFO
  CURLcode code = transfer.stall_limit ? perform_watched(h, transfer) : curl_easy_perform(h);
#else
  CURLcode code = curl_easy_perform(h);
#endif
  // After the head, a wanted first read is all that counts: how the read went, or the rest of the
  // body, changes nothing.
  bool read_ended = transfer.first_read_bytes && (transfer.first_read_done || transfer.head_done);
  if (code != CURLE_OK && !read_ended) {
    if (transfer.stalled_for) {
      // Only a connection that stands is watched, so this is never a failure to connect.
      return Exchange::failed(HttpErrorKind::NetworkError,
                              "no data moved for " + std::to_string(transfer.stalled_for->count()) + " ms");
    }
    std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return Exchange::failed(kind_for(code, h, detail.c_str()), detail);
  }
  // curl takes a connection that closes inside the head for the end of a reply; it is a reply cut
  // off, whatever status line it began with.
  if (!transfer.head_done) return Exchange::failed(HttpErrorKind::NetworkError, kReplyHeadCutOff);

  Exchange::Reply reply;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<std::uint16_t>(status);
  char* location = nullptr;
  bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    reply.location = location;
  }
  reply.body = std::move(transfer.body);
  return Exchange{std::move(reply), HttpErrorKind::NetworkError, ""};
}

}  // namespace mervane_lib::platform
