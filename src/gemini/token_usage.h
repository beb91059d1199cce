#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mervane_lib::gemini {

// The token counts of one reply, with the model's price rates and the estimated cost in US dollars
// (all three absent when the model has no price row).
struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<double> input_rate_per_m;
  std::optional<double> output_rate_per_m;
  std::optional<double> estimated_cost_usd;
  std::string model;

  bool operator==(const TokenUsage&) const = default;
};

// US dollars per million tokens for the models whose names start with the prefix.
struct ModelPrice {
  std::string_view prefix;
  double input_per_m;
  double output_per_m;
};

// Tried in order; the first prefix the model name starts with gives the price (so a longer prefix
// comes before the shorter one it extends).
inline constexpr std::array<ModelPrice, 7> MODEL_PRICES = {{
    {"gemini-3.5-flash", 1.5, 9},
    {"gemini-3.1-flash-lite", 0.25, 1.5},
    {"gemini-3.1-pro", 2, 12},
    {"gemini-3-flash", 0.5, 3},
    {"gemini-2.5-flash-lite", 0.1, 0.4},
    {"gemini-2.5-flash", 0.3, 2.5},
    {"gemini-2.5-pro", 1.25, 10},
}};

// The price row of a model name, leading "models/" repetitions removed; nothing when none matches.
std::optional<ModelPrice> price_for_model(std::string_view model);

// Fills the rates and the estimated cost from the price of `usage.model`.
void price_usage(TokenUsage& usage);

// The usage as a dynamic JSON object (keys sorted when printed); absent rates and cost are null.
nlohmann::json token_usage_to_value(const TokenUsage& usage);

}  // namespace mervane_lib::gemini
