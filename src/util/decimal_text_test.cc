/*
 * Compares decimal_text with exact strings, covering each placement of the decimal point, signed
 * zero and the values that are not finite.
 */
#include "util/decimal_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DecimalText, ShortestDigitsWithoutExponent) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, "1"},
      {0.1f, "0.1"},
      {1e20f, "100000000000000000000"},
      {1e-7f, "0.0000001"},
      {-0.0f, "-0"},
      {128407.0f, "128407"},
      {-142875.0f, "-142875"},
      {0.2f * 1000.0f, "200"},
      {200.00002f, "200.00002"},
      {-1.5f, "-1.5"},
      {123.456f, "123.456"},
      {std::nanf(""), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  // Comparing texts rather than floats lets NaN share the table, since NaN is unequal to itself.
  for (const Case& c : cases) EXPECT_EQ(decimal_text(c.value), c.text);
}

}  // namespace
}  // namespace corvane
