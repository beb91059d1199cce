#pragma once

#include <optional>
#include <type_traits>

namespace mervane_lib {

// Whether a type is a std::optional of something.
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace mervane_lib
