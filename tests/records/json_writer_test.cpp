/*
 * Pins down the exact JSON text the writer produces: shortest float text, where plain notation
 * gives way to exponent form, null for non-finite values, compact and pretty layouts, string
 * escapes, and dynamic nlohmann values.
 */
#include "records/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mervane_lib {
namespace {

// Each value is formatted at its own width, so 37.3f prints 37.3, and whole numbers keep .0. A
// float already takes exponent form at 1e13 and 1e-7, while a double stays plain through 1e15 and
// 0.00001.
TEST(FormatFloat, ShortestTextAtTheFieldsOwnWidth) {
  struct Case {
    float value;
    const char* text;
  } floats[] = {
      {37.5f, "37.5"}, {15.0f, "15.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {37.3f, "37.3"}, {0.1f, "0.1"},
      {99.99f, "99.99"}, {16777216.0f, "16777216.0"}, {1e13f, "1e13"}, {1e-6f, "0.000001"}, {1e-7f, "1e-7"},
  };
  for (const auto& c : floats) EXPECT_EQ(format_float(c.value), c.text) << c.text;

  struct DoubleCase {
    double value;
    const char* text;
  } doubles[] = {
      {37.5, "37.5"},       {15.0, "15.0"},          {0.1, "0.1"},
      {1e15, "1000000000000000.0"},                  {1e16, "1e16"},
      {1.5e20, "1.5e20"},   {0.00001, "0.00001"},    {0.000001, "1e-6"},
      {-2.5e-300, "-2.5e-300"},                      {931.5133514404297, "931.5133514404297"},
  };
  for (const auto& c : doubles) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

TEST(FormatFloat, PlainNotationKeepsTheShortestDigits) {
  EXPECT_EQ(format_float_plain(1e20), "100000000000000000000.0");
  // Plain notation never uses an exponent: only the shortest digits that read back to the same
  // double are kept, and zeros fill the rest of the integer part.
  EXPECT_EQ(format_float_plain(18446744073709551616.0), "18446744073709552000.0");
  EXPECT_EQ(format_float_plain(1e-7), "0.0000001");
  EXPECT_EQ(format_float_plain(-0.0), "-0.0");
  EXPECT_EQ(format_float_plain(30.5), "30.5");
  EXPECT_EQ(format_float_plain(100.0), "100.0");
}

// Infinities and NaN have no JSON form, so each becomes null.
TEST(JsonWriter, NonFiniteFloatsAreNull) {
  JsonWriter out(false);
  out.begin_array();
  out.float_value(std::numeric_limits<float>::infinity());
  out.float_value(std::nan(""));
  out.float_value(-std::numeric_limits<double>::infinity());
  out.end_array();
  EXPECT_EQ(out.text(), "[null,null,null]");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
  auto build = [](JsonWriter& out) {
    out.begin_object();
    out.key("a");
    out.uint_value(1);
    out.key("empty");
    out.begin_array();
    out.end_array();
    out.key("list");
    out.string_array({"x", "y"});
    out.key("obj");
    out.begin_object();
    out.end_object();
    out.end_object();
  };
  JsonWriter compact(false), pretty(true);
  build(compact);
  build(pretty);
  EXPECT_EQ(compact.text(), R"({"a":1,"empty":[],"list":["x","y"],"obj":{}})");
  // Pretty output indents two spaces per level, but an empty array or object stays on one line.
  EXPECT_EQ(pretty.text(), "{\n  \"a\": 1,\n  \"empty\": [],\n  \"list\": [\n    \"x\",\n    \"y\"\n  ],\n  \"obj\": {}\n}");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The literal holds an embedded NUL, so its length comes from sizeof minus the terminator rather
  // than the first zero byte.
  static const char kInput[] = "q\" b\\ \n\t\r\b\f \x01\x1f\x7f \xE2\x80\xA6 \0 bad\xFF";
  append_json_string(out, std::string(kInput, sizeof kInput - 1));
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\n\\t\\r\\b\\f \\u0001\\u001f\x7f \xE2\x80\xA6 \\u0000 bad\xEF\xBF\xBD\"");
}

TEST(JsonWriter, DynamicValuesKeepSortedKeysAndFloatRules) {
  nlohmann::json value = {{"url", "u"}, {"label", "l"}, {"cost", 0.0}, {"n", -3}, {"big", 1e20}};
  JsonWriter out(false);
  out.json_value(value);
  // nlohmann objects keep sorted keys, so the output follows key order, not insertion order.
  EXPECT_EQ(out.text(), R"({"big":1e20,"cost":0.0,"label":"l","n":-3,"url":"u"})");
}

}  // namespace
}  // namespace mervane_lib
