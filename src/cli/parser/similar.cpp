/*
 * Computes the case-insensitive Jaro similarity of two texts and uses it to choose a suggestion
 * that scores above a fixed threshold. most_similar is the entry point used for the parser's error
 * tips.
 */
#include "cli/parser/similar.h"

#include <algorithm>

#include "base/text.h"

namespace mervane_lib::cli {

namespace {

// A candidate must score strictly above this value to be suggested.
constexpr double kSuggestThreshold = 0.8;

}  // namespace

double jaro_similarity(const std::string& a_in, const std::string& b_in) {
  const std::string a = ascii_lower(a_in);
  const std::string b = ascii_lower(b_in);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // The match window is half the longer length minus one, never below zero: lengths 4 and 6 give
  // 2, and length 1 gives 0.
  const size_t window = std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t lo = i > window ? i - window : 0;
    const size_t hi = std::min(b.size(), i + window + 1);
    for (size_t j = lo; j < hi; ++j) {
      // Each character of b is matched at most once, to the first free equal character in the
      // window.
      if (b_hit[j] || a[i] != b[j]) continue;
      a_hit[i] = b_hit[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  // Walks the matched characters of both texts in order; each position where they differ counts
  // toward transpositions, and half that count is used.
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  // For example, "helo" against "help" has window 1, with three matches and no transpositions:
  // (3/4 + 3/4 + 1) / 3 ≈ 0.833, enough to suggest.
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

std::optional<std::string> most_similar(const std::string& text, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_score = kSuggestThreshold;
  for (const auto& c : candidates) {
    const double score = jaro_similarity(text, c);
    // Because the test is strictly greater, a tie keeps the earlier candidate.
    if (score > best_score) {
      best_score = score;
      best = c;
    }
  }
  return best;
}

}  // namespace mervane_lib::cli
