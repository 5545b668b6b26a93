#include "router/routing_run.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/router_boards.h"
#include "testing/session_check.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

// Below what net A needs to go round the wall of walled_board, above a quarter of it.
constexpr std::size_t kWallBudget = 100;

// Two nets side by side: every connection routes straight.
PcbProblem parallel_board() {
  return test::board({
      {"A", {{"A1", -5, 2}, {"A2", 5, 2}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", -5, -2}, {"B2", 5, -2}}, {{1, "B1", "B2"}}},
  });
}

TEST(RoutingRun, CompleteRunRecordsItsStatistics) {
  test::TestRun run;
  const RoutingOutcome outcome = route_problem(parallel_board(), RoutingOptions{}, run.headless());
  ASSERT_EQ(outcome.status, RunStatus::Complete);
  ASSERT_TRUE(outcome.solution.has_value());
  EXPECT_EQ(outcome.total_connections, 2u);
  EXPECT_EQ(outcome.largest_fixed.size(), 2u);
  EXPECT_DOUBLE_EQ(outcome.total_length, 20.0);
  EXPECT_EQ(outcome.num_vias, 0u);
  EXPECT_TRUE(outcome.error.empty());
  EXPECT_DOUBLE_EQ(run.statistics.total_length(), 20.0);
  EXPECT_EQ(run.statistics.time_elapsed(), outcome.seconds);
}

TEST(RoutingRun, FailedAndStoppedRunsKeepTheStatisticsOfTheLastSuccess) {
  test::TestRun run;
  run.statistics.set_total_length(7.0);

  run.settings.cells.astar_max_expansions.store(0);
  const RoutingOutcome failed = route_problem(parallel_board(), RoutingOptions{}, run.headless());
  EXPECT_EQ(failed.status, RunStatus::Failed);
  EXPECT_EQ(failed.error, "No solution found");
  EXPECT_FALSE(failed.solution.has_value());
  EXPECT_TRUE(failed.largest_fixed.empty());

  run.settings.cells.astar_max_expansions.store(3000);
  const RoutingOutcome stopped = route_problem(parallel_board(), RoutingOptions{false, std::nullopt},
                                               run.headless(std::make_shared<std::atomic<bool>>(true)));
  EXPECT_EQ(stopped.status, RunStatus::Stopped);
  EXPECT_EQ(stopped.error, "Stop requested");
  EXPECT_FALSE(stopped.time_limit_reached);
  EXPECT_EQ(run.statistics.total_length(), 7.0);
}

TEST(RoutingRun, AStopAfterEveryConnectionIsFixedEndsTheRunComplete) {
  // The stop comes once the search has fixed every connection but before it returns: the state
  // is a whole routing, so the run ends solved with it rather than failed with a "partial"
  // session that misses nothing.
  for (const bool bayesian : {true, false}) {
    SCOPED_TRACE(bayesian ? "Bayesian" : "naive");
    test::TestRun run;
    Hooks hooks = run.headless();
    hooks.on_progress = [stop = hooks.stop_flag](const RunProgress& p) {
      if (p.fixed_traces.size() == p.total_connections) stop->store(true);
    };
    const RoutingOutcome outcome = route_problem(parallel_board(), RoutingOptions{bayesian, std::nullopt}, hooks);
    EXPECT_EQ(outcome.status, RunStatus::Complete);
    ASSERT_TRUE(outcome.solution.has_value());
    EXPECT_EQ(outcome.solution->traces.size(), 2u);
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_DOUBLE_EQ(run.statistics.total_length(), 20.0);
  }
}

TEST(RoutingRun, TimeLimitStopsARunWaitingForTheUser) {
  // Paused at every display point, the run would wait forever; the limit stops it and the wait
  // ends with the stop.
  test::TestRun run(0);
  Hooks hooks = run.headless();
  hooks.try_take_display_permit = [] { return true; };
  hooks.submit_render_model = [](PcbRenderModel) {};
  hooks.block_until_signal = [stop = hooks.stop_flag] {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const RoutingOutcome outcome = route_problem(parallel_board(), RoutingOptions{true, 0.05}, hooks);
  EXPECT_EQ(outcome.status, RunStatus::Stopped);
  EXPECT_TRUE(outcome.time_limit_reached);
  EXPECT_EQ(outcome.error, "Stop requested");
}

// Net A must go round a wall of pads of net W (across the middle, both layers): a search of a few
// hundred expansions.
PcbProblem walled_board() {
  std::vector<test::PadSpec> wall;
  for (int i = -12; i <= 12; ++i) wall.push_back({"W" + std::to_string(i + 12), 0.0f, 0.5f * static_cast<float>(i)});
  return test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}},
      {"W", wall, {}},
  });
}

TEST(RoutingRun, RipUpStageFinishesWithALargerBudgetWhatTheSearchGivesUpOn) {
  struct Case {
    bool rip_up_stage;
    std::size_t factor;
    RunStatus status;
  };
  const Case cases[] = {
      {true, 4, RunStatus::Complete},
      {false, 4, RunStatus::Failed},  // the search alone, as before
      {true, 1, RunStatus::Failed},   // the same budget cannot do better
  };
  for (const Case& c : cases) {
    test::TestRun run;
    run.settings.cells.astar_max_expansions.store(kWallBudget);
    run.settings.cells.rip_up_stage.store(c.rip_up_stage);
    run.settings.cells.rip_up_expansion_factor.store(c.factor);
    const RoutingOutcome outcome = route_problem(walled_board(), RoutingOptions{true, std::nullopt, 1}, run.headless());
    EXPECT_EQ(outcome.status, c.status) << c.rip_up_stage << " " << c.factor << " " << outcome.error;
    if (c.status == RunStatus::Complete) {
      EXPECT_TRUE(test::check_session(walled_board(), *outcome.solution).empty());
    } else {
      EXPECT_EQ(outcome.error, "No solution found");
    }
  }
}

TEST(RoutingRun, RipUpThatEndsShortAfterTheSearchYieldedLeavesAPartialRun) {
  // The search yields its share of the work (1000 units a connection, the board counting as 10);
  // rip-up with the same small expansion budget cannot route net A round the wall either, and ends
  // incomplete.
  test::TestRun run(0);
  run.settings.cells.work_budget.store(1000);
  run.settings.cells.search_work_share.store(0.001);
  run.settings.cells.astar_max_expansions.store(kWallBudget);
  run.settings.cells.rip_up_expansion_factor.store(1);
  run.settings.cells.polish_stage.store(false);
  const RoutingOutcome outcome = route_problem(walled_board(), RoutingOptions{true, 30.0, 1}, run.headless());
  EXPECT_EQ(outcome.status, RunStatus::Partial) << outcome.error;
  EXPECT_EQ(outcome.error, "Rip-up and reroute left 1 of 1 connections unrouted");
  EXPECT_FALSE(outcome.time_limit_reached);
}

TEST(RoutingRun, TheSearchYieldsToRipUpAfterItsShareOfTheWork) {
  // 1000 units a connection (the board counts as 10): the search's share of 0.1 % is spent by its
  // first sampling round.
  for (const bool rip_up_stage : {true, false}) {
    test::TestRun run;
    run.settings.cells.work_budget.store(1000);
    run.settings.cells.search_work_share.store(0.001);
    run.settings.cells.rip_up_stage.store(rip_up_stage);
    Hooks hooks = run.headless();
    std::vector<std::string> phases;
    std::vector<double> used;
    hooks.on_progress = [&](const RunProgress& p) {
      if (phases.empty() || phases.back() != p.phase) phases.emplace_back(p.phase);
      ASSERT_TRUE(p.budget_used.has_value());
      used.push_back(*p.budget_used);
    };
    const RoutingOutcome outcome = route_problem(parallel_board(), RoutingOptions{true, std::nullopt, 1}, hooks);
    ASSERT_EQ(outcome.status, RunStatus::Complete) << outcome.error;
    ASSERT_FALSE(phases.empty());
    // Without the stage there is nothing to yield to: the search keeps the whole budget. The
    // polish comes last either way.
    EXPECT_EQ(phases.back(), "polish");
    EXPECT_EQ(std::find(phases.begin(), phases.end(), "rip-up and reroute") != phases.end(), rip_up_stage);
    EXPECT_EQ(run.printed.find("The search used its share of the work budget") != std::string::npos, rip_up_stage);
    EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
    EXPECT_GT(used.back(), 0.0);
  }
}

// Three nets side by side: every connection routes straight.
PcbProblem three_nets_board() {
  return test::board({
      {"A", {{"A1", -5, 4}, {"A2", 5, 4}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", -5, 0}, {"B2", 5, 0}}, {{1, "B1", "B2"}}},
      {"C", {{"C1", -5, -4}, {"C2", 5, -4}}, {{2, "C1", "C2"}}},
  });
}

TEST(RoutingRun, ARunEndsWhenItsWorkIsSpentWithTheLargestStateFound) {
  // One unit per connection: the search yields at once and rip-up and reroute routes one
  // connection before its allowance is spent; the retry after the polish stage routes one more.
  // The closing message counts what the final state leaves unrouted.
  struct Case {
    bool rip_up_stage;
    bool polish_stage;
    std::size_t fixed;
    const char* error;
  };
  const Case cases[] = {
      {true, false, 1, "Rip-up and reroute left 2 of 3 connections unrouted"},
      {false, false, 0, "The work budget (10 units) is spent with 3 of 3 connections unrouted"},
      {true, true, 2, "Rip-up and reroute left 1 of 3 connections unrouted"},
      {false, true, 1, "The work budget (10 units) is spent with 2 of 3 connections unrouted"},
  };
  for (const Case& c : cases) {
    test::TestRun run;
    run.settings.cells.work_budget.store(1);
    run.settings.cells.rip_up_stage.store(c.rip_up_stage);
    run.settings.cells.polish_stage.store(c.polish_stage);
    const RoutingOutcome outcome =
        route_problem(three_nets_board(), RoutingOptions{true, std::nullopt, 1}, run.headless());
    EXPECT_EQ(outcome.status, RunStatus::Partial) << outcome.error;
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.largest_fixed.size(), c.fixed);
    EXPECT_FALSE(outcome.time_limit_reached);
  }
}

TEST(RoutingRun, PolishStageRunsLastAndOnlyWhenOn) {
  for (const bool polish : {true, false}) {
    test::TestRun run;
    run.settings.cells.polish_stage.store(polish);
    std::vector<std::string> phases;
    Hooks hooks = run.headless();
    hooks.on_progress = [&phases](const RunProgress& p) {
      if (phases.empty() || phases.back() != p.phase) phases.emplace_back(p.phase);
    };
    const RoutingOutcome outcome = route_problem(parallel_board(), RoutingOptions{true, std::nullopt, 1}, hooks);
    ASSERT_EQ(outcome.status, RunStatus::Complete) << outcome.error;
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back() == "polish", polish) << phases.back();
    EXPECT_EQ(outcome.polish.has_value(), polish);
    EXPECT_EQ(run.printed.find("Polish: ") != std::string::npos, polish);
  }
}

// The only way between net A's pads runs between two pad corners that the square clearance
// outlines close (test::corner_gap_board): the search and rip-up's usual searches give up, rip-up
// routes it around the exact outlines, and the polish stage after it keeps the trace clean by them.
TEST(RoutingRun, AConnectionOnlyTheExactPadOutlinesLetThroughEndsCompleteAndClean) {
  test::TestRun run;
  const PcbProblem problem = test::corner_gap_board();
  const RoutingOutcome outcome = route_problem(problem, RoutingOptions{true, std::nullopt, 1}, run.headless());
  ASSERT_EQ(outcome.status, RunStatus::Complete) << outcome.error << run.printed;
  ASSERT_TRUE(outcome.polish.has_value());
  EXPECT_TRUE(outcome.solution->traces.at(ConnectionID(0)).exact_pads);
  EXPECT_TRUE(test::check_session(problem, *outcome.solution).empty());
}

}  // namespace
}  // namespace corvane
