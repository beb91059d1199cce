/*
 * Hashes bytes with SHA-256 through the Windows CNG provider, opening the algorithm, hashing and
 * closing it again on each call.
 */
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace mervane_lib::platform {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  BCRYPT_ALG_HANDLE alg = nullptr;
  // When the provider cannot be opened, the zero-filled digest set above is returned as it is.
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return digest;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    // The data may exceed what one call takes; feed it in pieces.
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // Pieces of at most 2^30 bytes stay within the ULONG length the call takes.
      const ULONG chunk = rest.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(rest.size());
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), chunk, 0);
      rest.remove_prefix(chunk);
    }
    BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return digest;
}

}  // namespace mervane_lib::platform
