#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::collectors::eventlog {

// The utility's event XML has a fixed shape, so plain text search is enough (and tolerates
// what a strict parser would reject).

// The text inside the first element whose tag begins "<name", trimmed; none for an empty
// element ("<Level/>") or when the tag, its ">" or "</name>" is missing.
std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name);

// The value of an attribute in the opening tag of the first element "<element": after
// `name="` (or, failing that, `name='`) up to the same quote, as it stands.
std::optional<std::string> xml_attribute_value(std::string_view xml, std::string_view element, std::string_view name);

// One byte per character: ASCII letters lower-cased, ASCII digits kept, anything else a space.
std::string normalize_event_text(std::string_view text);

std::string keep_ascii_digits(std::string_view text);

// The last piece of the text split at '-', '/' and '\'.
std::string_view split_next_back(std::string_view text);

// The first `n` white-space separated words.
std::vector<std::string_view> collect_words_limited(std::string_view text, std::size_t n);

}  // namespace mervane_lib::collectors::eventlog
