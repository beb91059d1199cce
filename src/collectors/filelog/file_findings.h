#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_engine.h"
#include "playbooks/playbook.h"

namespace mervane_lib::collectors::filelog {

inline constexpr std::size_t kMaxFingerprintsPerFile = 12;
inline constexpr std::size_t kMaxFindingsPerFile = 5;

// What the findings of one file say about it.
struct FileContext {
  std::string path_text;       // keys the cursor and forms the source
  std::string group_label;
  std::string display_folder;
  std::string file_name;
  bool cbs = false;
};

// The findings from the text appended to one file, which starts at byte `start_offset` of it:
// one per distinct line shape (the latest line of each), at most five. A shape that no
// playbook explains is kept only once it was seen twice.
std::vector<rules::Finding> findings_from_appended_text(const FileContext& file, std::string_view text,
                                                        std::uint64_t start_offset,
                                                        const std::vector<playbooks::Playbook>& playbooks);

}  // namespace mervane_lib::collectors::filelog
