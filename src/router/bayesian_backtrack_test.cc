/*
 * Runs solve_pcb_problem on tiny one- or two-net boards and judges it by the returned solution or
 * error, the printed progress lines and the path-finding counters. The fixture's run_ carries the
 * settings, the output and the statistics, so a test changes settings before it solves and reads
 * the rest afterwards. Printed lines serve as evidence of the path taken: a model built, a trace
 * fixed, a fallback to naive backtracking. Changing the wording of a diagnostic in the router
 * therefore breaks tests here even when the routing is unchanged.
 */
#include "router/bayesian_backtrack.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "testing/recording_hooks.h"
#include "testing/router_boards.h"

namespace corvane {
namespace {

// Counts matches that do not overlap, since each search resumes after the whole previous match.
// `line` must not be empty: an empty match would leave `at` where it is and the loop would not
// end.
std::size_t count(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

// GoogleTest builds a new fixture for each test, so settings stored by one test do not reach the
// next. recorder_ is constructed from run_, and members are initialised in declaration order, so
// run_ must stay declared first.
class BayesianBacktrack : public ::testing::Test {
 protected:
  test::TestRun run_{0};

  // Two nets running side by side: every connection routes straight without meeting the other.
  static PcbProblem parallel_board() {
    // Net A runs along y = 2 and net B along y = -2, both from x = -5 to x = 5. The connection ids
    // are 0 and 1, which the tests use to look up traces.
    return test::board({
        {"A", {{"A1", -5, 2}, {"A2", 5, 2}}, {{0, "A1", "A2"}}},
        {"B", {{"B1", -5, -2}, {"B2", 5, -2}}, {{1, "B1", "B2"}}},
    });
  }
  test::RecordingHooks recorder_{run_};
};

// Each net has a pad but no connection, so the root node already counts as a solution and the
// final completeness check compares 0 traces with 0 connections.
TEST_F(BayesianBacktrack, ProblemWithoutConnectionsIsSolvedAtOnce) {
  const PcbProblem problem = test::board({{"A", {{"A1", 0, 0}}, {}}, {"B", {{"B1", 3, 3}}, {}}});
  auto solution = solve_pcb_problem(problem, true, run_.headless());
  ASSERT_TRUE(solution.has_value());
  EXPECT_TRUE(solution->traces.empty());
  // The search copies the scale from the problem without arithmetic, so exact float equality
  // holds.
  EXPECT_EQ(solution->scale, 1000.0f);
  const std::string& out = run_.printed;
  EXPECT_NE(out.find("Found a solution!\nPCB problem solved successfully\n"), std::string::npos) << out;
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
}

TEST_F(BayesianBacktrack, StopBeforeTheStart) {
  *recorder_.stop = true;
  auto result = solve_pcb_problem(parallel_board(), true, recorder_.hooks());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  // The whole output is compared: a requested stop also rules out the pad-escape retry, which
  // would have printed a line of its own.
  EXPECT_EQ(run_.printed,
            "Stop requested, not running Bayesian backtrack\nFailed to solve PCB problem: Stop requested\n");
}

TEST_F(BayesianBacktrack, StopDuringTheFirstModelEndsItsConstruction) {
  // The first picture of the model asks for a stop: the construction ends at its next check
  // without sampling or showing anything more, and the search ends with the stop.
  const PcbProblem problem = test::board({{"A", {{"A1", 0, 0}}, {}}});
  Hooks hooks = recorder_.hooks();
  hooks.submit_render_model = [this](PcbRenderModel m) {
    // This replaces the recorder's own callback, so it has to store the picture itself for the
    // size check below.
    recorder_.submitted.push_back(std::move(m));
    *recorder_.stop = true;
  };
  run_.set_level(4);
  auto result = solve_pcb_problem(problem, true, hooks);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  EXPECT_EQ(recorder_.submitted.size(), 1u);
  // The stop arrives while the root is still being built, before the search loop has a node. That
  // is why no "Fixed ... more candidate trace(s)" line appears.
  EXPECT_EQ(run_.printed,
            "Before displaying proba model\nAfter displaying proba model\nSampling new traces for iteration 1\n"
            "Stop requested, not finishing ProbaModel\nFailed to solve PCB problem: Stop requested\n");
}

TEST_F(BayesianBacktrack, RoutesABoardAndReportsProgress) {
  const PcbProblem problem = parallel_board();
  std::vector<std::size_t> fixed_counts;
  Hooks hooks = run_.headless();
  hooks.on_progress = [&](const RunProgress& p) {
    // The naive search reports under another phase name, so a fallback would fail here even if the
    // board were still routed.
    EXPECT_EQ(p.phase, "Bayesian search");
    EXPECT_EQ(p.total_connections, 2u);
    fixed_counts.push_back(p.fixed_traces.size());
  };
  auto solution = solve_pcb_problem(problem, true, hooks);
  ASSERT_TRUE(solution.has_value()) << solution.error();
  ASSERT_EQ(solution->traces.size(), 2u);
  EXPECT_EQ(solution->traces.at(ConnectionID(0)).net_name, NetName("A"));
  EXPECT_EQ(solution->traces.at(ConnectionID(1)).net_name, NetName("B"));
  EXPECT_FALSE(solution->traces.at(ConnectionID(0)).trace_path.collides_with(
      solution->traces.at(ConnectionID(1)).trace_path));
  // One report for the empty root, then one after each push, which adds exactly one trace.
  EXPECT_EQ(fixed_counts, (std::vector<std::size_t>{0, 1, 2}));
  // Iteration 1 routes both connections; their candidates already fit every later world.
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 2u);
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 0u);
  // A reference to the live output, so the counts below have to be taken before the second solve
  // prints the same lines again.
  const std::string& out = run_.printed;
  EXPECT_EQ(count(out, "Successfully fixed the top ranked trace, pushing new node onto the stack\n"), 2u);
  EXPECT_NE(out.find("Found a solution!\nPCB problem solved successfully\n"), std::string::npos);

  // The same board routes the same way every time.
  auto again = solve_pcb_problem(problem, true, run_.headless());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->traces.at(ConnectionID(0)).trace_path, solution->traces.at(ConnectionID(0)).trace_path);
  EXPECT_EQ(again->traces.at(ConnectionID(1)).trace_path, solution->traces.at(ConnectionID(1)).trace_path);
}

TEST_F(BayesianBacktrack, ModelRebuiltEveryStrideChildren) {
  struct Case {
    std::size_t stride;
    std::size_t models;  // the root's model plus one per rebuild
  };
  // The rebuild test looks at the stack size before the push, which is 1 for the first child and 2
  // for the second. Stride 1 divides both (1 + 2 models), stride 2 only the second (1 + 1), stride
  // 3 neither, and stride 0 is excluded before the modulo.
  for (const Case& c : {Case{0, 1}, Case{1, 3}, Case{2, 2}, Case{3, 1}}) {
    SCOPED_TRACE(c.stride);
    // Output accumulates across the cases, so it is cleared to count this case's models alone.
    run_.printed.clear();
    run_.settings.cells.update_probability_skip_stride.store(c.stride);
    auto solution = solve_pcb_problem(parallel_board(), true, run_.headless());
    ASSERT_TRUE(solution.has_value()) << solution.error();
    EXPECT_EQ(count(run_.printed, "Before displaying proba model\n"), c.models);
  }
}

TEST_F(BayesianBacktrack, NoCandidatesFallsBackToNaiveBacktracking) {
  // No attempt at all: the root has no candidates and the naive search routes the board.
  run_.settings.cells.max_trace_generation_attempts.store(0);
  auto solution = solve_pcb_problem(parallel_board(), true, run_.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 2u);
  const std::string& out = run_.printed;
  EXPECT_NE(out.find("In try fix top k ranekd trace: No more trace candidates to fix\n"
                     "Failed to find a solution in Bayesian backtrack, bringing the heuristics to naive backtrack\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
  // With no traces found by the model there is nothing to reuse, so the naive search has to find
  // paths itself.
  EXPECT_GT(run_.statistics.num_naive_path_finding_calls(), 0u);
}

TEST_F(BayesianBacktrack, ZeroTrialsFallBackAtTheFirstTurn) {
  // The model is still sampled and its traces reach known_traces; only the fixing step is cut to
  // zero tries, so the root is the sole node when the fallback starts.
  run_.settings.cells.num_top_ranked_to_try.store(0);
  auto solution = solve_pcb_problem(parallel_board(), true, run_.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error();
  const std::string& out = run_.printed;
  EXPECT_EQ(count(out, "Successfully fixed the top ranked trace"), 0u);
  EXPECT_EQ(count(out, "bringing the heuristics to naive backtrack\n"), 1u);
  // The naive search reuses the traces the model found: no new path search.
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 0u);
}

TEST_F(BayesianBacktrack, EverySearchFailingEndsInTheNaiveSearchsError) {
  run_.settings.cells.astar_max_expansions.store(0);
  auto result = solve_pcb_problem(parallel_board(), true, run_.headless());
  ASSERT_FALSE(result.has_value());
  // If the pad-escape stage is enabled, its retry replaces the result only by succeeding or being
  // stopped, so the first naive error is the one reported.
  EXPECT_EQ(result.error(), (RouteError{RouteErrorKind::NoSolution, "No solution found"}));
  // Two iterations, two nets, four attempts each.
  const std::string& out = run_.printed;
  EXPECT_EQ(count(out, "A* algorithm failed: A* search exceeded maximum trials\n"), 16u) << out;
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 16u);
  EXPECT_NE(out.find("Failed to solve PCB problem: No solution found\n"), std::string::npos);
}

TEST_F(BayesianBacktrack, FallbackRoutesTheFixedConnectionsFirst) {
  // One straight candidate each; B's is shorter, so B is fixed first, then A's candidate collides
  // with it and the fallback hands [B, A] to the naive search (id order would be [A, B]).
  const PcbProblem problem = test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", 0, -3}, {"B2", 0, 3}}, {{1, "B1", "B2"}}},
  });
  // One iteration with one attempt leaves A no second candidate that could go around B, so the
  // fallback is certain.
  run_.settings.cells.sample_iterations.store(1);
  run_.settings.cells.max_trace_generation_attempts.store(1);
  std::vector<std::pair<std::string, std::vector<std::size_t>>> progress;
  Hooks hooks = run_.headless();
  hooks.on_progress = [&](const RunProgress& p) {
    std::vector<std::size_t> fixed;
    for (const auto& [id, trace] : p.fixed_traces) fixed.push_back(id.value());
    progress.emplace_back(std::string(p.phase), fixed);
  };
  auto solution = solve_pcb_problem(problem, true, hooks);
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 2u);
  const std::string& out = run_.printed;
  EXPECT_NE(out.find("Trial 0: Top ranked trace A collides with a fixed trace B, cannot fix it\n"), std::string::npos)
      << out;
  EXPECT_EQ(count(out, "bringing the heuristics to naive backtrack\n"), 1u);
  // Entries are in reporting order and empty states are skipped, so this finds the first trace the
  // naive search fixed. It must be id 1, net B, showing that the handed-over order was followed.
  const auto first_naive = std::find_if(progress.begin(), progress.end(), [](const auto& entry) {
    return entry.first == "naive backtracking" && !entry.second.empty();
  });
  ASSERT_NE(first_naive, progress.end());
  EXPECT_EQ(first_naive->second, (std::vector<std::size_t>{1}));
}

TEST_F(BayesianBacktrack, NaiveSearchAloneWhenBayesianIsOff) {
  auto solution = solve_pcb_problem(parallel_board(), false, run_.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 2u);
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
  // No model is built at all: with the flag off, the naive search is called directly and receives
  // no connection order.
  EXPECT_EQ(count(run_.printed, "Before displaying proba model\n"), 0u);
}

}  // namespace
}  // namespace corvane
