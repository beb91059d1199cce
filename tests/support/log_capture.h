#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/filter.h"
#include "logging/sink.h"

namespace mervane_lib::test_support {

// One event as it reached the sink, with its views copied and each field value as text.
struct CapturedEvent {
  logging::Level level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;

  bool operator==(const CapturedEvent&) const = default;
};

// Readable test failures: "DEBUG target: message name=value ...".
inline std::ostream& operator<<(std::ostream& os, const CapturedEvent& e) {
  os << static_cast<int>(e.level) << ' ' << e.target << ": " << e.message;
  for (const auto& [name, value] : e.fields) os << ' ' << name << '=' << value;
  return os;
}

// Replaces the process's sinks with one that records every event its filter admits (all levels
// by default), and removes it again at the end of the test.
class LogCapture {
public:
  explicit LogCapture(const std::string& filter = "trace") {
    auto sink = std::make_unique<Recorder>(this);
    std::vector<std::pair<logging::Filter, std::unique_ptr<logging::Sink>>> sinks;
    sinks.emplace_back(logging::Filter::parse(filter), std::move(sink));
    logging::replace_sinks_for_testing(std::move(sinks));
  }
  ~LogCapture() { logging::replace_sinks_for_testing({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

private:
  class Recorder : public logging::Sink {
  public:
    explicit Recorder(LogCapture* owner) : owner_(owner) {}
    void on_event(const logging::Event& e) override {
      CapturedEvent captured{e.level, std::string(e.target), std::string(e.message), {}};
      for (const logging::Field& f : e.fields) {
        std::string text = std::visit(
            [](const auto& v) -> std::string {
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>) return v ? "true" : "false";
              else return fmt::format("{}", v);
            },
            f.value);
        captured.fields.emplace_back(std::string(f.name), std::move(text));
      }
      std::lock_guard lock(owner_->mutex_);
      owner_->events_.push_back(std::move(captured));
    }

  private:
    LogCapture* owner_;
  };

  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
};

}  // namespace mervane_lib::test_support
