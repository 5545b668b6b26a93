/*
 * Pins down the exact text forms of the statistic value and of its argument record, and the exact
 * error messages for input they refuse. Values are written, compared with literal JSON and read
 * back, so a change to a key, a number format or a message shows up here.
 */
#include "model/stats_enum.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

TEST(StatsEnum, TagsAccessorsDebugTextAndJson) {
  const StatsEnum f = StatsEnum::Float(12.5);
  const StatsEnum n = StatsEnum::Usize(3);
  EXPECT_EQ(static_cast<int>(f.tag()), 0);
  EXPECT_EQ(static_cast<int>(n.tag()), 1);
  EXPECT_EQ(f.as_float(), 12.5);
  EXPECT_EQ(f.as_usize(), std::nullopt);
  EXPECT_EQ(n.as_usize(), 3u);
  EXPECT_EQ(n.as_float(), std::nullopt);

  EXPECT_EQ(to_string(f), "Float(12.5)");
  // A whole-number float keeps its decimal point in both text forms, which sets it apart from a
  // Usize.
  EXPECT_EQ(to_string(StatsEnum::Float(0.0)), "Float(0.0)");
  EXPECT_EQ(to_string(n), "Usize(3)");
  EXPECT_EQ(f.to_json(), R"({"Float":12.5})");
  EXPECT_EQ(StatsEnum::Float(0.0).to_json(), R"({"Float":0.0})");
  // JSON has no NaN; the null written here is refused on reading, as the next test shows.
  EXPECT_EQ(StatsEnum::Float(std::nan("")).to_json(), R"({"Float":null})");
  EXPECT_EQ(n.to_json(), R"({"Usize":3})");
  EXPECT_EQ(StatsEnum::parse_json(f.to_json()), f);
  EXPECT_EQ(StatsEnum::parse_json(n.to_json()), n);
  // An integer literal is accepted for Float and widened to 7.0.
  EXPECT_EQ(StatsEnum::parse_json(R"({"Float":7})"), StatsEnum::Float(7.0));
}

TEST(StatsEnum, RefusesOtherShapes) {
  const std::string shape = "expected an object with one key Float or Usize";
  struct Case {
    const char* json;
    std::string message;
  };
  // The first two rows fail on the shape, the third on the key, the next three on the value's
  // type, and the last before any JSON value exists.
  const Case cases[] = {
      {"3", shape},
      {R"({"Float":1,"Usize":1})", shape},
      {R"({"Bool":true})", "unknown variant `Bool`, " + shape},
      {R"({"Float":null})", "Float expects a number"},
      {R"({"Usize":2.5})", "Usize expects a non-negative integer below 2^64"},
      {R"({"Usize":-3})", "Usize expects a non-negative integer below 2^64"},
      {"{", "invalid JSON"},
  };
  for (const Case& c : cases) {
    const auto result = StatsEnum::parse_json(c.json);
    ASSERT_FALSE(result.has_value()) << c.json;
    EXPECT_EQ(result.error(), c.message) << c.json;
  }
}

TEST(StatsArgs, JsonForm) {
  const StatsArgs args = StatsArgs::make("num_vias");
  EXPECT_EQ(args.to_json(), R"({"stat":"num_vias"})");
  EXPECT_EQ(StatsArgs::from_json(nlohmann::json::parse(args.to_json())), args);
  // A wrong key on its own is reported as the missing field, while an extra key beside a valid
  // "stat" is named as unknown.
  EXPECT_EQ(StatsArgs::from_json(nlohmann::json::parse(R"({"setting":"num_vias"})")).error(),
            "missing field `stat`");
  EXPECT_EQ(StatsArgs::from_json(nlohmann::json::parse(R"({"stat":["num_vias"]})")).error(),
            "field `stat` must be a string");
  EXPECT_EQ(StatsArgs::from_json(nlohmann::json::parse(R"({"stat":"num_vias","x":1})")).error(),
            "unknown field `x`");
}

}  // namespace
}  // namespace corvane
