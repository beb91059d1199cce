/*
 * Turns AppSettings into JSON in two ways, each walking the same field table in its order.
 * serialize_compact writes compact text through JsonWriter. app_settings_to_value builds an
 * nlohmann::json object by visiting each field's member pointer by its type.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/overloaded.h"
#include "records/json_writer.h"
#include "settings/settings_fields.h"
#include "settings/settings_json.h"

namespace mervane_lib {

std::string AppSettings::serialize_compact() const {
  JsonWriter out(false);
  out.begin_object();
  for (const auto& field : settings_fields::fields())
    std::visit([&](auto AppSettings::*m) { out.field(field.name, this->*m); }, field.member);
  out.end_object();
  return std::move(out).text();
}

nlohmann::json app_settings_to_value(const AppSettings& settings) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& field : settings_fields::fields()) {
    // operator[] inserts the key, so every field appears even before its value is set.
    nlohmann::json& slot = value[std::string(field.name)];
    std::visit(overloaded{
                   [&](double AppSettings::*m) {
                     const double v = settings.*m;
                     // JSON has no NaN or infinity, so non-finite values are written as null.
                     slot = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
                   },
                   [&](std::vector<LatencyTarget> AppSettings::*m) {
                     slot = nlohmann::json::array();
                     // Targets are converted one by one, keeping their order.
                     for (const auto& target : settings.*m) slot.push_back(latency_target_to_value(target));
                   },
                   [&](auto m) { slot = settings.*m; },
               },
               field.member);
  }
  return value;
}

}  // namespace mervane_lib
