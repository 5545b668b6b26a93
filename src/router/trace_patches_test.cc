#include "router/trace_patches.h"

#include <gtest/gtest.h>

#include "router/trace_check.h"

#include <string>
#include <vector>

namespace corvane {
namespace {

// Two nets on a two-layer 20 × 10 board; the traces below are fixed and changed between searches.
PcbProblem two_net_board() {
  PcbProblem problem;
  problem.center = {10, 5};
  problem.size = {20, 10};
  problem.num_layers = 2;
  for (const char* name : {"A", "B"}) {
    NetInfo net;
    net.net_name = NetName(name);
    problem.nets.insert_or_assign(NetName(name), net);
  }
  return problem;
}

TracePath trace(int x0, int y0, int x1, int y1, std::size_t layer, bool via) {
  const std::size_t end_layer = via ? 1 - layer : layer;
  return TracePath::from_anchors({{FixedVec2::from_int(x0, y0), layer, end_layer},
                                  {FixedVec2::from_int(x1, y1), end_layer, end_layer}},
                                 0.2f, 0.1f, 0.6f);
}

// The two sets hold the same obstacles, in the same order, and answer steps alike.
void expect_same_set(const ObstacleLayers& got, const ObstacleLayers& want) {
  ASSERT_EQ(got.num_layers(), want.num_layers());
  CollisionScratch scratch;
  const auto border = board_border_colliders({10, 5}, {20, 10});
  for (std::size_t layer = 0; layer < want.num_layers(); ++layer) {
    EXPECT_EQ(got.shapes[layer], want.shapes[layer]);
    EXPECT_EQ(got.clearance_shapes[layer], want.clearance_shapes[layer]);
    EXPECT_EQ(got.shape_tags[layer], want.shape_tags[layer]);
    for (const auto kind : {ObstacleGrid::Kind::Bare, ObstacleGrid::Kind::Widened}) {
      EXPECT_EQ(got.grids[layer].colliders(kind), want.grids[layer].colliders(kind));
    }
    for (int x = 1; x < 19; ++x) {
      for (int y = 1; y < 9; ++y) {
        const FixedVec2 from = FixedVec2::from_int(x, y), to = FixedVec2::from_int(x + 1, y);
        EXPECT_EQ(segment_collides(got, border, from, to, 0.2f, 0.1f, layer, scratch),
                  segment_collides(want, border, from, to, 0.2f, 0.1f, layer, scratch))
            << x << ", " << y << " on " << layer;
      }
    }
  }
}

// A sequence of searches as backtracking makes them: traces fixed, routed another way, dropped.
// Each set is the one built afresh from the fixed traces of that moment, also while an earlier
// set is still held by a search.
TEST(TracePatches, SetsMatchTheOtherNetsTracesAsTheyChange) {
  const PcbProblem problem = two_net_board();
  struct Step {
    std::string note;
    std::vector<std::pair<int, FixedTrace>> fixed;  // connection id, trace
    const char* net;                                // the net searched
  };
  const auto a = [](TracePath path) { return FixedTrace{NetName("A"), std::move(path), ConnectionID(0)}; };
  const auto b = [](TracePath path) { return FixedTrace{NetName("B"), std::move(path), ConnectionID(0)}; };
  const std::vector<Step> steps = {
      {"nothing fixed", {}, "A"},
      {"only the net's own trace", {{1, a(trace(2, 2, 8, 2, 0, false))}}, "A"},
      {"one trace of another net", {{1, a(trace(2, 2, 8, 2, 0, false))}}, "B"},
      {"two, one with a via", {{1, a(trace(2, 2, 8, 2, 0, false))}, {2, a(trace(4, 6, 12, 6, 0, true))}}, "B"},
      {"connection 1 routed another way", {{1, a(trace(2, 4, 8, 4, 1, false))}, {2, a(trace(4, 6, 12, 6, 0, true))}}, "B"},
      {"back to the first way, connection 2 dropped", {{1, a(trace(2, 2, 8, 2, 0, false))}}, "B"},
      {"both nets fixed", {{1, a(trace(2, 2, 8, 2, 0, false))}, {3, b(trace(10, 8, 16, 8, 1, false))}}, "A"},
  };
  TracePatches patches(problem);
  // The first set stays held by its search while the others are made.
  std::shared_ptr<const ObstacleLayers> held;
  FixedTraces held_traces;
  NetName held_net;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.note);
    FixedTraces fixed;
    for (const auto& [id, fixed_trace] : step.fixed) {
      fixed[ConnectionID(id)] = fixed_trace;
      fixed[ConnectionID(id)].connection_id = ConnectionID(id);
    }
    const auto got = patches.other_nets(NetName(step.net), fixed);
    const auto want = traces_of_other_nets(problem, NetName(step.net), fixed);
    ASSERT_EQ(got == nullptr, want == nullptr);
    if (!got) continue;
    expect_same_set(*got, *want);
    if (!held) {
      held = got;
      held_traces = fixed;
      held_net = NetName(step.net);
    }
  }
  ASSERT_TRUE(held);
  expect_same_set(*held, *traces_of_other_nets(problem, held_net, held_traces));
}

}  // namespace
}  // namespace corvane
