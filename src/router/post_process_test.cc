/*
 * Runs each path pass on small hand-made anchor lists, then post_process as a whole, the helpers
 * for crossings and shifts, and shortcut_bends. Collision cases build a World, whose pads feed the
 * model that its checker and run hand to the code under test; one case loads a demo design
 * instead. A pass makes at most one change per call, so tests of a single pass look at its result
 * call by call, while post_process tests see the settled path. One board unit is 65536 raw
 * fixed-point units, and the boundary tests step a raw unit or two past the position found to show
 * that it is the limit.
 */
#include "router/post_process.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "router/obstacles.h"
#include "router/trace_check.h"
#include "util/error.h"
#include "util/text_file.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using ::testing::HasSubstr;

// The trace's half width is 0.1, so a centre line needs at least 0.1 + 0.1 = 0.2 to a pad's edge;
// the obstacle positions below are chosen against that distance.
constexpr float kWidth = 0.2f;
constexpr float kClearance = 0.1f;
constexpr float kVia = 0.6f;

// A 40 × 40 board centred on (5, 5) with two layers and the given round obstacles.
struct World {
  struct Obstacle {
    FloatVec2 position;
    float diameter;
    PadLayer layer = PadLayer::Both;
  };

  explicit World(const std::vector<Obstacle>& obstacles = {}) {
    PcbProblem problem;
    // Centre 5 and size 40 put the board's edges at -15 and 25 on both axes, well away from the
    // paths used here, so that only the pads decide a collision.
    problem.center = {5.0f, 5.0f};
    problem.size = {40.0f, 40.0f};
    problem.num_layers = 2;
    ObstacleLayers layers = ObstacleLayers::empty(problem);
    int n = 0;
    for (const Obstacle& o : obstacles) {
      // The counter gives each pad a name of its own.
      layers.add_pad(Pad{"X-" + std::to_string(++n), PadCircle{o.diameter}, o.position, 0.0f, 0.1f, o.layer});
    }
    model.board_center = problem.center;
    model.board_size = problem.size;
    model.num_layers = 2;
    // The pads have to be in before this point, since the model receives the layers as a shared
    // const object.
    model.obstacles = std::make_shared<const ObstacleLayers>(std::move(layers));
    model.width = kWidth;
    model.clearance = kClearance;
    model.via_diameter = kVia;
  }

  // The checker refers to this world's model and scratch and owns neither, so the World must
  // outlive it. The scratch is mutable because even a const World lends it out through a non-const
  // reference.
  SegmentChecker checker() const { return SegmentChecker{model, kWidth, kClearance, scratch}; }
  TracePath run(const std::vector<TraceAnchor>& anchors) const {
    return post_process(anchors, model, kWidth, kClearance, kVia, scratch);
  }

  AstarModel model;
  mutable CollisionScratch scratch;
};

// The tests pass whole numbers, which fixed point holds exactly, so results can be compared with
// EXPECT_EQ and no tolerance.
FixedVec2 at(double x, double y) { return {FixedScalar::from_f64(x), FixedScalar::from_f64(y)}; }
// Equal layers make a plain anchor; different ones mark a layer change at that position.
TraceAnchor anchor(double x, double y, LayerIndex start = 0, LayerIndex end = 0) {
  return TraceAnchor{at(x, y), start, end};
}
std::vector<TraceAnchor> path_of(std::initializer_list<std::pair<double, double>> points) {
  std::vector<TraceAnchor> anchors;
  for (auto [x, y] : points) anchors.push_back(anchor(x, y));
  return anchors;
}

TEST(RemoveRedundantAnchorTest, RemovesOneStraightOrEmptyMiddlePerCall) {
  struct Case {
    const char* name;
    std::vector<TraceAnchor> before;
    bool changed;
    std::vector<TraceAnchor> after;
  };
  // The before and after lists pin down the window rule: a collinear or coincident middle goes, a
  // corner or layer change stays, and two anchors form no window, so even a coincident pair is
  // left as it is.
  const std::vector<Case> cases = {
      {"collinear", path_of({{0, 0}, {1, 0}, {3, 0}}), true, path_of({{0, 0}, {3, 0}})},
      {"first pair coincides", path_of({{0, 0}, {0, 0}, {3, 0}}), true, path_of({{0, 0}, {3, 0}})},
      {"second pair coincides", path_of({{0, 0}, {3, 0}, {3, 0}}), true, path_of({{0, 0}, {3, 0}})},
      {"corner kept", path_of({{0, 0}, {1, 0}, {1, 1}}), false, path_of({{0, 0}, {1, 0}, {1, 1}})},
      {"only the first of two", path_of({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), true, path_of({{0, 0}, {2, 2}, {3, 3}})},
      {"via kept", {anchor(0, 0), anchor(1, 0, 0, 1), anchor(2, 0, 1, 1)}, false,
       {anchor(0, 0), anchor(1, 0, 0, 1), anchor(2, 0, 1, 1)}},
      {"two anchors", path_of({{0, 0}, {0, 0}}), false, path_of({{0, 0}, {0, 0}})},
  };
  for (const Case& c : cases) {
    std::vector<TraceAnchor> anchors = c.before;
    // Without a checker the merge is decided by geometry and layers alone, so no World is needed.
    EXPECT_EQ(remove_redundant_anchor(anchors), c.changed) << c.name;
    EXPECT_EQ(anchors, c.after) << c.name;
  }
}

TEST(RemoveRedundantAnchorTest, RefusesBrokenLayerLinksAndCrookedPieces) {
  std::vector<TraceAnchor> broken = {anchor(0, 0, 0, 0), anchor(1, 0, 1, 1), anchor(2, 0, 1, 1)};
  EXPECT_THAT([&] { remove_redundant_anchor(broken); },
              ThrowsMessage<InvariantError>("End layer of anchor 0 should match start layer of anchor 1"));
  // The link between anchors 0 and 1 is sound here, so the error can only come from checking the
  // second link of the same window.
  std::vector<TraceAnchor> broken_second = {anchor(0, 0), anchor(1, 0), anchor(2, 0, 1, 1)};
  EXPECT_THAT([&] { remove_redundant_anchor(broken_second); },
              ThrowsMessage<InvariantError>("End layer of anchor 1 should match start layer of anchor 2"));
  // The step from (0, 0) to (1, 2) is neither straight nor diagonal, so it has no octilinear
  // direction.
  std::vector<TraceAnchor> crooked = path_of({{0, 0}, {1, 2}, {2, 2}});
  EXPECT_THAT([&] { remove_redundant_anchor(crooked); },
              ThrowsMessage<InvariantError>(HasSubstr("Invalid points for direction calculation")));
}

TEST(StraightenZigzagTest, FreeJogSlidesBackToTheStart) {
  const World world;
  std::vector<TraceAnchor> anchors = path_of({{0, 0}, {2, 0}, {2, 1}, {4, 1}});
  EXPECT_TRUE(straighten_zigzag(anchors, world.checker()));
  // The jog moves back by 2, the full length of the first piece. Its lower end lands on p0 and
  // merges with it, which is why four anchors become three.
  EXPECT_EQ(anchors, path_of({{0, 0}, {0, 1}, {4, 1}}));
}

TEST(StraightenZigzagTest, JogBlockedAtTheStartSlidesForwardOrPartWay) {
  // An obstacle on the start side of the jog's back position forbids option A; with the far side
  // free, option B moves the jog to the end.
  const World forward({{{0.0f, 0.75f}, 0.3f}});
  // The pad's edge reaches up to y = 0.75 + 0.15 = 0.9, only the trace's half width below y = 1,
  // so option A has no clearance left. Along y = 0 the edge is 0.6 away and option B passes.
  std::vector<TraceAnchor> anchors = path_of({{-2, 0}, {2, 0}, {2, 1}, {6, 1}});
  // Option A would run (-2, 0) → (-2, 1) → (6, 1), passing 0.25 under the obstacle.
  EXPECT_TRUE(straighten_zigzag(anchors, forward.checker()));
  EXPECT_EQ(anchors, path_of({{-2, 0}, {6, 0}, {6, 1}}));

  // Obstacles near both ends of the upper run: the jog only slides back as far as it is free.
  const World partial({{{-0.5f, 1.3f}, 0.4f}, {{4.5f, 0.3f}, 0.4f}});
  // Each pad has radius 0.2 and its centre 0.3 from a line that a whole slide would use: y = 1
  // when sliding back to p0, y = 0 when sliding forward to p3. That leaves 0.1 from edge to centre
  // line, all of it taken by the half width, so both whole slides fail and the partial one is
  // tried.
  std::vector<TraceAnchor> zigzag = path_of({{-2, 0}, {2, 0}, {2, 1}, {6, 1}});
  ASSERT_TRUE(straighten_zigzag(zigzag, partial.checker()));
  ASSERT_EQ(zigzag.size(), 4u);
  // Both ends of the jog must share one x, or it would no longer be vertical and the path would
  // stop being octilinear.
  const FixedScalar jog_x = zigzag[1].position.x;
  EXPECT_EQ(zigzag[2].position.x, jog_x);
  EXPECT_LT(jog_x, FixedScalar::from_int(2));
  EXPECT_GT(jog_x, FixedScalar::from_int(-2));
  const auto collides = [&](FixedVec2 a, FixedVec2 b) { return partial.checker().collides(a, b, 0); };
  EXPECT_FALSE(collides(zigzag[0].position, zigzag[1].position));
  EXPECT_FALSE(collides(zigzag[1].position, zigzag[2].position));
  EXPECT_FALSE(collides(zigzag[2].position, zigzag[3].position));
  // One raw unit further back would collide.
  const FixedVec2 one_back = FixedVec2::from_raw(-1, 0);
  // A shift changes all three segments at once, so a collision of any one of them is enough to end
  // the slide.
  EXPECT_TRUE(collides(zigzag[0].position, zigzag[1].position + one_back) ||
              collides(zigzag[1].position + one_back, zigzag[2].position + one_back) ||
              collides(zigzag[2].position + one_back, zigzag[3].position));
}

TEST(StraightenZigzagTest, LeavesOtherShapesAndOtherLayersAlone) {
  const World world;
  // In the split-corner case both windows of four contain the zero-length piece, which has no
  // direction to compare. In the via case the window spans two layers, while a slide is tested on
  // one.
  const std::vector<std::vector<TraceAnchor>> unchanged = {
      path_of({{0, 0}, {2, 0}, {2, 1}}),                      // three anchors
      path_of({{0, 0}, {2, 0}, {2, 1}, {2, 3}}),              // no return to the first direction
      path_of({{0, 0}, {2, 0}, {2, 1}, {2, 1}, {4, 1}}),      // split corner in the window
      {anchor(0, 0), anchor(2, 0, 0, 1), anchor(2, 1, 1, 1), anchor(4, 1, 1, 1)},  // via inside
  };
  for (const std::vector<TraceAnchor>& before : unchanged) {
    std::vector<TraceAnchor> anchors = before;
    EXPECT_FALSE(straighten_zigzag(anchors, world.checker()));
    EXPECT_EQ(anchors, before);
  }
  // The first link is sound and the second is broken. The expected text quotes the asserted
  // expression itself, so renaming the variables in straighten_zigzag changes this message too.
  std::vector<TraceAnchor> broken = {anchor(0, 0), anchor(2, 0), anchor(2, 1, 1, 1), anchor(4, 1, 1, 1)};
  EXPECT_THAT([&] { straighten_zigzag(broken, world.checker()); },
              ThrowsMessage<InvariantError>("assertion failed: optimized[i + 1].end_layer == optimized[i + 2].start_layer"));
}

TEST(SplitCornerTest, DuplicatesRightAndSharpCornersOnly) {
  std::vector<TraceAnchor> right = path_of({{0, 0}, {0, 2}, {3, 2}});
  EXPECT_TRUE(split_corner(right));
  EXPECT_EQ(right, path_of({{0, 0}, {0, 2}, {0, 2}, {3, 2}}));
  EXPECT_FALSE(split_corner(right));  // the duplicate has no direction on one side

  // Up followed by down-right is a turn of 135°, the sharpest one that is split; the gentle case
  // below turns by 45°, which is already as flat as a chamfer would make it.
  std::vector<TraceAnchor> sharp = path_of({{0, 0}, {0, 2}, {1, 1}});
  EXPECT_TRUE(split_corner(sharp));
  EXPECT_EQ(sharp.size(), 4u);

  std::vector<TraceAnchor> gentle = path_of({{0, 0}, {0, 2}, {1, 3}});
  EXPECT_FALSE(split_corner(gentle));
  std::vector<TraceAnchor> via = {anchor(0, 0), anchor(0, 2, 0, 1), anchor(3, 2, 1, 1)};
  EXPECT_FALSE(split_corner(via));
}

TEST(CutCornerTest, SplitCornerTakesTheWholeShorterLeg) {
  const World world;
  // The legs are 2 and 3 long, so the cut is limited to 2: p1 slides back onto (0, 0) and p2
  // forward to (2, 2). The anchor that lands on p0 disappears.
  std::vector<TraceAnchor> anchors = path_of({{0, 0}, {0, 2}, {0, 2}, {3, 2}});
  EXPECT_TRUE(cut_corner(anchors, world.checker()));
  EXPECT_EQ(anchors, path_of({{0, 0}, {2, 2}, {3, 2}}));

  // With legs of 2 and 2 both ends of the chamfer land on outer anchors, so both inner anchors go
  // and a single diagonal remains.
  std::vector<TraceAnchor> equal_legs = path_of({{0, 0}, {0, 2}, {0, 2}, {2, 2}});
  EXPECT_TRUE(cut_corner(equal_legs, world.checker()));
  EXPECT_EQ(equal_legs, path_of({{0, 0}, {2, 2}}));
}

TEST(CutCornerTest, TwoTurnsTheSameWayMoveTheMiddleInward) {
  const World world;
  // Up 2, Right 2, Down 4: c points down; the middle moves down by the shorter outer leg (2).
  std::vector<TraceAnchor> anchors = path_of({{0, 0}, {0, 2}, {2, 2}, {2, -2}});
  EXPECT_TRUE(cut_corner(anchors, world.checker()));
  // The middle piece drops from y = 2 to y = 0, which uses up the left leg and leaves 2 of the
  // right one. The length falls from 8 to 4.
  EXPECT_EQ(anchors, path_of({{0, 0}, {2, 0}, {2, -2}}));
}

TEST(PostProcessTest, FreeCornerBecomesAChamfer) {
  const World world;
  // No pass chamfers a plain three-anchor corner directly: split_corner first doubles (0, 2), and
  // cut_corner then has the window of four it needs.
  const TracePath path = world.run(path_of({{0, 0}, {0, 2}, {3, 2}}));
  EXPECT_EQ(path.anchors, path_of({{0, 0}, {2, 2}, {3, 2}}));
  ASSERT_EQ(path.segments.size(), 2u);
  EXPECT_TRUE(path.vias.empty());
  EXPECT_DOUBLE_EQ(path.total_length, 2.0 * std::sqrt(2.0) + 1.0);
}

TEST(PostProcessTest, FreeZigzagIsStraightenedThenChamfered) {
  const World world;
  const TracePath path = world.run(path_of({{0, 0}, {2, 0}, {2, 1}, {4, 1}}));
  // The jog first slides back, giving (0, 0), (0, 1), (4, 1). That right angle is then split and
  // cut by its shorter leg of 1, which puts the chamfer's end at (1, 1).
  EXPECT_EQ(path.anchors, path_of({{0, 0}, {1, 1}, {4, 1}}));
}

TEST(PostProcessTest, CornerNextToAnObstacleIsCutOnlyAsFarAsFree) {
  CollisionScratch scratch;
  // The full chamfer (0, 0) → (4, 4) would pass over the obstacle at (2, 2.4).
  const World world({{{2.0f, 2.4f}, 0.5f}});
  // The line y = x runs 0.4 / √2 ≈ 0.283 from the pad's centre, only 0.033 outside its radius of
  // 0.25 and so less than the trace's half width.
  const TracePath path = world.run(path_of({{0, 0}, {0, 4}, {4, 4}}));
  ASSERT_EQ(path.anchors.size(), 4u);
  const FixedVec2 p1 = path.anchors[1].position;
  const FixedVec2 p2 = path.anchors[2].position;
  // The chamfer's ends must still lie on the original legs, x = 0 and y = 4, strictly inside them
  // at p1; otherwise the cut would have moved the path's fixed ends.
  EXPECT_EQ(p1.x, FixedScalar::from_int(0));
  EXPECT_EQ(p2.y, FixedScalar::from_int(4));
  EXPECT_GT(p1.y, FixedScalar::from_int(0));
  EXPECT_LT(p1.y, FixedScalar::from_int(4));
  EXPECT_EQ(Direction::from_points(p1, p2).value(), Direction{Direction::TopRight});
  const SegmentChecker checker = world.checker();
  EXPECT_FALSE(checker.collides(p1, p2, 0));
  // Two raw units further in (one searched shift step) the chamfer would collide.
  EXPECT_TRUE(checker.collides(p1 - FixedVec2::from_raw(0, 2), p2 + FixedVec2::from_raw(2, 0), 0));
  // The outer parentheses are needed because the macro would otherwise split the braced list at
  // its commas.
  EXPECT_TRUE((AstarCheckStruct{path, world.model.border_colliders(), world.model.obstacles, 2}.check(scratch)));
}

TEST(PostProcessTest, LayerChangesStayAndEachLayerIsStraightenedAlone) {
  const World world;
  const std::vector<TraceAnchor> anchors = {anchor(0, 0), anchor(1, 0), anchor(2, 0, 0, 1), anchor(3, 0, 1, 1),
                                            anchor(4, 0, 1, 1)};
  const TracePath path = world.run(anchors);
  // All five anchors are collinear, yet (2, 0) stays because it changes layer. The anchors at x =
  // 1 and x = 3 go, one on each side of it.
  EXPECT_EQ(path.anchors, (std::vector<TraceAnchor>{anchor(0, 0), anchor(2, 0, 0, 1), anchor(4, 0, 1, 1)}));
  ASSERT_EQ(path.vias.size(), 1u);
  EXPECT_EQ(path.vias[0].position, at(2, 0));
}

TEST(PostProcessTest, ShortPathsKeepTheirShape) {
  const World world;
  EXPECT_EQ(world.run({anchor(1, 1)}).anchors, std::vector<TraceAnchor>{anchor(1, 1)});
  EXPECT_EQ(world.run(path_of({{0, 0}, {0, 3}})).anchors, path_of({{0, 0}, {0, 3}}));
  // A 45° turn is not split, and three anchors give cut_corner no window, so this bend remains.
  EXPECT_EQ(world.run(path_of({{0, 0}, {0, 3}, {1, 4}})).anchors, path_of({{0, 0}, {0, 3}, {1, 4}}));
}

TEST(PostProcessTest, LayerChangesOnTheEndAnchorsKeepTheirVias) {
  const World world;
  const TracePath path = world.run({anchor(0, 0, 0, 1), anchor(3, 0, 1, 1), anchor(6, 0, 1, 0)});
  // Vias list the lower layer first, although the last anchor goes from layer 1 to layer 0.
  EXPECT_THAT(path.vias, ElementsAre(TraceVia{at(0, 0), 0, 1, kVia, kClearance},
                                     TraceVia{at(6, 0), 0, 1, kVia, kClearance}));
  ASSERT_EQ(path.segments.size(), 1u);
  EXPECT_EQ(path.segments[0].layer, 1u);
  // A lone anchor is both the first and the last one, yet its layer change must yield one via and
  // not two.
  EXPECT_THAT(world.run({anchor(1, 1, 1, 0)}).vias, ElementsAre(TraceVia{at(1, 1), 0, 1, kVia, kClearance}));
}

TEST(LineIntersectionTest, CrossingsOfOctilinearLines) {
  struct Case {
    Line a;
    Line b;
    FixedVec2 expected;
  };
  // The operands are full lines and not rays: in the first case the crossing lies one step behind
  // a's point, and in the third it lies above b's point although b runs down.
  const std::vector<Case> cases = {
      {{at(1, 1), Direction::TopRight}, {at(0, 0), Direction::Up}, at(0, 0)},
      {{at(1, 1), Direction::TopRight}, {at(0, 4), Direction::Right}, at(4, 4)},
      {{at(0, 2), Direction::Right}, {at(5, -1), Direction::Down}, at(5, 2)},
      {{at(0, 0), Direction::TopRight}, {at(0, 4), Direction::BottomRight}, at(2, 2)},
      {{at(3, 0), Direction::Left}, {at(0, 1), Direction::BottomLeft}, at(-1, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_intersection(c.a, c.b), c.expected)
        << to_string(c.a.point) << " " << c.a.direction << " x " << to_string(c.b.point) << " " << c.b.direction;
  }
}

TEST(LineIntersectionTest, RefusesParallelLinesAndTruncatedMisses) {
  EXPECT_THAT([] { line_intersection({at(0, 0), Direction::Up}, {at(1, 0), Direction::Down}); },
              ThrowsMessage<InvariantError>("Lines are parallel, no intersection"));
  // Both points lie on y = x, so the lines coincide; that counts as parallel too, as there is no
  // single crossing.
  EXPECT_THAT([] { line_intersection({at(0, 0), Direction::TopRight}, {at(1, 1), Direction::TopRight}); },
              ThrowsMessage<InvariantError>("Lines are parallel, no intersection"));
  // Two perpendicular diagonals one raw unit off the half-grid cross between raw positions.
  EXPECT_THAT(
      [] {
        // In raw units the lines are y = x and y = 1 - x, which cross at (0.5, 0.5). Truncation
        // gives (0, 0), where x + y is 0 and not 1, so the point misses b.
        line_intersection({FixedVec2::from_raw(0, 0), Direction::TopRight},
                          {FixedVec2::from_raw(0, 1), Direction::BottomRight});
      },
      ThrowsMessage<InvariantError>("Intersection point does not lie on the other line"));
}

TEST(LargestFreeShiftTest, FindsTheLastFreeShiftBeforeAnObstacle) {
  // A vertical piece at x = t (raw) from y = -1 to y = 1, moving right toward an obstacle at x = 2.
  const World world({{{2.0f, 0.0f}, 0.4f}});
  const SegmentChecker checker = world.checker();
  auto piece = [](std::int64_t t) {
    ShiftSegments segments;
    segments.push_back({FixedVec2::from_raw(static_cast<std::int32_t>(t), -65536),
                        FixedVec2::from_raw(static_cast<std::int32_t>(t), 65536)});
    return segments;
  };
  // The piece is clear again at x = 4, beyond the pad. Bisection relies on a single change from
  // free to blocked, and this range works because its middle, x = 2, is the pad's centre, so the
  // search narrows on the near side.
  const std::int64_t t = largest_free_shift(0, 4 * 65536, piece, checker, 0);
  EXPECT_GT(t, 0);
  EXPECT_FALSE(checker.collides(piece(t)[0].first, piece(t)[0].second, 0));
  EXPECT_TRUE(checker.collides(piece(t + 1)[0].first, piece(t + 1)[0].second, 0));
  // Over a range that stays clear the answer is the last shift below the end.
  EXPECT_EQ(largest_free_shift(0, 10, piece, checker, 1), 9);

  // Degenerate pieces are never tested.
  auto point = [](std::int64_t) {
    ShiftSegments segments;
    // This is the centre of the pad, so the full range can only come back free if a segment with
    // equal ends is skipped.
    segments.push_back({FixedVec2::from_int(2, 0), FixedVec2::from_int(2, 0)});
    return segments;
  };
  EXPECT_EQ(largest_free_shift(0, 8, point, checker, 0), 7);
  // An empty range has no shift to return, so equal bounds are refused just like reversed ones.
  EXPECT_THAT([&] { largest_free_shift(3, 3, piece, checker, 0); },
              ThrowsMessage<InvariantError>("start_length should be less than end_length"));
}

// Two free collinear pieces whose joined segment grazes a pad in the float collision test: the
// merge must be refused. The path is the raw search path of ConnectionID(27) of the music demo
// (Net-(Q1-B), routed alone against the other nets' pads); its straightened form used to join
// two TopLeft pieces into a segment that segment_collides refuses.
TEST(PostProcessTest, NeverJoinsPiecesIntoASegmentTheCollisionTestRefuses) {
  CollisionScratch scratch;
  const std::expected<std::string, std::string> text =
      read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/demos/music.dsn");
  ASSERT_TRUE(text.has_value());
  std::ostringstream err;
  const auto opened = open_design(*text, err);
  ASSERT_TRUE(opened.has_value());
  const PcbProblem& problem = opened->problem;
  const NetName name{std::string("Net-(Q1-B)")};
  const NetInfo* net = problem.nets.find(name);
  ASSERT_NE(net, nullptr);
  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  model.num_layers = problem.num_layers;
  model.obstacles = std::make_shared<const ObstacleLayers>(build_obstacles(problem, name, FixedTraces{}));
  model.width = net->trace_width;
  model.clearance = net->clearance;
  model.via_diameter = net->via_diameter;

  std::vector<TraceAnchor> raw;
  // Raw units reproduce the positions exactly, which matters because the refusal hangs on float
  // rounding. The path holds a run of three TopLeft pieces and one of two Left pieces, so there
  // are merges both to make and to refuse.
  for (auto [x, y] : std::initializer_list<std::pair<std::int32_t, std::int32_t>>{
           {10054042, -6619136}, {10027008, -6619136}, {10027008, -6553600}, {9961472, -6488064},
           {9895936, -6422528}, {9830400, -6356992}, {9764864, -6356992}, {9701948, -6356992},
           {9603644, -6258688}}) {
    raw.push_back(TraceAnchor{FixedVec2::from_raw(x, y), 0, 0});
  }
  const TracePath path = post_process(raw, model, model.width, model.clearance, model.via_diameter, scratch);
  // With fewer than two anchors the loop below would test nothing and pass.
  ASSERT_GE(path.anchors.size(), 2u);
  // Some anchor must have gone, so refusing every merge would not pass this test either.
  EXPECT_LT(path.anchors.size(), raw.size());
  for (std::size_t i = 0; i + 1 < path.anchors.size(); ++i) {
    EXPECT_FALSE(segment_collides(model, path.anchors[i].position, path.anchors[i + 1].position, model.width,
                                  model.clearance, 0, scratch))
        << "segment " << i;
  }
  EXPECT_TRUE((AstarCheckStruct{path, model.border_colliders(), model.obstacles, model.num_layers}.check(scratch)));
}

TEST(ShortcutBendsTest, CutsEachRunOnOneLayerByTheShortestFreeOctilinearWay) {
  struct Case {
    const char* what;
    std::vector<World::Obstacle> obstacles;
    std::vector<TraceAnchor> given;
    std::vector<TraceAnchor> expected;
  };
  // The U is 20 long and its straight 10. With the pad at (5, 0), two diagonals of about 14.1
  // remain, reached in two cuts: first from (0, 0) to (10, 5), then from (5, 5) to (10, 0). In the
  // last case the diagonals pass about 2.1 or less from a centre whose pad has radius 3.5, while
  // the old run at y = 6 keeps 4.
  const std::vector<Case> cases = {
      {"a free U becomes one straight", {}, path_of({{0, 0}, {0, 5}, {10, 5}, {10, 0}}), path_of({{0, 0}, {10, 0}})},
      {"an obstacle under the straight leaves two diagonals round it",
       {{{5, 0}, 3}},
       path_of({{0, 0}, {0, 5}, {10, 5}, {10, 0}}),
       path_of({{0, 0}, {5, 5}, {10, 0}})},
      {"a via ends a run: only the run after it is cut",
       {},
       {anchor(0, 0), anchor(0, 5, 0, 1), anchor(10, 5, 1, 1), anchor(10, 0, 1, 1)},
       {anchor(0, 0), anchor(0, 5, 0, 1), anchor(5, 0, 1, 1), anchor(10, 0, 1, 1)}},
      {"an obstacle on every shorter way keeps the bends",
       {{{5, 2}, 7}},
       path_of({{0, 0}, {0, 6}, {10, 6}, {10, 0}}),
       path_of({{0, 0}, {0, 6}, {10, 6}, {10, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const World world(c.obstacles);
    std::vector<TraceAnchor> anchors = c.given;
    // The expected return value follows from the table: true just when the anchors are meant to
    // differ.
    EXPECT_EQ(shortcut_bends(anchors, world.checker(), 1e-3), c.given != c.expected);
    EXPECT_EQ(anchors, c.expected);
  }
}

}  // namespace
}  // namespace corvane
