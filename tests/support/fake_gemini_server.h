#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_http_server.h"

namespace mervane_lib::test_support {

// A loopback stand-in for the Gemini API: records every request and answers each with the reply
// set last (a 200 with one text part until told otherwise). Point the client at `base_url()`.
class FakeGeminiServer {
public:
  FakeGeminiServer()
      : server_([this](const ReceivedRequest&) {
          std::lock_guard lock(mutex_);
          return next_;
        }) {}

  void reply_with(CannedReply reply) {
    std::lock_guard lock(mutex_);
    next_ = std::move(reply);
  }
  void reply_json(int status, std::string body) {
    CannedReply reply = CannedReply::text(status, std::move(body));
    reply.headers = {{"Content-Type", "application/json"}};
    reply_with(std::move(reply));
  }

  std::string base_url() const { return server_.url(""); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }
  LoopbackHttpServer& http() { return server_; }

  // A generateContent reply body with the given parts array and usage object texts.
  static std::string reply_body(const std::string& parts, const std::string& usage = "") {
    std::string body = "{\"candidates\":[{\"content\":{\"parts\":" + parts + ",\"role\":\"model\"}}]";
    if (!usage.empty()) body += ",\"usageMetadata\":" + usage;
    return body + "}";
  }

private:
  std::mutex mutex_;
  CannedReply next_ = [] {
    CannedReply r = CannedReply::text(200, reply_body("[{\"text\":\"OK\"}]"));
    r.headers = {{"Content-Type", "application/json"}};
    return r;
  }();
  LoopbackHttpServer server_;
};

}  // namespace mervane_lib::test_support
