#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/finding.h"
#include "playbooks/playbook_source.h"

namespace mervane_lib::collectors::filelog {

inline constexpr std::size_t kMaxFingerprintsPerFile = 12;
inline constexpr std::size_t kMaxFindingsPerFile = 5;
inline constexpr std::size_t kRememberedShapeBytes = 4096;

// What the findings of one file say about it.
struct FileContext {
  std::string path_text;       // keys the cursor and forms the source
  std::string group_label;
  std::string display_folder;
  std::string file_name;
  bool cbs = false;
};

// Takes the text appended to one file piece by piece as it is read, so the text is never held
// whole, and keeps per distinct line shape how often it was seen and its latest line. Lines
// may span pieces. Only the kept latest lines are turned into findings, at the end.
class AppendedTextScan {
public:
  // The text starts at byte `start_offset` of the file.
  AppendedTextScan(FileContext file, std::uint64_t start_offset);

  // The next bytes of the text.
  void feed(std::string_view piece);

  // Whether the shape limit was reached: the rest of the text is not looked at.
  bool full() const { return seen_.size() >= kMaxFingerprintsPerFile; }

  // Ends the text (a last line without a line feed counts) and gives one finding per distinct
  // line shape (the latest line of each), at most five. A shape that no playbook explains is
  // kept only once it was seen twice. The playbooks are asked for only when there is a shape.
  // The scan is spent afterwards.
  std::vector<Finding> finish(playbooks::PlaybookSource playbooks);

private:
  struct Seen {
    std::string fingerprint;
    std::size_t count = 0;
    std::string line;  // the latest, as read
    std::uint64_t offset = 0;
  };

  // `text` holds whole lines (the last one may lack its line feed) and starts at `offset`.
  void take_whole_lines(std::string_view text, std::uint64_t offset);
  void take_line(std::string_view line, std::uint64_t offset);
  // The index in seen_ of the line's shape, added when new.
  std::size_t shape_index(std::string_view line);

  FileContext file_;
  std::uint64_t end_offset_;  // of the bytes fed so far
  std::string partial_;       // the bytes after the last line feed fed so far
  std::vector<Seen> seen_;    // in the order the shapes were first met
  std::vector<std::pair<std::string, std::size_t>> shapes_;  // shape -> index in seen_
  std::vector<std::size_t> starts_;
};

// The findings of a text held whole (see AppendedTextScan).
std::vector<Finding> findings_from_appended_text(const FileContext& file, std::string_view text,
                                                        std::uint64_t start_offset,
                                                        playbooks::PlaybookSource playbooks);

}  // namespace mervane_lib::collectors::filelog
