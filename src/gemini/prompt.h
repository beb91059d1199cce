#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/issue.h"
#include "records/metrics.h"
#include "settings/app_settings.h"

namespace mervane_lib::gemini {

// The two texts a Gemini request sends.
struct GeminiPrompt {
  std::string system;
  std::string user;
};

// The request that asks Gemini to explain one issue; the last part of its log file is added
// for a file-log issue whose file is not excluded.
GeminiPrompt build_issue_prompt(const Issue& issue, const AppSettings& settings);

// The request that asks Gemini to evaluate the whole device from its health and open issues.
GeminiPrompt build_eval_prompt(const HealthSummary& health, const std::vector<Issue>& open_issues,
                               const AppSettings& settings);

// The last 8 KiB of a log file as UTF-8 text (from the first whole line when cut); empty when
// the file cannot be read, is empty or looks binary.
std::string read_log_tail(const std::string& path);

// "- {}" per step, in order.
std::vector<std::string> format_recommendation_lines(const std::vector<std::string>& steps);

void strip_nul_bytes(std::string& bytes);

// The watched log locations: expanded, blank and excluded ones left out, each once.
std::vector<std::string> watched_locations(const AppSettings& settings);

std::string format_eval_issue(std::size_t position, const Issue& issue);

// The first `n` characters of the text.
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace mervane_lib::gemini
