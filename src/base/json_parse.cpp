#include "base/json_parse.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mervane_lib {
namespace {

// Where the text first nests containers deeper than the limit (the outermost container is level
// 1): the offset of the bracket past it. Brackets inside strings do not count; the syntax is left
// to the reader.
std::optional<std::size_t> json_too_deep_at(std::string_view text, std::size_t depth_limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > depth_limit) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<nlohmann::json> parse_json_bounded(std::string_view text, std::size_t depth_limit) {
  // The check comes first, so that a document too deep is never built: the reader itself walks
  // without recursion, but copies and dumps of what it builds recurse once per level.
  if (auto at = json_too_deep_at(text, depth_limit)) {
    const std::string_view before = text.substr(0, *at);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::size_t line = 1;
    for (char c : before) line += c == '\n' ? 1 : 0;
    return Error(fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", line,
                             *at - line_start + 1, depth_limit));
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // The library tags its messages ("[json.exception.parse_error.101] "); the rest is the message.
    std::string message = e.what();
    const std::size_t close = message.find("] ");
    if (message.starts_with("[json.exception.") && close != std::string::npos) message.erase(0, close + 2);
    return Error(message);
  }
}

}  // namespace mervane_lib
