#include "router/grid_geometry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "router/trace_check.h"
#include "util/error.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

using test::invariant_message;

constexpr std::int32_t kOne = 65536;
const FixedScalar kStride1 = FixedScalar::from_raw(kOne);  // 1.0
const FixedScalar kStride6 = FixedScalar::from_raw(6);     // s/2 = 3 is odd: cell centres are odd-odd

FixedVec2 raw(std::int64_t x, std::int64_t y) {
  return FixedVec2::from_raw(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}
// Coordinates in units of 1/4 (so 0.25 steps are exact).
FixedVec2 q(int x4, int y4) { return raw(std::int64_t{x4} * kOne / 4, std::int64_t{y4} * kOne / 4); }

using Moves = std::vector<std::pair<Direction, FixedVec2>>;
Moves moves_of(FixedVec2 p, FixedScalar s) {
  const GridMoves m = directions_to_grid_points(p, s);
  return {m.begin(), m.end()};
}

TEST(DirectionsToGridPoints, GridPointsCellCentresLinesAndNothing) {
  using D = Direction;
  struct Case {
    FixedVec2 position;
    FixedScalar stride;
    Moves expected;
  };
  const Case cases[] = {
      {q(0, 0), kStride1,
       {{D::Left, q(-4, 0)}, {D::Right, q(4, 0)}, {D::Up, q(0, 4)}, {D::Down, q(0, -4)},
        {D::TopLeft, q(-4, 4)}, {D::BottomRight, q(4, -4)}, {D::TopRight, q(4, 4)}, {D::BottomLeft, q(-4, -4)}}},
      {q(2, 2), kStride1,
       {{D::TopLeft, q(0, 4)}, {D::BottomRight, q(4, 0)}, {D::TopRight, q(4, 4)}, {D::BottomLeft, q(0, 0)}}},
      {q(1, 0), kStride1, {{D::Left, q(0, 0)}, {D::Right, q(4, 0)}}},
      {q(1, 2), kStride1, {}},
      // Negative coordinates: rounding must go toward minus infinity, not toward zero.
      {q(-1, 0), kStride1, {{D::Left, q(-4, 0)}, {D::Right, q(0, 0)}}},
      {q(0, -3), kStride1, {{D::Up, q(0, 0)}, {D::Down, q(0, -4)}}},
      {q(-2, -2), kStride1,
       {{D::TopLeft, q(-4, 0)}, {D::BottomRight, q(0, -4)}, {D::TopRight, q(0, 0)}, {D::BottomLeft, q(-4, -4)}}},
      {q(-4, 4), kStride1,
       {{D::Left, q(-8, 4)}, {D::Right, q(0, 4)}, {D::Up, q(-4, 8)}, {D::Down, q(-4, 0)},
        {D::TopLeft, q(-8, 8)}, {D::BottomRight, q(0, 0)}, {D::TopRight, q(0, 8)}, {D::BottomLeft, q(-8, 0)}}},
      // A point on one diagonal line only.
      {q(1, -1), kStride1, {{D::TopLeft, q(0, 0)}, {D::BottomRight, q(4, -4)}}},
      // Raw stride 6: odd-odd cell centres.
      {raw(3, 3), kStride6,
       {{D::TopLeft, raw(0, 6)}, {D::BottomRight, raw(6, 0)}, {D::TopRight, raw(6, 6)}, {D::BottomLeft, raw(0, 0)}}},
      {raw(-3, -3), kStride6,
       {{D::TopLeft, raw(-6, 0)}, {D::BottomRight, raw(0, -6)}, {D::TopRight, raw(0, 0)}, {D::BottomLeft, raw(-6, -6)}}},
      {raw(-3, 3), kStride6,
       {{D::TopLeft, raw(-6, 6)}, {D::BottomRight, raw(0, 0)}, {D::TopRight, raw(0, 6)}, {D::BottomLeft, raw(-6, 0)}}},
      {raw(-4, 2), kStride6, {{D::TopRight, raw(0, 6)}, {D::BottomLeft, raw(-6, 0)}}},
      // x + y leaves the 32-bit range (an odd-odd cell centre near the top of the range).
      {raw(2147483637, 2147483637), kStride6,
       {{D::TopLeft, raw(2147483634, 2147483640)}, {D::BottomRight, raw(2147483640, 2147483634)},
        {D::TopRight, raw(2147483640, 2147483640)}, {D::BottomLeft, raw(2147483634, 2147483634)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moves_of(c.position, c.stride), c.expected) << to_string(c.position);
  }
}

TEST(NextGridPoint, StopsOnTheNextLineOfTheDirectionsFamily) {
  using D = Direction;
  struct Case {
    FixedVec2 position;
    Direction direction;
    FixedScalar stride;
    FixedVec2 expected;
  };
  const Case cases[] = {
      {q(0, 0), D::TopRight, kStride1, q(2, 2)},
      {q(2, 2), D::TopRight, kStride1, q(4, 4)},
      {q(1, 1), D::Up, kStride1, q(1, 4)},
      {q(0, 0), D::BottomLeft, kStride1, q(-2, -2)},
      {q(-1, -1), D::Down, kStride1, q(-1, -4)},
      {q(-1, -1), D::Left, kStride1, q(-4, -1)},
      {q(-1, -1), D::Right, kStride1, q(0, -1)},
      {q(-4, 0), D::TopLeft, kStride1, q(-6, 2)},
      {q(-4, 0), D::BottomRight, kStride1, q(-2, -2)},
      {q(1, -1), D::TopRight, kStride1, q(3, 1)},
      {q(3, 1), D::BottomLeft, kStride1, q(1, -1)},
      // Raw stride 6 (s/2 odd).
      {raw(0, 0), D::TopRight, kStride6, raw(3, 3)},
      {raw(3, 3), D::TopRight, kStride6, raw(6, 6)},
      {raw(3, 3), D::TopLeft, kStride6, raw(0, 6)},
      {raw(1, 1), D::BottomRight, kStride6, raw(4, -2)},
      {raw(2, 0), D::TopRight, kStride6, raw(4, 2)},
      {raw(-2, 0), D::BottomLeft, kStride6, raw(-4, -2)},
      {raw(-3, -3), D::BottomLeft, kStride6, raw(-6, -6)},
      {raw(-2, -4), D::Up, kStride6, raw(-2, 0)},
      {raw(-2, -4), D::Down, kStride6, raw(-2, -6)},
      // x + y beyond 32 bits.
      {raw(2147352576, 2147352576), D::TopRight, kStride1, raw(2147352576 + kOne / 2, 2147352576 + kOne / 2)},
      {raw(-2147352576, -2147352576), D::BottomLeft, kStride1, raw(-2147352576 - kOne / 2, -2147352576 - kOne / 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_grid_point(c.position, c.direction, c.stride), c.expected)
        << to_string(c.position) << " " << c.direction;
  }
}

TEST(NextGridPoint, RefusesOddPositionsAndAxisMovesFromOddOdd) {
  EXPECT_EQ(invariant_message([] { next_grid_point(raw(3, 3), Direction::Up, kStride6); }),
            "assertion failed: direction.is_diagonal() || !position.is_x_odd_y_odd()");
  EXPECT_EQ(invariant_message([] { next_grid_point(raw(98304, 16385), Direction::Up, kStride1); }),
            "The difference between x and y should be even, x:1.5, y:0.2500152587890625, direction: Up");
  EXPECT_EQ(invariant_message([] { directions_to_grid_points(q(0, 0), FixedScalar{}); }),
            "Grid stride must be positive and even, got raw 0");
}

// A world of round pads on a 100 × 100 board centred on the origin, two layers; the traces of
// the model are 0.5 wide with no clearance.
struct Fixture {
  explicit Fixture(std::vector<FloatVec2> obstacles, PadLayer end_layers = PadLayer::Both, float diameter = 2.0f) {
    PcbProblem problem;
    problem.center = {0, 0};
    problem.size = {100, 100};
    problem.num_layers = 2;
    auto world = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem));
    for (FloatVec2 p : obstacles) world->add_pad(Pad{"X1-1", PadCircle{diameter}, p, 0.0f, 0.0f, PadLayer::Front});
    model.board_center = problem.center;
    model.board_size = problem.size;
    model.num_layers = 2;
    model.obstacles = std::shared_ptr<const ObstacleLayers>(world);
    model.width = 0.5f;
    model.clearance = 0.0f;
    model.via_diameter = 0.6f;
    model.end_layers = end_layers;
  }
  AstarModel model;
};

TEST(FarthestFreePoint, StopsAtTheLastFreeEvenPoint) {
  CollisionScratch scratch;
  // Obstacle radius 1 at x = 10 (+ a raw offset); the trace end circle (radius 0.25) touches it at
  // x = 8.75 (+ offset). Touching is free.
  struct Case {
    std::int32_t obstacle_offset;  // raw, added to x = 10
    FixedVec2 from;
    FixedVec2 to;
    std::optional<FixedVec2> expected;
  };
  const std::int32_t touch = 573440;  // 8.75
  const Case cases[] = {
      {0, q(0, 0), q(80, 0), raw(touch, 0)},
      {0, q(0, 0), q(32, 0), q(32, 0)},  // free: the target unchanged
      // Last free raw x odd: one raw unit back keeps the sum even.
      {1, q(0, 0), q(80, 0), raw(touch, 0)},
      {2, q(0, 0), q(80, 0), raw(touch + 2, 0)},
      // Blocked at the first raw unit, and free for one odd raw unit only.
      {0, raw(touch, 0), q(80, 0), std::nullopt},
      {1, raw(touch - 0, 0), q(80, 0), std::nullopt},
      // Moving left away from the obstacle is free; moving onto it from the far side stops short.
      {0, q(0, 0), q(-40, 0), q(-40, 0)},
      {0, q(80, 0), q(0, 0), raw(11 * kOne + kOne / 4, 0)},
  };
  for (const Case& c : cases) {
    Fixture f(std::vector<FloatVec2>{FloatVec2{10.0f + static_cast<float>(c.obstacle_offset) / kOne, 0.0f}});
    EXPECT_EQ(farthest_free_point(f.model, c.from, c.to, 0, scratch), c.expected)
        << to_string(c.from) << " offset " << c.obstacle_offset;
    EXPECT_EQ(farthest_free_point(f.model, c.from, c.to, 1, scratch), c.to);  // the pad is on layer 0 only
  }
}

TEST(FarthestFreePoint, DiagonalResultIsEvenNeverOddOddAndMaximal) {
  CollisionScratch scratch;
  // Obstacles at varied raw offsets: whatever the last free raw step, the answer must be a free,
  // even, not odd-odd point, and two raw steps further (the next such point) must collide.
  for (std::int32_t offset = 0; offset < 12; ++offset) {
    Fixture f(std::vector<FloatVec2>{FloatVec2{10.0f + static_cast<float>(offset) / kOne, 10.0f}});
    for (FixedVec2 from : {q(0, 0), raw(3, 3), raw(-1, 1)}) {
      const auto p = farthest_free_point(f.model, from, from + q(80, 80), 0, scratch);
      ASSERT_TRUE(p.has_value());
      EXPECT_TRUE(p->is_sum_even());
      EXPECT_FALSE(p->is_x_odd_y_odd()) << to_string(*p);
      EXPECT_EQ(Direction::from_points(from, *p).value(), Direction::TopRight);
      EXPECT_FALSE(segment_collides(f.model, from, *p, 0.5f, 0.0f, 0, scratch));
      EXPECT_TRUE(segment_collides(f.model, from, *p + raw(2, 2), 0.5f, 0.0f, 0, scratch));
    }
  }
}

TEST(FarthestFreePoint, RefusesAMoveThatIsNoDirection) {
  CollisionScratch scratch;
  Fixture f(std::vector<FloatVec2>{});
  EXPECT_EQ(invariant_message([&] { farthest_free_point(f.model, q(0, 0), q(1, 2), 0, scratch); }),
            "assertion failed: Direction::is_two_points_valid_direction(start_pos, end_pos)");
}

TEST(DirectionToEnd, OnlyOnEndLayersAndOnlyWhenAligned) {
  Fixture f(std::vector<FloatVec2>{}, PadLayer::Back);
  f.model.end = q(8, 8);
  EXPECT_EQ(direction_to_end(f.model, q(0, 0), 0), std::nullopt);  // straight ahead, but layer 0
  EXPECT_EQ(direction_to_end(f.model, q(0, 0), 1), Direction::TopRight);
  EXPECT_EQ(direction_to_end(f.model, q(8, -4), 1), Direction::Up);
  EXPECT_EQ(direction_to_end(f.model, q(2, 0), 1), std::nullopt);
  EXPECT_EQ(invariant_message([&] { direction_to_end(f.model, q(8, 8), 1); }), "调用该函数前应确保已经处理与end重合的情况");
  EXPECT_EQ(direction_to_end(f.model, q(8, 8), 0), std::nullopt);
  Fixture front(std::vector<FloatVec2>{}, PadLayer::Front);
  front.model.end = q(8, 8);
  EXPECT_EQ(direction_to_end(front.model, q(0, 0), 0), Direction::TopRight);
  EXPECT_EQ(direction_to_end(front.model, q(0, 0), 1), std::nullopt);
}

TEST(EndApproachPoint, NearestPointOnTheMoveAlignedWithTheEnd) {
  struct Case {
    FixedVec2 from, to, end;
    std::optional<FixedVec2> expected;
  };
  const Case cases[] = {
      // Diagonal move: the axis lines through the end; the horizontal one crosses at (1, 1).
      {q(0, 0), q(16, 16), q(20, 4), q(4, 4)},
      {q(0, 0), q(-16, -16), q(-20, -4), q(-4, -4)},
      // Horizontal move: the nearest of the TopRight (3), Up (6) and BottomRight (9) crossings.
      {q(0, 0), q(40, 0), q(24, 12), q(12, 0)},
      {q(0, 0), q(40, 0), q(24, -4), q(20, 0)},
      // Vertical move: TopRight through the end crosses x = 0 at y = 2.
      {q(0, 0), q(0, 40), q(12, 20), q(0, 8)},
      // The end behind the move or beyond its far end: no crossing on the move itself.
      {q(0, 0), q(16, 0), q(-24, 12), std::nullopt},
      {q(0, 0), q(16, 0), q(40, 12), std::nullopt},
      {q(0, 0), q(16, 16), q(40, 30), std::nullopt},
      // The crossing at the far end of the move counts.
      {q(0, 0), q(16, 0), q(28, 12), q(16, 0)},
  };
  for (const Case& c : cases) {
    Fixture f(std::vector<FloatVec2>{});
    f.model.end = c.end;
    const auto p = end_approach_point(f.model, c.from, c.to, 0);
    EXPECT_EQ(p, c.expected) << to_string(c.from) << " -> " << to_string(c.to) << " end " << to_string(c.end);
    if (p) {
      EXPECT_TRUE(direction_to_end(f.model, *p, 0).has_value());
      EXPECT_EQ(Direction::from_points(c.from, *p).value(), Direction::from_points(c.from, c.to).value());
    }
  }
}

TEST(EndApproachPoint, NotOnAnEndLayerAndBrokenPreconditions) {
  Fixture f(std::vector<FloatVec2>{}, PadLayer::Front);
  f.model.end = q(24, 12);
  EXPECT_EQ(end_approach_point(f.model, q(0, 0), q(40, 0), 1), std::nullopt);
  EXPECT_EQ(invariant_message([&] { end_approach_point(f.model, q(24, 12), q(40, 12), 0); }), "调用该函数前应确保已经处理与end重合的情况");
  EXPECT_EQ(invariant_message([&] { end_approach_point(f.model, q(12, 0), q(40, 0), 0); }), "调用该函数前应确保当前点不与end对齐");
  EXPECT_EQ(invariant_message([&] { end_approach_point(f.model, raw(1, 0), q(40, 0), 0); }),
            "assertion failed: start_pos.is_sum_even()");
  EXPECT_EQ(invariant_message([&] { end_approach_point(f.model, q(0, 0), raw(3, 0), 0); }),
            "assertion failed: end_pos.is_sum_even()");
}

}  // namespace
}  // namespace corvane
