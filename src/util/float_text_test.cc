/*
 * Checks the float and double parsers on accepted values, on rejected texts with their reasons,
 * and at the limits of each type's range.
 */
#include "util/float_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ParseFloat32, ReadsTheNumberGrammar) {
  struct Case {
    std::string_view text;
    float value;
  };
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and goes to the even
  // one. Half the smallest denormal is about 7.006e-46, so 7e-46 reads as zero and 8e-46 as that
  // denormal.
  const Case cases[] = {
      {"0", 0.0f},       {"1600", 1600.0f},    {"-912.5", -912.5f},  {"+2", 2.0f},
      {"1.", 1.0f},      {".5", 0.5f},         {"-.25", -0.25f},     {"1e3", 1000.0f},
      {"2E-2", 0.02f},   {"+.5e+1", 5.0f},     {"007", 7.0f},        {"0.1", 0.1f},
      {"inf", kInf},     {"-Infinity", -kInf}, {"+INF", kInf},
      // The nearest representable value: ties to even, overflow to infinity, underflow to zero.
      {"16777217", 16777216.0f},
      {"1e40", kInf},    {"-3.4028236e38", -kInf}, {"3.4028235e38", 3.4028235e38f},
      {"1e-50", 0.0f},   {"7e-46", 0.0f},      {"8e-46", std::numeric_limits<float>::denorm_min()},
      {"0.000000000000000000000000000000000000000000000000000001e60", 1e6f},
      {"100000000000000000000000000000000000000000000000000e-50", 1.0f},
      {"1e99999999999999999999999", kInf}, {"0e99999999999999999999999", 0.0f},
  };
  for (const Case& c : cases) {
    auto v = parse_float32(c.text);
    // Stops before *v is read from a failed result.
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ.
  auto nan = parse_float32("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::isnan(*parse_float32("-nan")));
}

TEST(ParseFloat32, RejectsWithTheReason) {
  EXPECT_EQ(parse_float32("").error(), "cannot parse float from empty string");
  // The whole text must match: spaces at either end, a second sign or a trailing unit all make it
  // invalid.
  for (std::string_view text : {".", "+", "-", "e5", "1e", "1e+", "+-1", "--1", "0x10", "1.2.3", "nan(1)", " 1",
                                "1 ", "infinit", "infinityy", "1_000", "1,5", "F.Cu", "12mm"}) {
    auto v = parse_float32(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error(), "invalid float literal") << text;
  }
}

TEST(ParseFloat64, KeepsDoublePrecision) {
  EXPECT_EQ(*parse_float64("0.1"), 0.1);
  // 1e300 is finite only as a double; a float would overflow to infinity.
  EXPECT_EQ(*parse_float64("1e300"), 1e300);
  EXPECT_EQ(*parse_float64("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_float64("").error(), "cannot parse float from empty string");
  EXPECT_EQ(parse_float64("ten").error(), "invalid float literal");
}

}  // namespace
}  // namespace corvane
