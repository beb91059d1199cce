#pragma once

#include <string_view>

namespace mervane_lib {

enum class Severity { critical, warning, info };

enum class Category { performance, stability, storage, network, updates, security, other };

// The lower-case name: the JSON value, the store's column text and the command line's output.
std::string_view severity_name(Severity severity);
std::string_view category_name(Category category);

// Letter case is ignored but nothing is trimmed; any other text reads as warning.
Severity parse_severity(std::string_view text);
// Letter case is ignored but nothing is trimmed; any other text reads as other.
Category parse_category(std::string_view text);

}  // namespace mervane_lib
