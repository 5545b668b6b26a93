#include "router/rip_up_reroute.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "router/work_budget.h"
#include "testing/router_boards.h"
#include "testing/session_check.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

// One copper layer, 19.6 mm wide: net A joins pads 0.3 mm from the left and right edges (no trace
// passes between them and the edge), net B joins two pads on the vertical centre line, `b_reach`
// mm above and below the middle. With B's pads inside the board A can go round them; at 9.5 mm
// they too sit against the edges and the two nets cannot both be routed.
PcbProblem crossing_board(float b_reach) {
  PcbProblem problem = test::board(
      {
          {"A", {{"A1", -9.5f, 0.0f, PadLayer::Front}, {"A2", 9.5f, 0.0f, PadLayer::Front}}, {{0, "A1", "A2"}}},
          {"B", {{"B1", 0.0f, -b_reach, PadLayer::Front}, {"B2", 0.0f, b_reach, PadLayer::Front}}, {{1, "B1", "B2"}}},
      },
      19.6f, 19.6f);
  problem.num_layers = 1;
  return problem;
}

// A state in which A runs straight across the board: B cannot be routed around it.
FixedTraces a_straight_across() {
  FixedTraces fixed;
  fixed.emplace(ConnectionID(0), FixedTrace{NetName("A"), test::straight(-9.5, 0, 9.5, 0), ConnectionID(0)});
  return fixed;
}

TEST(RipUpReroute, RipsUpTheBlockingTraceAndRoutesItAgainAroundTheNewOne) {
  test::TestRun run;
  const PcbProblem problem = crossing_board(3.0f);
  const FixedTraces start = a_straight_across();
  std::vector<std::string> phases;
  Hooks hooks = run.headless();
  hooks.on_progress = [&phases](const RunProgress& p) { phases.emplace_back(p.phase); };

  const auto solution = rip_up_and_reroute(problem, start, hooks);
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 2u);
  EXPECT_TRUE(test::check_session(problem, *solution).empty());
  // A no longer runs straight: it was ripped up and routed around B.
  EXPECT_NE(solution->traces.at(ConnectionID(0)).trace_path.anchors, start.at(ConnectionID(0)).trace_path.anchors);
  EXPECT_NE(run.printed.find("connection ConnectionID(1) rips up 1 trace(s)"), std::string::npos) << run.printed;
  ASSERT_FALSE(phases.empty());
  for (const std::string& phase : phases) EXPECT_EQ(phase, "rip-up and reroute");
  // A stage that completes the board never breaks cycles, nor retries anything.
  EXPECT_EQ(run.printed.find("breaking the cycles"), std::string::npos) << run.printed;
  EXPECT_EQ(run.printed.find("alone with"), std::string::npos) << run.printed;
}

TEST(RipUpReroute, TwoNetsThatCannotBothBeRoutedEndAtTheIterationBudget) {
  test::TestRun run;
  run.settings.cells.rip_up_iterations.store(12);
  const PcbProblem problem = crossing_board(9.5f);
  std::vector<std::size_t> sizes;
  Hooks hooks = run.headless();
  hooks.on_progress = [&sizes](const RunProgress& p) { sizes.push_back(p.fixed_traces.size()); };

  const auto solution = rip_up_and_reroute(problem, a_straight_across(), hooks);
  ASSERT_FALSE(solution.has_value());
  EXPECT_EQ(solution.error(),
            (RouteError{RouteErrorKind::Incomplete, "Rip-up and reroute left 1 of 2 connections unrouted"}));
  EXPECT_NE(run.printed.find("reached its budget of 12 reroutes"), std::string::npos) << run.printed;
  // Each reroute swaps one net for the other: never both at once.
  for (std::size_t size : sizes) EXPECT_EQ(size, 1u);
}

// Net P, 1 mm wide, joins a pad hemmed in above, below and on the left by pads on no net 0.7 mm
// from it: no trace of P's width leaves it, one of net N's 0.2 mm does (to the right).
TEST(RipUpReroute, AConnectionItsNetsWidthCannotRouteIsRoutedAsWideAsTheNarrowestNet) {
  test::TestRun run;
  PcbProblem problem = test::board({
      {"P", {{"P1", 0.0f, 0.0f, PadLayer::Front}, {"P2", 5.0f, 0.0f, PadLayer::Front}}, {{0, "P1", "P2"}}},
      {"N", {{"N1", -5.0f, 5.0f, PadLayer::Front}, {"N2", 5.0f, 5.0f, PadLayer::Front}}, {{1, "N1", "N2"}}},
  });
  problem.num_layers = 1;
  problem.nets.find(NetName("P"))->trace_width = 1.0f;
  for (const auto& [x, y] : {std::pair{0.0f, 0.7f}, std::pair{0.0f, -0.7f}, std::pair{-0.7f, 0.0f}}) {
    problem.obstacle_pads.push_back(Pad{"X", PadCircle{0.5f}, {x, y}, 0.0f, 0.1f, PadLayer::Front});
  }

  const auto solution = rip_up_and_reroute(problem, FixedTraces{}, run.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error() << run.printed;
  EXPECT_TRUE(test::check_session(problem, *solution).empty());
  for (const TraceSegment& segment : solution->traces.at(ConnectionID(0)).trace_path.segments) {
    EXPECT_FLOAT_EQ(segment.width, 0.2f);
    EXPECT_FLOAT_EQ(segment.clearance, 0.1f);
  }
  EXPECT_NE(run.printed.find("connection ConnectionID(0) is routed 0.2 mm wide"), std::string::npos) << run.printed;
}

// The only way between net A's pads runs diagonally between the corners of two rectangular pads
// (test::corner_gap_board): 0.7 mm apart the trace fits by the exact clearance though the square
// corners close the gap, and is routed around the exact outlines; 0.5 mm apart it does not fit.
TEST(RipUpReroute, AConnectionTheSquarePadCornersCloseInIsRoutedAroundTheExactOutlines) {
  for (const float gap : {0.7f, 0.5f}) {
    SCOPED_TRACE(gap);
    test::TestRun run;
    const PcbProblem problem = test::corner_gap_board(gap);
    const auto solution = rip_up_and_reroute(problem, FixedTraces{}, run.headless());
    if (gap < 0.6f) {
      ASSERT_FALSE(solution.has_value());
      EXPECT_EQ(solution.error().kind, RouteErrorKind::Incomplete);
      continue;
    }
    ASSERT_TRUE(solution.has_value()) << solution.error() << run.printed;
    EXPECT_NE(run.printed.find("connection ConnectionID(0) is routed around the pads' exact outlines"),
              std::string::npos)
        << run.printed;
    const FixedTrace& trace = solution->traces.at(ConnectionID(0));
    EXPECT_TRUE(trace.exact_pads);
    EXPECT_TRUE(test::check_session(problem, *solution).empty());
    // By the square corners the same trace is too close to both pads.
    PcbSolution square = *solution;
    square.traces.at(ConnectionID(0)).exact_pads = false;
    const std::string faults = fmt::format("{}", fmt::join(test::check_session(problem, square), "\n"));
    EXPECT_NE(faults.find("too close to pad X1"), std::string::npos) << faults;
    EXPECT_NE(faults.find("too close to pad X2"), std::string::npos) << faults;
  }
}

// One copper layer: net A joins pads 5 mm left and right of a wall of pads on no net that stands
// on the bottom edge and reaches 4 mm above the middle; its only way is over the wall, a search
// longer than the larger budget allows (astar_max_expansions 10, rip_up_expansion_factor 4) with
// nothing else in the way. Net B's trace, between pads against the top edge, dips into that way
// down to 4.7 mm, too close to the wall for A to pass.
PcbProblem walled_board() {
  PcbProblem problem = test::board({
      {"A", {{"A1", -5.0f, 0.0f, PadLayer::Front}, {"A2", 5.0f, 0.0f, PadLayer::Front}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", -3.0f, 9.6f, PadLayer::Front}, {"B2", 3.0f, 9.6f, PadLayer::Front}}, {{1, "B1", "B2"}}},
  });
  problem.num_layers = 1;
  for (int i = -19; i <= 8; ++i) {
    problem.obstacle_pads.push_back(
        Pad{"X", PadCircle{0.5f}, {0.0f, 0.5f * static_cast<float>(i)}, 0.0f, 0.1f, PadLayer::Front});
  }
  return problem;
}

FixedTraces b_dipping_into_the_gap() {
  FixedTraces fixed;
  fixed.emplace(ConnectionID(1),
                FixedTrace{NetName("B"),
                           TracePath::from_anchors({{test::at(-3.0, 9.6), 0, 0},
                                                    {test::at(-3.0, 4.7), 0, 0},
                                                    {test::at(3.0, 4.7), 0, 0},
                                                    {test::at(3.0, 9.6), 0, 0}},
                                                   0.2f, 0.1f, 0.6f),
                           ConnectionID(1)});
  return fixed;
}

// Rip-up gives A up (even alone, its search runs out of the larger budget); once the stage has
// ended short, A is searched alone with four times that budget, B is ripped up for it and routed
// again, and the board is complete. When rip-up has run into the run's finishing reserve, the
// retry does not start and the stage ends as before.
TEST(RipUpReroute, AConnectionThatOutgrowsTheLargerBudgetIsRetriedOnceRipUpEndsShort) {
  struct Case {
    std::uint64_t total;  // the run's budget (0: none), 1000 units of it used before the stage
    std::uint64_t stage;  // the stage's allowance
    bool completes;
  };
  for (const Case c : {Case{0, 0, true}, Case{10'000'000, 9'000'000, true}, Case{1250, 1'000'000, false}}) {
    test::TestRun run;
    run.settings.cells.astar_max_expansions.store(10);
    run.settings.cells.rip_up_expansion_factor.store(4);
    const PcbProblem problem = walled_board();
    Hooks hooks = run.headless();
    WorkBudget budget(c.total);
    if (c.total > 0) {
      budget.charge(1000);
      budget.begin_stage("rip-up", c.stage);
      hooks.context.work = &budget;
    }

    const auto solution = rip_up_and_reroute(problem, b_dipping_into_the_gap(), hooks);
    const std::size_t given_up = run.printed.find("finds no path for connection ConnectionID(0)");
    ASSERT_NE(given_up, std::string::npos) << run.printed;
    const std::size_t retried = run.printed.find("connection ConnectionID(0) is routed alone with the largest budget");
    if (!c.completes) {
      ASSERT_FALSE(solution.has_value());
      EXPECT_EQ(retried, std::string::npos) << run.printed;
      EXPECT_NE(run.printed.find("no work left to search"), std::string::npos) << run.printed;
      continue;
    }
    ASSERT_TRUE(solution.has_value()) << solution.error() << run.printed;
    EXPECT_EQ(solution->traces.size(), 2u);
    EXPECT_TRUE(test::check_session(problem, *solution).empty());
    ASSERT_NE(retried, std::string::npos) << run.printed;
    EXPECT_LT(given_up, retried);
    EXPECT_NE(run.printed.find("ripped for connection ConnectionID(0): ConnectionID(1)", retried), std::string::npos)
        << run.printed;
    if (c.total > 0) {
      EXPECT_EQ(budget.stage(), "rip-up retry");
    }
  }
}

TEST(RipUpReroute, AStageThatStallsBreaksItsCyclesWithWhatIsLeftAndEnds) {
  // The two nets take each other's place for ever: rip-up never fixes two at once, and stalls a
  // quarter of its allowance after its start (at least 20 searches' work: 250 units each here).
  // The cycle-breaking phase then begins with what is left: the connection its ripper left out
  // keeps that ripper as a wall instead of ripping it back, finds no path, and the phase ends by
  // itself, within the stage's allowance (a quarter of what was left, or all of it when that is
  // less than 20 searches' work).
  struct Case {
    std::uint64_t allowance;
    std::uint64_t window;
    bool spent;
  };
  for (const Case c : {Case{8'000, 5'000, true}, Case{40'000, 10'000, false}, Case{400'000, 100'000, false}}) {
    test::TestRun run;
    run.settings.cells.rip_up_iterations.store(1'000'000);
    run.settings.cells.astar_max_expansions.store(200);
    run.settings.cells.rip_up_expansion_factor.store(1);
    WorkBudget budget(10'000'000);
    budget.charge(1000);
    budget.begin_stage("rip-up", c.allowance);
    Hooks hooks = run.headless();
    hooks.context.work = &budget;

    const auto solution = rip_up_and_reroute(crossing_board(9.5f), a_straight_across(), hooks);
    ASSERT_FALSE(solution.has_value());
    const std::size_t stall =
        run.printed.find(fmt::format("fixed no more than 1 connections at once in {} units", c.window));
    ASSERT_NE(stall, std::string::npos) << run.printed;
    const std::size_t phase = run.printed.find("breaking the cycles of the 1 missing connection(s)", stall);
    ASSERT_NE(phase, std::string::npos) << run.printed;
    // Its first round: the connection left out does not rip its ripper back.
    const std::size_t no_path = run.printed.find("finds no path for connection", phase);
    ASSERT_NE(no_path, std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.substr(phase, no_path - phase).find("rips up"), std::string::npos) << run.printed;
    EXPECT_GE(budget.used(), 1000 + c.window);
    EXPECT_EQ(budget.stage_spent(), c.spent) << budget.used() << run.printed;
  }
}

TEST(RipUpReroute, AStopRequestEndsTheStage) {
  test::TestRun run;
  const auto solution = rip_up_and_reroute(crossing_board(3.0f), a_straight_across(),
                                           run.headless(std::make_shared<std::atomic<bool>>(true)));
  ASSERT_FALSE(solution.has_value());
  EXPECT_EQ(solution.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
}

}  // namespace
}  // namespace corvane
