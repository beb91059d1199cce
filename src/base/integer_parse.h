#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace mervane_lib {

// Decimal integers in the standard form: an optional sign ("+" always, "-" for signed
// types only), then digits and nothing else. Failures carry the standard reasons:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in target type".
Result<std::uint64_t> parse_u64(std::string_view text);
Result<std::int64_t> parse_i64(std::string_view text);
Result<std::uint32_t> parse_u32(std::string_view text);

}  // namespace mervane_lib
