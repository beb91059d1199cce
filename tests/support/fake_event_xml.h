#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace mervane_lib::test_support {

// One event record as the event-log utility prints it in XML, with a fixed time.
inline std::string event_xml(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return fmt::format(
      "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='{}'/>"
      "<EventID>{}</EventID><Level>{}</Level><TimeCreated SystemTime='2026-03-01T10:00:00.0000000Z'/>"
      "<EventRecordID>{}</EventRecordID></System></Event>\r\n",
      provider, id, level, record);
}

}  // namespace mervane_lib::test_support
