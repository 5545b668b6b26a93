/*
 * Pins down the boundary rules of the collider pair test, then the conversion, validation and text
 * of colliders. The small builders make shapes from bare numbers, and expect_pairs runs tables of
 * named cases through collides. Many cases come in pairs that differ by a hair, one on each side
 * of a contact, so a change from strict to inclusive comparison shows up as a failure.
 */
#include "geometry/collider.h"

#include <string>

#include <gtest/gtest.h>

#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

// The third argument is the diameter, so circle(0, 0, 2) reaches x = 1.
Collider circle(float x, float y, float diameter) { return CircleCollider{{x, y}, diameter}; }
// Axis-aligned square with its lower-left corner at (x, y), counter-clockwise.
Collider square(float x, float y, float side) {
  return PolygonCollider{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}
Collider segment(float x0, float y0, float x1, float y1) { return PolygonCollider{{x0, y0}, {x1, y1}}; }
// The normal is stored as given, so callers must pass a unit vector pointing off the board.
Collider border(float px, float py, float nx, float ny) { return BorderCollider{{px, py}, {nx, ny}}; }

struct PairCase {
  const char* name;
  Collider a;
  Collider b;
  bool expected;
};

// Every pair test is symmetric, so each case is checked in both argument orders.
void expect_pairs(const std::vector<PairCase>& cases) {
  for (const PairCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure; the name tells which
    // one broke.
    EXPECT_EQ(collides(c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(collides(c.b, c.a), c.expected) << c.name << " (swapped)";
  }
}

// Diameters of 2 give radii of 1 + 1 = 2, so centres 2 apart only touch. Two zero-diameter circles
// at one point count as touching too, hence no collision.
TEST(Collides, CircleAgainstCircleExcludesTouching) {
  expect_pairs({
      {"centres 2 apart touch", circle(0, 0, 2), circle(2, 0, 2), false},
      {"centres 1.999 apart overlap", circle(0, 0, 2), circle(1.999f, 0, 2), true},
      {"diagonal overlap", circle(0, 0, 2), circle(1, 1, 1), true},
      {"same centre, zero diameters", circle(3, 3, 0), circle(3, 3, 0), false},
  });
}

TEST(Collides, PolygonAgainstPolygonIncludesTouching) {
  // A diamond off the square's corner overlaps it on both x and y; only the diamond's own
  // diagonal edge axis separates them, so this also checks that the second polygon's axes count.
  const Collider diamond = PolygonCollider{{1.3f, 0.8f}, {1.8f, 1.3f}, {1.3f, 1.8f}, {0.8f, 1.3f}};
  // The diamond's lower-left edge lies on x + y = 2.1. The unit square's corner (1, 1) sums to 2.0
  // and stays short of it, while the corner of the 1.1 square sums to 2.2 and crosses it.
  expect_pairs({
      {"squares sharing an edge", square(0, 0, 1), square(1, 0, 1), true},
      {"squares sharing a corner", square(0, 0, 1), square(1, 1, 1), true},
      {"squares with a gap", square(0, 0, 1), square(1.001f, 0, 1), false},
      {"square inside square", square(0, 0, 4), square(1, 1, 1), true},
      {"diamond off a corner", square(0, 0, 1), diamond, false},
      {"diamond cutting a corner", square(0, 0, 1.1f), diamond, true},
      {"crossing segments", segment(0, 0, 2, 2), segment(0, 2, 2, 0), true},
      {"parallel segments", segment(0, 0, 2, 0), segment(0, 1, 2, 1), false},
      {"segment through a square", segment(-1, 0.5f, 2, 0.5f), square(0, 0, 1), true},
      {"segment above a square", segment(-1, 1.1f, 2, 1.1f), square(0, 0, 1), false},
  });
}

TEST(Collides, CircleAgainstPolygonIncludesTouching) {
  const Collider triangle = PolygonCollider{{0, 0}, {2, 0}, {0, 2}};
  // Off the corner, the centre (1.4, 1.4) is about 0.566 from (1, 1), beyond the radius 0.5; from
  // (1.3, 1.3) it is about 0.424. For the triangle's edge x + y = 2, the distances are about 0.141
  // and 0.071 against a radius of 0.1.
  expect_pairs({
      {"circle touching a square's edge", circle(3, 1, 2), square(0, 0, 2), true},
      {"circle beyond a square's edge", circle(3.001f, 1, 2), square(0, 0, 2), false},
      {"circle inside a square", circle(1, 1, 0.5f), square(0, 0, 2), true},
      // Edge axes overlap; only the axis towards the nearest corner separates these.
      {"circle off a corner", circle(1.4f, 1.4f, 1), square(0, 0, 1), false},
      {"circle over a corner", circle(1.3f, 1.3f, 1), square(0, 0, 1), true},
      {"circle touching a segment", circle(1, 0.5f, 1), segment(0, 0, 2, 0), true},
      {"circle clear of a segment", circle(1, 0.6f, 1), segment(0, 0, 2, 0), false},
      {"circle past a segment's end", circle(2.6f, 0, 1), segment(0, 0, 2, 0), false},
      {"circle clear of a triangle's slanted edge", circle(1.1f, 1.1f, 0.2f), triangle, false},
      {"circle over a triangle's slanted edge", circle(1.05f, 1.05f, 0.2f), triangle, true},
  });
}

TEST(Collides, BorderNeedsShapesStrictlyBeyondItsLine) {
  const Collider right = border(10, 0, 1, 0);
  const Collider bottom = border(0, -5, 0, -1);
  expect_pairs({
      {"circle touching the line", circle(9, 5, 2), right, false},
      {"circle reaching past the line", circle(9.001f, 5, 2), right, true},
      {"circle wholly outside", circle(20, 0, 1), right, true},
      {"square with a vertex on the line", square(9, 0, 1), right, false},
      {"square with a vertex past the line", square(9.001f, 0, 1), right, true},
      {"segment along the bottom line", segment(-3, -5, 3, -5), bottom, false},
      {"segment dipping below the bottom", segment(-3, -5, 3, -5.001f), bottom, true},
  });
}

TEST(Collides, BorderAgainstBorderIsABrokenInvariant) {
  EXPECT_EQ(test::invariant_message([&] { collides(border(0, 0, 1, 0), border(0, 0, 0, 1)); }),
            "Border with border collision is not defined");
}

TEST(ColliderFrom, ConvertsEachShape) {
  EXPECT_EQ(Collider::from(CircleShape{{1, 2}, 0.6f}), circle(1, 2, 0.6f));
  EXPECT_EQ(Collider::from(LineShape{{0, 1}, {2, 3}}), segment(0, 1, 2, 3));
  // Half sizes 2 and 1 around (5, 5) give x from 3 to 7 and y from 4 to 6, listed from the
  // lower-left corner.
  EXPECT_EQ(Collider::from(RectangleShape{{5, 5}, 4, 2, 0}),
            (Collider{PolygonCollider{{3, 4}, {7, 4}, {7, 6}, {3, 6}}}));
}

// A quarter turn maps (x, y) to (-y, x), so the first corner (-2, -1) lands on (1, -2). The vertex
// order is checked along with the positions.
TEST(ColliderFrom, RotatesRectangleCornersCounterClockwise) {
  const Collider c = Collider::from(RectangleShape{{0, 0}, 4, 2, 90});
  const auto& p = std::get<PolygonCollider>(c);
  const FloatVec2 expected[] = {{1, -2}, {1, 2}, {-1, 2}, {-1, -2}};
  // Must stop the test on a mismatch, because operator[] does not check its index against size().
  ASSERT_EQ(p.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i].x, expected[i].x, 1e-6) << i;
    EXPECT_NEAR(p[i].y, expected[i].y, 1e-6) << i;
  }
}

TEST(PolygonCollider, HoldsOneToFourVertices) {
  const FloatVec2 five[] = {{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
  struct Case {
    std::span<const FloatVec2> vertices;
    const char* error;
  };
  // The spans only view their vertices, so the array five has to outlive this table. Its outline
  // is convex, which leaves the count as the reason for rejection.
  const Case cases[] = {
      {{}, "PolygonCollider holds 1 to 4 vertices, got 0"},
      {five, "PolygonCollider holds 1 to 4 vertices, got 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::invariant_message([&] { PolygonCollider p(c.vertices); }), c.error);
  }
}

TEST(BoardBorderColliders, EncloseTheBoundingBox) {
  // Centre (5, -2) and size (20, 10) span x from -5 to 15 and y from -7 to 3.
  const auto borders = board_border_colliders({5, -2}, {20, 10});
  EXPECT_EQ(borders[0], border(-5, 0, -1, 0));
  EXPECT_EQ(borders[1], border(15, 0, 1, 0));
  EXPECT_EQ(borders[2], border(0, 3, 0, 1));
  EXPECT_EQ(borders[3], border(0, -7, 0, -1));
  // The whole box touches every border from inside and collides with none; a step out does.
  const Collider box = PolygonCollider{{-5, -7}, {15, -7}, {15, 3}, {-5, 3}};
  for (const Collider& b : borders) EXPECT_FALSE(collides(box, b)) << to_string(b);
  // Centred on the right border, the circle reaches x = 15.005, just past the line.
  EXPECT_TRUE(collides(circle(15, 0, 0.01f), borders[1]));
}

TEST(ColliderText, NamesAlternativeAndFields) {
  EXPECT_EQ(to_string(circle(1, 2.5f, 0.6f)),
            "Circle(CircleCollider { position: FloatVec2 { x: 1, y: 2.5 }, diameter: 0.6 })");
  EXPECT_EQ(to_string(segment(0, 0, 2, -1)),
            "Polygon(PolygonCollider([FloatVec2 { x: 0, y: 0 }, FloatVec2 { x: 2, y: -1 }]))");
  // Goes through the fmt formatter instead of calling to_string directly, so that path is covered
  // too.
  EXPECT_EQ(fmt::format("{}", border(10, 0, 1, 0)),
            "Border(BorderCollider { point_on_border: FloatVec2 { x: 10, y: 0 }, normal: FloatVec2 { x: 1, y: 0 } })");
}

}  // namespace
}  // namespace corvane
