/*
 * Builds the query for one channel's events and reads the utility's XML output back into
 * EventRecord values. split_events cuts the output into one text per event. read_event pulls the
 * needed fields from each text with the plain searches of xml_text, falling back field by field
 * when one is missing.
 */
#include "collectors/eventlog/event_record.h"

#include "base/integer_parse.h"
#include "base/utf8.h"
#include "collectors/eventlog/xml_text.h"
#include "platform/datetime.h"

namespace mervane_lib::collectors::eventlog {

std::vector<std::string> event_query_arguments(const std::string& channel) {
  // Newest first (/rd:true) and XML output (/f:xml); the XPath filter keeps levels 1 to 3 only.
  return {"qe", channel, "/c:40", "/rd:true", "/f:xml", "/q:*[System[(Level=1 or Level=2 or Level=3)]]"};
}

std::vector<std::string_view> split_events(std::string_view output) {
  std::vector<std::string_view> events;
  static constexpr std::string_view kOpen = "<Event", kClose = "</Event>";
  size_t from = 0;
  for (;;) {
    const size_t start = output.find(kOpen, from);
    if (start == std::string_view::npos) break;
    const size_t end = output.find(kClose, start);
    if (end == std::string_view::npos) break;
    events.push_back(output.substr(start, end + kClose.size() - start));
    // The search resumes after the closing tag, so events come out in output order and never
    // overlap.
    from = end + kClose.size();
  }
  return events;
}

std::string_view level_word(std::optional<std::uint32_t> level) {
  if (!level) return "info";
  switch (*level) {
    case 1: return "critical";
    case 2: return "error";
    case 3: return "warning";
    default: return "info";
  }
}

std::optional<EventRecord> read_event(std::string_view event_text) {
  const auto id_text = xml_element_text(event_text, "EventID");
  if (!id_text) return std::nullopt;
  // Non-digits are dropped before parsing, so " 41 " parses as 41. An id that still does not parse
  // drops the whole event.
  const auto event_id = parse_u32(keep_ascii_digits(*id_text));
  if (!event_id) return std::nullopt;

  EventRecord r;
  r.event_id = *event_id;
  if (auto name = xml_attribute_value(event_text, "Provider", "Name")) r.provider = *name;
  else if (auto text = xml_element_text(event_text, "Provider")) r.provider = *text;
  else r.provider = "Unknown";

  std::optional<std::uint32_t> level;
  if (auto text = xml_element_text(event_text, "Level"))
    if (auto n = parse_u32(*text)) level = *n;
  r.level_word = std::string(level_word(level));

  // Without a parsable EventRecordID the record number stays 0, which any bookmark of 0 or more
  // treats as already seen.
  if (auto text = xml_element_text(event_text, "EventRecordID"))
    if (auto n = parse_i64(*text)) r.record_number = *n;

  if (auto time = xml_attribute_value(event_text, "TimeCreated", "SystemTime")) r.time = *time;
  else r.time = platform::now_rfc3339_utc();

  if (event_text.size() > kEventXmlLimit) {
    // The cut point is moved back to a character start, so a multi-byte character that crosses
    // byte 2000 is dropped whole rather than split.
    r.xml = std::string(event_text.substr(0, utf8_floor_boundary(event_text, kEventXmlLimit)));
    r.xml += "\xE2\x80\xA6";
  } else {
    r.xml = std::string(event_text);
  }
  return r;
}

}  // namespace mervane_lib::collectors::eventlog
