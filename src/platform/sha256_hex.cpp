/*
 * Formats the SHA-256 digest as hex, high nibble first: the byte 0xa5 gives "a5", so 32 bytes give
 * 64 digits.
 */
#include "platform/sha256.h"

namespace mervane_lib::platform {

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const Sha256Digest d = sha256(bytes);
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t b : d) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace mervane_lib::platform
