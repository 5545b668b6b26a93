#include "router/polish.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "router/work_budget.h"
#include "testing/router_boards.h"
#include "testing/session_check.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

using test::at;

// Net A from (-5, 0) to (5, 0); with `wall`, net B's straight trace on the front layer from
// (0, -9) to (0, 9) cuts the board in two there.
PcbProblem crossing_board(bool wall) {
  std::vector<test::NetSpec> nets = {{"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}}};
  if (wall) nets.push_back({"B", {{"B1", 0, -9}, {"B2", 0, 9}}, {{1, "B1", "B2"}}});
  return test::board(nets);
}

TracePath trace(std::vector<TraceAnchor> anchors) {
  return TracePath::from_anchors(std::move(anchors), 0.2f, 0.1f, 0.6f);
}

// A's trace dips to the back layer between x = -2 and x = 2 through two vias.
TracePath dipping_trace() {
  return trace({{at(-5, 0), 0, 0}, {at(-2, 0), 0, 1}, {at(2, 0), 1, 0}, {at(5, 0), 0, 0}});
}

// A's trace leaves the front layer at x = 0 through one via and ends on the back.
TracePath back_half_trace() {
  return trace({{at(-5, 0), 0, 0}, {at(0, 0), 0, 1}, {at(5, 0), 1, 1}});
}

// A's trace goes the long way round on the front layer: up, across, down.
TracePath detour_trace() {
  return trace({{at(-5, 0), 0, 0}, {at(-5, 5), 0, 0}, {at(5, 5), 0, 0}, {at(5, 0), 0, 0}});
}

FixedTraces state(bool wall, TracePath a) {
  FixedTraces traces;
  traces.emplace(ConnectionID(0), FixedTrace{NetName("A"), std::move(a), ConnectionID(0)});
  if (wall) traces.emplace(ConnectionID(1), FixedTrace{NetName("B"), test::straight(0, -9, 0, 9), ConnectionID(1)});
  return traces;
}

TEST(Polish, KeepsATraceOnlyWhenItHasFewerViasOrIsShorterAndStaysClean) {
  struct Case {
    const char* what;
    bool wall;
    TracePath start;
    std::size_t searches;
    std::size_t vias;
    double min_length;
    double max_length;
  };
  const Case cases[] = {
      {"a dip with room on the front: both vias go without a search", false, dipping_trace(), 0, 0, 10.0, 10.0},
      {"a dip under another net's trace is laid on the back alone without a search", true, dipping_trace(), 0, 0, 10.0,
       10.0},
      {"a search lays it on the back layer alone instead of dipping", true, dipping_trace(), 3, 0, 10.0, 10.0},
      {"a trace ending on the back through one via is laid on the front alone without a search", false,
       back_half_trace(), 0, 0, 10.0, 10.0},
      {"a detour on open board is pulled straight without a search", false, detour_trace(), 0, 0, 10.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PcbProblem problem = crossing_board(c.wall);
    test::TestRun run;
    FixedTraces traces = state(c.wall, c.start);
    const PolishReport report = polish_traces(problem, traces, c.searches, run.headless());
    ASSERT_EQ(traces.size(), c.wall ? 2u : 1u);
    const TracePath& a = traces.at(ConnectionID(0)).trace_path;
    EXPECT_EQ(a.vias.size(), c.vias);
    EXPECT_GE(a.segment_length_sum(), c.min_length - 1e-6);
    EXPECT_LE(a.segment_length_sum(), c.max_length + 1e-6);
    EXPECT_LE(report.searches, c.searches);
    EXPECT_EQ(report.vias_after, report.vias_before - (c.start.vias.size() - c.vias));
    if (c.wall) {
      EXPECT_EQ(traces.at(ConnectionID(1)).trace_path, test::straight(0, -9, 0, 9));
    }
    EXPECT_TRUE(test::check_session(problem, PcbSolution{traces, 1000.0f}).empty());
  }
}

// Nets A and B with pads on the front only: A from (-a, 0) to (a, 0) dips under B's straight
// front trace from (0, -9.5) to (0, 9.5) through two vias; no trace passes the ends of B.
struct BlockedBoard {
  PcbProblem problem;
  FixedTraces traces;

  explicit BlockedBoard(double a) {
    problem = test::board({{"A", {{"A1", static_cast<float>(-a), 0, PadLayer::Front}, {"A2", static_cast<float>(a), 0, PadLayer::Front}}, {{0, "A1", "A2"}}},
                           {"B", {{"B1", 0, -9.5f, PadLayer::Front}, {"B2", 0, 9.5f, PadLayer::Front}}, {{1, "B1", "B2"}}}});
    traces.emplace(ConnectionID(0),
                   FixedTrace{NetName("A"), trace({{at(-a, 0), 0, 0}, {at(-2, 0), 0, 1}, {at(2, 0), 1, 0}, {at(a, 0), 0, 0}}),
                              ConnectionID(0)});
    traces.emplace(ConnectionID(1), FixedTrace{NetName("B"), test::straight(0, -9.5, 0, 9.5), ConnectionID(1)});
  }
};

TEST(Polish, MovesTheTracesInTheWayOfATraceWithoutViasOnlyWhenTheViasFall) {
  struct Case {
    const char* what;
    double a;
    std::size_t vias;  // of both traces after the stage
    bool b_moved;
  };
  const Case cases[] = {
      {"B goes round A's end: A runs straight, no via left", 5.0, 0, true},
      {"A spans the board: B would dip in turn, so nothing changes", 9.6, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockedBoard board(c.a);
    const FixedTraces before = board.traces;
    test::TestRun run;
    const PolishReport report = polish_traces(board.problem, board.traces, 20, run.headless());
    EXPECT_EQ(report.vias_after, c.vias);
    EXPECT_EQ(report.reroutes_kept, c.b_moved ? 1u : 0u);
    EXPECT_EQ(board.traces.at(ConnectionID(1)).trace_path != before.at(ConnectionID(1)).trace_path, c.b_moved);
    if (!c.b_moved) {
      EXPECT_EQ(board.traces.at(ConnectionID(0)).trace_path, before.at(ConnectionID(0)).trace_path);
    }
    EXPECT_TRUE(test::check_session(board.problem, PcbSolution{board.traces, 1000.0f}).empty());
  }
}

TEST(Polish, JoinsAConnectionToAnotherPadOfItsNetWhenThatSparesAVia) {
  // A1 on the front and A2 on the back need a via between them; a through-hole pad A3, joined to
  // A2 by a trace of its own, shares the front with A1.
  struct Case {
    const char* what;
    bool third_pad;
    std::size_t vias;
    std::size_t repairs;
  };
  const Case cases[] = {
      {"A1 is joined to the through-hole pad on the front: no via", true, 0, 1},
      {"two pads only: the via stays", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test::PadSpec> pads = {{"A1", -5, 0, PadLayer::Front}, {"A2", 5, 0, PadLayer::Back}};
    std::vector<test::ConnectionSpec> connections = {{0, "A1", "A2"}};
    if (c.third_pad) {
      pads.push_back({"A3", 5, 3, PadLayer::Both});
      connections.push_back({1, "A2", "A3"});
    }
    const PcbProblem problem = test::board({{"A", pads, connections}});
    FixedTraces traces = state(false, back_half_trace());
    if (c.third_pad) traces.emplace(ConnectionID(1), FixedTrace{NetName("A"), test::straight(5, 0, 5, 3, 1), ConnectionID(1)});
    test::TestRun run;
    const PolishReport report = polish_traces(problem, traces, 10, run.headless());
    EXPECT_EQ(report.repairs_kept, c.repairs);
    const TracePath& a = traces.at(ConnectionID(0)).trace_path;
    EXPECT_EQ(a.vias.size(), c.vias);
    // Still from A1, now to the pad on A2's side that spares the via; A2 and A3 stay joined.
    EXPECT_EQ(a.anchors.front().position, at(-5, 0));
    EXPECT_EQ(a.anchors.back().position, c.third_pad ? at(5, 3) : at(5, 0));
    if (c.third_pad) {
      EXPECT_EQ(traces.at(ConnectionID(1)).trace_path, test::straight(5, 0, 5, 3, 1));
    }
    EXPECT_EQ(test::check_session(problem, PcbSolution{traces, 1000.0f}), std::vector<std::string>{});
  }
}

// The joins come in a last pass on an allowance of their own: with the stage's share of the run's
// work spent (no other search), they still search.
struct JoinsOnly {
  test::TestRun run;
  WorkBudget budget{2'000'000};
  Hooks hooks;

  explicit JoinsOnly(bool joins) {
    run.settings.cells.polish_joins.store(joins);
    budget.begin_stage("polish", 0);
    hooks = run.headless();
    hooks.context.work = &budget;
  }
};

// Net A: T from R (0, 5) to S (0, -5) straight on the front; X from P (4, 8) on the back to
// Q (4, 0) on the front, and Y from P to R on the front, one via each, which no search between
// pads spares. X may end on T at (0, 0) (it comes first: the lower id) and spare its via. X's
// pads are P and Q, but its copper then joins Q to T's side: Y ending on X's copper from R would
// cut P off, so Y keeps its via.
struct JoinBoard {
  PcbProblem problem = test::board({{"A",
                                     {{"P", 4, 8, PadLayer::Back},
                                      {"Q", 4, 0, PadLayer::Front},
                                      {"R", 0, 5, PadLayer::Front},
                                      {"S", 0, -5, PadLayer::Front}},
                                     {{0, "P", "Q"}, {1, "P", "R"}, {2, "R", "S"}}}});
  FixedTraces traces;

  JoinBoard() {
    traces.emplace(ConnectionID(0), FixedTrace{NetName("A"), p_q(), ConnectionID(0)});
    traces.emplace(ConnectionID(1), FixedTrace{NetName("A"), p_r(), ConnectionID(1)});
    traces.emplace(ConnectionID(2), FixedTrace{NetName("A"), test::straight(0, 5, 0, -5), ConnectionID(2)});
  }
  static TracePath p_q() { return trace({{at(4, 8), 1, 1}, {at(4, 4), 1, 0}, {at(4, 0), 0, 0}}); }
  static TracePath p_r() { return trace({{at(4, 8), 1, 1}, {at(3, 8), 1, 0}, {at(0, 5), 0, 0}}); }
};

TEST(Polish, EndsATraceOnItsNetsCopperOnlyWhereTheNetStaysOneTree) {
  for (const bool joins : {true, false}) {
    SCOPED_TRACE(joins ? "joins on: X ends on T" : "joins off: the vias stay");
    JoinBoard board;
    JoinsOnly stage(joins);
    const PolishReport report = polish_traces(board.problem, board.traces, 20, stage.hooks);
    EXPECT_EQ(report.joins_kept, joins ? 1u : 0u);
    const TracePath& x = board.traces.at(ConnectionID(0)).trace_path;
    if (joins) {
      EXPECT_EQ(x.vias.size(), 0u);
      EXPECT_EQ(x.anchors.front().position, at(4, 0));
      EXPECT_EQ(x.anchors.back().position, at(0, 0));
    } else {
      EXPECT_EQ(x, JoinBoard::p_q());
    }
    EXPECT_EQ(board.traces.at(ConnectionID(1)).trace_path, JoinBoard::p_r());
    // The joined trace stays where it is: what ends on it would be left hanging.
    EXPECT_EQ(board.traces.at(ConnectionID(2)).trace_path, test::straight(0, 5, 0, -5));
    EXPECT_EQ(test::check_session(board.problem, PcbSolution{board.traces, 1000.0f}), std::vector<std::string>{});
  }
}

TEST(Polish, MovesTheTracesThatForceAViaOnAnAllowanceOfItsOwn) {
  // The stage's share of the run's work is spent: only the move pass searches.
  struct Case {
    const char* what;
    bool moves;
    double a;
    std::size_t vias;  // of both traces after the stage
  };
  const Case cases[] = {
      {"moves on: B goes round A's end, A runs straight", true, 5.0, 0},
      {"moves off: the dip stays", false, 5.0, 2},
      {"A spans the board: B would dip in turn, everything stays as it was", true, 9.6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockedBoard board(c.a);
    const FixedTraces before = board.traces;
    test::TestRun run;
    run.settings.cells.polish_moves.store(c.moves);
    WorkBudget budget(2'000'000);
    budget.begin_stage("polish", 0);
    Hooks hooks = run.headless();
    hooks.context.work = &budget;
    const PolishReport report = polish_traces(board.problem, board.traces, 20, hooks);
    EXPECT_EQ(report.vias_after, c.vias);
    EXPECT_EQ(report.moves_kept, c.vias == 0 ? 1u : 0u);
    // B moved for A, or both exactly as they were.
    EXPECT_EQ(board.traces.at(ConnectionID(1)).trace_path != before.at(ConnectionID(1)).trace_path, c.vias == 0);
    if (c.vias != 0) {
      EXPECT_EQ(board.traces.at(ConnectionID(0)).trace_path, before.at(ConnectionID(0)).trace_path);
    }
    EXPECT_EQ(test::check_session(board.problem, PcbSolution{board.traces, 1000.0f}), std::vector<std::string>{});
  }
}

TEST(Polish, SearchesOnlyWithinItsShareOfTheRunsWork) {
  for (const std::uint64_t units : {std::uint64_t{0}, std::uint64_t{1'000'000}}) {
    SCOPED_TRACE(units);
    BlockedBoard board(5.0);
    test::TestRun run;
    run.settings.cells.polish_moves.store(false);  // the move pass searches on an allowance of its own
    WorkBudget budget(2'000'000);
    budget.begin_stage("polish", units);
    Hooks hooks = run.headless();
    hooks.context.work = &budget;
    const PolishReport report = polish_traces(board.problem, board.traces, 20, hooks);
    // Tidying where it lies costs no search; the blocked dip needs the searches.
    EXPECT_EQ(report.searches > 0, units > 0);
    EXPECT_EQ(report.vias_after, units > 0 ? 0u : 2u);
    EXPECT_EQ(budget.used() > 0, units > 0);
  }
}

TEST(Polish, SearchesNoTraceThatCannotGain) {
  // A straight on the back under B's front trace: no via and no detour to search away.
  const PcbProblem problem = crossing_board(true);
  test::TestRun run;
  FixedTraces traces = state(true, test::straight(-5, 0, 5, 0, 1));
  const PolishReport report = polish_traces(problem, traces, 10, run.headless());
  EXPECT_EQ(report.searches, 0u);
  EXPECT_EQ(report.improved, 0u);
}

TEST(Polish, SameStateOnEveryRun) {
  const PcbProblem problem = crossing_board(true);
  std::vector<FixedTraces> results;
  for (int i = 0; i < 2; ++i) {
    test::TestRun run;
    FixedTraces traces = state(true, detour_trace());
    polish_traces(problem, traces, 3, run.headless());
    results.push_back(traces);
  }
  EXPECT_EQ(results[0].at(ConnectionID(0)).trace_path, results[1].at(ConnectionID(0)).trace_path);
}

TEST(Polish, RetryRoutesTheConnectionsMissingFromAPartialState) {
  const PcbProblem problem = crossing_board(true);
  test::TestRun run;
  FixedTraces traces;
  traces.emplace(ConnectionID(1), FixedTrace{NetName("B"), test::straight(0, -9, 0, 9), ConnectionID(1)});
  EXPECT_EQ(retry_missing(problem, traces, run.headless()), 1u);
  ASSERT_TRUE(traces.contains(ConnectionID(0)));
  EXPECT_EQ(traces.at(ConnectionID(0)).net_name, NetName("A"));
  EXPECT_TRUE(test::check_session(problem, PcbSolution{traces, 1000.0f}).empty());
  // Nothing left to route: nothing searched.
  EXPECT_EQ(retry_missing(problem, traces, run.headless()), 0u);
}

TEST(Polish, RetryEndsWhenItsShareOfTheRunsWorkIsSpent) {
  // Both connections missing: a spent allowance still lets the first search run, and no more.
  for (const auto& [units, routed] : {std::pair{std::uint64_t{0}, 1u}, std::pair{std::uint64_t{1'000'000}, 2u}}) {
    SCOPED_TRACE(units);
    const PcbProblem problem = crossing_board(true);
    test::TestRun run;
    WorkBudget budget(2'000'000);
    budget.begin_stage("retry", units);
    Hooks hooks = run.headless();
    hooks.context.work = &budget;
    FixedTraces traces;
    EXPECT_EQ(retry_missing(problem, traces, hooks), routed);
    EXPECT_GT(budget.used(), 0u);
    if (routed == 2u) {
      EXPECT_TRUE(test::check_session(problem, PcbSolution{traces, 1000.0f}).empty());
    }
  }
}

}  // namespace
}  // namespace corvane
