/*
 * Checks json_text, which sorts object keys by byte value in both compact and pretty output,
 * escapes only quote, backslash and control characters, and keeps empty containers on one line. It
 * also checks write_json_list, which streams a list through TextChunks in pieces ending at line
 * feeds that join into serialize_list's pretty text plus a final line feed.
 */
#include "cli/json_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/latency_target.h"

namespace mervane_lib::cli {
namespace {

TEST(JsonText, DynamicObjectsSortKeysByByteValueInBothForms) {
  // "Alpha" sorts before lowercase keys, and the key whose first byte is 0xC3 comes last because
  // that byte is above any ASCII byte.
  nlohmann::json value = {{"zeta", 1}, {"Alpha", true}, {"\xC3\xA9t\xC3\xA9", "\xE2\x80\xA6"},
                          {"mid", nlohmann::json::array()}, {"obj", nlohmann::json::object()},
                          {"list", {1.5, nullptr, "x"}}};
  EXPECT_EQ(json_text(value, false),
            "{\"Alpha\":true,\"list\":[1.5,null,\"x\"],\"mid\":[],\"obj\":{},\"zeta\":1,"
            "\"\xC3\xA9t\xC3\xA9\":\"\xE2\x80\xA6\"}");
  // Pretty output indents by two spaces and puts one space after each colon, while empty nested
  // containers stay as [] and {}.
  EXPECT_EQ(json_text(value, true),
            "{\n"
            "  \"Alpha\": true,\n"
            "  \"list\": [\n"
            "    1.5,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"mid\": [],\n"
            "  \"obj\": {},\n"
            "  \"zeta\": 1,\n"
            "  \"\xC3\xA9t\xC3\xA9\": \"\xE2\x80\xA6\"\n"
            "}");
}

TEST(JsonText, EscapesOnlyQuoteBackslashAndControls) {
  const nlohmann::json value = std::string("q\" b\\ \b\t\n\f\r \x01\x1f \x7f /");
  EXPECT_EQ(json_text(value, false), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f /\"");
}

TEST(JsonText, EmptyContainersAtTopLevel) {
  EXPECT_EQ(json_text(nlohmann::json::array(), true), "[]");
  EXPECT_EQ(json_text(nlohmann::json::object(), true), "{}");
  EXPECT_EQ(json_text(nlohmann::json::object(), false), "{}");
}

TEST(JsonList, PiecesEndAtLineFeedsAndMakeUpTheWholeArray) {
  std::vector<LatencyTarget> targets;
  for (int i = 0; i < 40; ++i) {
    targets.push_back({"http://127.0.0.1:" + std::to_string(8000 + i) + "/", "T\xE2\x80\xA6 \"" + std::to_string(i)});
  }
  // The three lists are empty, one entry, and forty entries, whose labels hold quotes that need
  // escaping.
  for (const auto& list : {std::vector<LatencyTarget>(), std::vector<LatencyTarget>(1, targets[0]), targets}) {
    std::vector<std::string> pieces;
    TextChunks chunks([&](std::string_view piece) { pieces.emplace_back(piece); }, 100);
    write_json_list(list, chunks);
    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i + 1 < pieces.size()) {
        EXPECT_EQ(pieces[i].back(), '\n') << pieces[i];
      }
      whole += pieces[i];
    }
    // The joined pieces must equal the pretty serialization followed by one line feed.
    EXPECT_EQ(whole, serialize_list(list, true) + "\n");
    if (list.size() > 1) {
      // With 100-byte pieces, forty entries must span more than 10 pieces, so the list goes out as
      // it is written.
      EXPECT_GT(pieces.size(), 10u);
    }
  }
}

}  // namespace
}  // namespace mervane_lib::cli
