/*
 * Checks how net names and connection ids print, order and hash, how a pad turns into primitive
 * shapes, bare or grown by its clearance, and how nets compare. Shapes are read by index, so their
 * order is part of what is tested: a rounded rectangle gives its two rectangles at 0 and 1 and its
 * corner circles at 2 to 5. Comparisons are exact where the float arithmetic repeats exactly, and
 * tolerant where rounding or a rotation comes in.
 */
#include "model/pcb_problem.h"

#include <cmath>
#include <numbers>
#include <unordered_set>

#include <gtest/gtest.h>

#include "geometry/collider.h"

namespace corvane {
namespace {

// Name and layer are fixed because the outline depends only on the four values passed in.
Pad make_pad(PadShape shape, FloatVec2 position, float rotation, float clearance) {
  return Pad{"U1-1", shape, position, rotation, clearance, PadLayer::Front};
}

// std::get throws when the shape is of the other kind, which fails the test. The result refers
// into the argument, so the vector holding the shape must live as long as the reference is used.
const CircleShape& circle(const PrimShape& s) { return std::get<CircleShape>(s); }
const RectangleShape& rect(const PrimShape& s) { return std::get<RectangleShape>(s); }

TEST(NetName, DiagnosticFormOrderAndHash) {
  EXPECT_EQ(to_string(NetName("GND")), "NetName(\"GND\")");
  EXPECT_EQ(fmt::format("{}", NetName("a\"b\\c\n")), "NetName(\"a\\\"b\\\\c\\n\")");
  EXPECT_EQ(fmt::format("{}", NetName("/Net-(U1-Pad5)")), "NetName(\"/Net-(U1-Pad5)\")");
  EXPECT_EQ(to_string(NetName("\xC2\xB5V\t")), "NetName(\"\xC2\xB5V\\t\")");  // µV: printable, kept
  EXPECT_EQ(to_string(NetName("a\xFF")), "NetName(\"a\\x{ff}\")");          // not UTF-8: bytes escaped
  EXPECT_LT(NetName("GND"), NetName("VCC"));
  // The second GND is dropped only if equal names also hash alike, so the set tests hash and
  // equality together.
  std::unordered_set<NetName> set{NetName("GND"), NetName("GND"), NetName("VCC")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ConnectionID, DiagnosticFormAndOrder) {
  EXPECT_EQ(to_string(ConnectionID(7)), "ConnectionID(7)");
  EXPECT_EQ(fmt::format("{}", ConnectionID(0)), "ConnectionID(0)");
  // Ids compare as numbers; as text, 10 would come before 2.
  EXPECT_LT(ConnectionID(2), ConnectionID(10));
  EXPECT_EQ(std::hash<ConnectionID>{}(ConnectionID(3)), std::hash<ConnectionID>{}(ConnectionID(3)));
}

TEST(PadShapes, CircleAndRectangleGrowByClearanceOnEverySide) {
  const Pad c = make_pad(PadCircle{0.6f}, {1, 2}, 30, 0.2f);
  ASSERT_EQ(c.shapes().size(), 1u);
  EXPECT_EQ(circle(c.shapes()[0]), (CircleShape{{1, 2}, 0.6f}));
  // The clearance of 0.2 counts on both sides, so the diameter grows by 0.4, from 0.6 to 1.0.
  EXPECT_EQ(circle(c.shapes_with_clearance()[0]), (CircleShape{{1, 2}, 0.6f + 0.4f}));

  const Pad r = make_pad(PadRectangle{1.05f, 1.5f}, {-3, 4}, 450, 0.25f);
  ASSERT_EQ(r.shapes().size(), 1u);
  EXPECT_EQ(rect(r.shapes()[0]), (RectangleShape{{-3, 4}, 1.05f, 1.5f, 450}));  // rotation not reduced
  EXPECT_EQ(rect(r.shapes_with_clearance()[0]), (RectangleShape{{-3, 4}, 1.05f + 0.5f, 1.5f + 0.5f, 450}));
}

TEST(PadShapes, RoundRectIsTwoRectanglesThenFourCornerCircles) {
  // With radius 0.5 the first rectangle is 6 − 1 = 5 wide at full height, and the second is 2 − 1
  // = 1 high at full width. The corner centres lie 6/2 − 0.5 = 2.5 and 2/2 − 0.5 = 0.5 from the
  // pad centre (10, 20).
  const Pad p = make_pad(PadRoundRect{6.0f, 2.0f, 0.5f}, {10, 20}, 0, 0.1f);
  const auto bare = p.shapes();
  ASSERT_EQ(bare.size(), 6u);
  EXPECT_EQ(rect(bare[0]), (RectangleShape{{10, 20}, 5.0f, 2.0f, 0}));
  EXPECT_EQ(rect(bare[1]), (RectangleShape{{10, 20}, 6.0f, 1.0f, 0}));
  const FloatVec2 corners[4] = {{12.5f, 20.5f}, {7.5f, 20.5f}, {7.5f, 19.5f}, {12.5f, 19.5f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(circle(bare[2 + i]), (CircleShape{corners[i], 1.0f}));
  }

  // Growing by 0.1 makes the outline 6.2 by 2.2 and the corner radius 0.6. The first rectangle's
  // width is then 6.2 − 1.2 = 5.0, unchanged, because width and radius grow together; for the same
  // reason the corner centres stay put.
  const auto grown = p.shapes_with_clearance();
  ASSERT_EQ(grown.size(), 6u);
  EXPECT_FLOAT_EQ(rect(grown[0]).width, 5.0f);   // (w − 2r) by (h + 2c)
  EXPECT_FLOAT_EQ(rect(grown[0]).height, 2.2f);
  EXPECT_FLOAT_EQ(rect(grown[1]).width, 6.2f);   // (w + 2c) by (h − 2r)
  EXPECT_FLOAT_EQ(rect(grown[1]).height, 1.0f);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(circle(grown[2 + i]).diameter, 1.2f);
    EXPECT_FLOAT_EQ(circle(grown[2 + i]).position.x, corners[i].x);  // corner centres do not move
    EXPECT_FLOAT_EQ(circle(grown[2 + i]).position.y, corners[i].y);
  }
}

TEST(PadShapes, RoundRectCornersTurnWithThePad) {
  // The corner offset (2.5, 0.5) turned by 90° is (−0.5, 2.5); 450° draws the same.
  for (const float rotation : {90.0f, 450.0f}) {
    SCOPED_TRACE(rotation);
    // Index 2 is the (+x, +y) corner and index 4 the one opposite, so their positions are
    // negatives of each other. The tolerance is needed because the cosine of 90° is not exactly
    // zero in 32-bit floats.
    const auto s = make_pad(PadRoundRect{6.0f, 2.0f, 0.5f}, {0, 0}, rotation, 0).shapes();
    EXPECT_EQ(rect(s[0]).rotation_in_degs, rotation);
    const FloatVec2 first = circle(s[2]).position;
    EXPECT_NEAR(first.x, -0.5f, 1e-5f);
    EXPECT_NEAR(first.y, 2.5f, 1e-5f);
    const FloatVec2 third = circle(s[4]).position;
    EXPECT_NEAR(third.x, 0.5f, 1e-5f);
    EXPECT_NEAR(third.y, -2.5f, 1e-5f);
  }
}

TEST(PadShapes, RoundRectWithZeroRadiusDegeneratesToTheRectangle) {
  // Even without a radius there are six shapes: both rectangles take the full 2 by 1 size and the
  // circles shrink to points on the corners, so the indexes keep their meaning.
  const auto s = make_pad(PadRoundRect{2.0f, 1.0f, 0.0f}, {0, 0}, 0, 0).shapes();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(rect(s[0]), rect(s[1]));
  EXPECT_EQ(rect(s[0]), (RectangleShape{{0, 0}, 2.0f, 1.0f, 0}));
  EXPECT_EQ(circle(s[2]), (CircleShape{{1.0f, 0.5f}, 0.0f}));
  EXPECT_EQ(circle(s[4]), (CircleShape{{-1.0f, -0.5f}, 0.0f}));
}

// Whether `p` lies in one of `shapes`.
bool covers(const std::vector<PrimShape>& shapes, FloatVec2 p) {
  // A circle of size zero stands for the point, so the collision code decides what counts as
  // inside.
  const Collider point = CircleCollider{p, 0.0f};
  for (const PrimShape& s : shapes) {
    if (collides(Collider::from(s), point)) return true;
  }
  return false;
}

TEST(PadShapes, ExactClearanceRoundsARectanglesCornersByTheClearance) {
  // A 2 × 1 rectangle turned by 30°, clearance 0.25: points given in the pad's frame.
  const Pad r = make_pad(PadRectangle{2.0f, 1.0f}, {5, -3}, 30, 0.25f);
  const float t = 30.0f * std::numbers::pi_v<float> / 180.0f;
  // Turns and shifts a point as the pad is turned and shifted, so the cases can be written against
  // an upright rectangle whose corner is at (1, 0.5).
  const auto placed = [&](float x, float y) {
    return FloatVec2{5 + x * std::cos(t) - y * std::sin(t), -3 + x * std::sin(t) + y * std::cos(t)};
  };
  struct Case {
    const char* where;
    FloatVec2 p;
    bool square;
    bool exact;
  };
  const float d = 0.24f / std::sqrt(2.0f);  // 0.24 from the corner along its diagonal
  // The two outlines differ only near corners. An offset of 0.2 on both axes stays within the
  // square corner's 0.25 per axis, but its distance from the corner is about 0.283, beyond the
  // rounded corner's 0.25. An offset of d, about 0.17 per axis, is 0.24 away and lies in both.
  const Case cases[] = {
      {"off a side, within the clearance", placed(0.3f, 0.5f + 0.24f), true, true},
      {"off a side, beyond it", placed(0.3f, 0.5f + 0.26f), false, false},
      {"off the corner, within the clearance", placed(1.0f + d, 0.5f + d), true, true},
      {"in the square corner, beyond the clearance", placed(1.0f + 0.2f, 0.5f + 0.2f), true, false},
      {"in another square corner", placed(-1.0f - 0.2f, -0.5f - 0.2f), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(covers(r.shapes_with_clearance(), c.p), c.square);
    EXPECT_EQ(covers(r.shapes_with_exact_clearance(), c.p), c.exact);
  }
  // Circles and rounded rectangles grow exactly already; a pad without clearance keeps its shape.
  for (const PadShape& shape : {PadShape{PadCircle{0.6f}}, PadShape{PadRoundRect{6.0f, 2.0f, 0.5f}}}) {
    // Exact equality can be asked for here because both calls run the same arithmetic for these
    // shapes; only a plain rectangle takes another path when its corners are to be rounded.
    const Pad p = make_pad(shape, {1, 2}, 30, 0.2f);
    EXPECT_EQ(p.shapes_with_exact_clearance(), p.shapes_with_clearance());
  }
  // Without clearance the rectangle must stay a single shape, not become six with zero-radius
  // corners.
  EXPECT_EQ(make_pad(PadRectangle{2.0f, 1.0f}, {0, 0}, 0, 0).shapes_with_exact_clearance(),
            make_pad(PadRectangle{2.0f, 1.0f}, {0, 0}, 0, 0).shapes());
}

TEST(NetInfo, EqualityComparesConnectionsByContent) {
  NetInfo a;
  a.net_name = NetName("GND");
  a.connections[ConnectionID(0)] =
      std::make_shared<const Connection>(Connection{NetName("GND"), "U1-1", "U2-1", ConnectionID(0)});
  // The copy shares a's connection pointer. Replacing it with a separate record of the same
  // content makes sure the equality below does not come from the pointer.
  NetInfo b = a;
  b.connections[ConnectionID(0)] = std::make_shared<const Connection>(*a.connections.at(ConnectionID(0)));
  EXPECT_EQ(a, b);
  // Only the end pad differs, while id and number of connections stay the same, so the comparison
  // has to look inside the record.
  b.connections[ConnectionID(0)] =
      std::make_shared<const Connection>(Connection{NetName("GND"), "U1-1", "U3-1", ConnectionID(0)});
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace corvane
