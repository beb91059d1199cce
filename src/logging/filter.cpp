/*
 * Parses filter directives into a default level and a list of target prefixes with levels, and
 * answers whether an event passes. parse keeps the last directive of each target and sorts the
 * list longest first, so enabled can stop at the first prefix that matches.
 */
#include "logging/filter.h"

#include <algorithm>


namespace mervane_lib::logging {

namespace {

std::string_view trim_ascii(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  });
}

}  // namespace

Filter Filter::parse(std::string_view directives, bool* valid) {
  Filter f;
  bool any = false;
  size_t start = 0;
  // The "<=" also handles the piece after the last comma; empty pieces, as in ",,", are skipped.
  while (start <= directives.size()) {
    size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view d = trim_ascii(directives.substr(start, comma - start));
    start = comma + 1;
    if (d.empty()) continue;
    const size_t eq = d.find('=');
    if (eq == std::string_view::npos) {
      // A bare level word sets the default, so a target spelt like a level word cannot be given
      // alone.
      if (auto level = parse_level(d)) {
        f.default_level_ = *level;
        any = true;
      } else if (valid_target(d)) {
        f.targets_.emplace_back(std::string(d), Level::Trace);
        any = true;
      }
      continue;
    }
    std::string_view target = trim_ascii(d.substr(0, eq));
    auto level = parse_level(trim_ascii(d.substr(eq + 1)));
    // A piece with an unknown level or a bad target is dropped.
    if (!level || !valid_target(target)) continue;
    f.targets_.emplace_back(std::string(target), *level);
    any = true;
  }
  // A later directive for the same target replaces an earlier one.
  std::vector<std::pair<std::string, Level>> unique;
  // Walking backwards keeps the last directive per target, so "a=info,a=warn" leaves a=warn.
  for (auto it = f.targets_.rbegin(); it != f.targets_.rend(); ++it)
    if (std::none_of(unique.begin(), unique.end(), [&](const auto& u) { return u.first == it->first; }))
      unique.push_back(*it);
  // The stable sort keeps targets of equal length in that order.
  std::stable_sort(unique.begin(), unique.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  f.targets_ = std::move(unique);
  // Without any parsed directive, the default stays at Error.
  if (valid) *valid = any;
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& [prefix, max] : targets_)
    if (target.substr(0, prefix.size()) == prefix) return level <= max && max != Level::Off;
  return level <= default_level_ && default_level_ != Level::Off;
}

Level Filter::max_level() const {
  Level m = default_level_;
  for (const auto& t : targets_) m = std::max(m, t.second);
  return m;
}

}  // namespace mervane_lib::logging
