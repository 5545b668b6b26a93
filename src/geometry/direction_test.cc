/*
 * Checks Direction against hand-written tables: the properties of its eight values, rotation by 45
 * and 90 degrees, the direction from one point to another, the angle between two directions with
 * its chamfer, and scaling by a length. Expected values are literals, so the tests do not repeat
 * the arithmetic they check. They share no state and can run in any order.
 */
#include "geometry/direction.h"

#include <string>

#include <gtest/gtest.h>

#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

using D = Direction;

TEST(Direction, TableOfProperties) {
  struct Row {
    D d;
    const char* name;
    // Headings count 45-degree steps clockwise from Up, while the drawing angle runs
    // counterclockwise in degrees from Right. So angle = 90 - 45 * heading, modulo 360:
    // BottomRight has heading 3, giving -45, which is 315.
    int ux, uy, heading;
    float angle;
    D opposite;
    bool diagonal;
  };
  // Rows must stay in index order, because the loop compares row i with all()[i] and with index()
  // == i.
  const Row rows[] = {
      {D::Up, "Up", 0, 1, 0, 90, D::Down, false},
      {D::Down, "Down", 0, -1, 4, 270, D::Up, false},
      {D::Left, "Left", -1, 0, 6, 180, D::Right, false},
      {D::Right, "Right", 1, 0, 2, 0, D::Left, false},
      {D::TopRight, "TopRight", 1, 1, 1, 45, D::BottomLeft, true},
      {D::TopLeft, "TopLeft", -1, 1, 7, 135, D::BottomRight, true},
      {D::BottomRight, "BottomRight", 1, -1, 3, 315, D::TopLeft, true},
      {D::BottomLeft, "BottomLeft", -1, -1, 5, 225, D::TopRight, true},
  };
  // Fatal on a mismatch, since the loop would otherwise index all() by the table's length.
  ASSERT_EQ(D::all().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(D::all()[i], r.d);  // all() is in index order
    EXPECT_EQ(r.d.index(), i);
    EXPECT_EQ(fmt::format("{}", r.d), r.name);
    EXPECT_EQ(r.d.unit_vector(), FixedVec2::from_int(r.ux, r.uy));
    EXPECT_EQ(r.d.heading(), r.heading);
    EXPECT_EQ(r.d.drawing_angle(), r.angle);
    EXPECT_EQ(r.d.opposite(), r.opposite);
    EXPECT_EQ(r.d.is_diagonal(), r.diagonal);
    // The unit vector and the point classification agree.
    const auto found = D::from_points(FixedVec2{}, r.d.unit_vector());
    ASSERT_TRUE(found.has_value());
    // Dereferencing found removes only the expected layer; the optional direction inside is what
    // gets compared.
    EXPECT_EQ(*found, std::optional<D>(r.d));
  }
}

TEST(Direction, Rotations) {
  struct Row {
    D d, ccw90, ccw45;
  };
  // In heading steps, ccw90 is two back and ccw45 one back, modulo 8: Up (0) goes to Left (6) and
  // TopLeft (7).
  const Row rows[] = {
      {D::Up, D::Left, D::TopLeft},           {D::Left, D::Down, D::BottomLeft},
      {D::Down, D::Right, D::BottomRight},    {D::Right, D::Up, D::TopRight},
      {D::TopRight, D::TopLeft, D::Up},       {D::TopLeft, D::BottomLeft, D::Left},
      {D::BottomLeft, D::BottomRight, D::Down}, {D::BottomRight, D::TopRight, D::Right},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.d.name());
    EXPECT_EQ(r.d.rotate_90_ccw(), r.ccw90);
    EXPECT_EQ(r.d.rotate_45_ccw(), r.ccw45);
    // Both result columns contain all eight directions, so the clockwise turns are also tried from
    // every start.
    EXPECT_EQ(r.ccw90.rotate_90_cw(), r.d);
    EXPECT_EQ(r.ccw45.rotate_45_cw(), r.d);
  }
}

TEST(Direction, FromPoints) {
  auto at = [](double x, double y) { return FixedVec2{FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; };
  struct Case {
    FixedVec2 a, b;
    // Three outcomes: a direction, an empty optional for coincident points, or an error for a
    // slope that is no multiple of 45 degrees. The error's last number is the gap between |dx| and
    // |dy|: for dx -3 and dy 1.5 it is 1.5.
    std::expected<std::optional<D>, std::string> expected;
  };
  const Case cases[] = {
      {at(0, 0), at(0, 0), std::optional<D>()},
      {at(0, 0), at(0, 3), std::optional<D>(D::Up)},
      {at(1, 1), at(1, -2.5), std::optional<D>(D::Down)},
      {at(0, 0), at(-2, -2), std::optional<D>(D::BottomLeft)},
      {at(5, 5), at(5.5, 4.5), std::optional<D>(D::BottomRight)},
      {at(0, 0), at(-0.25, 0.25), std::optional<D>(D::TopLeft)},
      {at(0, 0), at(1, 2),
       std::unexpected("Invalid points for direction calculation: dx: 1, dy: 2, dy_minus_dx_abs: 1")},
      {at(3, 0), at(0, 1.5),
       std::unexpected("Invalid points for direction calculation: dx: -3, dy: 1.5, dy_minus_dx_abs: 1.5")},
      // The difference wraps like raw 32-bit subtraction: -32768 - 1 is 32767.99998...
      {at(1, 0), at(-32768, 0), std::optional<D>(D::Right)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.a) + " -> " + to_string(c.b));
    EXPECT_EQ(D::from_points(c.a, c.b), c.expected);
    // Coincident points are no error, yet they are not a valid direction either, so both layers
    // must hold a value.
    EXPECT_EQ(D::is_two_points_valid_direction(c.a, c.b), c.expected.has_value() && c.expected->has_value());
  }
}

TEST(Direction, AngleTestsAndChamfers) {
  // A right angle is two heading steps apart either way round, a sharp one three; opposites, four
  // apart, are neither.
  EXPECT_TRUE(D(D::Up).is_right_angle(D::Right));
  EXPECT_TRUE(D(D::Up).is_right_angle(D::Left));
  EXPECT_FALSE(D(D::Up).is_right_angle(D::TopRight));
  EXPECT_FALSE(D(D::Up).is_right_angle(D::Down));
  EXPECT_TRUE(D(D::Up).is_sharp_angle(D::BottomRight));
  EXPECT_TRUE(D(D::Up).is_sharp_angle(D::BottomLeft));
  EXPECT_FALSE(D(D::Up).is_sharp_angle(D::Down));
  EXPECT_FALSE(D(D::Up).is_sharp_angle(D::Right));

  struct Case {
    D from, to, chamfer;
  };
  // The chamfer is the heading midway between the two, whichever comes first: Up (0) and Right (2)
  // give TopRight (1).
  const Case right_angles[] = {
      {D::Up, D::Right, D::TopRight},
      {D::Right, D::Up, D::TopRight},
      {D::TopRight, D::BottomRight, D::Right},
      {D::Left, D::Down, D::BottomLeft},
  };
  for (const Case& c : right_angles) EXPECT_EQ(c.from.right_angle_chamfer_direction(c.to), c.chamfer) << c.from;
  // Three steps leave two headings in between, and the non-diagonal one is expected: Down (4) to
  // TopRight (1) passes 3 and 2, giving Right (2).
  const Case sharp_angles[] = {
      {D::Down, D::TopRight, D::Right},
      {D::Up, D::BottomRight, D::Right},
      {D::Right, D::TopLeft, D::Up},
  };
  for (const Case& c : sharp_angles) EXPECT_EQ(c.from.sharp_angle_chamfer_direction(c.to), c.chamfer) << c.from;
}

TEST(Direction, ChamferOfTheWrongAngleIsABrokenInvariant) {
  // The message quotes the failed condition word for word, so renaming dir1 or dir2 there changes
  // this text.
  EXPECT_EQ(test::invariant_message([] { D(D::Up).right_angle_chamfer_direction(D::TopRight); }),
            "assertion failed: dir1.is_right_angle(dir2)");
  EXPECT_EQ(test::invariant_message([] { D(D::Up).sharp_angle_chamfer_direction(D::Down); }),
            "assertion failed: dir1.is_sharp_angle(dir2)");
}

TEST(Direction, StepOfFixedLength) {
  const FixedScalar t = FixedScalar::from_f64(1.5);
  // Raw values count 1/65536, so 1.5 is 98304. A diagonal moves the full length along both axes,
  // not along the diagonal itself.
  EXPECT_EQ(D(D::TopLeft) * t, FixedVec2::from_raw(-98304, 98304));
  EXPECT_EQ(D(D::Down) * t, FixedVec2::from_raw(0, -98304));
  EXPECT_EQ(D(D::BottomRight) * FixedScalar::from_raw(1), FixedVec2::from_raw(1, -1));
}

}  // namespace
}  // namespace corvane
