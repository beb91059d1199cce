#pragma once

#include <cstdint>

namespace mervane_lib::cli {

// "Good" at 85 and above, "Fair" from 65 to 84, "Poor" at 64 and below.
inline const char* score_label(std::uint8_t score) {
  if (score >= 85) return "Good";
  if (score >= 65) return "Fair";
  return "Poor";
}

}  // namespace mervane_lib::cli
