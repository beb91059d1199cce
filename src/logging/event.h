#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "logging/level.h"

namespace mervane_lib::logging {

// A named value attached to an event. Texts are views: an event lives only for the call
// that raises it, so nothing is copied unless a sink keeps it. Floating-point values travel
// as doubles; an error or anything else is given as its display text.
using FieldValue = std::variant<std::string_view, std::int64_t, std::uint64_t, bool, double>;

struct Field {
  std::string_view name;
  FieldValue value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, bool v) : name(n), value(v) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  Field(std::string_view n, float v) : name(n), value(static_cast<double>(v)) {}
  template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Field(std::string_view n, I v) : name(n) {
    if constexpr (std::is_signed_v<I>) value = static_cast<std::int64_t>(v);
    else value = static_cast<std::uint64_t>(v);
  }
};

// One structured log event: fields keep the order in which they were given.
struct Event {
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

}  // namespace mervane_lib::logging
