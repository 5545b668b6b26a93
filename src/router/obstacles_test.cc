#include "router/obstacles.h"

#include <gtest/gtest.h>

#include "router/trace_check.h"
#include "util/error.h"

namespace corvane {
namespace {

Pad round_pad(std::string name, FloatVec2 at, PadLayer layer) {
  return Pad{std::move(name), PadCircle{1.0f}, at, 0.0f, 0.25f, layer};
}

// Four copper layers on a 20 × 10 board centred on (10, 5): the index roots are the square
// (0, -5) .. (20, 15).
PcbProblem four_layer_board() {
  PcbProblem problem;
  problem.center = {10, 5};
  problem.size = {20, 10};
  problem.num_layers = 4;
  NetInfo a;
  a.net_name = NetName("A");
  a.pads.insert_or_assign("U1-1", round_pad("U1-1", {2, 2}, PadLayer::Front));
  a.pads.insert_or_assign("U1-2", round_pad("U1-2", {4, 2}, PadLayer::Back));
  a.pads.insert_or_assign("J1-1", round_pad("J1-1", {6, 2}, PadLayer::Both));
  NetInfo b;
  b.net_name = NetName("B");
  b.pads.insert_or_assign("U2-1", round_pad("U2-1", {8, 2}, PadLayer::Both));
  problem.nets.insert_or_assign(NetName("A"), a);
  problem.nets.insert_or_assign(NetName("B"), b);
  return problem;
}

bool blocked(const ObstacleLayers& o, std::size_t layer, FloatVec2 p) {
  return o.grids[layer].collides(CircleCollider{p, 0.1f}, ObstacleGrid::Kind::Bare);
}

TEST(PadLayerContains, FrontBackBoth) {
  struct Case {
    PadLayer layers;
    std::size_t layer;
    bool contains;
  };
  const Case cases[] = {
      {PadLayer::Front, 0, true}, {PadLayer::Front, 3, false}, {PadLayer::Back, 3, true},
      {PadLayer::Back, 0, false}, {PadLayer::Back, 1, false},  {PadLayer::Both, 2, true},
      {PadLayer::Both, 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pad_layer_contains(c.layers, c.layer, 4), c.contains) << c.layer;
}

TEST(BuildObstacles, OtherNetsPadsOnTheirLayers) {
  const PcbProblem problem = four_layer_board();
  const ObstacleLayers o = build_obstacles(problem, NetName("B"), {});
  ASSERT_EQ(o.num_layers(), 4u);
  // Front pad on layer 0 only, Back pad on layer 3 only, through pad everywhere; net B's own pad
  // nowhere.
  const std::size_t expected_counts[] = {2, 1, 1, 2};
  for (std::size_t layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(o.shapes[layer].size(), expected_counts[layer]);
    EXPECT_EQ(o.clearance_shapes[layer].size(), expected_counts[layer]);
    EXPECT_EQ(o.grids[layer].size(ObstacleGrid::Kind::Bare), expected_counts[layer]);
    EXPECT_EQ(o.grids[layer].size(ObstacleGrid::Kind::Widened), expected_counts[layer]);
    EXPECT_EQ(blocked(o, layer, {2, 2}), layer == 0);
    EXPECT_EQ(blocked(o, layer, {4, 2}), layer == 3);
    EXPECT_TRUE(blocked(o, layer, {6, 2}));
    EXPECT_FALSE(blocked(o, layer, {8, 2}));
  }
  EXPECT_EQ(o.shapes[0][0], PrimShape(CircleShape{{2, 2}, 1.0f}));
  EXPECT_EQ(o.clearance_shapes[0][0], PrimShape(CircleShape{{2, 2}, 1.5f}));
  // The widened index holds the widened pads: a point 0.6 from a pad centre is inside it only.
  EXPECT_FALSE(blocked(o, 0, {2.65f, 2}));
  EXPECT_TRUE(o.grids[0].collides(CircleCollider{{2.65f, 2}, 0.1f}, ObstacleGrid::Kind::Widened));
}

TEST(BuildObstacles, FixedTracesOfOtherNetsWithTheirVias) {
  const PcbProblem problem = four_layer_board();
  const TracePath a_trace = TracePath::from_anchors(
      {{FixedVec2::from_int(10, 8), 0, 0}, {FixedVec2::from_int(12, 8), 0, 2}, {FixedVec2::from_int(14, 8), 2, 2}},
      0.2f, 0.1f, 0.6f);
  const TracePath b_trace =
      TracePath::from_anchors({{FixedVec2::from_int(10, 4), 1, 1}, {FixedVec2::from_int(14, 4), 1, 1}}, 0.2f, 0.1f, 0.6f);
  FixedTraces fixed;
  fixed[ConnectionID(3)] = FixedTrace{NetName("A"), a_trace, ConnectionID(3)};
  fixed[ConnectionID(5)] = FixedTrace{NetName("B"), b_trace, ConnectionID(5)};

  const ObstacleLayers for_b = build_obstacles(problem, NetName("B"), fixed);
  EXPECT_TRUE(blocked(for_b, 0, {11, 8}));   // segment on layer 0
  EXPECT_TRUE(blocked(for_b, 2, {13, 8}));   // segment on layer 2
  EXPECT_TRUE(blocked(for_b, 1, {12, 8}));   // the via is a through via: every layer
  EXPECT_TRUE(blocked(for_b, 3, {12, 8}));
  EXPECT_FALSE(blocked(for_b, 1, {12, 4}));  // B's own trace is not an obstacle for B

  const ObstacleLayers for_a = build_obstacles(problem, NetName("A"), fixed);
  EXPECT_TRUE(blocked(for_a, 1, {12, 4}));
  EXPECT_FALSE(blocked(for_a, 0, {11, 8}));
  EXPECT_FALSE(blocked(for_a, 0, {2, 2}));   // nor A's own pads
}

// The board's obstacles, built once, with a net's own pads left out and the other nets' traces
// added, block exactly what the connection's own obstacle set blocks.
// The board's shared set, seen by each net, answers every step test as a set built for that net.
void expect_same_worlds(const PcbProblem& problem, const FixedTraces& fixed) {
  const BoardObstacles board(problem);
  const auto border = board_border_colliders(problem.center, problem.size);
  CollisionScratch scratch;
  for (const auto& [name, info] : problem.nets) {
    SCOPED_TRACE(name.str());
    const ObstacleLayers own = build_obstacles(problem, name, fixed);
    const ObstacleWorld world = board.world_for(name, traces_of_other_nets(problem, name, fixed));
    for (std::size_t layer = 0; layer < problem.num_layers; ++layer) {
      for (float x = 1.0f; x < 15.0f; x += 0.25f) {
        for (float y : {2.0f, 5.0f, 8.0f}) {
          const FixedVec2 from = FixedVec2::from_float_vec2({x, y}).floor_to_even();
          const FixedVec2 to = FixedVec2::from_float_vec2({x + 0.2f, y + 0.2f}).floor_to_even();
          EXPECT_EQ(segment_collides(world, border, from, to, 0.2f, 0.1f, layer, scratch),
                    segment_collides(own, border, from, to, 0.2f, 0.1f, layer, scratch))
              << x << ", " << y << " on " << layer;
        }
      }
    }
  }
}

TEST(BoardObstacles, EachNetSeesWhatItsOwnObstacleSetHolds) {
  const PcbProblem problem = four_layer_board();
  const TracePath a_trace =
      TracePath::from_anchors({{FixedVec2::from_int(10, 8), 0, 0}, {FixedVec2::from_int(14, 8), 0, 0}}, 0.2f, 0.1f, 0.6f);
  FixedTraces fixed;
  fixed[ConnectionID(3)] = FixedTrace{NetName("A"), a_trace, ConnectionID(3)};
  const BoardObstacles board(problem);
  EXPECT_EQ(board.problem(), &problem);
  EXPECT_THROW((void)board.tag_of(NetName("C")), InvariantError);
  expect_same_worlds(problem, fixed);
  EXPECT_EQ(traces_of_other_nets(problem, NetName("A"), fixed), nullptr);  // only A's own trace
}

// Keepouts bar every net on their layers, a concave one only where it is; copper laid before
// routing bars the other nets and not its own.
TEST(BoardObstacles, KeepoutsAndPreroutedCopper) {
  PcbProblem problem = four_layer_board();
  const std::vector<FloatVec2> ell{{10, 4}, {14, 4}, {14, 5}, {11, 5}, {11, 8}, {10, 8}};
  Keepout slot{KeepoutKind::All, 1, {}, ell};
  for (const auto& t : std::vector<std::array<FloatVec2, 3>>{{ell[0], ell[1], ell[2]}, {ell[0], ell[2], ell[3]},
                                                             {ell[0], ell[3], ell[4]}, {ell[0], ell[4], ell[5]}}) {
    slot.pieces.push_back(KeepoutPiece{{t[0], t[1], t[2]}, 0.0f});
  }
  problem.keepouts.push_back(slot);
  problem.keepouts.push_back(Keepout{KeepoutKind::All, std::nullopt, {KeepoutPiece{{{3, 8}}, 0.5f}}, {}});
  problem.prerouted.wires.push_back(WiringWire{"B", 0, 0.25f, {{6, 5}, {9, 6.5f}}, true});
  problem.prerouted.vias.push_back(WiringVia{"B", {9, 6.5f}, 0.6f, false});

  const ObstacleLayers for_a = build_obstacles(problem, NetName("A"), {});
  const ObstacleLayers for_b = build_obstacles(problem, NetName("B"), {});
  struct Probe {
    std::size_t layer;
    FloatVec2 at;
    bool a, b;
  };
  const Probe probes[] = {
      {1, {10.5f, 7}, true, true},   // in the slot's arm
      {1, {12.5f, 6.5f}, false, false},  // in its notch
      {0, {10.5f, 7}, false, false},  // the slot is on layer 1 only
      {2, {3, 8}, true, true},        // the hole is on every layer
      {0, {7.5f, 5.75f}, true, false},  // B's locked wire
      {3, {9, 6.5f}, true, false},    // B's via, on every layer
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(blocked(for_a, p.layer, p.at), p.a) << p.at.x << ", " << p.at.y << " on " << p.layer;
    EXPECT_EQ(for_b.grids[p.layer].collides(CircleCollider{p.at, 0.1f}, ObstacleGrid::Kind::Widened) ||
                  blocked(for_b, p.layer, p.at),
              p.b)
        << p.at.x << ", " << p.at.y << " on " << p.layer;
  }
  expect_same_worlds(problem, {});
}

TEST(ObstacleLayers, TraceSegmentsLeaveViasOut) {
  const PcbProblem problem = four_layer_board();
  const TracePath trace = TracePath::from_anchors(
      {{FixedVec2::from_int(10, 8), 0, 0}, {FixedVec2::from_int(12, 8), 0, 1}, {FixedVec2::from_int(12, 9), 1, 1}},
      0.2f, 0.1f, 0.6f);
  ObstacleLayers o = ObstacleLayers::empty(problem);
  o.add_trace_segments(trace);
  EXPECT_EQ(o.shapes[0].size(), 3u);
  EXPECT_EQ(o.shapes[1].size(), 3u);
  EXPECT_EQ(o.grids[1].size(ObstacleGrid::Kind::Widened), 3u);
  // The via circle reaches (12.2, 7.8) on layer 0; the segment ends stop short of it.
  EXPECT_FALSE(o.grids[0].collides(CircleCollider{{12.2f, 7.8f}, 0.05f}, ObstacleGrid::Kind::Bare));
  o.add_trace(trace);
  EXPECT_TRUE(o.grids[0].collides(CircleCollider{{12.2f, 7.8f}, 0.05f}, ObstacleGrid::Kind::Bare));
}

// A pad over the edge of the index root (a connector overhanging the board) is still an obstacle.
TEST(ObstacleLayers, PadOutsideTheIndexRootIsStillAnObstacle) {
  PcbProblem problem = four_layer_board();
  ObstacleLayers o = ObstacleLayers::empty(problem);
  o.add_pad(round_pad("X1-1", {10, 15.2f}, PadLayer::Front));  // crosses y = 15
  EXPECT_EQ(o.shapes[0].size(), 1u);
  EXPECT_EQ(o.grids[0].size(ObstacleGrid::Kind::Bare), 1u);
  EXPECT_TRUE(blocked(o, 0, {10, 15}));
}

// Where the outline is not its box, its inner edges are obstacles on every layer to bare copper;
// a rectangular outline adds nothing.
TEST(ObstacleLayers, OutlineEdgesInsideTheBoxAreObstacles) {
  PcbProblem problem = four_layer_board();
  const auto box = [&] {
    const FloatVec2 lo = problem.center - problem.size * 0.5f;
    const FloatVec2 hi = problem.center + problem.size * 0.5f;
    return std::vector<FloatVec2>{lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
  }();
  ObstacleLayers plain = ObstacleLayers::empty(problem);
  plain.add_outline(box);
  EXPECT_EQ(plain.grids[0].size(ObstacleGrid::Kind::Widened), 0u);

  // The same box with its upper-right corner cut off by a slanted edge.
  const FloatVec2 lo = box[0];
  const FloatVec2 hi = box[2];
  const std::vector<FloatVec2> notched{lo, {hi.x, lo.y}, {hi.x, hi.y - 4}, {hi.x - 4, hi.y}, {lo.x, hi.y}};
  ObstacleLayers cut = ObstacleLayers::empty(problem);
  cut.add_outline(notched);
  for (std::size_t layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(cut.grids[layer].size(ObstacleGrid::Kind::Widened), 1u);
    EXPECT_EQ(cut.grids[layer].size(ObstacleGrid::Kind::Bare), 0u);  // bare copper only: no clearance to the edge
    const ObstacleGrid& grid = cut.grids[layer];
    EXPECT_TRUE(grid.collides(CircleCollider{{hi.x - 2, hi.y - 2}, 0.1f}, ObstacleGrid::Kind::Widened));
    EXPECT_FALSE(grid.collides(CircleCollider{{hi.x - 2.2f, hi.y - 2.2f}, 0.1f}, ObstacleGrid::Kind::Widened));
  }
}

}  // namespace
}  // namespace corvane
