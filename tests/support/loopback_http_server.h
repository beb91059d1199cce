#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A small threaded HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests and benchmarks
// that must never reach off the machine. Each connection is served on a thread of its own while it
// lasts and gets one reply, then the connection is closed. Threads are kept for later connections,
// so that a benchmark measures its client, not the server starting threads.
namespace mervane_lib::test_support {

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent on the request line ("/path?query")
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case-insensitive), if sent.
  std::optional<std::string> header(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before answering
  bool never_answer = false;           // read the request, then stay silent until the server stops
  std::optional<std::string> raw;      // bytes sent as they are instead of a formed reply

  // Bytes sent as they are, each piece after its pause, instead of a formed reply; the connection
  // is then closed, or with `silent_after` kept open and silent until the server stops.
  struct Piece {
    std::chrono::milliseconds pause{0};
    std::string bytes;
  };
  std::vector<Piece> pieces;
  bool silent_after = false;

  static CannedReply text(int status, std::string body);
  static CannedReply redirect(int status, std::string location);
};

class LoopbackHttpServer {
public:
  using Handler = std::function<CannedReply(const ReceivedRequest&)>;

  // Serves every request with the handler (called on connection threads, so it must be thread-safe).
  explicit LoopbackHttpServer(Handler handler);
  // Serves fixed replies by request path (the target without its query); other paths get 404.
  explicit LoopbackHttpServer(std::map<std::string, CannedReply> routes);
  ~LoopbackHttpServer();  // stops accepting, wakes silent connections and joins every thread

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by the path.
  std::string url(std::string_view path = "/") const;
  // Every request read so far, in arrival order.
  std::vector<ReceivedRequest> requests() const;

private:
  void accept_loop();
  void worker_loop();
  void serve(std::intptr_t socket);
  // Waits up to the time given; returns false when the server is stopping.
  bool wait_unless_stopping(std::chrono::milliseconds time);

  Handler handler_;
  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::condition_variable work_ready_;
  std::deque<std::intptr_t> waiting_;  // accepted connections no worker has taken yet
  std::size_t idle_workers_ = 0;
  std::vector<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
};

// A loopback port that nothing listens on (bound, then released), for refused connections.
std::uint16_t unused_loopback_port();

}  // namespace mervane_lib::test_support
