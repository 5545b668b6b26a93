#include "router/trace_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "util/diagnostics.h"
#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

// A 10 × 10 board from (0, 0) to (10, 10) with two copper layers.
PcbProblem board() {
  PcbProblem problem;
  problem.center = {5, 5};
  problem.size = {10, 10};
  problem.num_layers = 2;
  return problem;
}

Pad round_pad(FloatVec2 at, float diameter, float clearance, PadLayer layer) {
  return Pad{"P1-1", PadCircle{diameter}, at, 0.0f, clearance, layer};
}

FixedVec2 at(double x, double y) { return {FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; }

struct World {
  ObstacleLayers obstacles = ObstacleLayers::empty(board());
  std::array<Collider, 4> border = board_border_colliders({5, 5}, {10, 10});
};


TracePath path(std::vector<TraceAnchor> anchors, float width = 0.25f, float clearance = 0.1f) {
  return TracePath::from_anchors(std::move(anchors), width, clearance, 0.6f);
}

// A 10 mm two-layer board over `world`, for a 0.25 mm trace with 0.2 mm clearance.
AstarModel sweep_model(const World& world) {
  AstarModel model;
  model.board_center = {5, 5};
  model.board_size = {10, 10};
  model.num_layers = 2;
  model.obstacles = borrowed_world(world.obstacles);
  model.width = 0.25f;
  model.clearance = 0.2f;
  return model;
}

// Every probe of a move, tested through one sweep, gets segment_collides' own answer: blocked
// moves toward and past pads of every shape, and the short steps around a point.
TEST(StepSweep, AnswersAsSegmentCollides) {
  CollisionScratch scratch;
  World world;
  world.obstacles.add_pad(round_pad({5, 5}, 1.0f, 0.2f, PadLayer::Front));
  world.obstacles.add_pad(Pad{"P2-1", PadRectangle{1.5f, 0.6f}, {6.5f, 3.5f}, 30.0f, 0.15f, PadLayer::Both});
  const AstarModel model = sweep_model(world);
  for (Direction d : Direction::all()) {
    for (const FixedVec2 from : {at(3, 5), at(5, 3), at(6.25, 5.5), at(8, 3.5), at(0.5, 0.5)}) {
      const FixedVec2 to = from + d * FixedScalar::from_f64(4.0);
      const StepSweep sweep(model, from, to, 0, scratch);
      for (std::int32_t raw = 1; raw <= 4 * 65536; raw = raw * 5 / 4 + 1) {
        const FixedVec2 p = from + d * FixedScalar::from_raw(raw);
        EXPECT_EQ(sweep.collides(from, p), segment_collides(model, from, p, 0.25f, 0.2f, 0, scratch)) << to_string(p);
      }
      const StepSweep around(model, from, from, 0, scratch, 1e-4f);
      const FixedVec2 next = from + d * FixedScalar::from_raw(2);
      EXPECT_EQ(around.collides(from, next), segment_collides(model, from, next, 0.25f, 0.2f, 0, scratch));
    }
  }
}

// The search's nodes sit where a move first touches an obstacle, so its next moves start in
// grazing contact and end in grazing contact: every step from such a point, in every direction,
// and every step around the length at which it first collides, gets segment_collides' answer.
TEST(StepSweep, AnswersAsSegmentCollidesAtContacts) {
  CollisionScratch scratch;
  World world;
  world.obstacles.add_pad(round_pad({4, 5}, 1.0f, 0.2f, PadLayer::Front));
  world.obstacles.add_pad(Pad{"P2-1", PadRectangle{1.5f, 0.6f}, {6.5f, 3.5f}, 30.0f, 0.15f, PadLayer::Front});
  world.obstacles.add_pad(Pad{"P3-1", PadRectangle{0.8f, 1.2f}, {6.5f, 6.5f}, 0.0f, 0.1f, PadLayer::Front});
  world.obstacles.add_trace(path({{at(2, 2), 0, 0}, {at(3.5, 3.5), 0, 0}, {at(3.5, 8), 0, 0}}));
  const AstarModel model = sweep_model(world);
  const auto plain = [&](FixedVec2 from, FixedVec2 to) { return segment_collides(model, from, to, 0.25f, 0.2f, 0, scratch); };
  // The longest free step from `from` along d (up to `limit` raw units), by bisection.
  const auto contact = [&](FixedVec2 from, Direction d, std::int32_t limit) {
    std::int32_t lo = 0, hi = limit;
    while (lo + 1 < hi) {
      const std::int32_t mid = (lo + hi) / 2;
      (plain(from, from + d * FixedScalar::from_raw(mid)) ? hi : lo) = mid;
    }
    return lo;
  };
  const std::int32_t far = 3 * 65536;
  int contacts = 0;
  for (const FixedVec2 start : {at(5.25, 5.125), at(5, 2), at(8.5, 5), at(2.5, 5.5), at(5.5, 8.5)}) {
    for (Direction toward : Direction::all()) {
      const std::int32_t touch = contact(start, toward, far);
      if (touch == 0 || touch + 1 >= far) continue;
      ++contacts;
      const FixedVec2 node = start + toward * FixedScalar::from_raw(touch);
      for (Direction d : Direction::all()) {
        const StepSweep sweep(model, node, node + d * FixedScalar::from_raw(far), 0, scratch);
        const std::int32_t first_hit = contact(node, d, far) + 1;
        for (const std::int32_t base : {0, first_hit}) {
          for (std::int32_t raw = std::max(1, base - 40); raw <= std::min(far, base + 40); ++raw) {
            const FixedVec2 p = node + d * FixedScalar::from_raw(raw);
            ASSERT_EQ(sweep.collides(node, p), plain(node, p)) << to_string(node) << " to " << to_string(p);
          }
        }
        // Past the first hit, where most steps end inside an obstacle, and back out of it.
        for (std::int32_t raw = first_hit; raw <= far; raw += std::max(1, raw / 64)) {
          const FixedVec2 p = node + d * FixedScalar::from_raw(raw);
          ASSERT_EQ(sweep.collides(node, p), plain(node, p)) << to_string(node) << " to " << to_string(p);
        }
        const StepSweep around(model, node, node, 0, scratch, 1e-4f);
        const FixedVec2 next = node + d * FixedScalar::from_raw(2);
        ASSERT_EQ(around.collides(node, next), plain(node, next)) << to_string(node) << " to " << to_string(next);
      }
    }
  }
  EXPECT_GT(contacts, 20);
}

// A move that runs into an obstacle: from the length where a sweep is sure the steps collide,
// segment_collides says so too, and around the first hit and the sure length every step gets
// segment_collides' answer. Head-on, a step is sure soon after the first hit; grazing moves, which
// touch an obstacle at exactly the clearance or pass a corner, and moves along a trace may never
// be. Each case is also tried on a board far from the origin, where the float rounding is coarser.
TEST(StepSweep, SureHitsAgreeWithThePairTest) {
  CollisionScratch scratch;
  struct Case {
    const char* name;
    void (*add)(ObstacleLayers&, FloatVec2 origin);
    double x, y;  // the start, relative to the origin
    Direction d;
    bool head_on;
  };
  const auto disc = [](ObstacleLayers& o, FloatVec2 c) { o.add_pad(round_pad(c + FloatVec2{5, 5}, 1.0f, 0.2f, PadLayer::Front)); };
  const auto square = [](ObstacleLayers& o, FloatVec2 c) {
    o.add_pad(Pad{"P2-1", PadRectangle{1.0f, 1.0f}, c + FloatVec2{5, 5}, 0.0f, 0.1f, PadLayer::Front});
  };
  const auto turned = [](ObstacleLayers& o, FloatVec2 c) {
    o.add_pad(Pad{"P3-1", PadRectangle{1.5f, 0.6f}, c + FloatVec2{5, 5}, 45.0f, 0.15f, PadLayer::Front});
  };
  const auto via = [](ObstacleLayers& o, FloatVec2 c) { o.add_via(WiringVia{"N", c + FloatVec2{5, 5}, 0.6f}, 0.2f); };
  const auto trace = [](ObstacleLayers& o, FloatVec2 c) {
    const FixedVec2 shift{FixedScalar::from_f64(c.x), FixedScalar::from_f64(c.y)};
    o.add_trace(path({{at(4, 6) + shift, 0, 0}, {at(6, 4) + shift, 0, 0}}));
  };
  // The step is 0.25 wide with 0.2 clearance: its widened half 0.325 against the bare round pad's
  // 0.5 is tangent 0.825 off the pad's centre line.
  const Case cases[] = {
      {"round pad head-on", disc, 2, 5, Direction::Right, true},
      {"round pad tangent at the clearance", disc, 2, 5.825, Direction::Right, false},
      {"round pad one raw unit inside the tangent", disc, 2, 5.825 - 1.0 / 65536, Direction::Right, false},
      {"square pad head-on on a face", square, 5.25, 2, Direction::Up, true},
      {"square pad diagonal into its corner", square, 3, 3, Direction::TopRight, true},
      // The bare corner (5.5, 4.5) passed at the widened step's 0.325, on the line y = x - 1.4596.
      {"square pad corner grazed by a diagonal", square, 3.5, 2.0404, Direction::TopRight, false},
      {"turned pad from below", turned, 5, 2, Direction::Up, true},
      {"via head-on diagonally", via, 3, 7, Direction::BottomRight, true},
      {"diagonal trace crossed", trace, 2, 5, Direction::Right, true},
      // Parallel to the trace at 0.45 (0.325 + its bare half 0.125), on the line x + y = 10.6364.
      {"diagonal trace run along", trace, 3.5, 7.1364, Direction::BottomRight, false},
  };
  const std::int32_t far = 4 * 65536;
  for (const FloatVec2 origin : {FloatVec2{0, 0}, FloatVec2{150, 100}}) {
    PcbProblem problem = board();
    problem.center = origin + FloatVec2{5, 5};
    ObstacleLayers obstacles = ObstacleLayers::empty(problem);
    for (const Case& c : cases) {
      obstacles.clear();
      c.add(obstacles, origin);
      AstarModel model;
      model.board_center = problem.center;
      model.board_size = problem.size;
      model.num_layers = 2;
      model.obstacles = borrowed_world(obstacles);
      model.width = 0.25f;
      model.clearance = 0.2f;
      const auto plain = [&](FixedVec2 from, FixedVec2 to) {
        return segment_collides(model, from, to, 0.25f, 0.2f, 0, scratch);
      };
      const FixedVec2 from = at(origin.x + c.x, origin.y + c.y);
      const StepSweep sweep(model, from, from + c.d * FixedScalar::from_raw(far), 0, scratch);
      const auto step = [&](std::int32_t raw) { return from + c.d * FixedScalar::from_raw(raw); };
      std::int32_t first_hit = far;
      for (std::int32_t lo = 0; lo + 1 < first_hit;) {
        const std::int32_t mid = (lo + first_hit) / 2;
        (plain(from, step(mid)) ? first_hit : lo) = mid;
      }
      const std::uint32_t sure = sweep.sure_hit();
      SCOPED_TRACE(fmt::format("{} at {}: first hit {}, sure from {}", c.name, to_string(origin), first_hit, sure));
      if (c.head_on) {
        EXPECT_LT(first_hit, far);
        EXPECT_LT(sure, static_cast<std::uint32_t>(first_hit) + 400);
      }
      EXPECT_GE(sure, static_cast<std::uint32_t>(first_hit));
      const std::int32_t sure_at = static_cast<std::int32_t>(std::min<std::uint32_t>(sure, far));
      for (const std::int32_t base : {first_hit, sure_at}) {
        for (std::int32_t raw = std::max(1, base - 600); raw <= std::min(far, base + 600); ++raw) {
          ASSERT_EQ(sweep.collides(from, step(raw)), plain(from, step(raw))) << raw;
        }
      }
      for (std::int32_t raw = 1; raw <= far; raw += 97) {
        ASSERT_EQ(sweep.collides(from, step(raw)), plain(from, step(raw))) << raw;
      }
    }
  }
}

// A round obstacle of diameter 1 at (5, 5); a horizontal step of width 0.25 passes above it at
// height 5 + gap. Bare reaches: obstacle 0.5, step 0.125.
TEST(SegmentCollides, PairsBareWithWidenedBothWays) {
  CollisionScratch scratch;
  struct Case {
    float obstacle_clearance;
    float step_clearance;
    double gap;
    bool collides;
  };
  const Case cases[] = {
      // The step's widened shapes (0.125 + 0.2) against the bare obstacle (0.5): hit below 0.825.
      {0.1f, 0.2f, 0.8, true},
      // ... and the step's bare shapes against the obstacle widened by 0.1: hit below 0.725.
      // Widened against widened (0.325 + 0.6) would wrongly hit at 0.875.
      {0.1f, 0.2f, 0.875, false},
      // Obstacle widened by 0.3 (reach 0.8) against the bare step (0.125): hit below 0.925.
      {0.3f, 0.0f, 0.875, true},
      {0.3f, 0.0f, 0.9375, false},
      // Touching counts for the rectangle: bare step edge at 5.5 meets the bare obstacle top.
      {0.0f, 0.0f, 0.625, true},
      {0.0f, 0.0f, 0.625 + 1.0 / 65536, false},
  };
  for (const Case& c : cases) {
    World world;
    world.obstacles.add_pad(round_pad({5, 5}, 1.0f, c.obstacle_clearance, PadLayer::Front));
    EXPECT_EQ(segment_collides(world.obstacles, world.border, at(3, 5 + c.gap), at(7, 5 + c.gap), 0.25f,
                               c.step_clearance, 0, scratch),
              c.collides)
        << "gap " << c.gap << " obstacle clearance " << c.obstacle_clearance;
    // The other layer holds no obstacle.
    EXPECT_FALSE(segment_collides(world.obstacles, world.border, at(3, 5 + c.gap), at(7, 5 + c.gap), 0.25f,
                                  c.step_clearance, 1, scratch));
  }
}

TEST(SegmentCollides, BorderIsTestedAgainstTheBareStepOnly) {
  CollisionScratch scratch;
  World world;
  // Bare edge exactly on the line y = 0: inside, however wide the clearance.
  EXPECT_FALSE(segment_collides(world.obstacles, world.border, at(1, 0.125), at(9, 0.125), 0.25f, 3.0f, 0, scratch));
  // One raw unit lower crosses it.
  EXPECT_TRUE(segment_collides(world.obstacles, world.border, FixedVec2::from_raw(65536, 8191),
                               FixedVec2::from_raw(9 * 65536, 8191), 0.25f, 0.0f, 0, scratch));
  // The end circle alone reaching past x = 10.
  EXPECT_TRUE(segment_collides(world.obstacles, world.border, at(5, 5), at(9.9375, 5), 0.25f, 0.0f, 1, scratch));
  EXPECT_FALSE(segment_collides(world.obstacles, world.border, at(5, 5), at(9.875, 5), 0.25f, 0.0f, 1, scratch));
}

TEST(SegmentCollides, BrokenInvariants) {
  CollisionScratch scratch;
  World world;
  EXPECT_EQ(test::invariant_message(
                [&] { segment_collides(world.obstacles, world.border, at(1, 1), at(1, 1), 0.25f, 0.0f, 0, scratch); }),
            "Start and end positions should not be the same");
  EXPECT_EQ(test::invariant_message(
                [&] { segment_collides(world.obstacles, world.border, at(1, 1), at(2, 1), 0.25f, 0.0f, 2, scratch); }),
            "no entry found for key");
}

TEST(ViaCollides, HitsOnlyTheLayersOfTheObstacle) {
  CollisionScratch scratch;
  World world;
  world.obstacles.add_pad(round_pad({5, 5}, 1.0f, 0.0f, PadLayer::Back));
  // Via of diameter 0.5 at distance 0.8: bare reach 0.75 misses, widened by 0.1 (0.85) hits.
  EXPECT_TRUE(via_collides(world.obstacles, world.border, at(5.8, 5), 0.5f, 0.1f, 1, scratch));
  EXPECT_FALSE(via_collides(world.obstacles, world.border, at(5.8, 5), 0.5f, 0.1f, 0, scratch));
  EXPECT_FALSE(via_collides(world.obstacles, world.border, at(5.8, 5), 0.5f, 0.0f, 1, scratch));
  // The obstacle's own clearance (0.2, widened reach 0.7) against the bare via (0.25): hit.
  World widened;
  widened.obstacles.add_pad(round_pad({5, 5}, 1.0f, 0.2f, PadLayer::Back));
  EXPECT_TRUE(via_collides(widened.obstacles, widened.border, at(5.8, 5), 0.5f, 0.0f, 1, scratch));
  // A via at the board edge: bare circle touching the line is inside, crossing it is not.
  EXPECT_FALSE(via_collides(world.obstacles, world.border, at(0.25, 2), 0.5f, 1.0f, 0, scratch));
  EXPECT_TRUE(via_collides(world.obstacles, world.border, at(0.25, 2), 0.5001f, 0.0f, 0, scratch));
}


TEST(AstarCheckStruct, ChecksSegmentsAndViasOnTheirLayers) {
  CollisionScratch scratch;
  World world;
  world.obstacles.add_pad(round_pad({5, 5}, 1.0f, 0.1f, PadLayer::Front));
  auto check = [&](const TracePath& p) { return AstarCheckStruct{p, world.border, borrowed_world(world.obstacles), 2}.check(scratch); };
  // Straight over the pad on the back layer: valid; on the front layer: not.
  EXPECT_TRUE(check(path({{at(2, 5), 1, 1}, {at(8, 5), 1, 1}})));
  EXPECT_FALSE(check(path({{at(2, 5), 0, 0}, {at(8, 5), 0, 0}})));
  // A via (diameter 0.6, clearance 0.1) beside the pad: the segments around it keep clear, the via
  // itself reaches the pad on layer 0 (0.3 + 0.6 > 0.85).
  EXPECT_FALSE(check(path({{at(2, 5.85), 1, 1}, {at(5, 5.85), 1, 0}, {at(5, 8), 0, 0}})));
  EXPECT_TRUE(check(path({{at(2, 5.85), 1, 1}, {at(5, 5.85), 1, 1}, {at(5, 8), 1, 1}})));
  EXPECT_TRUE(check(path({{at(5, 5.85), 0, 0}, {at(5, 8), 0, 0}})));
  EXPECT_TRUE(check(path({{at(2, 7), 1, 1}, {at(5, 7), 1, 0}, {at(5, 8), 0, 0}})));
  // Front-layer segment above the pad: hit while either clearance pairing reaches it.
  EXPECT_FALSE(check(path({{at(2, 5.7), 0, 0}, {at(8, 5.7), 0, 0}})));
  EXPECT_TRUE(check(path({{at(2, 5.75), 0, 0}, {at(8, 5.75), 0, 0}})));
}

TEST(AstarCheckStruct, BorderHitIsPrintedWithTheBorderCollider) {
  CollisionScratch scratch;
  World world;
  const TracePath along_edge = path({{at(1, 0.125), 0, 0}, {at(9, 0.125), 0, 0}}, 0.25f, 2.0f);
  const TracePath across = path({{at(1, 0.125), 1, 1}, {at(1, 5), 1, 1}, {at(10, 5), 1, 1}});
  std::string printed;
  const DiagnosticsSink capture = [&printed](std::string_view t) { printed += t; };
  EXPECT_TRUE((AstarCheckStruct{along_edge, world.border, borrowed_world(world.obstacles), 2}.check(scratch, capture)));
  EXPECT_EQ(printed, "");
  EXPECT_FALSE((AstarCheckStruct{across, world.border, borrowed_world(world.obstacles), 2}.check(scratch, capture)));
  EXPECT_EQ(printed,
            "Collision with border collider: Border(BorderCollider { point_on_border: FloatVec2 { x: 10, y: 0 }, "
            "normal: FloatVec2 { x: 1, y: 0 } })\n");
}

TEST(AstarCheckStruct, ObstacleLayerMissingFromTheTraceIsABrokenInvariant) {
  CollisionScratch scratch;
  World world;  // two obstacle layers
  const TracePath p = path({{at(2, 5), 0, 0}, {at(8, 5), 0, 0}});
  EXPECT_EQ(test::invariant_message(
                [&] { AstarCheckStruct{p, world.border, borrowed_world(world.obstacles), 1}.check(scratch); }),
            "no entry found for key");
}

}  // namespace
}  // namespace corvane
