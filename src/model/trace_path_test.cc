/*
 * Checks how a trace path is built from anchors, which shapes and colliders it yields per layer,
 * when two traces collide, and how length becomes a score. The collision tests work from small
 * hand-computed distances up to a random comparison against a plain pairwise reference, because
 * the path test takes shortcuts that must not alter the answer. Most inputs are built through the
 * three small helpers at the top, and broken preconditions are checked by the exact message of the
 * invariant failure.
 */
#include "model/trace_path.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/collides_in_full.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

FixedVec2 at(double x, double y) { return {FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; }
TraceAnchor anchor(double x, double y, LayerIndex start, LayerIndex end) { return {at(x, y), start, end}; }
TraceSegment segment(double x0, double y0, double x1, double y1, LayerIndex layer, float width, float clearance) {
  return {at(x0, y0), at(x1, y1), layer, width, clearance};
}

using test::invariant_message;

TEST(TracePath, FromAnchorsMakesSegmentsViasAndLength) {
  // The middle anchor arrives on layer 0 and leaves on layer 1, so the first segment lies on layer
  // 0, the second on layer 1, and one via joins them at (3, 0).
  const TracePath path = TracePath::from_anchors(
      {anchor(0, 0, 0, 0), anchor(3, 0, 0, 1), anchor(7, 4, 1, 1)}, 0.25f, 0.125f, 0.6f);
  ASSERT_EQ(path.segments.size(), 2u);
  EXPECT_EQ(path.segments[0], segment(0, 0, 3, 0, 0, 0.25f, 0.125f));
  EXPECT_EQ(path.segments[1], segment(3, 0, 7, 4, 1, 0.25f, 0.125f));
  ASSERT_EQ(path.vias.size(), 1u);
  EXPECT_EQ(path.vias[0], (TraceVia{at(3, 0), 0, 1, 0.6f, 0.125f}));
  // The second segment runs 4 across and 4 up, so it adds sqrt(32), about 5.657, to the 3 of the
  // first; the via adds nothing.
  EXPECT_DOUBLE_EQ(path.total_length, 3.0 + std::sqrt(32.0));
  EXPECT_DOUBLE_EQ(path.segment_length_sum(), path.total_length);
  EXPECT_EQ(path.anchors.size(), 3u);
}

TEST(TracePath, FromAnchorsPutsViasOnlyAtInnerAnchors) {
  // Layer changes at the first and the last anchor are pad layers, not vias; an inner change
  // from a higher to a lower layer still spans min..max.
  const TracePath path = TracePath::from_anchors(
      {anchor(0, 0, 1, 0), anchor(1, 0, 0, 3), anchor(2, 0, 3, 3), anchor(3, 0, 3, 1)}, 0.2f, 0.1f, 0.5f);
  // Of the four anchors, only the second is both inner and changes layer (0 to 3); the third is
  // inner but stays on layer 3.
  ASSERT_EQ(path.vias.size(), 1u);
  EXPECT_EQ(path.vias[0], (TraceVia{at(1, 0), 0, 3, 0.5f, 0.1f}));

  // One anchor is the smallest valid path: no pairs, so no segments and zero length, and its layer
  // change makes no via because it is the first anchor.
  const TracePath single = TracePath::from_anchors({anchor(5, 5, 0, 1)}, 0.2f, 0.1f, 0.5f);
  EXPECT_TRUE(single.segments.empty());
  EXPECT_TRUE(single.vias.empty());
  EXPECT_EQ(single.total_length, 0.0);

  EXPECT_EQ(invariant_message([] { TracePath::from_anchors({}, 0.2f, 0.1f, 0.5f); }),
            "TracePath needs at least one anchor");
}

TEST(TraceSegment, ShapesFollowTheSegment) {
  const TraceSegment s = segment(0, 0, 2, 2, 0, 0.2f, 0.1f);
  const float length = std::sqrt(8.0f);
  // Expected order is start circle, end circle, rectangle. The rectangle sits on the midpoint (1,
  // 1), is sqrt(8) long and turned by 45 degrees.
  const std::array<PrimShape, 3> bare = {CircleShape{{0, 0}, 0.2f}, CircleShape{{2, 2}, 0.2f},
                                         RectangleShape{{1, 1}, length, 0.2f, 45.0f}};
  EXPECT_EQ(s.shapes(), bare);
  // Clearance counts on both sides, so 0.2 grows to 0.2 + 2 * 0.1 = 0.4. Only diameters and the
  // rectangle's height change; its length stays the same.
  const std::array<PrimShape, 3> widened = {CircleShape{{0, 0}, 0.4f}, CircleShape{{2, 2}, 0.4f},
                                            RectangleShape{{1, 1}, length, 0.4f, 45.0f}};
  EXPECT_EQ(s.clearance_shapes(), widened);
  EXPECT_EQ(s.colliders()[2], Collider::from(bare[2]));
  EXPECT_EQ(s.clearance_colliders()[0], Collider::from(widened[0]));

  // A step of (1, 2) is neither straight nor diagonal, and a zero-length segment has no direction
  // at all; each has its own message.
  EXPECT_EQ(invariant_message([] { segment(0, 0, 1, 2, 0, 0.2f, 0.1f).shapes(); }),
            "Invalid points for direction calculation: dx: 1, dy: 2, dy_minus_dx_abs: 1");
  EXPECT_EQ(invariant_message([] { segment(1, 1, 1, 1, 0, 0.2f, 0.1f).colliders(); }),
            "TraceSegment has no direction: start and end are both FixedVec2 { x: 1, y: 1 }");
}

TEST(TraceSegment, CollidesWithRespectsEachSidesClearance) {
  // The "just clear" case adds twice this, about 0.00003, to the touching distance. That gap is
  // far below the margin of the bounding-box shortcut (over 0.001 per segment), so the exact
  // collider test has to decide it.
  const double raw = 1.0 / 65536;
  struct Case {
    const char* name;
    TraceSegment a, b;
    bool expected;
  };
  // Horizontal traces of width 0.5: A bare reaches 0.25 above its line, B widened by its 0.25
  // clearance reaches 0.5 below its own; they touch (and so collide) at a distance of 0.75.
  const Case cases[] = {
      {"touching edge to halo", segment(0, 0, 4, 0, 0, 0.5f, 0.0f), segment(0, 0.75, 4, 0.75, 0, 0.5f, 0.25f), true},
      {"just clear", segment(0, 0, 4, 0, 0, 0.5f, 0.0f), segment(0, 0.75 + 2 * raw, 4, 0.75 + 2 * raw, 0, 0.5f, 0.25f),
       false},
      {"crossing on different layers", segment(0, 0, 4, 0, 0, 0.5f, 0.1f), segment(2, -2, 2, 2, 1, 0.5f, 0.1f), false},
      {"crossing on one layer", segment(0, 0, 4, 0, 1, 0.5f, 0.1f), segment(2, -2, 2, 2, 1, 0.5f, 0.1f), true},
      // End circles that only touch do not collide; the rectangles are far apart.
      {"end caps touching", segment(0, 0, 0, 4, 0, 1.0f, 0.0f), segment(1, -1, 4, -4, 0, 1.0f, 0.0f), false},
      {"far apart", segment(0, 0, 4, 4, 0, 0.5f, 0.1f), segment(10, 0, 14, 4, 0, 0.5f, 0.1f), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.collides_with(c.b), c.expected) << c.name;
    // Both pairings of bare against widened are tested, so the answer must not depend on which
    // segment is asked.
    EXPECT_EQ(c.b.collides_with(c.a), c.expected) << c.name << " (swapped)";
  }
}

// Random octilinear walks on a quarter-millimetre grid with quarter-millimetre widths, so that
// exact touching is common: the skipping of distant segment pairs must never change an answer.
TEST(TracePath, CollidesWithAgreesWithThePairDefinition) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(20240611);
  auto walk = [&rng]() {
    std::uniform_int_distribution<int> start(0, 16), steps(1, 4), len(1, 6), dir(0, 7), layer(0, 1);
    std::vector<TraceAnchor> anchors;
    double x = start(rng) * 0.25, y = start(rng) * 0.25;
    // One layer serves the whole walk, so these paths have no vias and the comparison exercises
    // the segment logic alone.
    LayerIndex l = static_cast<LayerIndex>(layer(rng));
    anchors.push_back(anchor(x, y, l, l));
    for (int i = steps(rng); i > 0; --i) {
      const Direction d = Direction::all()[static_cast<std::size_t>(dir(rng))];
      const double n = len(rng) * 0.25;
      x += d.unit_x() * n;
      y += d.unit_y() * n;
      anchors.push_back(anchor(x, y, l, l));
    }
    const float width = static_cast<float>(std::uniform_int_distribution<int>(1, 3)(rng)) * 0.25f;
    // Clearance is 0, 0.125 or 0.25; doubled, it keeps the widened widths on quarter-millimetre
    // steps, like the bare ones.
    const float clearance = static_cast<float>(std::uniform_int_distribution<int>(0, 2)(rng)) * 0.125f;
    return TracePath::from_anchors(std::move(anchors), width, clearance, 0.6f);
  };
  std::vector<TracePath> paths;
  for (int i = 0; i < 120; ++i) paths.push_back(walk());
  int hits = 0, misses = 0;
  for (const TracePath& p : paths) {
    // All 120 * 120 = 14400 ordered pairs are tried, so each pair is seen from both sides and each
    // path also meets itself.
    for (const TracePath& q : paths) {
      const bool expected = test::collides_in_full(p, q);
      ASSERT_EQ(p.collides_with(q), expected);
      (expected ? hits : misses) += 1;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(hits, 2000);
  // Without these two floors, walks that nearly all hit or nearly all miss would let the
  // comparison pass while proving little.
  EXPECT_GT(misses, 2000);
}

// Vias are copper on every layer: a via sitting on another trace's line collides with it, on
// whichever layer that line runs, and two vias collide with each other.
TEST(TracePath, ViasArePartOfPathCollisions) {
  // The via at (0, 4) has a radius of 10, while the path's own segments stay above y = 1.8 even
  // with clearance. A line along y = 0 can therefore be hit only by the via, on either layer.
  const TracePath a = TracePath::from_anchors({anchor(0, 2, 0, 0), anchor(0, 4, 0, 1), anchor(0, 6, 1, 1)},
                                              0.2f, 0.1f, 20.0f);
  for (LayerIndex layer : {0, 1}) {
    const TracePath b =
        TracePath::from_anchors({anchor(-15, 0, layer, layer), anchor(15, 0, layer, layer)}, 0.2f, 0.1f, 0.6f);
    EXPECT_TRUE(a.collides_with(b)) << layer;
    EXPECT_TRUE(b.collides_with(a)) << layer;
  }
  // This line is 11 from the via's centre, and the reach with one side widened is 10 + 0.2 = 10.2,
  // so it stays clear.
  const TracePath far = TracePath::from_anchors({anchor(-15, -7, 0, 0), anchor(15, -7, 0, 0)}, 0.2f, 0.1f, 0.6f);
  EXPECT_FALSE(a.collides_with(far));
  // The via centres are 10.5 apart. Bare radii of 10 and 0.5 would only touch, but widening either
  // via by its 0.1 clearance gives a reach of 10.6, so this hit depends on the clearance.
  const TracePath other_via = TracePath::from_anchors(
      {anchor(20, 4, 0, 0), anchor(10.5, 4, 0, 1), anchor(10.5, 8, 1, 1)}, 0.2f, 0.1f, 1.0f);
  EXPECT_TRUE(a.collides_with(other_via));
  EXPECT_TRUE(other_via.collides_with(a));
}

TEST(TracePath, ShapesAndCollidersByLayer) {
  // The via joins layers 0 and 2 of four, which leaves layer 1 between them and layer 3 beyond
  // them to show where its copper goes.
  const TracePath path = TracePath::from_anchors({anchor(0, 0, 0, 0), anchor(2, 0, 0, 2), anchor(2, 2, 2, 2)},
                                                 0.2f, 0.1f, 0.6f);
  const auto bare = path.shapes_by_layer(4);
  const auto widened = path.clearance_shapes_by_layer(4);
  ASSERT_EQ(bare.size(), 4u);
  const auto s0 = path.segments[0].shapes();
  const auto s1 = path.segments[1].shapes();
  const PrimShape via = CircleShape{{2, 0}, 0.6f};
  // Order matters in these lists: a layer's segment shapes come first, then the vias.
  EXPECT_EQ(bare[0], (std::vector<PrimShape>{s0[0], s0[1], s0[2], via}));
  EXPECT_EQ(bare[1], (std::vector<PrimShape>{via}));
  EXPECT_EQ(bare[2], (std::vector<PrimShape>{s1[0], s1[1], s1[2], via}));
  EXPECT_EQ(bare[3], (std::vector<PrimShape>{via}));  // a through via reaches every layer
  EXPECT_EQ(widened[1], (std::vector<PrimShape>{CircleShape{{2, 0}, 0.8f}}));
  EXPECT_EQ(widened[2][0], path.segments[1].clearance_shapes()[0]);

  const auto colliders = path.colliders_by_layer(4);
  const auto widened_colliders = path.clearance_colliders_by_layer(4);
  // The collider lists must match the shape lists entry by entry, in the same layer and the same
  // order.
  for (std::size_t layer = 0; layer < 4; ++layer) {
    ASSERT_EQ(colliders[layer].size(), bare[layer].size());
    ASSERT_EQ(widened_colliders[layer].size(), widened[layer].size());
    for (std::size_t i = 0; i < bare[layer].size(); ++i) {
      EXPECT_EQ(colliders[layer][i], Collider::from(bare[layer][i]));
      EXPECT_EQ(widened_colliders[layer][i], Collider::from(widened[layer][i]));
    }
  }
  // With two layers the valid indices are 0 and 1, so the second segment on layer 2 is refused.
  EXPECT_EQ(invariant_message([&] { path.shapes_by_layer(2); }), "Trace layer 2 is outside the 2 layers of the board");
}

TEST(TracePath, ScoreHalvesEverySettingUnitsOfLength) {
  // The score depends on total_length alone, so an empty path with that field set by hand is
  // enough.
  TracePath path;
  EXPECT_EQ(path.score(10.0), 1.0);
  path.total_length = 10.0;
  EXPECT_DOUBLE_EQ(path.score(10.0), 0.5);
  // Length 10 is two halvings at a setting of 5: 0.5 * 0.5 = 0.25.
  EXPECT_DOUBLE_EQ(path.score(5.0), 0.25);
  // A negative length turns the decay into growth: -5 at a setting of 5 gives 2, outside the
  // allowed range.
  path.total_length = -5.0;
  EXPECT_EQ(invariant_message([&] { path.score(5.0); }), "Score must be between 0 and 1, got: 2");
}

}  // namespace
}  // namespace corvane
