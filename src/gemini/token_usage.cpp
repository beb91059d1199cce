/*
 * Prices token usage by model-name prefix, and turns usage into JSON with null for any absent rate
 * or cost.
 */
#include "gemini/token_usage.h"

#include <nlohmann/json.hpp>

namespace mervane_lib::gemini {

std::optional<ModelPrice> price_for_model(std::string_view model) {
  while (model.starts_with("models/")) model.remove_prefix(7);
  for (const ModelPrice& row : MODEL_PRICES) {
    // The first match wins, so "gemini-2.5-flash-lite" rows must stay ahead of "gemini-2.5-flash".
    if (model.starts_with(row.prefix)) return row;
  }
  return std::nullopt;
}

void price_usage(TokenUsage& usage) {
  std::optional<ModelPrice> price = price_for_model(usage.model);
  if (!price) {
    // This clears any rates and cost left from an earlier pricing.
    usage.input_rate_per_m = usage.output_rate_per_m = usage.estimated_cost_usd = std::nullopt;
    return;
  }
  usage.input_rate_per_m = price->input_per_m;
  usage.output_rate_per_m = price->output_per_m;
  // Floating division avoids integer truncation. For 1,000 prompt and 500 output tokens on
  // gemini-2.5-flash: 0.001 × 0.3 + 0.0005 × 2.5 = 0.00155 USD.
  usage.estimated_cost_usd = (usage.prompt_tokens / 1'000'000.0) * price->input_per_m +
                             (usage.output_tokens / 1'000'000.0) * price->output_per_m;
}

nlohmann::json token_usage_to_value(const TokenUsage& usage) {
  auto number_or_null = [](const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return nlohmann::json{
      {"prompt_tokens", usage.prompt_tokens},
      {"output_tokens", usage.output_tokens},
      {"total_tokens", usage.total_tokens},
      {"input_rate_per_m", number_or_null(usage.input_rate_per_m)},
      {"output_rate_per_m", number_or_null(usage.output_rate_per_m)},
      {"estimated_cost_usd", number_or_null(usage.estimated_cost_usd)},
      {"model", usage.model},
  };
}

}  // namespace mervane_lib::gemini
