/*
 * Turns a system message with unfilled inserts into one line to show, copying it once into a new
 * string while it reads the '%' escapes, and then trimming blanks at both ends.
 */
#include "platform/message_inserts.h"

#include "base/text.h"

namespace mervane_lib::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string fill_message_inserts(std::string_view message, std::string_view insert) {
  std::string out;
  out.reserve(message.size() + insert.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // A '%' that is the last character is copied as it stands.
    if (c != '%' || i + 1 == message.size()) {
      out += c;
      continue;
    }
    const char next = message[i + 1];
    // Text already copied before "%0" is still trimmed below.
    if (next == '0') break;
    if (next == '%' || next == '.' || next == '!') {
      out += next;
      ++i;
    } else if (next == 'n') {
      out += ' ';
      ++i;
    } else if (is_ascii_digit(next)) {
      std::size_t end = i + 1;
      while (end < message.size() && end < i + 3 && is_ascii_digit(message[end])) ++end;
      const bool first = message.substr(i + 1, end - i - 1) == "1";
      // A printf-style format of the insert ("%1!s!") goes with it.
      if (end < message.size() && message[end] == '!') {
        const std::size_t close = message.find('!', end + 1);
        // A '!' with no closing '!' leaves end on it, so it is copied as text afterwards.
        if (close != std::string_view::npos) end = close + 1;
      }
      if (first && !insert.empty()) {
        out += insert;
      } else {
        while (!out.empty() && out.back() == ' ') out.pop_back();
      }
      i = end - 1;
    } else {
      out += c;
    }
  }
  std::size_t start = 0;
  while (start < out.size() && is_blank(out[start])) ++start;
  std::size_t stop = out.size();
  while (stop > start && is_blank(out[stop - 1])) --stop;
  return out.substr(start, stop - start);
}

}  // namespace mervane_lib::platform
