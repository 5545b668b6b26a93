#include "router/pad_escape.h"

#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "model/settings_registry.h"
#include "router/astar.h"
#include "router/obstacles.h"
#include "router/trace_check.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

// The search model for net `net` of `problem` from `start` to `end`, at the net's width and
// clearance with 0.6 mm vias, its obstacles built from the problem's pads.
AstarModel search_model(const PcbProblem& problem, const NetName& net, FloatVec2 start, FloatVec2 end,
                        PadLayer start_layers, PadLayer end_layers) {
  const NetInfo& info = *problem.nets.find(net);
  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  model.start = FixedVec2::from_float_vec2(start).floor_to_even();
  model.end = FixedVec2::from_float_vec2(end).floor_to_even();
  model.num_layers = 2;
  model.obstacles = std::make_shared<const ObstacleLayers>(build_obstacles(problem, net, {}));
  model.width = info.trace_width;
  model.clearance = info.clearance;
  model.via_diameter = 0.6f;
  model.start_layers = start_layers;
  model.end_layers = end_layers;
  return model;
}

// An SMD pad whose centre lies off the grid (y = 10.779 with a 1 mm stride), and a round pad on
// the grid at (15, 11). With the search allowed a single expansion, the plain search cannot get
// from the off-grid centre onto the grid and over; a stub along x to the line x = 11 and across to
// (11, 11), or up to the line y = 11, puts the end in a straight line.
struct EscapeBoard {
  PcbProblem problem;
  AstarModel model;

  EscapeBoard() {
    problem.center = {10, 10};
    problem.size = {20, 20};
    problem.num_layers = 2;
    NetInfo a;
    a.net_name = NetName("A");
    a.trace_width = 0.2f;
    a.clearance = 0.2f;
    a.via_diameter = 0.6f;
    a.pads.insert_or_assign("U1-1", Pad{"U1-1", PadRectangle{2.2f, 0.6f}, {10.0f, 10.779f}, 0, 0.2f, PadLayer::Front});
    a.pads.insert_or_assign("J1-1", Pad{"J1-1", PadCircle{1.0f}, {15.0f, 11.0f}, 0, 0.2f, PadLayer::Both});
    NetInfo b;
    b.net_name = NetName("B");
    b.pads.insert_or_assign("U1-2", Pad{"U1-2", PadRectangle{2.2f, 0.6f}, {10.0f, 9.509f}, 0, 0.2f, PadLayer::Front});
    problem.nets.insert_or_assign(NetName("A"), a);
    problem.nets.insert_or_assign(NetName("B"), b);

    model = search_model(problem, NetName("A"), {10.0f, 10.779f}, {15.0f, 11.0f}, PadLayer::Front, PadLayer::Both);
  }
};

TEST(PadEscape, StubsLeadOffTheGridWhereThePlainSearchGivesUp) {
  test::TestRun run;
  ASSERT_TRUE(set_settings(run.settings, "astar_max_expansions", SettingsEnum::Usize(1)));
  const EscapeBoard board;
  const Hooks hooks = run.headless();
  const auto plain = astar(board.model, hooks);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), (RouteError{RouteErrorKind::BudgetExceeded, "A* search exceeded maximum trials"}));

  const auto escaped = astar_with_pad_escape(board.model, hooks);
  ASSERT_TRUE(escaped.has_value()) << escaped.error();
  ASSERT_GE(escaped->anchors.size(), 3u);
  EXPECT_EQ(escaped->anchors.front().position, board.model.start);
  // The stub ends on a grid point (here straight up to the line y = 11), from which the end lies
  // in a straight line.
  const FixedVec2 grid = escaped->anchors[1].position;
  EXPECT_EQ(grid.x.raw() % 65536, 0);
  EXPECT_EQ(grid.y.raw() % 65536, 0);
  EXPECT_EQ(escaped->anchors.back().position, board.model.end);
  EXPECT_TRUE(escaped->vias.empty());
  for (const TraceSegment& s : escaped->segments) EXPECT_EQ(s.layer, 0u);
  const AstarCheckStruct check{*escaped, board.model.border_colliders(), board.model.obstacles, 2};
  CollisionScratch scratch;
  EXPECT_TRUE(check.check(scratch));
}

TEST(PadEscape, APlainPathIsReturnedAsItIs) {
  test::TestRun run;
  const EscapeBoard board;
  const Hooks hooks = run.headless();
  const auto plain = astar(board.model, hooks);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const auto escaped = astar_with_pad_escape(board.model, hooks);
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(escaped->anchors, plain->anchors);
}

// A switch pad of net A (1.6 mm square, off the grid at (10.3, 10.3)) whose centre a small pad
// of another net covers (0.2 mm across, 0.38 mm from the centre, as a footprint drawn over the
// switch leaves its unconnected pads), and a round pad of net A at (15, 11). No trace may end at
// the switch pad's centre, so neither the plain search nor stubs from the centre find a path;
// a trace that begins at a free point inside the pad does.
struct CoveredPadBoard {
  PcbProblem problem;
  AstarModel model;

  CoveredPadBoard() {
    problem.center = {10, 10};
    problem.size = {20, 20};
    problem.num_layers = 2;
    NetInfo a;
    a.net_name = NetName("A");
    a.trace_width = 0.3f;
    a.clearance = 0.3f;
    a.via_diameter = 0.6f;
    a.pads.insert_or_assign("SW1-4", Pad{"SW1-4", PadRectangle{1.6f, 1.6f}, {10.3f, 10.3f}, 0, 0.3f, PadLayer::Front});
    a.pads.insert_or_assign("J1-1", Pad{"J1-1", PadCircle{1.0f}, {15.0f, 11.0f}, 0, 0.3f, PadLayer::Front});
    NetInfo c;
    c.net_name = NetName("C");
    c.pads.insert_or_assign("LED1-6", Pad{"LED1-6", PadCircle{0.2f}, {10.57f, 10.57f}, 0, 0.3f, PadLayer::Front});
    problem.nets.insert_or_assign(NetName("A"), a);
    problem.nets.insert_or_assign(NetName("C"), c);

    model = search_model(problem, NetName("A"), {10.3f, 10.3f}, {15.0f, 11.0f}, PadLayer::Front, PadLayer::Front);
  }
};

TEST(PadEscape, ACoveredPadCentreIsLeftFromAFreePointOfThePad) {
  test::TestRun run;
  ASSERT_TRUE(set_settings(run.settings, "astar_max_expansions", SettingsEnum::Usize(20000)));
  CoveredPadBoard board;
  const Hooks hooks = run.headless();
  // Not knowing the pad, the stage has only the centre to start from.
  ASSERT_FALSE(astar_with_pad_escape(board.model, hooks).has_value());

  const Pad* start_pad = board.problem.nets.find(NetName("A"))->pads.find("SW1-4");
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "covered pad at the end" : "covered pad at the start");
    AstarModel model = board.model;
    model.start_pad = start_pad;
    if (reversed) {
      std::swap(model.start, model.end);
      std::swap(model.start_pad, model.end_pad);
    }
    const auto escaped = astar_with_pad_escape(model, hooks);
    ASSERT_TRUE(escaped.has_value()) << escaped.error();
    const FixedVec2 on_pad = reversed ? escaped->anchors.back().position : escaped->anchors.front().position;
    const FixedVec2 other = reversed ? escaped->anchors.front().position : escaped->anchors.back().position;
    EXPECT_NE(on_pad, board.model.start);
    EXPECT_LE(std::abs(on_pad.x.to_f32() - 10.3f), 0.8f);
    EXPECT_LE(std::abs(on_pad.y.to_f32() - 10.3f), 0.8f);
    EXPECT_EQ(other, board.model.end);
    const AstarCheckStruct check{*escaped, model.border_colliders(), model.obstacles, 2};
    CollisionScratch scratch;
    EXPECT_TRUE(check.check(scratch));
  }
}

}  // namespace
}  // namespace corvane
