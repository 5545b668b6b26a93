/*
 * Compares debug_text with exact strings, for doubles in a table and for floats in two separate
 * checks.
 */
#include "util/debug_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DebugText, ShortestDigitsWithFractionAndPlainExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.27, "1.27"},
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {0.0001, "0.0001"},
      {1e-5, "1e-5"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.value), c.text) << c.text;
  // The float overload must be the one called: widened to double, 0.6f would print as
  // 0.6000000238418579.
  EXPECT_EQ(debug_text(0.6f), "0.6");
  EXPECT_EQ(debug_text(1e20f), "1e20");
}

}  // namespace
}  // namespace corvane
