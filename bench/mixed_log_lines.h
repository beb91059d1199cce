#pragma once

// A burst of mixed log lines, about 1 % of them concerning, for the file-log benchmarks.

#include <cstring>
#include <random>
#include <string>

namespace mervane_bench {

// Whole lines, at most `bytes` in all, the same text on every call. With `renumbered`, the
// digits of each concerning line are drawn anew, as the times and numbers in a burst of one
// message change from line to line.
inline std::string mixed_log_lines(std::size_t bytes, bool renumbered = false) {
  static const char* kPlain[] = {
      "2026-03-01 10:15:30.123 [worker-3] INFO request served path=/api/items status=200 took=12ms\n",
      "Mar  1 10:15:31 host systemd[1]: Started Session 42 of user alice.\n",
      "2026-03-01T10:15:32Z level=info msg=\"cache warmed\" entries=1024\n",
      "[2026-03-01 10:15:33] scheduler: job nightly-backup queued for 02:00\n",
      "10:15:34 connection from 10.0.0.7 accepted, tls=1.3, cipher=TLS_AES_128_GCM_SHA256\n",
  };
  static const char* kConcerning[] = {
      "2026-03-01 10:15:35 [worker-1] ERROR Failed to open /var/lib/app/db.lock: permission denied\n",
      "Mar  1 10:15:36 host kernel: EXT4-fs error (device sda1): htree_dirblock_to_tree: bad entry\n",
  };
  std::mt19937 rng(7);
  std::mt19937 digits(11);
  std::string text;
  for (;;) {
    const bool concerning = rng() % 100 == 0;
    const char* line = concerning ? kConcerning[rng() % 2] : kPlain[rng() % 5];
    if (text.size() + std::strlen(line) > bytes) break;
    const std::size_t at = text.size();
    text += line;
    if (renumbered && concerning)
      for (std::size_t k = at; k < text.size(); ++k)
        if (text[k] >= '0' && text[k] <= '9') text[k] = static_cast<char>('0' + digits() % 10);
  }
  return text;
}

}  // namespace mervane_bench
