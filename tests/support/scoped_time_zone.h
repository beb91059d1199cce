#pragma once

// Pins the process's time zone (the TZ variable) for one test and puts it back afterwards.
// Only POSIX builds read TZ; on Windows `supported()` is false and tests skip.

#include <cstdlib>
#include <optional>
#include <string>

namespace mervane_lib::test_support {

class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
#ifndef _WIN32
    if (const char* old = std::getenv("TZ")) saved_ = std::string(old);
    ::setenv("TZ", zone, 1);
#else
    (void)zone;
#endif
  }
  ~ScopedTimeZone() {
#ifndef _WIN32
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
#endif
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  static constexpr bool supported() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }

private:
  std::optional<std::string> saved_;
};

}  // namespace mervane_lib::test_support
