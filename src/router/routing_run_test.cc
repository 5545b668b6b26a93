#include "router/routing_run.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "router/bayes_test_boards.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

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

}  // namespace
}  // namespace corvane
