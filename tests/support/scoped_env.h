#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"

namespace mervane_lib::test_support {

// Sets an environment variable for one test and puts the old value back (an absent variable
// comes back empty, which every reader here treats as absent).
class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)), old_(platform::get_env(name_)) {
    platform::set_env(name_, value);
  }
  ~ScopedEnv() { platform::set_env(name_, old_.value_or("")); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace mervane_lib::test_support
