/*
 * Pins down the text forms of SettingsEnum and of the two argument records, in both directions.
 * Most tests walk a table of cases: values are written and compared with literal JSON and debug
 * text, finite ones are read back, and malformed input has to produce one exact message. The
 * messages are compared in full, so rewording one in the reader or in the JSON field helpers means
 * changing the tables here as well. No state is shared between the tests.
 */
#include "model/settings_enum.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SettingsEnum, TagsInDeclaredOrderAndAccessorsMatchOnlyTheirTag) {
  EXPECT_EQ(static_cast<int>(SettingsEnum::Bool(true).tag()), 0);
  EXPECT_EQ(static_cast<int>(SettingsEnum::Usize(1).tag()), 1);
  EXPECT_EQ(static_cast<int>(SettingsEnum::Float(1.0).tag()), 2);

  const SettingsEnum b = SettingsEnum::Bool(false);
  const SettingsEnum n = SettingsEnum::Usize(0);
  const SettingsEnum f = SettingsEnum::Float(0.0);
  // An optional holding false equals false, while an empty one does not, so this line proves that
  // a payload is present. The same goes for the zero payloads of n and f below.
  EXPECT_EQ(b.as_bool(), false);
  EXPECT_EQ(b.as_usize(), std::nullopt);
  EXPECT_EQ(b.as_float(), std::nullopt);
  EXPECT_EQ(n.as_usize(), 0u);
  EXPECT_EQ(n.as_bool(), std::nullopt);
  EXPECT_EQ(n.as_float(), std::nullopt);
  EXPECT_EQ(f.as_float(), 0.0);
  EXPECT_EQ(f.as_bool(), std::nullopt);
  EXPECT_EQ(f.as_usize(), std::nullopt);
  // Same payload bits, different tags: not equal.
  EXPECT_NE(SettingsEnum::Usize(1), SettingsEnum::Float(1.0));
}

TEST(SettingsEnum, DebugTextAndJson) {
  struct Case {
    SettingsEnum value;
    const char* debug;
    const char* json;
  };
  // The rows include the largest size_t, which must print without losing digits, and 83232 /
  // 65536, which is exactly 1.27001953125 and so has a short decimal form. NaN and -inf keep their
  // names in the debug text, but both become null in JSON.
  const Case cases[] = {
      {SettingsEnum::Bool(true), "Bool(true)", R"({"Bool":true})"},
      {SettingsEnum::Bool(false), "Bool(false)", R"({"Bool":false})"},
      {SettingsEnum::Usize(3000), "Usize(3000)", R"({"Usize":3000})"},
      {SettingsEnum::Usize(std::numeric_limits<std::size_t>::max()), "Usize(18446744073709551615)",
       R"({"Usize":18446744073709551615})"},
      {SettingsEnum::Float(1.27), "Float(1.27)", R"({"Float":1.27})"},
      {SettingsEnum::Float(5.0), "Float(5.0)", R"({"Float":5.0})"},
      {SettingsEnum::Float(83232.0 / 65536.0), "Float(1.27001953125)", R"({"Float":1.27001953125})"},
      {SettingsEnum::Float(std::nan("")), "Float(NaN)", R"({"Float":null})"},
      {SettingsEnum::Float(-kInf), "Float(-inf)", R"({"Float":null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.value), c.debug);
    EXPECT_EQ(fmt::format("{}", c.value), c.debug);
    EXPECT_EQ(c.value.to_json(), c.json) << c.debug;
  }
}

TEST(SettingsEnum, ReadsEveryWrittenFiniteValueBack) {
  for (const SettingsEnum& v : {SettingsEnum::Bool(true), SettingsEnum::Usize(0),
                                SettingsEnum::Usize(std::numeric_limits<std::size_t>::max()),
                                SettingsEnum::Float(0.1), SettingsEnum::Float(-0.0), SettingsEnum::Float(1e300)}) {
    // An expected that holds an error never equals a value, so a failed parse fails here too. NaN
    // and the infinities are left out of the list because their null is refused on reading.
    EXPECT_EQ(SettingsEnum::parse_json(v.to_json()), v) << to_string(v);
  }
  // The interface writes an integral float without a fraction.
  EXPECT_EQ(SettingsEnum::parse_json(R"({"Float":5})"), SettingsEnum::Float(5.0));
  // The parser stores -2 as a signed integer, a kind that Usize refuses but Float converts.
  EXPECT_EQ(SettingsEnum::parse_json(R"({"Float":-2})"), SettingsEnum::Float(-2.0));
}

TEST(SettingsEnum, RefusesEveryOtherShape) {
  const std::string shape = "expected an object with one key Bool, Usize or Float";
  struct Case {
    const char* json;
    std::string message;
  };
  // The first four rows fail on shape alone: not an object, or an object with zero or two keys.
  // The Usize rows cover a negative number, a fraction written as 1.0, 2^64 (one past the largest
  // value) and a boolean. The last row lacks its closing brace, so it fails in the parser and
  // never reaches from_json.
  const Case cases[] = {
      {"true", shape},
      {"[1]", shape},
      {"{}", shape},
      {R"({"Bool":true,"Usize":1})", shape},
      {R"({"bool":true})", "unknown variant `bool`, " + shape},
      {R"({"Int":1})", "unknown variant `Int`, " + shape},
      {R"({"Bool":1})", "Bool expects true or false"},
      {R"({"Bool":"true"})", "Bool expects true or false"},
      {R"({"Usize":-1})", "Usize expects a non-negative integer below 2^64"},
      {R"({"Usize":1.0})", "Usize expects a non-negative integer below 2^64"},
      {R"({"Usize":18446744073709551616})", "Usize expects a non-negative integer below 2^64"},
      {R"({"Usize":true})", "Usize expects a non-negative integer below 2^64"},
      {R"({"Float":null})", "Float expects a number"},
      {R"({"Float":"1.5"})", "Float expects a number"},
      {R"({"Float":1.5)", "invalid JSON"},
  };
  for (const Case& c : cases) {
    const auto result = SettingsEnum::parse_json(c.json);
    // error() may only be called on a failed result, so the test has to stop here if the input was
    // accepted.
    ASSERT_FALSE(result.has_value()) << c.json;
    EXPECT_EQ(result.error(), c.message) << c.json;
  }
}

TEST(SettingsArgs, JsonFormsReadBack) {
  const GetSettingsArg get = GetSettingsArg::make("astar_stride");
  EXPECT_EQ(get.to_json(), R"({"setting":"astar_stride"})");
  EXPECT_EQ(GetSettingsArg::from_json(nlohmann::json::parse(get.to_json())), get);

  const SetSettingsArg set = SetSettingsArg::make("via_cost", SettingsEnum::Float(3.5));
  EXPECT_EQ(set.setting, "via_cost");
  EXPECT_EQ(set.value, SettingsEnum::Float(3.5));
  EXPECT_EQ(set.to_json(), R"({"setting":"via_cost","value":{"Float":3.5}})");
  EXPECT_EQ(SetSettingsArg::from_json(nlohmann::json::parse(set.to_json())), set);
  // Key order does not matter on reading.
  EXPECT_EQ(SetSettingsArg::from_json(nlohmann::json::parse(R"({"value":{"Float":3.5},"setting":"via_cost"})")), set);
}

TEST(SettingsArgs, RefuseMissingExtraAndMistypedFields) {
  struct Case {
    const char* json;
    bool is_set;  // SetSettingsArg, else GetSettingsArg
    const char* message;
  };
  // Where the value itself is wrong, the message gains the prefix "field `value`: ", which tells a
  // bad nested value from a bad outer object.
  const Case cases[] = {
      {R"("via_cost")", false, "expected a JSON object"},
      {R"({})", false, "missing field `setting`"},
      {R"({"setting":1})", false, "field `setting` must be a string"},
      {R"({"setting":"via_cost","extra":1})", false, "unknown field `extra`"},
      {R"({"setting":"via_cost"})", true, "missing field `value`"},
      {R"({"value":{"Bool":true}})", true, "missing field `setting`"},
      {R"({"setting":null,"value":{"Bool":true}})", true, "field `setting` must be a string"},
      {R"({"setting":"via_cost","value":3.5})", true,
       "field `value`: expected an object with one key Bool, Usize or Float"},
      {R"({"setting":"via_cost","value":{"Float":3.5},"x":0})", true, "unknown field `x`"},
  };
  for (const Case& c : cases) {
    const nlohmann::json json = nlohmann::json::parse(c.json);
    // The text is moved into a string of its own because the expected it comes from is a temporary
    // that ends with this statement; a reference would dangle.
    const std::string error =
        c.is_set ? SetSettingsArg::from_json(json).error() : GetSettingsArg::from_json(json).error();
    EXPECT_EQ(error, c.message) << c.json;
  }
}

}  // namespace
}  // namespace corvane
