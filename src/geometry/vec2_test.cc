/*
 * Pins the exact bit results of the vector types: rounding, truncation, wrapping, parity and
 * diagnostic text. Fixed-point expectations are mostly written as raw values, where one unit is
 * 1/65536, and compared without tolerance. Operations that must fail run inside lambdas handed to
 * invariant_message, and the message text itself is compared, so rewording an error breaks these
 * tests.
 */
#include "geometry/vec2.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

using test::invariant_message;

FixedVec2 raw(std::int32_t x, std::int32_t y) { return FixedVec2::from_raw(x, y); }

TEST(FixedVec2, LengthIsTruncatedAndOverflowIsAnError) {
  EXPECT_EQ(FixedVec2::from_int(0, 0).length().raw(), 0);
  EXPECT_EQ(FixedVec2::from_int(1, 0).length().raw(), 65536);
  // √2 × 65536 is about 92681.9, so rounding to nearest would give 92682 instead.
  EXPECT_EQ(FixedVec2::from_int(1, 1).length().raw(), 92681);
  EXPECT_EQ(FixedVec2::from_int(-3, 4).length().raw(), 5 * 65536);
  // 200² = 40000 is raw 2621440000, beyond the signed 32-bit maximum, so the sum reads as
  // negative.
  EXPECT_EQ(invariant_message([] { (void)FixedVec2::from_int(200, 0).length(); }), "square root of negative number");
}

TEST(FixedVec2, FromFloatRoundsToNearestEvenAndRejectsNonFinite) {
  EXPECT_EQ(FixedVec2::from_float_vec2({0.5f, -0.5f}), raw(32768, -32768));
  // Half a raw unit: tiny scales to 0.5 and 3 × tiny to 1.5, both ties, which go to the even
  // neighbours 0 and 2.
  const float tiny = std::ldexp(1.0f, -17);
  EXPECT_EQ(FixedVec2::from_float_vec2({tiny, 3 * tiny}), raw(0, 2));
  EXPECT_EQ(FixedScalar::from_f64(65536.0).raw(), 0);            // wraps: 2^32 keeps low bits
  EXPECT_EQ(FixedScalar::from_f64(-1.0 / 65536).raw(), -1);
  EXPECT_EQ(invariant_message([] { (void)FixedVec2::from_float_vec2({std::nanf(""), 0}); }), "NaN");
  EXPECT_EQ(invariant_message([] { (void)FixedScalar::from_f64(-INFINITY); }), "infinite");
}

TEST(FixedVec2, ParityRules) {
  struct Case {
    FixedVec2 in, floored;
    bool sum_even, odd_odd;
  };
  // Parity concerns raw units, not millimetres. The negative rows show that clearing bit 0 rounds
  // down, -3 to -4, where truncation would give -2.
  const Case cases[] = {
      {raw(3, 5), raw(2, 4), true, true},
      {raw(-3, 4), raw(-4, 4), false, false},
      {raw(2, -1), raw(2, -2), false, false},
      {raw(1, 1), raw(0, 0), true, true},
      {raw(1, 2), raw(0, 2), false, false},
      {raw(2, 4), raw(2, 4), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.in));
    EXPECT_EQ(c.in.floor_to_even(), c.floored);
    EXPECT_EQ(c.in.is_sum_even(), c.sum_even);
    EXPECT_EQ(c.in.is_x_odd_y_odd(), c.odd_odd);
  }
}

TEST(FixedVec2, DivisionTruncatesAndRejectsZero) {
  // Raw 32768 is 0.5, so dividing by it doubles both coordinates.
  EXPECT_EQ(FixedVec2::from_int(1, -1) / FixedScalar::from_raw(32768), FixedVec2::from_int(2, -2));
  EXPECT_EQ(raw(1, 0) / FixedScalar::from_int(3), raw(0, 0));
  EXPECT_EQ(invariant_message([] { (void)(raw(1, 0) / FixedScalar{}); }), "Division by zero in FixedVec2");
}

TEST(FixedVec2, ArithmeticWraps) {
  const FixedVec2 max = raw(std::numeric_limits<std::int32_t>::max(), 0);
  EXPECT_EQ((max + raw(1, 0)).x.raw(), std::numeric_limits<std::int32_t>::min());
  // The minimum has no positive counterpart in 32 bits, so negation returns it unchanged.
  EXPECT_EQ((-raw(std::numeric_limits<std::int32_t>::min(), 0)).x.raw(), std::numeric_limits<std::int32_t>::min());
}

TEST(OctileDistance, FixedAndFloatForms) {
  // Exact equality works because each expectation repeats the function's own constant, precision
  // and order of operations.
  EXPECT_EQ(octile_distance(FixedVec2::from_int(0, 0), FixedVec2::from_int(3, 4)), 4 + 3 * 0.41421356237309515);
  EXPECT_EQ(octile_distance(FloatVec2{0, 0}, FloatVec2{3, -4}), 4.0f + 3.0f * 0.41421354f);
}

TEST(FloatVec2, DivisionByZeroFailsButNaNDoesNot) {
  EXPECT_EQ(invariant_message([] { (void)(FloatVec2{1, 1} / 0.0f); }), "Division by zero in FloatVec2");
  // NaN compares unequal to zero, so it passes the divisor check and spreads to both coordinates.
  const FloatVec2 q = FloatVec2{1, 1} / std::nanf("");
  EXPECT_TRUE(std::isnan(q.x) && std::isnan(q.y));
}

TEST(FixedVec2, DiagnosticText) {
  EXPECT_EQ(to_string(raw(98304, -131072)), "FixedVec2 { x: 1.5, y: -2 }");
  // The smallest positive step, 2^-16, prints in full through the fmt formatter specialisation.
  EXPECT_EQ(fmt::format("{}", FixedScalar::from_raw(1)), "1.52587890625e-05");
}

}  // namespace
}  // namespace corvane
