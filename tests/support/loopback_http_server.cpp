#include "support/loopback_http_server.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace mervane_lib::test_support {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
constexpr int kSendFlags = 0;
void init_sockets() {
  // A function-local static makes WSAStartup run on the first call only; its result is kept in a
  // variable that is not read.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
constexpr int kSendFlags = MSG_NOSIGNAL;  // a client that hung up must not kill the test process
void init_sockets() {}
#endif

// The class keeps sockets as std::intptr_t, wide enough for both a Windows SOCKET and a POSIX
// descriptor; this turns one back.
Socket to_socket(std::intptr_t s) { return static_cast<Socket>(s); }

// Whether the socket has something to read within the time given. poll, not select, on POSIX: the
// process list of a test's scan may hold thousands of descriptors open, and select cannot watch a
// descriptor numbered FD_SETSIZE or above (FD_SET then writes past its set on the stack).
bool readable(Socket s, std::chrono::milliseconds time) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{};
  // Splits the milliseconds for select, e.g. 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = static_cast<long>(time.count() / 1000);
  tv.tv_usec = static_cast<long>((time.count() % 1000) * 1000);
  // Windows ignores select's first argument, so 0 is passed.
  return select(0, &set, nullptr, nullptr, &tv) > 0;
#else
  pollfd p{};
  p.fd = s;
  p.events = POLLIN;
  return ::poll(&p, 1, static_cast<int>(time.count())) > 0;
#endif
}

bool send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    // At most 64 KiB per call, so the length fits an int; a short send only moves the view forward
    // and the loop goes on.
    int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 16));
    int sent = static_cast<int>(::send(s, data.data(), chunk, kSendFlags));
    // Zero or an error means the peer is gone, and the caller gets false.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Folds only ASCII letters, so header names compare case-insensitively without depending on the
// locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string format_reply(const CannedReply& reply, bool head_only) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    if (iequals(name, "Content-Length")) has_length = true;
    out += name + ": " + value + "\r\n";
  }
  // 1xx, 204 and 304 replies carry no body: no Content-Length is added and any body set is left
  // out.
  bool bodiless = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
  // A Content-Length the reply sets itself is sent as given and no second one is added, even if it
  // does not match the body.
  if (!has_length && !bodiless) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  // One request per connection: the reply says so, and serve closes the socket after sending it.
  out += "Connection: close\r\n\r\n";
  // A HEAD reply keeps the Content-Length of the body it leaves out.
  if (!bodiless && !head_only) out += reply.body;
  return out;
}

// Parses the request head (without its blank line); false when it is not HTTP.
bool parse_head(std::string_view head, ReceivedRequest& request) {
  // The method runs up to the first space and the target up to the last, so "GET /a b HTTP/1.1"
  // gives the target "/a b".
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  while (line_end != std::string_view::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // With no CRLF after it, the last header runs to the end of the head.
    std::string_view header = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    size_t colon = header.find(':');
    // Lines without a colon are skipped rather than failing the request.
    if (colon == std::string_view::npos) continue;
    // Names and values are trimmed of spaces and tabs; repeated headers are all kept, in order.
    request.headers.emplace_back(std::string(trim(header.substr(0, colon))), std::string(trim(header.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins, so of two Content-Length headers the first one counts.
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

CannedReply CannedReply::text(int status, std::string body) {
  CannedReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain"}};
  reply.body = std::move(body);
  return reply;
}

CannedReply CannedReply::redirect(int status, std::string location) {
  CannedReply reply;
  reply.status = status;
  reply.headers = {{"Location", std::move(location)}};
  return reply;
}

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, CannedReply> routes)
    : LoopbackHttpServer([routes = std::move(routes)](const ReceivedRequest& request) {
        // Routes match the path without its query, e.g. "/a?x=1" looks up "/a"; an unknown path
        // gets a 404 text reply.
        std::string path = request.target.substr(0, request.target.find('?'));
        auto found = routes.find(path);
        return found != routes.end() ? found->second : CannedReply::text(404, "not found");
      }) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  init_sockets();
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) throw std::runtime_error("loopback server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(s);
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
  }
  listener_ = static_cast<std::intptr_t>(s);
  port_ = ntohs(address.sin_port);
  // The acceptor starts last because it reads listener_, which is set only once listening has
  // succeeded.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a thread between checking its wait predicate and sleeping cannot miss
    // the notify that follows.
    stopping_ = true;
  }
  stop_signal_.notify_all();
  work_ready_.notify_all();
  // The acceptor is joined before the listener is closed, so it never polls a closed socket;
  // connections still queued and never taken by a worker are closed last.
  acceptor_.join();
  close_socket(to_socket(listener_));
  for (std::thread& worker : workers_) worker.join();
  for (std::intptr_t s : waiting_) close_socket(to_socket(s));
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::wait_unless_stopping(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  // True when the whole time passed, false as soon as the server is stopping.
  return !stop_signal_.wait_for(lock, time, [this] { return stopping_.load(); });
}

void LoopbackHttpServer::accept_loop() {
  Socket listener = to_socket(listener_);
  while (!stopping_) {
    // A 20 ms poll, so the loop notices stopping_ soon after the destructor sets it.
    if (!readable(listener, std::chrono::milliseconds(20))) continue;
    Socket client = ::accept(listener, nullptr, nullptr);
    if (client == kNoSocket) continue;
    std::lock_guard lock(mutex_);
    waiting_.push_back(static_cast<std::intptr_t>(client));
    // A new thread only when every one started so far is busy with a connection.
    if (idle_workers_ < waiting_.size()) {
      ++idle_workers_;
      workers_.emplace_back([this] { worker_loop(); });
    }
    work_ready_.notify_one();
  }
}

void LoopbackHttpServer::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes on a queued connection or on stop; on stop it returns even if connections are still
    // queued, and the destructor closes those.
    work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    std::intptr_t client = waiting_.front();
    waiting_.pop_front();
    // idle_workers_ counts the workers waiting here; lowering it while one serves tells the
    // acceptor to start another thread for the next connection.
    --idle_workers_;
    // The mutex is released while serving so the acceptor and other workers are not blocked.
    lock.unlock();
    serve(client);
    lock.lock();
    ++idle_workers_;
  }
}

void LoopbackHttpServer::serve(std::intptr_t raw_socket) {
  Socket s = to_socket(raw_socket);
  std::string data;
  size_t head_end = std::string::npos;
  size_t body_length = 0;
  ReceivedRequest request;
  char buffer[8192];
  // Read the head, then as much body as its Content-Length says; a silent client is given up on
  // when the server stops.
  while (!stopping_) {
    // The +4 skips the blank line: a head ending at offset 100 with Content-Length 5 is complete
    // at 109 bytes.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
    if (!readable(s, std::chrono::milliseconds(20))) continue;
    int got = static_cast<int>(::recv(s, buffer, sizeof(buffer), 0));
    // The peer closing or a receive error ends the read.
    if (got <= 0) break;
    data.append(buffer, static_cast<size_t>(got));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        if (!parse_head(std::string_view(data).substr(0, head_end), request)) break;
        // Without a Content-Length the body is taken as empty.
        if (auto length = request.header("Content-Length")) body_length = std::stoul(*length);
      }
    }
  }
  // When the head never completed, the body is short, the head was not HTTP or the server stopped
  // mid-read, the socket is closed with no reply and the request is not recorded.
  if (head_end == std::string::npos || data.size() < head_end + 4 + body_length) {
    close_socket(s);
    return;
  }
  request.body = data.substr(head_end + 4, body_length);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so requests() already shows it while the reply is held
    // back.
    requests_.push_back(request);
  }
  CannedReply reply = handler_(request);
  bool go_on = true;
  // never_answer holds the connection until the server stops; a delay waits first; either way a
  // stop means nothing is sent.
  if (reply.never_answer) {
    go_on = wait_unless_stopping(std::chrono::hours(24));
  } else if (reply.delay.count() > 0) {
    go_on = wait_unless_stopping(reply.delay);
  }
  // Pieces are sent one after another, each after its pause, in place of the formatted reply;
  // silent_after then keeps the connection open, unanswered, until stop.
  if (go_on && !reply.pieces.empty()) {
    for (const CannedReply::Piece& piece : reply.pieces) {
      if (piece.pause.count() > 0 && !wait_unless_stopping(piece.pause)) break;
      if (!send_all(s, piece.bytes)) break;
    }
    if (reply.silent_after) wait_unless_stopping(std::chrono::hours(24));
    go_on = false;
  }
  if (go_on) {
    // Raw bytes go out as given; otherwise the reply is formatted, without a body for HEAD.
    send_all(s, reply.raw ? *reply.raw : format_reply(reply, request.method == "HEAD"));
#ifdef _WIN32
    // Closes the sending side so the client sees the end of the reply.
    shutdown(s, SD_SEND);
#else
    shutdown(s, SHUT_WR);
#endif
    // Let the client read to the end before the socket goes, so it sees no reset.
    while (!stopping_ && readable(s, std::chrono::milliseconds(1000))) {
      if (::recv(s, buffer, sizeof(buffer), 0) <= 0) break;
    }
  }
  close_socket(s);
}

// Binds port 0 on loopback to learn a free port and closes the socket again, so nothing holds the
// port once it is returned.
std::uint16_t unused_loopback_port() {
  init_sockets();
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close_socket(s);
  return ntohs(address.sin_port);
}

}  // namespace mervane_lib::test_support
