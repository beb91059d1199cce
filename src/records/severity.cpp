/*
 * Maps the Severity and Category enums to their lower-case names and back. The name tables are
 * indexed by the enum's underlying value, so their order must match the enum declarations. Parsing
 * lowercases the text and falls back to warning or other.
 */
#include "records/severity.h"

#include <array>

#include "base/text.h"

namespace mervane_lib {

namespace {

constexpr std::array<std::string_view, 3> kSeverityNames = {"critical", "warning", "info"};
constexpr std::array<std::string_view, 7> kCategoryNames = {"performance", "stability", "storage", "network",
                                                             "updates",     "security",  "other"};

}  // namespace

// at() throws std::out_of_range for a value beyond the table instead of reading past it.
std::string_view severity_name(Severity severity) { return kSeverityNames.at(static_cast<std::size_t>(severity)); }

std::string_view category_name(Category category) { return kCategoryNames.at(static_cast<std::size_t>(category)); }

Severity parse_severity(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "critical") return Severity::critical;
  if (lower == "info") return Severity::info;
  return Severity::warning;
}

Category parse_category(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // The loop stops before the last name, "other", because the fallback returns it anyway.
  for (std::size_t i = 0; i + 1 < kCategoryNames.size(); ++i)
    if (lower == kCategoryNames[i]) return static_cast<Category>(i);
  return Category::other;
}

}  // namespace mervane_lib
