#include "router/naive_backtrack.h"

#include <memory>
#include <string>
#include <vector>

#include <sstream>

#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "dsn/open_design.h"
#include "dsn/session_writer.h"
#include "model/hyperparameters.h"
#include "testing/recording_hooks.h"
#include "testing/session_check.h"
#include "util/diagnostics.h"
#include "util/error.h"
#include "util/text_file.h"
#include "testing/invariant_message.h"

namespace corvane {
namespace {

struct PadSpec {
  std::string name;
  FloatVec2 position;
  PadShape shape = PadCircle{0.4f};
  PadLayer layer = PadLayer::Front;
};

// Builds a problem in code: each net's pads are chained (pad i to pad i + 1) into connections
// with consecutive ids, nets in the order they are added.
class Board {
 public:
  Board(FloatVec2 center, FloatVec2 size) {
    problem_.center = center;
    problem_.size = size;
    problem_.num_layers = 2;
  }
  Board& net(const std::string& name, std::vector<PadSpec> pads, float via_diameter = 0.6f) {
    NetInfo net;
    net.net_name = NetName(name);
    net.trace_width = 0.2f;
    net.clearance = 0.2f;
    net.via_diameter = via_diameter;
    for (const PadSpec& p : pads) net.pads.insert_or_assign(p.name, Pad{p.name, p.shape, p.position, 0.0f, 0.2f, p.layer});
    for (std::size_t i = 0; i + 1 < pads.size(); ++i) {
      const ConnectionID id(next_id_++);
      net.connections.emplace(
          id, std::make_shared<const Connection>(Connection{net.net_name, pads[i].name, pads[i + 1].name, id}));
    }
    const NetName key = net.net_name;
    problem_.nets.insert_or_assign(key, std::move(net));
    return *this;
  }
  const PcbProblem& problem() const { return problem_; }

 private:
  PcbProblem problem_;
  std::size_t next_id_ = 0;
};

KnownTraces empty_known_traces(const PcbProblem& problem) {
  KnownTraces known;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) known[id];
  }
  return known;
}

TracePath straight(FloatVec2 from, FloatVec2 to, LayerIndex layer) {
  return TracePath::from_anchors(
      {{FixedVec2::from_float_vec2(from), layer, layer}, {FixedVec2::from_float_vec2(to), layer, layer}}, 0.2f, 0.2f,
      0.6f);
}

class NaiveBacktrackTest : public ::testing::Test {
 protected:
  test::TestRun run_{0};
  void SetUp() override {
    run_.statistics.reset_path_finding_counters();
  }
  void TearDown() override {
    run_.set_level(0);
    run_.statistics.reset_path_finding_counters();
  }
  // The printed lines that are not node displays.
  std::vector<std::string> lines_except_displays() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < run_.printed.size()) {
      const std::size_t end = run_.printed.find('\n', start);
      std::string line = run_.printed.substr(start, end - start);
      if (line != "Displaying node in naive backtrack" && line != "Directly succeed") lines.push_back(line);
      start = end == std::string::npos ? run_.printed.size() : end + 1;
    }
    return lines;
  }

};

// Five separate two-pad nets of lengths 2, 4, 3, 5 and 1 mm, one per row.
Board five_rows() {
  Board board({6, 5}, {12, 10});
  const float lengths[] = {2, 4, 3, 5, 1};
  for (int i = 0; i < 5; ++i) {
    const float y = 1.0f + 2.0f * static_cast<float>(i);
    board.net("N" + std::to_string(i), {{"P" + std::to_string(i) + "a", {1, y}}, {"P" + std::to_string(i) + "b", {1 + lengths[i], y}}});
  }
  return board;
}

// A and B cross in the middle of the board; their square pads leave no room for a trace between
// them and the edges, and vias are too big for the board, so each can be routed (straight, on the
// front) only while the other is absent.
Board blocking_cross() {
  const PadShape square = PadRectangle{1.0f, 1.0f};
  Board board({5, 5}, {10, 10});
  board.net("A", {{"A1", {0.6f, 5}, square}, {"A2", {9.4f, 5}, square}}, 50.0f);
  board.net("B", {{"B1", {5, 0.6f}, square}, {"B2", {5, 9.4f}, square}}, 50.0f);
  return board;
}

TEST(FixConnection, ChildRetriesTheFailedConnectionsFirstLastFailedFirst) {
  NaiveBacktrackNode node;
  node.current_connection = ConnectionID(2);
  node.alternative_connections = {ConnectionID(3), ConnectionID(4)};
  node.failed_connections = {ConnectionID(0), ConnectionID(1)};
  node.fixed_traces[ConnectionID(5)] = FixedTrace{NetName("X"), straight({0, 0}, {1, 0}, 0), ConnectionID(5)};
  const FixedTrace trace{NetName("Y"), straight({0, 2}, {1, 2}, 0), ConnectionID(2)};

  const NaiveBacktrackNode child = fix_connection(node, ConnectionID(2), trace);

  EXPECT_FALSE(child.current_connection.has_value());
  EXPECT_EQ(child.alternative_connections,
            (std::deque<ConnectionID>{ConnectionID(1), ConnectionID(0), ConnectionID(3), ConnectionID(4)}));
  EXPECT_TRUE(child.failed_connections.empty());
  ASSERT_EQ(child.fixed_traces.size(), 2u);
  EXPECT_EQ(child.fixed_traces.at(ConnectionID(2)).trace_path, trace.trace_path);
  EXPECT_FALSE(node.current_connection.has_value());
  EXPECT_EQ(node.failed_connections, (std::vector<ConnectionID>{ConnectionID(0), ConnectionID(1), ConnectionID(2)}));
  EXPECT_EQ(node.alternative_connections, (std::deque<ConnectionID>{ConnectionID(3), ConnectionID(4)}));
  EXPECT_EQ(node.fixed_traces.size(), 1u);
}

TEST(FixConnection, OnlyTheCurrentConnectionCanBeFixed) {
  const FixedTrace trace{NetName("Y"), straight({0, 2}, {1, 2}, 0), ConnectionID(2)};
  NaiveBacktrackNode idle;
  EXPECT_EQ(test::invariant_message([&] { fix_connection(idle, ConnectionID(2), trace); }),
            "fix_connection needs a current connection");
  NaiveBacktrackNode busy;
  busy.current_connection = ConnectionID(1);
  EXPECT_EQ(test::invariant_message([&] { fix_connection(busy, ConnectionID(2), trace); }),
            "Cannot add a fixed connection that is not the current connection");
}

TEST_F(NaiveBacktrackTest, HeuristicOrderIsTheMinHeapArrayOfInitialLengths) {
  const PcbProblem problem = five_rows().problem();
  KnownTraces known = empty_known_traces(problem);
  const auto order = naive_heuristic_order(problem, known, run_.headless());
  ASSERT_TRUE(order.has_value()) << order.error();
  // Pushing 2, 4, 3, 5, 1 gives the array 1, 2, 3, 5, 4: a shortest first, the rest unsorted.
  EXPECT_EQ(*order, (std::vector<ConnectionID>{ConnectionID(4), ConnectionID(0), ConnectionID(2), ConnectionID(3),
                                               ConnectionID(1)}));
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 5u);
  for (const auto& [id, paths] : known) EXPECT_EQ(paths.size(), 1u) << to_string(id);
}

TEST_F(NaiveBacktrackTest, RoutesABoardReusingTheTracesOfTheHeuristicOrder) {
  const PcbProblem problem = five_rows().problem();
  KnownTraces known = empty_known_traces(problem);
  const auto solution = naive_backtrack(problem, known, std::nullopt, run_.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 5u);
  EXPECT_EQ(solution->scale, problem.scale);
  EXPECT_EQ(test::check_session(problem, *solution), std::vector<std::string>{});
  // Every connection reused its trace from the heuristic order: no A* call after the first five.
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 5u);
  EXPECT_EQ(lines_except_displays(), std::vector<std::string>{"Successfully solved PCB problem using naive backtrack"});
}

TEST_F(NaiveBacktrackTest, KnownTraceThatStillFitsIsUsedWithoutAStar) {
  const PcbProblem problem = five_rows().problem();
  KnownTraces known = empty_known_traces(problem);
  // The first stored trace runs into the front pad P1a of another net; the second fits.
  const TracePath stored = straight({1, 1}, {3, 1}, 1);
  known[ConnectionID(0)] = {straight({1, 1}, {1, 3}, 0), stored};
  const auto path = route_connection(problem, known, {}, ConnectionID(0), run_.headless());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, stored);
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 0u);
  EXPECT_EQ(known[ConnectionID(0)].size(), 2u);

  // Fixed across it, a trace of another net makes it unusable: A* runs and its trace is kept.
  FixedTraces fixed;
  fixed[ConnectionID(1)] = {NetName("N1"), straight({2, 0.2f}, {2, 4}, 1), ConnectionID(1)};
  const auto rerouted = route_connection(problem, known, fixed, ConnectionID(0), run_.headless());
  ASSERT_TRUE(rerouted.has_value()) << rerouted.error();
  EXPECT_NE(*rerouted, stored);
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 1u);
  ASSERT_EQ(known[ConnectionID(0)].size(), 3u);
  EXPECT_EQ(known[ConnectionID(0)][2], *rerouted);
}

TEST_F(NaiveBacktrackTest, OwnNetPadsAndTracesNeverBlock) {
  // Net S has three pads in a line; its second connection runs across the first one's trace and
  // a third pad of S sits on the way of the first.
  Board board({5, 5}, {10, 10});
  board.net("S", {{"S1", {1, 5}}, {"S2", {9, 5}}, {"S3", {5, 5.2f}}, {"S4", {5, 1}}});
  const PcbProblem problem = board.problem();
  KnownTraces known = empty_known_traces(problem);
  FixedTraces fixed;
  fixed[ConnectionID(0)] = {NetName("S"), straight({1, 5}, {9, 5}, 0), ConnectionID(0)};
  known[ConnectionID(2)] = {straight({5, 1}, {5, 9}, 0)};
  EXPECT_TRUE(route_connection(problem, known, fixed, ConnectionID(2), run_.headless()).has_value());
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 0u);

  // A* itself goes straight through the pad S3 of its own net.
  const auto path = route_connection(problem, known, {}, ConnectionID(0), run_.headless());
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->total_length, 8.0);
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 1u);
}

TEST_F(NaiveBacktrackTest, FailedChildMakesTheParentRouteTheNextAlternativeAndRetryTheFailedFirst) {
  const PcbProblem problem = blocking_cross().problem();
  KnownTraces known = empty_known_traces(problem);
  const auto solution =
      naive_backtrack(problem, known, std::vector<ConnectionID>{ConnectionID(0), ConnectionID(1)}, run_.headless());
  ASSERT_FALSE(solution.has_value());
  EXPECT_EQ(solution.error(),
            (RouteError{RouteErrorKind::NoSolution,
             "Failed to solve PCB problem: No more alternative connections but have failed connections"}));
  // Root fixes A; its child cannot route B and is dropped. Root then fixes B; the new child tries
  // A (the failed connection) first, cannot route it, and is dropped. Root has nothing left.
  EXPECT_EQ(lines_except_displays(), (std::vector<std::string>{
                                         "Cannot find a path for connection ConnectionID(1), popping node",
                                         "Cannot find a path for connection ConnectionID(0), popping node",
                                         "No more alternative connections but have failed connections, fail to solve",
                                     }));
  // A, B in the child, B at the root, and A again (its stored trace now crosses B).
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 4u);
}

TEST_F(NaiveBacktrackTest, UnroutableFirstConnection) {
  // A wall of another net across the board on both layers, too close to the edges for a trace.
  Board board({5, 5}, {10, 10});
  board.net("A", {{"A1", {2, 5}}, {"A2", {8, 5}}});
  board.net("W", {{"W1", {5, 5}, PadRectangle{0.5f, 9.8f}, PadLayer::Both}});
  const PcbProblem problem = board.problem();

  KnownTraces known = empty_known_traces(problem);
  const auto given = naive_backtrack(problem, known, std::vector<ConnectionID>{ConnectionID(0)}, run_.headless());
  ASSERT_FALSE(given.has_value());
  EXPECT_EQ(given.error(), (RouteError{RouteErrorKind::NoSolution, "No solution found"}));
  EXPECT_EQ(lines_except_displays(),
            std::vector<std::string>{"Cannot find a path for connection ConnectionID(0), popping node"});

  run_.printed.clear();
  const auto computed = naive_backtrack(problem, known, std::nullopt, run_.headless());
  ASSERT_FALSE(computed.has_value());
  EXPECT_EQ(computed.error(),
            (RouteError{RouteErrorKind::NoSolution, "A* algorithm failed in initial heuristic calculation"}));
  EXPECT_EQ(lines_except_displays(), std::vector<std::string>{"A star algorithm failed"});

  // The order's failure keeps the kind of the search that failed: a stopped search, a stopped run.
  const auto stopped =
      naive_heuristic_order(problem, known, run_.headless(std::make_shared<std::atomic<bool>>(true)));
  EXPECT_EQ(stopped.error(),
            (RouteError{RouteErrorKind::Stopped, "A* algorithm failed in initial heuristic calculation"}));
}

TEST_F(NaiveBacktrackTest, BoardWithoutConnectionsIsSolvedEmpty) {
  Board board({5, 5}, {10, 10});
  board.net("Lonely", {{"L1", {5, 5}}});
  KnownTraces known;
  const auto solution = naive_backtrack(board.problem(), known, std::nullopt, run_.headless());
  ASSERT_TRUE(solution.has_value());
  EXPECT_TRUE(solution->traces.empty());
  EXPECT_EQ(test::invariant_message(
                [&] { (void)naive_backtrack(board.problem(), known, std::vector<ConnectionID>{}, run_.headless()); }),
            "There must be at least one connection to start with");
}

// Two routed rows with their traces already known: the search shows a node per loop turn and the
// solution, and never calls A*.
class NaiveDisplayTest : public NaiveBacktrackTest {
 protected:
  void SetUp() override {
    NaiveBacktrackTest::SetUp();
    Board board({5, 5}, {10, 10});
    board.net("A", {{"A1", {1, 2}}, {"A2", {9, 2}}});
    board.net("B", {{"B1", {1, 8}}, {"B2", {9, 8}}});
    problem_ = board.problem();
    known_ = empty_known_traces(problem_);
    known_[ConnectionID(0)] = {straight({1, 2}, {9, 2}, 0)};
    known_[ConnectionID(1)] = {straight({1, 8}, {9, 8}, 0)};
  }
  RouteResult<PcbSolution> run(test::RecordingHooks& recorder) {
    return naive_backtrack(problem_, known_, std::vector<ConnectionID>{ConnectionID(1), ConnectionID(0)},
                           recorder.hooks());
  }
  PcbProblem problem_;
  KnownTraces known_;
};

TEST_F(NaiveDisplayTest, RunningShowsEveryNodeAndTheSolutionWithoutWaiting) {
  run_.set_level(4);
  test::RecordingHooks recorder{run_};
  const auto solution = run(recorder);
  ASSERT_TRUE(solution.has_value()) << solution.error();
  // Root, the child with B, the child with both (level 3), then that child as the solution.
  ASSERT_EQ(recorder.submitted.size(), 4u);
  EXPECT_EQ(recorder.submitted[0].trace_shape_renderables.size(), 0u);
  EXPECT_EQ(recorder.submitted[1].trace_shape_renderables.size(), 2u);
  EXPECT_EQ(recorder.submitted[3].trace_shape_renderables.size(), 4u);
  EXPECT_EQ(recorder.blocks, 0);
  EXPECT_EQ(recorder.progress, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(run_.statistics.num_naive_path_finding_calls(), 0u);
  EXPECT_EQ(run_.printed,
            "Displaying node in naive backtrack\nDisplaying node in naive backtrack\n"
            "Displaying node in naive backtrack\nSuccessfully solved PCB problem using naive backtrack\n"
            "Displaying node in naive backtrack\n");
}

TEST_F(NaiveDisplayTest, PausedWaitsAtEveryNodeButNotAtTheSolution) {
  run_.set_level(0);
  test::RecordingHooks recorder{run_};
  ASSERT_TRUE(run(recorder).has_value());
  EXPECT_EQ(recorder.submitted.size(), 4u);
  EXPECT_EQ(recorder.blocks, 3);
}

TEST_F(NaiveDisplayTest, StopRequests) {
  test::RecordingHooks before{run_};
  before.stop->store(true);
  const auto refused = run(before);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  EXPECT_EQ(run_.printed, "Stop requested, not running naive backtrack\n");

  // Stopped while the user looks at the root: the root still routes its connection, then the
  // next turn ends the search.
  run_.printed.clear();
  run_.set_level(0);
  test::RecordingHooks during{run_};
  during.on_block = [&] { during.stop->store(true); };
  const auto stopped = run(during);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  EXPECT_EQ(run_.printed, "Displaying node in naive backtrack\nStop requested, exiting naive backtrack\n");
  EXPECT_EQ(during.submitted.size(), 1u);
}

TEST_F(NaiveBacktrackTest, RoutesTheBlinkerExampleIntoAValidSession) {
  const auto text = read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn");
  ASSERT_TRUE(text.has_value()) << text.error();
  std::ostringstream warnings;
  const auto opened = open_design(*text, warnings);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  const PcbProblem& problem = opened->problem;
  KnownTraces known = empty_known_traces(problem);

  const auto solution = naive_backtrack(problem, known, std::nullopt, run_.headless());
  ASSERT_TRUE(solution.has_value()) << solution.error();
  EXPECT_EQ(solution->traces.size(), 4u);  // VCC 1, Net-(D1-A) 1, GND 2; Net-(R2-Pad1) has one pad
  EXPECT_EQ(test::check_session(problem, *solution), std::vector<std::string>{});

  const auto ses = write_ses(opened->design, *solution);
  ASSERT_TRUE(ses.has_value()) << ses.error();
  EXPECT_TRUE(ses->starts_with("(session corvane_output.ses\n  (base_design dont_know.dsn)\n  (placement\n"
                               "    (resolution um 1)\n    (component \"Resistor_SMD:R_0805_2012Metric\"\n"
                               "      (place R1 110000 -65000 front 0)\n      (place R2 110000 -75000 front 180)\n"));
  EXPECT_NE(ses->find("      (place J1 104000 -70000 back 0)\n"), std::string::npos);
  EXPECT_NE(ses->find("      (padstack \"Via[0-1]_600:300_um\"\n        (shape\n          (circle F.Cu 600 0 0)\n"
                      "        )\n        (shape\n          (circle B.Cu 600 0 0)\n"),
            std::string::npos);
  std::size_t wires = 0, vias = 0;
  for (const auto& [id, trace] : solution->traces) {
    wires += trace.trace_path.segments.size();
    vias += trace.trace_path.vias.size();
  }
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = ses->find(needle); at != std::string::npos; at = ses->find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("        (wire\n"), wires);
  EXPECT_EQ(count("    (via Via[0-1]_600:300_um "), vias);
  for (const char* net : {"VCC", "Net-(D1-A)", "GND"}) {
    EXPECT_EQ(count(fmt::format("  (net \"{}\"\n", net)), 1u) << net;
  }
  EXPECT_EQ(count("(net \"Net-(R2-Pad1)\""), 0u);
  // Power nets are 0.4 mm wide, the others 0.25 mm.
  EXPECT_EQ(count(".Cu 400\n") + count(".Cu 250\n"), wires);
  EXPECT_TRUE(ses->ends_with("    )\n  )\n\n  )\n)\n"));
}

}  // namespace
}  // namespace corvane
