/*
 * Helpers for editing settings lists and parsing command-line values: removal and lookup that
 * ignore ASCII case, on/off words, and 32-bit numbers.
 */
#include "cli/commands/settings_edits.h"

#include <algorithm>

#include "base/integer_parse.h"
#include "base/text.h"

namespace mervane_lib::cli {

bool retain_strings_not_matching(std::vector<std::string>& list, std::string_view text) {
  // erase_if removes every entry that matches, not only the first. The result is true when at
  // least one was removed.
  const auto removed =
      std::erase_if(list, [&](const std::string& entry) { return equals_ignore_ascii_case(entry, text); });
  return removed != 0;
}

bool retain_targets_not_matching(std::vector<LatencyTarget>& targets, std::string_view url) {
  const auto removed =
      std::erase_if(targets, [&](const LatencyTarget& target) { return equals_ignore_ascii_case(target.url, url); });
  return removed != 0;
}

// Appends without checking for an existing entry.
void string_vec_push(std::vector<std::string>& list, std::string_view text) { list.emplace_back(text); }

bool contains_ignoring_case(const std::vector<std::string>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return equals_ignore_ascii_case(entry, text); });
}

Result<bool> parse_on_off(std::string_view text) {
  // The text is trimmed and lowercased first, so " YES " gives true. The error quotes the
  // normalised word.
  const std::string word = ascii_lower(trim_whitespace(text));
  for (const char* yes : {"1", "y", "on", "yes", "true"})
    if (word == yes) return true;
  for (const char* no : {"0", "n", "no", "off", "false"})
    if (word == no) return false;
  return Error("Expected a boolean (on/off), got '" + word + "'.");
}

Result<std::uint32_t> parse_u32_value(std::string_view text) { return parse_u32(text); }

}  // namespace mervane_lib::cli
