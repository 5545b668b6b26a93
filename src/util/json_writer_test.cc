/*
 * Checks the exact text produced by the number functions and the writer. Numbers are compared at
 * both float widths, while the writer tests build nested documents call by call and compare the
 * whole string, so a misplaced comma or a missed escape fails them.
 */
#include "util/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(JsonNumber, ShortestTextOfEachWidth) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, "1.0"}, {0.6f, "0.6"}, {-0.0f, "-0.0"}, {0.1f, "0.1"}, {123456.0f, "123456.0"},
      {std::numeric_limits<float>::infinity(), "null"}, {std::nanf(""), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_number(c.value), c.text) << c.text;
  EXPECT_EQ(json_number(0.6), "0.6");
  EXPECT_EQ(json_number(5.0), "5.0");
  // Widening 0.6f keeps the float's rounding error, which the shortest double text must then show;
  // the float overload would give "0.6".
  EXPECT_EQ(json_number(static_cast<double>(0.6f)), "0.6000000238418579");
}

TEST(JsonWriter, NestsObjectsAndArraysWithCommas) {
  JsonWriter w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.value(1.0f);
  w.value(true);
  // An empty array as a later element needs a comma before it but none inside.
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b\"");
  w.value(std::string_view("x\ny"));
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":[1.0,true,[]],"b\"":"x\ny"})");
}

TEST(JsonWriter, FieldsWriteKeyValuePairsAndTakeLiteralsAsText) {
  JsonWriter w;
  w.begin_object();
  w.field("n", std::uint64_t{3});
  w.field("s", "text");  // not the pointer's truth value
  w.field("f", 0.5);
  w.key("o");
  w.begin_object();
  w.field("b", false);
  w.end_object();
  // Two closes in a row: the inner object, then the outer.
  w.end_object();
  EXPECT_EQ(w.text(), R"({"n":3,"s":"text","f":0.5,"o":{"b":false}})");
}

}  // namespace
}  // namespace corvane
