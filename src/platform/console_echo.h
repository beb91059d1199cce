#pragma once

#include <memory>

namespace mervane_lib::platform {

// While alive, what is typed at a terminal on standard input is not shown (for secrets read
// from standard input). Does nothing when standard input is redirected. The terminal's mode
// comes back when the guard goes, and also when the process is interrupted meanwhile.
class StdinEchoOff {
public:
  StdinEchoOff();
  ~StdinEchoOff();
  StdinEchoOff(const StdinEchoOff&) = delete;
  StdinEchoOff& operator=(const StdinEchoOff&) = delete;

  struct Saved;

private:
  std::unique_ptr<Saved> saved_;
};

}  // namespace mervane_lib::platform
