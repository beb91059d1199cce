/*
 * Plain text searches that pull values out of event XML and reduce text to comparable words. The
 * element and attribute readers take the first match of a tag prefix and never follow nesting.
 * normalize_event_text and collect_words_limited together turn free text into the lower-case words
 * of a fingerprint. keep_ascii_digits and split_next_back clean up single values.
 */
#include "collectors/eventlog/xml_text.h"

#include "base/text.h"

namespace mervane_lib::collectors::eventlog {

std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name);
  const size_t start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t gt = xml.find('>', start);
  if (gt == std::string_view::npos) return std::nullopt;
  // A tag ending "/>" is empty, so "<Level/>" gives none rather than the text of some later
  // element.
  if (gt > 0 && xml[gt - 1] == '/') return std::nullopt;
  const std::string close = "</" + std::string(name) + ">";
  // The close tag is searched for from after the open tag's ">", so "<EventID> 41 </EventID>"
  // yields "41" once trimmed.
  const size_t end = xml.find(close, gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(trim_whitespace(xml.substr(gt + 1, end - gt - 1)));
}

std::optional<std::string> xml_attribute_value(std::string_view xml, std::string_view element,
                                               std::string_view name) {
  const size_t start = xml.find("<" + std::string(element));
  if (start == std::string_view::npos) return std::nullopt;
  const size_t gt = xml.find('>', start);
  if (gt == std::string_view::npos) return std::nullopt;
  const std::string_view tag = xml.substr(start, gt - start);
  // The double-quoted form is tried first; a single-quoted value is read only when no `name="`
  // appears in the tag.
  for (char quote : {'"', '\''}) {
    const std::string needle = std::string(name) + "=" + quote;
    const size_t at = tag.find(needle);
    if (at == std::string_view::npos) continue;
    const size_t value_start = at + needle.size();
    const size_t value_end = tag.find(quote, value_start);
    // A value whose closing quote is missing inside the tag gives none, without trying the other
    // quote.
    if (value_end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(value_start, value_end - value_start));
  }
  return std::nullopt;
}

std::string normalize_event_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b >= 'A' && b <= 'Z') out += static_cast<char>(b - 'A' + 'a');
      else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) out += static_cast<char>(b);
      else out += ' ';
      ++i;
      continue;
    }
    // A multi-byte character is one character: one space. Continuation bytes belong to it.
    out += ' ';
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string keep_ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string_view split_next_back(std::string_view text) {
  const size_t at = text.find_last_of("-/\\");
  // Text without any separator comes back whole; "a-b/c" gives "c".
  if (at == std::string_view::npos) return text;
  return text.substr(at + 1);
}

std::vector<std::string_view> collect_words_limited(std::string_view text, std::size_t n) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (words.size() < n) {
    while (i < text.size()) {
      const size_t len = leading_whitespace_length(text.substr(i));
      // Skipping repeats until no whitespace is left at `i`, so runs of separators produce no
      // empty words. Example: "  ab  cd ef" with n 2 gives "ab" and "cd".
      if (len == 0) break;
      i += len;
    }
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && leading_whitespace_length(text.substr(j)) == 0) ++j;
    words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

}  // namespace mervane_lib::collectors::eventlog
