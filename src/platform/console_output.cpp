#include <atomic>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/console_internal.h"

namespace mervane_lib::platform {

namespace {

// A listing goes out in a few writes; what waits here stays small.
constexpr std::size_t kOutputBlockBytes = 64 * 1024;

std::atomic<int> failure_status{1};

struct PendingOutput {
  std::mutex mutex;
  std::string text;
};

PendingOutput& pending() {
  // Never destroyed: output may still come while the process ends.
  static PendingOutput* const out = new PendingOutput;
  return *out;
}

void flush_locked(PendingOutput& out) {
  if (out.text.empty()) return;
  write_stream_now(StdStream::Out, out.text);
  out.text.clear();
}

}  // namespace

void write_stream(StdStream stream, std::string_view utf8) {
  PendingOutput& out = pending();
  std::lock_guard lock(out.mutex);
  if (stream == StdStream::Err) {
    // Both streams often go to one terminal: what was said first must appear first.
    flush_locked(out);
    write_stream_now(StdStream::Err, utf8);
    return;
  }
  if (out.text.size() + utf8.size() > kOutputBlockBytes) {
    flush_locked(out);
    // A text as large as a block goes out as it is, without a copy.
    if (utf8.size() >= kOutputBlockBytes) return write_stream_now(StdStream::Out, utf8);
  }
  out.text.append(utf8);
}

void set_status_on_write_failure(int status) { failure_status = status; }

int status_on_write_failure() { return failure_status; }

void flush_standard_output() {
  PendingOutput& out = pending();
  std::lock_guard lock(out.mutex);
  flush_locked(out);
}

}  // namespace mervane_lib::platform
