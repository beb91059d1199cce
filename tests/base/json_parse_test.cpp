/*
 * Checks parse_json_bounded, which fails once nesting passes a depth limit (256 by default) and
 * reports the line and column of the first bracket over that limit. Documents within the limit
 * must read the same as nlohmann::json::parse.
 */
#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mervane_lib {
namespace {

// Builds depth openers, the inner text, then depth closers; depth 2 with '[' gives [[1]].
std::string nested(std::size_t depth, char open, char close, const std::string& inner = "1") {
  std::string text(depth, open);
  text += inner;
  text.append(depth, close);
  return text;
}

// Builds depth nested single-key objects; depth 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

TEST(ParseJsonBounded, NestingUpToTheLimitReadsAndPastItFails) {
  // The 257th opening bracket sits at column 257.
  const std::string too_deep = "parse error at line 1, column 257: nesting deeper than 256 levels";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {nested(256, '[', ']'), ""},
      {nested_objects(256), ""},
      {nested(257, '[', ']'), too_deep},
      {nested(100'000, '[', ']'), too_deep},
      {nested(100'000, '[', ']').substr(0, 100'000), too_deep},  // never closed
      {std::string(257, '{'), too_deep},
      {"{\"error\":" + nested_objects(100'000) + "}", "parse error at line 1, column 1285: nesting deeper than 256 levels"},
      {"[\n" + nested(300, '[', ']'), "parse error at line 2, column 256: nesting deeper than 256 levels"},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", ""},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{\"a\":}", "parse error at line 1, column 6: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Result<nlohmann::json> parsed = parse_json_bounded(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
      // A document within the limit can be copied and written, which both recurse.
      const nlohmann::json copy = *parsed;
      EXPECT_EQ(copy.dump(), nlohmann::json::parse(c.text).dump());
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().to_string(), c.error);
    }
  }
}

TEST(ParseJsonBounded, TheLimitCanBeChosen) {
  // A limit of 2 admits [[1]] but not [[[1]]], and a limit of 0 still reads a bare scalar.
  EXPECT_TRUE(parse_json_bounded("[[1]]", 2).ok());
  EXPECT_EQ(parse_json_bounded("[[[1]]]", 2).error().to_string(),
            "parse error at line 1, column 3: nesting deeper than 2 levels");
  EXPECT_EQ(*parse_json_bounded("7", 0), nlohmann::json(7));
}

}  // namespace
}  // namespace mervane_lib
