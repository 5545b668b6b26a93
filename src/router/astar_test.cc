/*
 * Runs the search on boards built by make_model and judges the result by its anchors, vias,
 * length, expansion count or error, and often by a second collision check of the whole path.
 * Settings are changed on the fixture's run before the search that should see them. The display
 * tests swap the headless hooks for recording ones and count pictures, permits and waits. The last
 * test checks the predecessor rule on hand-made nodes, without a search.
 */
#include "router/astar.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "model/settings_registry.h"
#include "router/obstacles.h"
#include "router/trace_check.h"
#include "testing/recording_hooks.h"
#include "testing/router_boards.h"
#include "util/diagnostics.h"
#include "util/error.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Small beside the pads and gaps below. A node's picture adds the clearance on both sides of the
// width: 0.2 + 2 × 0.1 = 0.4.
constexpr float kWidth = 0.2f;
constexpr float kClearance = 0.1f;
constexpr float kVia = 0.6f;

// Obstacles stand on both layers unless a test says otherwise, so that a via does not lead past
// them; the blocked-layer test passes Front to open that way.
Pad circle_pad(FloatVec2 position, float diameter, PadLayer layer = PadLayer::Both) {
  return Pad{"O-1", PadCircle{diameter}, position, 0.0f, 0.1f, layer};
}
Pad rect_pad(FloatVec2 position, float width, float height, PadLayer layer = PadLayer::Both) {
  return Pad{"O-2", PadRectangle{width, height}, position, 0.0f, 0.1f, layer};
}

// A 20 × 20 two-layer board centred on the origin with the given obstacle pads.
AstarModel make_model(const std::vector<Pad>& obstacles, FixedVec2 start, FixedVec2 end,
                      PadLayer start_layers = PadLayer::Front, PadLayer end_layers = PadLayer::Front,
                      FloatVec2 board_size = {20.0f, 20.0f}) {
  // The problem serves to make the empty obstacle layers, while the search reads the model. What
  // is not set here keeps its default: no pads for pad escape, an infinite cost bound, no goal
  // segments and no tolled traces.
  PcbProblem problem;
  problem.center = {0.0f, 0.0f};
  problem.size = board_size;
  problem.num_layers = 2;
  ObstacleLayers layers = ObstacleLayers::empty(problem);
  for (const Pad& pad : obstacles) layers.add_pad(pad);
  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  model.start = start;
  model.end = end;
  model.num_layers = 2;
  model.obstacles = std::make_shared<const ObstacleLayers>(std::move(layers));
  model.width = kWidth;
  model.clearance = kClearance;
  model.via_diameter = kVia;
  model.start_layers = start_layers;
  model.end_layers = end_layers;
  return model;
}

FixedVec2 at(int x, int y) { return FixedVec2::from_int(x, y); }

// Tests the finished path against the border and the obstacles, apart from the search's own move
// tests. Tolled traces are not among model.obstacles, so a path that crosses one still counts as
// valid.
bool valid(const AstarModel& model, const TracePath& path) {
  CollisionScratch scratch;
  return AstarCheckStruct{path, model.border_colliders(), model.obstacles, model.num_layers}.check(scratch);
}

class AstarTest : public ::testing::Test {
 protected:
  test::TestRun run_{4};

  RouteResult<TracePath> run(const AstarModel& model, AstarStats* stats = nullptr) {
    return astar(model, run_.headless(), stats);
  }
};

TEST_F(AstarTest, StartOnTheEndSucceedsAtOnceEvenWithoutExpansions) {
  // A limit of 0 does no harm here: the start node is recognised as the end when it is taken from
  // the open set, before it would count as an expansion. The path is then one anchor without
  // segments.
  ASSERT_TRUE(set_settings(run_.settings, "astar_max_expansions", SettingsEnum::Usize(0)));
  const AstarModel model = make_model({}, at(1, 1), at(1, 1));
  AstarStats stats;
  const auto path = run(model, &stats);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_THAT(path->anchors, ElementsAre(TraceAnchor{at(1, 1), 0, 0}));
  EXPECT_TRUE(path->segments.empty());
  EXPECT_EQ(path->total_length, 0.0);
  EXPECT_EQ(stats.expansions, 0u);
}

TEST_F(AstarTest, StraightFreeLineSucceedsDirectly) {
  const AstarModel model = make_model({}, at(-5, 0), at(5, 0));
  AstarStats stats;
  const auto path = run(model, &stats);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(run_.printed, "Directly succeed\n");
  EXPECT_THAT(path->anchors, ElementsAre(TraceAnchor{at(-5, 0), 0, 0}, TraceAnchor{at(5, 0), 0, 0}));
  EXPECT_DOUBLE_EQ(path->total_length, 10.0);
  // The start is the one node expanded: the end lies straight to its right, so the direct move
  // from it finishes the search.
  EXPECT_EQ(stats.expansions, 1u);
}

TEST_F(AstarTest, LongStepsOnLargeBoards) {
  // A direct move of 380 mm: its length does not fit the 32-bit sum of squares of a fixed length.
  const AstarModel model =
      make_model({}, at(-190, 0), at(190, 0), PadLayer::Front, PadLayer::Front, FloatVec2{400.0f, 50.0f});
  const auto path = run(model);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->anchors.size(), 2u);
  EXPECT_DOUBLE_EQ(path->total_length, 380.0);
}

TEST_F(AstarTest, ReturnedFailures) {
  {
    // From (-5, 0) the end (5, 1) lies in none of the eight directions, so no direct move can
    // finish the search at once. The expansion that breaks the limit is itself counted, hence 1
    // and not 0.
    ASSERT_TRUE(set_settings(run_.settings, "astar_max_expansions", SettingsEnum::Usize(0)));
    AstarStats stats;
    EXPECT_EQ(run(make_model({}, at(-5, 0), at(5, 1)), &stats).error(),
              (RouteError{RouteErrorKind::BudgetExceeded, "A* search exceeded maximum trials"}));
    EXPECT_EQ(stats.expansions, 1u);
    // The next block shares these settings; with the limit still 0 it would fail on the budget
    // instead of running the open set dry.
    ASSERT_TRUE(set_settings(run_.settings, "astar_max_expansions", SettingsEnum::Usize(3000)));
  }
  {
    // Walls on both layers around the start: every side, every layer, runs dry.
    const std::vector<Pad> box = {rect_pad({0, 3}, 7, 1), rect_pad({0, -3}, 7, 1), rect_pad({-3, 0}, 1, 7),
                                  rect_pad({3, 0}, 1, 7)};
    // Each bar is 7 long and 1 thick, centred 3 from the origin, so its inner face is at 2.5 and
    // its ends reach 3.5, where the bars overlap at the corners. The end at x = 7 is outside. More
    // than 10 expansions show that the enclosed area was searched before the failure.
    AstarStats stats;
    EXPECT_EQ(run(make_model(box, at(0, 0), at(7, 0)), &stats).error(),
              (RouteError{RouteErrorKind::NoSolution, "No path found"}));
    EXPECT_GT(stats.expansions, 10u);
  }
  {
    // The flag is up before the call. On this free line a direct move would succeed and print its
    // message, so the empty output shows that the search returned before trying one.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(astar(make_model({}, at(-5, 0), at(5, 0)), run_.headless(stop)).error(),
              (RouteError{RouteErrorKind::Stopped, "A* search stopped by user"}));
    EXPECT_EQ(run_.printed, "");
  }
}

TEST_F(AstarTest, RoutesAroundAnObstacleAtSeveralStrides) {
  // The disc at the origin has radius 1.5 and covers the straight line of length 10; the smaller
  // one stands beside the way over the top. The stride decides which grid points a detour can use,
  // so the length is held between bounds instead of to one value.
  const std::vector<Pad> obstacles = {circle_pad({0, 0}, 3.0f), circle_pad({2, 2.5f}, 1.0f)};
  for (double stride : {1.0, 0.5, 1.27, 2.0}) {
    ASSERT_TRUE(set_settings(run_.settings, "astar_stride", SettingsEnum::Float(stride)));
    const AstarModel model = make_model(obstacles, at(-5, 0), at(5, 0));
    AstarStats stats;
    const auto path = run(model, &stats);
    ASSERT_TRUE(path.has_value()) << stride << ": " << path.error();
    EXPECT_EQ(path->anchors.front(), (TraceAnchor{at(-5, 0), 0, 0})) << stride;
    EXPECT_EQ(path->anchors.back(), (TraceAnchor{at(5, 0), 0, 0})) << stride;
    EXPECT_TRUE(valid(model, *path)) << stride;
    EXPECT_GT(path->total_length, 10.5) << stride;
    EXPECT_LT(path->total_length, 14.0) << stride;
    EXPECT_TRUE(path->vias.empty()) << stride;
    EXPECT_GT(stats.expansions, 1u) << stride;
  }
}

// On one layer, a trace of another net runs across the whole board at x = -4 (no way round it) and a
// bundle of five at x = 0 .. 4 from the bottom edge up to y = 3, between start (-8, 0) and end
// (8, 0). Straight across, a trace crosses all six; over the bundle, about 3 mm longer, it crosses
// one. With the traces tolled, the search weighs the toll of each move into them against length.
TEST_F(AstarTest, TolledTracesAreCrossedWhereTheyCostLessThanTheWayRound) {
  PcbProblem problem;
  problem.center = {0.0f, 0.0f};
  problem.size = {20.0f, 20.0f};
  problem.num_layers = 1;
  std::vector<TracePath> traces = {test::straight(-4, -10, -4, 10)};
  for (int x = 0; x <= 4; ++x) traces.push_back(test::straight(x, -10, x, 3));
  auto tolled = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem));
  for (const TracePath& trace : traces) tolled->add_trace(trace);
  // Counts crossings by checking the path against one trace at a time: a failed check means that
  // it collides with that trace. A single check against all of them would tell that some trace is
  // crossed, but not how many.
  const auto crossed = [&](const AstarModel& model, const TracePath& path) {
    std::size_t count = 0;
    for (const TracePath& trace : traces) {
      ObstacleLayers one = ObstacleLayers::empty(problem);
      one.add_trace(trace);
      CollisionScratch scratch;
      count += AstarCheckStruct{path, model.border_colliders(), borrowed_world(one), 1}.check(scratch) ? 0 : 1;
    }
    return count;
  };

  struct Case {
    double toll;  // < 0: no tolled traces (the way round the obstacles alone)
    std::size_t crossed;
  };
  // With a toll of 0.2, six crossings at about one toll each add 1.2, less than the 3 mm of the
  // way round, so the straight line wins. At 4.0 they would add about 24, and the bundle is
  // avoided. The trace at x = -4 is crossed even at 100, since a toll, however high, is a price
  // and not a wall.
  for (const Case c : {Case{-1.0, 6}, Case{0.2, 6}, Case{4.0, 1}, Case{100.0, 1}}) {
    SCOPED_TRACE(c.toll);
    AstarModel model = make_model({}, at(-8, 0), at(8, 0));
    // make_model gives two layers; with a second one the search could dive under the traces by a
    // via and pay no toll. The obstacle world is replaced below to match the single layer.
    model.num_layers = 1;
    const auto board = std::make_shared<const ObstacleLayers>(ObstacleLayers::empty(problem));
    model.obstacles = ObstacleWorld(board);
    if (c.toll >= 0.0) {
      model.tolled.push_back({ObstacleWorld(tolled), c.toll});
      // The board has no obstacles, so straightening around it alone would have nothing to hold
      // the detour above the bundle, and the crossings could rise from 1 again.
      model.straighten_around = ObstacleWorld(board);
      model.straighten_around.add(tolled);
    }
    const auto path = run(model);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(valid(model, *path));
    EXPECT_EQ(path->anchors.back().position, at(8, 0));
    EXPECT_EQ(crossed(model, *path), c.crossed);
  }
}

TEST_F(AstarTest, CostBoundGivesUpOnEveryPathDearerThanIt) {
  // Around the obstacles the trace costs between 10.5 and 14 mm (the test above).
  const std::vector<Pad> obstacles = {circle_pad({0, 0}, 3.0f), circle_pad({2, 2.5f}, 1.0f)};
  AstarModel model = make_model(obstacles, at(-5, 0), at(5, 0));
  // The unbounded search is the yardstick for both the path and the number of expansions.
  AstarStats free_stats;
  const auto free = run(model, &free_stats);
  ASSERT_TRUE(free.has_value()) << free.error();
  struct Case {
    double bound;
    bool found;
  };
  // A bound of 20 lies above the cost and must change nothing, not even the count of expansions.
  // 10.2 lies above the start's estimate of 10 but below the cost of the detour, so the search
  // begins and gives up on the way. 9.0 is already below that first estimate.
  for (const Case c : {Case{20.0, true}, Case{10.2, false}, Case{9.0, false}}) {
    SCOPED_TRACE(c.bound);
    model.cost_bound = c.bound;
    AstarStats stats;
    const auto path = run(model, &stats);
    if (c.found) {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(*path, *free);
      EXPECT_EQ(stats.expansions, free_stats.expansions);
    } else {
      EXPECT_EQ(path.error(), (RouteError{RouteErrorKind::NoSolution, "No path within the cost bound"}));
      EXPECT_LT(stats.expansions, free_stats.expansions);
    }
  }
}

TEST_F(AstarTest, CrossesABlockedLayerThroughVias) {
  // A wall across the whole board on layer 0 only.
  const AstarModel model = make_model({rect_pad({0, 0}, 1.0f, 19.8f, PadLayer::Front)}, at(-5, 0), at(5, 0));
  const auto path = run(model);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_TRUE(valid(model, *path));
  EXPECT_EQ(path->vias.size(), 2u);
  EXPECT_EQ(path->anchors.front().start_layer, 0u);
  EXPECT_EQ(path->anchors.back().end_layer, 0u);
  // Seen from above the trace is still the straight line, and a layer change adds no length.
  EXPECT_DOUBLE_EQ(path->total_length, 10.0);
}

TEST_F(AstarTest, ViaCostsSearchEffortButNotLength) {
  // The end pad is on the back only: the trace must change layer once, anywhere on the way.
  for (double cost : {0.0, 5.0, 50.0}) {
    // One via is needed at any price. A cost of 0 must not invite more of them, and a cost of 50
    // must not leak into the path's length, which stays at 10.
    ASSERT_TRUE(set_settings(run_.settings, "via_cost", SettingsEnum::Float(cost)));
    const AstarModel model = make_model({}, at(-5, 0), at(5, 0), PadLayer::Front, PadLayer::Back);
    const auto path = run(model);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->vias.size(), 1u) << cost;
    EXPECT_EQ(path->anchors.front().start_layer, 0u) << cost;
    EXPECT_EQ(path->anchors.back().end_layer, 1u) << cost;
    EXPECT_DOUBLE_EQ(path->total_length, 10.0) << cost;
    EXPECT_DOUBLE_EQ(path->total_length, path->segment_length_sum()) << cost;
    EXPECT_TRUE(valid(model, *path)) << cost;
  }
}

TEST_F(AstarTest, EndPositionOnAnotherLayerIsNotTheEnd) {
  // Grid moves on layer 0 reach the end position, but the end pad is on the back only.
  const AstarModel model = make_model({}, at(0, 0), at(3, 0), PadLayer::Front, PadLayer::Back);
  const auto path = run(model);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->anchors.back().position, at(3, 0));
  EXPECT_EQ(path->anchors.back().end_layer, 1u);
  // Accepting the end position on layer 0 would give a path without a via that ends on the side
  // where the pad has no copper.
  EXPECT_EQ(path->vias.size(), 1u);
}

TEST_F(AstarTest, BreakpointsShowEverySearchStepWhilePaused) {
  // Level 0 turns the display after an expansion into a breakpoint too. The one expansion here
  // reaches the end by its direct move, so it adds no picture of its own to the four counted
  // below.
  run_.set_level(0);
  const AstarModel model = make_model({}, at(-5, 0), at(5, 0));
  test::RecordingHooks recorder(run_);
  ASSERT_TRUE(astar(model, recorder.hooks()).has_value());
  // Start state, end state, raw path and straightened path; each waits for the user.
  EXPECT_EQ(recorder.submitted.size(), 4u);
  EXPECT_EQ(recorder.blocks, 4);

  const PcbRenderModel& start = recorder.submitted[0];
  EXPECT_EQ(start.width, 20.0f);
  EXPECT_EQ(start.center, (FloatVec2{0.0f, 0.0f}));
  ASSERT_EQ(start.trace_shape_renderables.size(), 3u);  // obstacles, their clearance, one start node
  const auto& node = start.trace_shape_renderables[2].renderables;
  // A node is drawn as two circles, the trace width in full colour and then the width with its
  // clearance at half opacity.
  ASSERT_EQ(node.size(), 2u);
  EXPECT_EQ(node[0], (ShapeRenderable{CircleShape{{-5.0f, 0.0f}, kWidth}, {0.0f, 1.0f, 0.0f, 1.0f}}));
  EXPECT_EQ(node[1], (ShapeRenderable{CircleShape{{-5.0f, 0.0f}, kWidth + 2 * kClearance}, {0.0f, 1.0f, 0.0f, 0.5f}}));
  const auto& other = start.other_shape_renderables.renderables;
  // Indices 0 to 3 are the border lines, so the start marker is at 4 and the end marker at 5; an
  // obstacle on the board would add further shapes.
  ASSERT_EQ(other.size(), 4u + 2u);  // outline (no obstacles: no index tiles), start and end
  EXPECT_EQ(other[0].color, (Color{1.0f, 0.0f, 1.0f, 0.5f}));
  EXPECT_EQ(other[4], (ShapeRenderable{CircleShape{{-5.0f, 0.0f}, kWidth}, {0.0f, 0.0f, 1.0f, 1.0f}}));
  EXPECT_EQ(other[5], (ShapeRenderable{CircleShape{{5.0f, 0.0f}, kWidth}, {0.0f, 1.0f, 0.0f, 1.0f}}));

  // The end state shows the end node's step as two batches, coloured by its cost.
  EXPECT_EQ(recorder.submitted[1].trace_shape_renderables.size(), 2u + 2u);
  // The path pictures: obstacles, their clearance, the trace and its clearance halo.
  const PcbRenderModel& result = recorder.submitted[3];
  ASSERT_EQ(result.trace_shape_renderables.size(), 4u);
  EXPECT_EQ(result.trace_shape_renderables[3].renderables.front().color, (Color{1.0f, 0.5f, 0.0f, 0.5f}));
}

TEST_F(AstarTest, RunningFreelyShowsOnlyWhenThePermitIsFree) {
  run_.set_level(4);
  const AstarModel model = make_model({circle_pad({0, 0}, 3.0f)}, at(-5, 0), at(5, 0));
  test::RecordingHooks refused(run_);
  // A refused permit drops the picture and must not hold up the search: it still finds its path,
  // with nothing submitted and no wait.
  refused.grant = false;
  AstarStats stats;
  ASSERT_TRUE(astar(model, refused.hooks(), &stats).has_value());
  EXPECT_TRUE(refused.submitted.empty());
  EXPECT_EQ(refused.blocks, 0);
  // One permit asked at every display point: start, each expansion that did not finish, the end
  // state and the two paths.
  EXPECT_GE(refused.permits_asked, static_cast<int>(stats.expansions) + 3);
  // Start, end state and two paths make four. If the last expansion reached the end it asks for
  // none, which gives expansions + 3; if the end was instead taken from the open set, every
  // expansion asked, which gives expansions + 4.
  EXPECT_LE(refused.permits_asked, static_cast<int>(stats.expansions) + 4);

  run_.set_level(1);
  test::RecordingHooks granted(run_);
  ASSERT_TRUE(astar(model, granted.hooks(), &stats).has_value());
  // Expansions show at level 0, below the current level 1, so they draw when permitted but do not
  // wait; the four waits are the start, the end state and the two paths.
  EXPECT_EQ(granted.blocks, 4);  // the level-1 points are breakpoints now
  EXPECT_EQ(granted.submitted.size(), static_cast<std::size_t>(granted.permits_asked));
}

TEST_F(AstarTest, StopDuringTheSearchOnlySilencesItsPictures) {
  run_.set_level(4);
  const AstarModel model = make_model({circle_pad({0, 0}, 3.0f)}, at(-5, 0), at(5, 0));
  test::RecordingHooks recorder(run_);
  Hooks hooks = recorder.hooks();
  hooks.submit_render_model = [&recorder](PcbRenderModel m) {
    recorder.submitted.push_back(std::move(m));
    // Raised by the first picture, after the search has made its own check of the flag, so the
    // path is still found. The later display points submit nothing and print the stop message
    // instead.
    recorder.stop->store(true);
  };
  const auto path = astar(model, hooks);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(recorder.submitted.size(), 1u);
  EXPECT_THAT(run_.printed, HasSubstr("A* search stopped by user\nA* search stopped by user\n"));
}

TEST(AstarNodeInvariantTest, ChecksHowEachNodeFollowsItsPredecessor) {
  test::TestRun run_;
  // Costs and prev_node keep their defaults, as the predecessor is handed to the check as a
  // pointer of its own.
  auto node = [](AstarNodeDirection d, FixedVec2 p, std::size_t layer) {
    AstarNode n;
    n.direction = d;
    n.position = p;
    n.layer = layer;
    return n;
  };
  const AstarNode start = node(AstarNodeDirection::none(), at(0, 0), 0);
  struct Case {
    const char* name;
    AstarNode node;
    const AstarNode* prev;
    bool holds;
    std::string printed;
  };
  // The direction is worked out from the displacement: (0, 0) to (2, 2) is TopRight, to (2, 0) is
  // Right. A planar node without a predecessor and the broken vertical cases fail without a
  // message, which the empty strings pin down.
  const std::vector<Case> cases = {
      {"start", start, nullptr, true, ""},
      {"start with a predecessor", start, &start, false,
       "Warning: current node has no direction, but previous node exists\n"},
      {"planar", node(AstarNodeDirection::planar(Direction::TopRight), at(2, 2), 0), &start, true, ""},
      {"planar without predecessor", node(AstarNodeDirection::planar(Direction::Up), at(0, 2), 0), nullptr, false,
       ""},
      {"planar wrong direction", node(AstarNodeDirection::planar(Direction::Up), at(2, 0), 0), &start, false,
       "Warning: calculated direction Right does not match the expected direction Up\n"
       "Current position: FixedVec2 { x: 2, y: 0 }, Previous position: FixedVec2 { x: 0, y: 0 }\n"},
      {"planar layer change", node(AstarNodeDirection::planar(Direction::Right), at(2, 0), 1), &start, false,
       "Warning: current node layer 1 does not match previous node layer 0\n"},
      {"vertical", node(AstarNodeDirection::vertical(0), at(0, 0), 1), &start, true, ""},
      {"vertical moved", node(AstarNodeDirection::vertical(0), at(1, 0), 1), &start, false, ""},
      {"vertical wrong from_layer", node(AstarNodeDirection::vertical(1), at(0, 0), 1), &start, false, ""},
      {"vertical same layer", node(AstarNodeDirection::vertical(0), at(0, 0), 0), &start, false, ""},
  };
  for (const Case& c : cases) {
    // Output gathers over calls, so without this a warning from one case would show up in the
    // next.
    run_.printed.clear();
    EXPECT_EQ(is_direction_and_displacement_invariant(c.node, c.prev, run_.diagnostics), c.holds) << c.name;
    EXPECT_EQ(run_.printed, c.printed) << c.name;
  }
  EXPECT_EQ(to_string(AstarNodeDirection::none()), "None");
  EXPECT_EQ(to_string(AstarNodeDirection::planar(Direction::BottomLeft)), "Planar(BottomLeft)");
  EXPECT_EQ(to_string(AstarNodeDirection::vertical(3)), "Vertical { from_layer: 3 }");
}

}  // namespace
}  // namespace corvane
