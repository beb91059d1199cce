#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mervane_lib::cli {

// Jaro similarity of two texts, 0 (nothing alike) to 1 (equal), ignoring ASCII letter case.
double jaro_similarity(const std::string& a, const std::string& b);

// The candidate most like `text`, when one is alike enough to suggest.
std::optional<std::string> most_similar(const std::string& text, const std::vector<std::string>& candidates);

}  // namespace mervane_lib::cli
