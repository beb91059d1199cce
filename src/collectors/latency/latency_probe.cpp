/*
 * Times one HTTP GET of a latency target, reading only the first kProbeBodyBytes of the body. The
 * result carries url and label before the request, so a failure still names its target.
 */
#include "collectors/latency/latency_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/http_client.h"

namespace mervane_lib::collectors::latency {

LatencyResult probe_latency_target(const LatencyTarget& target) {
  LatencyResult result;
  result.url = target.url;
  result.label = latency_target_display_label(target);

  // The clock starts before the client is built, so its setup counts in the measured time.
  const auto start = std::chrono::steady_clock::now();
  platform::HttpClient client({.connect_timeout = kProbeStepTimeout,
                               .read_timeout = kProbeStepTimeout,
                               .write_timeout = kProbeStepTimeout,
                               .overall_timeout = std::nullopt,
                               .max_redirects = kProbeMaxRedirects});
  platform::HttpRequest request;
  request.url = target.url;
  request.headers = {{"User-Agent", "Mervane/0.1"}, {"Accept", "*/*"}};
  request.first_read_bytes = kProbeBodyBytes;
  platform::HttpResult reply = client.send(request);
  // On failure the client's description becomes the error and no time is set.
  if (!reply.ok()) {
    result.error = reply.error().describe();
    return result;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto cap = static_cast<long long>(std::numeric_limits<std::uint32_t>::max());
  result.ok = true;
  // Clamped to the uint32 range: a negative count becomes 0.
  result.rtt_ms = static_cast<std::uint32_t>(std::clamp<long long>(elapsed.count(), 0, cap));
  return result;
}

}  // namespace mervane_lib::collectors::latency
