// Feeds arbitrary bytes to the log-line shape, the line rules, the candidate scan and the event
// XML helpers: no crash, every concerning line must be among the scan's candidates, and the
// scan's vector path and plain byte loops must find the same lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/eventlog/event_record.h"
#include "collectors/eventlog/xml_text.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/trigger_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervane_lib::collectors;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)filelog::line_shape(text);
  std::vector<std::size_t> starts;
  filelog::find_candidate_lines(text, starts);
  std::vector<std::size_t> bytewise_starts;
  filelog::find_candidate_lines_bytewise(text, bytewise_starts);
  if (bytewise_starts != starts) std::abort();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (filelog::is_concerning_line(line) && std::find(starts.begin(), starts.end(), at) == starts.end())
      std::abort();
    (void)filelog::is_suppressed_line(line);
    if (end == text.size()) break;
    at = end + 1;
  }

  for (std::string_view event : eventlog::split_events(text)) (void)eventlog::read_event(event);
  (void)eventlog::xml_element_text(text, "EventID");
  (void)eventlog::xml_attribute_value(text, "Provider", "Name");
  (void)eventlog::collect_words_limited(eventlog::normalize_event_text(text), 8);
  return 0;
}
