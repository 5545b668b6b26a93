/*
 * Checks the heap's exact order, ties included, and then the node operations built on it. The node
 * tests share a small board on which net A's fixed trace runs along y = 0 and candidates of net B
 * cross it, colliding on layer 0 and passing on layer 1. They fill the node by hand, so no model
 * is built except in the last test, where each connection is already fixed. Printed text is
 * compared in full, so a changed message or an extra one fails.
 */
#include "router/backtrack_node.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "testing/invariant_message.h"
#include "testing/recording_hooks.h"
#include "testing/router_boards.h"

namespace corvane {
namespace {

using test::candidate;
using test::straight;

// Pops every entry and names them by their net.
std::string pop_all(CandidateHeap& heap) {
  std::string order;
  while (auto entry = heap.pop()) order += entry->trace->net_name.str();
  return order;
}

// Pushes in the listed order, which decides the result for equal probabilities.
CandidateHeap heap_of(const std::vector<std::pair<std::string, double>>& entries) {
  CandidateHeap heap;
  std::size_t id = 0;
  for (const auto& [name, p] : entries) {
    heap.push({candidate(id, id, name, test::of_length(0.0)), p});
    ++id;
  }
  return heap;
}

TEST(CandidateHeap, EqualProbabilitiesFollowTheSiftDiscipline) {
  // No push climbs, so the array starts as ABCDEF. Popping A puts F at the root; on the tie the
  // right child C moves up and F takes its place, giving CBFDE. The next pops leave FBED, EBD and
  // BD, hence ACFEBD.
  CandidateHeap heap = heap_of({{"A", 0.5}, {"B", 0.5}, {"C", 0.5}, {"D", 0.5}, {"E", 0.5}, {"F", 0.5}});
  EXPECT_EQ(pop_all(heap), "ACFEBD");
}

TEST(CandidateHeap, MixedProbabilitiesPopBestFirst) {
  // On being pushed, b climbs over a, then d climbs over a but stops below its equal b. At index 6
  // g passes c (0.5) and also stops below b, which gives bdgaefc.
  CandidateHeap heap = heap_of({{"a", 0.1}, {"b", 0.9}, {"c", 0.5}, {"d", 0.9}, {"e", 0.3}, {"f", 0.5}, {"g", 0.9}});
  std::string array;
  for (const RankedCandidate& entry : heap.entries()) array += entry.trace->net_name.str();
  EXPECT_EQ(array, "bdgaefc");
  // The three entries at 0.9 leave as b, g, d and not in push order: when b goes, its children d
  // and g tie and the right one, g, moves up.
  EXPECT_EQ(pop_all(heap), "bgdfcea");
  EXPECT_FALSE(heap.pop().has_value());
}

TEST(CandidateHeap, NaNComparisonIsFatal) {
  // One entry must be there first, since a push into an empty heap compares nothing and would not
  // throw.
  CandidateHeap heap = heap_of({{"a", 0.5}});
  EXPECT_EQ(test::invariant_message([&] { heap.push({candidate(9, 9, "x", test::of_length(0.0)), std::nan("")}); }),
            "partial_cmp failed for non-NaN value");
}

// Net A has connection 0, fixed along y = 0 on layer 0; net B has connections 1 to 4.
class BacktrackNodeTest : public ::testing::Test {
 protected:
  // Declared before recorder_, which is constructed from it; members are initialised in
  // declaration order.
  test::TestRun run_{0};
  void SetUp() override {
    problem_ = test::board({
        {"A", {{"A1", -5, 0}, {"A2", 5, 0}, {"A3", 5, 5}}, {{0, "A1", "A2"}, {5, "A2", "A3"}}},
        {"B", {{"B1", 0, -5}, {"B2", 0, 5}}, {{1, "B1", "B2"}, {2, "B1", "B2"}, {3, "B1", "B2"}, {4, "B1", "B2"}}},
    });
    // Written straight into the fields, so the sequence and the flag must be set by hand to match.
    // Connection 5 of net A stays open.
    node_.fixed_traces.emplace(ConnectionID(0), FixedTrace{NetName("A"), straight(-5, 0, 5, 0), ConnectionID(0)});
    node_.fix_sequence = {ConnectionID(0)};
    node_.proba_model_up_to_date = true;
  }

  // A candidate of net B crossing A's fixed trace at x on `layer`.
  void add_crossing(std::size_t id, std::size_t connection, double x, double p, std::size_t layer = 0) {
    // For x between -5 and 5 the vertical path meets A's trace at (x, 0), but only if it is on
    // layer 0.
    node_.ranked_candidates.push({candidate(id, connection, "B", straight(x, -5, x, 5, layer)), p});
  }

  PcbProblem problem_;
  BacktrackNode node_;
  test::RecordingHooks recorder_{run_};
};

TEST_F(BacktrackNodeTest, ZeroTrialsLeaveTheHeapAlone) {
  // The candidate is on layer 1 and would fit, so it stays only because no trial runs.
  add_crossing(0, 1, 0.0, 0.9, 1);
  EXPECT_FALSE(node_.try_fix_top_k_ranked_trace(problem_, run_.headless(), 0).has_value());
  EXPECT_EQ(node_.ranked_candidates.size(), 1u);
  EXPECT_EQ(run_.printed, "");
}

TEST_F(BacktrackNodeTest, EmptyHeapHasNothingToFix) {
  // The message appears once, not three times, because the first empty pop ends the search.
  EXPECT_FALSE(node_.try_fix_top_k_ranked_trace(problem_, run_.headless(), 3).has_value());
  EXPECT_EQ(run_.printed, "In try fix top k ranekd trace: No more trace candidates to fix\n");
}

TEST_F(BacktrackNodeTest, KCollidingCandidatesAreTriedShownAndDropped) {
  add_crossing(0, 1, -1.0, 0.9);
  add_crossing(1, 2, 0.0, 0.8);
  add_crossing(2, 3, 1.0, 0.7);
  add_crossing(3, 4, 2.0, 0.6, 1);  // would fit, but lies beyond the k best
  run_.set_level(0);             // paused: every trial display is shown and waits

  // The trials pop 0.9, 0.8 and 0.7, which all cross on layer 0. The fitting candidate at 0.6
  // would need a fourth trial.
  EXPECT_FALSE(node_.try_fix_top_k_ranked_trace(problem_, recorder_.hooks(), 3).has_value());

  std::string expected;
  for (int trial = 0; trial < 3; ++trial) {
    expected += "In try fix k top ranked trace:\nTrial " + std::to_string(trial) +
                ": Top ranked trace B collides with a fixed trace A, cannot fix it\n";
  }
  EXPECT_EQ(run_.printed, expected);
  ASSERT_EQ(recorder_.submitted.size(), 3u);
  EXPECT_EQ(recorder_.blocks, 3);
  // Each trial picture shows the rejected candidate fixed beside A's trace.
  EXPECT_EQ(recorder_.submitted[0].trace_shape_renderables.size(), 4u);
  ASSERT_EQ(node_.ranked_candidates.size(), 1u);
  EXPECT_EQ(node_.ranked_candidates.entries()[0].trace->connection_id, ConnectionID(4));
  EXPECT_EQ(node_.fixed_traces.size(), 1u);
}

TEST_F(BacktrackNodeTest, FirstFreeCandidateMakesTheChild) {
  add_crossing(0, 1, 0.0, 0.9);       // collides on layer 0
  add_crossing(1, 2, 0.0, 0.8, 1);    // free on layer 1
  add_crossing(2, 2, 1.0, 0.5, 1);    // another candidate of connection 2: dropped in the child
  add_crossing(3, 3, 2.0, 0.4, 1);

  // Trial 0 rejects 0.9 and trial 1 accepts 0.8, so the third trial is not used.
  std::optional<BacktrackNode> child = node_.try_fix_top_k_ranked_trace(problem_, run_.headless(), 3);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(run_.printed,
            "In try fix k top ranked trace:\n"
            "Trial 0: Top ranked trace B collides with a fixed trace A, cannot fix it\n");
  EXPECT_EQ(child->fix_sequence, (std::vector<ConnectionID>{ConnectionID(0), ConnectionID(2)}));
  ASSERT_TRUE(child->fixed_traces.contains(ConnectionID(2)));
  EXPECT_EQ(child->fixed_traces.at(ConnectionID(2)).trace_path, straight(0, -5, 0, 5, 1));
  EXPECT_FALSE(child->proba_model_up_to_date);
  // The child's copy of the heap held 0.5 and 0.4; fixing connection 2 removed its other candidate
  // at 0.5.
  ASSERT_EQ(child->ranked_candidates.size(), 1u);
  EXPECT_EQ(child->ranked_candidates.entries()[0].trace->connection_id, ConnectionID(3));
  // The parent lost the two examined candidates and nothing else.
  EXPECT_EQ(node_.ranked_candidates.size(), 2u);
  EXPECT_EQ(node_.fixed_traces.size(), 1u);
  EXPECT_TRUE(node_.proba_model_up_to_date);
}

TEST_F(BacktrackNodeTest, TracesOfTheSameNetMayCross) {
  // Crosses A's fixed trace at the origin on the same layer, so it is accepted purely because the
  // net names match.
  node_.ranked_candidates.push({candidate(0, 5, "A", straight(0, -5, 0, 5)), 0.9});
  std::optional<BacktrackNode> child = node_.try_fix_top_k_ranked_trace(problem_, run_.headless(), 1);
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->fixed_traces.contains(ConnectionID(5)));
  EXPECT_EQ(run_.printed, "");
}

TEST_F(BacktrackNodeTest, FixTraceDropsTheConnectionsCandidates) {
  add_crossing(0, 1, 0.0, 0.4);
  add_crossing(1, 2, 1.0, 0.9);
  add_crossing(2, 1, 2.0, 0.7);
  add_crossing(3, 3, 3.0, 0.5);
  // The trace given is not one of the candidates. Both candidates of connection 1 (0.4 and 0.7)
  // must go, leaving 0.9 and 0.5 to pop as connections 2 and 3.
  node_.fix_trace(ConnectionID(1), FixedTrace{NetName("B"), straight(4, -5, 4, 5), ConnectionID(1)});
  EXPECT_EQ(node_.fix_sequence.back(), ConnectionID(1));
  EXPECT_EQ(node_.fixed_traces.size(), 2u);
  EXPECT_FALSE(node_.proba_model_up_to_date);
  std::vector<std::size_t> left;
  while (auto entry = node_.ranked_candidates.pop()) left.push_back(entry->trace->connection_id.value());
  EXPECT_EQ(left, (std::vector<std::size_t>{2, 3}));
}

// Without sampling again: best first, every candidate of an open connection that fits beside what
// is fixed by then, the traces fixed on the way included.
TEST_F(BacktrackNodeTest, FittingCandidatesAreFixedBestFirstWithoutTrials) {
  add_crossing(0, 1, 0.0, 0.9);     // crosses A's trace on layer 0
  add_crossing(1, 2, 1.0, 0.8, 1);  // fits
  add_crossing(2, 2, 3.0, 0.7, 1);  // fits, but connection 2 is fixed by now
  add_crossing(3, 3, 1.0, 0.6, 1);  // on connection 2's trace: the same net may
  node_.ranked_candidates.push({candidate(4, 5, "A", straight(1, -5, 1, 5, 1)), 0.5});  // hits B's new traces
  add_crossing(5, 4, 2.0, 0.4);     // crosses A's trace on layer 0

  // Of the six, 0.8 and 0.6 are fixed. The one at 0.5 is clear of the original fixed trace and
  // fails only against those two, so this also covers collisions with traces fixed in the same
  // call.
  EXPECT_EQ(node_.fix_fitting_candidates(), 2u);
  EXPECT_EQ(node_.fix_sequence, (std::vector<ConnectionID>{ConnectionID(0), ConnectionID(2), ConnectionID(3)}));
  EXPECT_EQ(node_.fixed_traces.at(ConnectionID(2)).trace_path, straight(1, -5, 1, 5, 1));
  EXPECT_TRUE(node_.ranked_candidates.empty());
  EXPECT_FALSE(node_.proba_model_up_to_date);
  EXPECT_EQ(run_.printed, "");
}

TEST_F(BacktrackNodeTest, SolutionWhenEveryConnectionIsFixed) {
  EXPECT_FALSE(node_.is_solution(problem_));
  // The same path and net B serve for every id, even for net A's connection 5, because is_solution
  // asks only whether the id is fixed.
  for (std::size_t c : {1, 2, 3, 4, 5}) {
    node_.fixed_traces.emplace(ConnectionID(c), FixedTrace{NetName("B"), straight(4, -5, 4, 5), ConnectionID(c)});
  }
  EXPECT_TRUE(node_.is_solution(problem_));
  EXPECT_TRUE(BacktrackNode{}.is_solution(test::board({{"lonely", {{"P1", 0, 0}}, {}}})));
}

TEST_F(BacktrackNodeTest, StopRequestsAndAnUpToDateModel) {
  KnownTraces known;
  // The fixture's flag is true and no stop is requested, so the refusal comes from the flag and
  // prints nothing.
  EXPECT_EQ(node_.update_proba_model(problem_, known, run_.headless()).error(),
            (RouteError{RouteErrorKind::NoSolution, "Probabilistic model is already up to date"}));

  *recorder_.stop = true;
  // Cleared so that the flag cannot be what causes the next error.
  node_.proba_model_up_to_date = false;
  EXPECT_EQ(node_.update_proba_model(problem_, known, recorder_.hooks()).error(),
            (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  EXPECT_EQ(BacktrackNode::from_fixed_traces(problem_, {}, {}, known, recorder_.hooks()).error(),
            (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  node_.display(problem_, 3, false, recorder_.hooks());
  EXPECT_EQ(run_.printed,
            "Stop requested, not updating ProbaModel\n"
            "Stop requested, not creating BacktrackNode from fixed traces\n"
            "Stop requested, not displaying node\n");
  EXPECT_TRUE(recorder_.submitted.empty());
  EXPECT_EQ(node_.fixed_traces.size(), 1u);
}

TEST_F(BacktrackNodeTest, RebuildAroundFixedTracesKeepsThemAndTheirOrder) {
  // Every connection fixed: the fresh model samples nothing, so no path search runs.
  FixedTraces all;
  for (std::size_t c : {0, 1, 2, 3, 4, 5}) {
    all.emplace(ConnectionID(c), FixedTrace{NetName(c == 0 || c == 5 ? "A" : "B"), straight(c, -5, c, 5),
                                            ConnectionID(c)});
  }
  node_.fixed_traces = all;
  // Connection 5 comes first, unlike in id order, so a rebuild that derived the sequence from the
  // ids would fail below.
  node_.fix_sequence = {ConnectionID(5), ConnectionID(0), ConnectionID(1), ConnectionID(2), ConnectionID(3),
                        ConnectionID(4)};
  node_.proba_model_up_to_date = false;
  // A leftover candidate of a connection that is now fixed; it has to vanish with the replaced
  // heap.
  add_crossing(9, 1, 0.0, 0.5);
  // Reset so that the final count covers this rebuild alone.
  run_.statistics.reset_path_finding_counters();
  KnownTraces known;
  ASSERT_TRUE(node_.update_proba_model(problem_, known, run_.headless()).has_value());
  EXPECT_TRUE(node_.proba_model_up_to_date);
  EXPECT_TRUE(node_.ranked_candidates.empty());
  EXPECT_EQ(node_.fix_sequence.front(), ConnectionID(5));
  EXPECT_EQ(node_.fixed_traces.size(), 6u);
  EXPECT_EQ(node_.fixed_traces.at(ConnectionID(3)).trace_path, straight(3, -5, 3, 5));
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
}

}  // namespace
}  // namespace corvane
