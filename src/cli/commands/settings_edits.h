#pragma once

// Small pure helpers of the commands that edit the settings lists and scalar settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "records/latency_target.h"

namespace mervane_lib::cli {

// Removes every entry equal to `text` ignoring ASCII case; the others keep their order.
// Returns whether anything was removed.
bool retain_strings_not_matching(std::vector<std::string>& list, std::string_view text);

// Removes every target whose URL equals `url` ignoring ASCII case. Returns whether anything was
// removed.
bool retain_targets_not_matching(std::vector<LatencyTarget>& targets, std::string_view url);

// Appends `text` at the end.
void string_vec_push(std::vector<std::string>& list, std::string_view text);

// Whether some entry equals `text` ignoring ASCII case.
bool contains_ignoring_case(const std::vector<std::string>& list, std::string_view text);

// "1", "y", "on", "yes", "true" and "0", "n", "no", "off", "false", after trimming and folding the
// ASCII letters; anything else is "Expected a boolean (on/off), got '<folded text>'.".
Result<bool> parse_on_off(std::string_view text);

// The standard unsigned 32-bit decimal parse (optional "+", digits only, no trimming).
Result<std::uint32_t> parse_u32_value(std::string_view text);

}  // namespace mervane_lib::cli
