/*
 * Builds ProbaModel on boards of one or two nets and checks the result against the printed text,
 * the counted A* calls, and the candidates and known traces left behind. A test prepares its
 * settings, flags, fixed traces or known traces first, because create runs the sampling and the
 * posterior updates in a single call. The fixture's run_ collects text and statistics, and
 * recorder_ adds recorded displays and a stop flag where a test needs them. The budget test makes
 * its own run, pool and budget for each build instead, so that builds with different shares and
 * thread counts can be compared.
 */
#include "router/proba_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "model/hyperparameters.h"
#include "router/work_budget.h"
#include "testing/invariant_message.h"
#include "testing/recording_hooks.h"
#include "testing/router_boards.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

using test::straight;

class ProbaModelTest : public ::testing::Test {
 protected:
  test::TestRun run_{0};

  // Gives each connection of the problem an empty list. The tests read the map back with at(),
  // which throws for a connection that has no entry.
  static KnownTraces empty_known(const PcbProblem& problem) {
    KnownTraces known;
    for (const auto& [name, net] : problem.nets) {
      for (const auto& [id, connection] : net.connections) known.emplace(id, std::vector<TracePath>{});
    }
    return known;
  }
  // Constructed from run_, so it must stay declared after it: members are initialised in
  // declaration order.
  test::RecordingHooks recorder_{run_};
};

// The flag is up before create is called. The printed text is compared whole, so a display or
// sampling line ahead of the refusal would fail the test too.
TEST_F(ProbaModelTest, StopAtTheStartRefusesToBuild) {
  const PcbProblem problem = test::board({{"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}}});
  KnownTraces known = empty_known(problem);
  *recorder_.stop = true;
  auto model = ProbaModel::create(problem, {}, {}, known, recorder_.hooks());
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  EXPECT_EQ(run_.printed, "Stop requested, not creating ProbaModel\n");
}

// A stop that arrives while the model samples ends the build there: no connection is searched
// after it, and no later step of the model runs.
TEST_F(ProbaModelTest, StopWhileSamplingEndsTheBuildAtOnce) {
  const PcbProblem problem = test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", 0, -5}, {"B2", 0, 5}}, {{1, "B1", "B2"}}},
  });
  KnownTraces known = empty_known(problem);
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  // Raises the stop flag from inside the print of the sampling line, which places the stop after
  // the check at the start of create and before the first search. The hook still appends to
  // run_.printed, because the assertions below read it.
  run_.diagnostics = [&](std::string_view text) {
    run_.printed += text;
    if (text.starts_with("Sampling new traces")) stop->store(true);
  };
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless(stop));
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error(), (RouteError{RouteErrorKind::Stopped, "Stop requested"}));
  // With no search made there is no candidate to keep, which is why create returns an error here
  // and not a model finished early.
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
  EXPECT_TRUE(run_.printed.ends_with("Sampling new traces for iteration 1\nStop requested, not finishing ProbaModel\n"))
      << run_.printed;
}

TEST_F(ProbaModelTest, FixedBoardSamplesNothingAndShowsEveryStep) {
  const PcbProblem problem = test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", 0, -5}, {"B2", 0, 5}}, {{1, "B1", "B2"}}},
  });
  // Both connections are fixed, so neither has a candidate set and the sampling rounds have
  // nothing to route. That leaves just the progress lines and displays to be counted.
  const FixedTraces fixed{
      {ConnectionID(0), FixedTrace{NetName("A"), straight(-5, 0, 5, 0), ConnectionID(0)}},
      {ConnectionID(1), FixedTrace{NetName("B"), straight(0, -5, 0, 5, 1), ConnectionID(1)}},
  };
  KnownTraces known = empty_known(problem);
  // Level 2: the level-2 displays are breakpoints that wait; the level-1 ones only show.
  run_.set_level(2);
  // The fixing order is passed as 1, 0, the reverse of the id order, so the check on fix_sequence
  // below would notice a model that sorted it.
  auto model = ProbaModel::create(problem, fixed, {ConnectionID(1), ConnectionID(0)}, known, recorder_.hooks());
  ASSERT_TRUE(model.has_value());

  EXPECT_EQ(run_.printed,
            "Before displaying proba model\nAfter displaying proba model\n"
            "Sampling new traces for iteration 1\nDone sampling new traces\nUpdated posterior\n"
            "Sampling new traces for iteration 2\nDone sampling new traces\nUpdated posterior\n");
  // One display after creation, then for each of the two iterations one after sampling, ten for
  // the single updates and one after the ten: 1 + 2 * 12 = 25.
  EXPECT_EQ(recorder_.submitted.size(), 1u + 2u * (1u + 10u + 1u));
  // Only the level-2 displays wait: one after creation and two in each iteration, 1 + 2 * 2 = 5.
  EXPECT_EQ(recorder_.blocks, 5);
  EXPECT_EQ(model->next_iteration, 3u);
  EXPECT_EQ(model->fix_sequence, (std::vector<ConnectionID>{ConnectionID(1), ConnectionID(0)}));
  ASSERT_EQ(model->connection_to_traces.size(), 2u);
  EXPECT_EQ(std::get<FixedTrace>(model->connection_to_traces.at(ConnectionID(1))).trace_path,
            straight(0, -5, 0, 5, 1));
  // Fixed traces are not candidates, so they get no entry here.
  EXPECT_TRUE(model->collision_adjacency.empty());
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
  // The model's picture: the two fixed traces, two batches each.
  EXPECT_EQ(recorder_.submitted.back().trace_shape_renderables.size(), 4u);
}

TEST_F(ProbaModelTest, OneSamplingIterationWhenSetSo) {
  // A net with a single pad and no connection keeps the iterations free of searches, and lets the
  // known traces stay an empty map.
  const PcbProblem problem = test::board({{"A", {{"A1", -5, 0}}, {}}});
  KnownTraces known;
  run_.settings.cells.sample_iterations.store(1);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  // The counter starts at 1 and goes up once per sampling iteration, so 2 means that exactly one
  // ran.
  EXPECT_EQ(model->next_iteration, 2u);
}

TEST_F(ProbaModelTest, ThirdSamplingIterationIsRefused) {
  const PcbProblem problem = test::board({{"A", {{"A1", -5, 0}}, {}}});
  KnownTraces known;
  // create uses up iterations 1 and 2, so the direct call below is the third and has to hit the
  // invariant.
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(test::invariant_message([&] { model->sample_new_traces(problem, known, run_.headless()); }),
            "assertion failed: self.next_iteration == NonZeroUsize::new(1).unwrap() ||\n"
            "    self.next_iteration == NonZeroUsize::new(2).unwrap()");
}

// Net A crosses itself and net B: A1–A2 and B1–B2 run across each other, A3–A4 crosses both.
PcbProblem crossing_board() {
  return test::board({
      {"A", {{"A1", -5, 0}, {"A2", 5, 0}, {"A3", -3, -3}, {"A4", 3, 3}}, {{0, "A1", "A2"}, {1, "A3", "A4"}}},
      {"B", {{"B1", 0, -5}, {"B2", 0, 5}}, {{2, "B1", "B2"}}},
  });
}

// Lists the candidates of an open connection in ascending id order. For a fixed connection
// std::get throws, so call it only where the test left the connection open.
std::vector<ProbaTraceRef> candidates_of(const ProbaModel& model, std::size_t connection) {
  std::vector<ProbaTraceRef> out;
  for (const auto& [id, trace] : std::get<ProbaTraces>(model.connection_to_traces.at(ConnectionID(connection)))) {
    out.push_back(trace);
  }
  return out;
}

// Two nets whose searches cost the same: A along y = -5, B along y = 5.
PcbProblem twin_board() {
  // The two connections have the same length and direction and lie 10 apart, so neither straight
  // trace gets in the way of the other. The budget test relies on the equal cost when it halves
  // the work used.
  return test::board({
      {"A", {{"A1", -5, -5}, {"A2", 5, -5}}, {{0, "A1", "A2"}}},
      {"B", {{"B1", -5, 5}, {"B2", 5, 5}}, {{1, "B1", "B2"}}},
  });
}

// The search's share of the work budget may run out inside a sampling round: the nets whose
// summed work fits what the share had left are kept, in net order, and the rest of the round is
// dropped (candidates, known traces, lines, counts) with the share counted as spent; the model is
// finished with what was kept. Which nets are kept does not depend on the thread count.
TEST_F(ProbaModelTest, ARoundPastTheSearchShareKeepsTheNetsThatFitOnAnyThreadCount) {
  const PcbProblem problem = twin_board();
  // Holds plain copies of the results, because the run, pool and budget they come from are
  // destroyed when build returns.
  struct Outcome {
    std::string printed;
    std::uint64_t used = 0;
    std::size_t searches = 0;
    std::size_t candidates_a = 0, candidates_b = 0, known_b = 0;
    bool built = false;
  };
  // Runs one complete build with its own run, budget and known traces, so no reused trace or spent
  // work carries over from one call to the next.
  const auto build = [&](std::size_t threads, std::uint64_t share) {
    test::TestRun run(4);
    ThreadPool pool(threads);
    WorkBudget budget(1'000'000);
    // The same flag goes to the budget stage and to the hooks, which connects the stage's share to
    // the build that has to stop for it.
    const auto yield = std::make_shared<std::atomic<bool>>(false);
    budget.begin_stage("search", share, yield);
    Hooks hooks = run.headless();
    hooks.yield_flag = yield;
    hooks.context.work = &budget;
    // With one thread the hooks keep the workers setting they came with, so the two thread counts
    // also compare a build without this pool to one with it.
    if (pool.threads() > 1) hooks.context.workers = &pool;
    KnownTraces known = empty_known(problem);
    const auto model = ProbaModel::create(problem, {}, {}, known, hooks);
    // Fills the first three members in declaration order: text, work used, searches. The candidate
    // counts keep their zeros when no model was built.
    Outcome out{run.printed, budget.used(), run.statistics.num_bayesian_path_finding_calls()};
    out.built = model.has_value();
    if (model) {
      out.candidates_a = candidates_of(*model, 0).size();
      out.candidates_b = candidates_of(*model, 1).size();
    }
    out.known_b = known.at(ConnectionID(1)).size();
    return out;
  };
  // Unbounded: one search per net in the first round, what both cost together.
  const Outcome whole = build(1, 1'000'000);
  ASSERT_TRUE(whole.built);
  ASSERT_EQ(whole.candidates_b, 1u);
  const std::uint64_t per_net = whole.used / 2;  // the second round finds the first's traces still fit

  struct Case {
    std::uint64_t share;
    bool built;
    std::size_t candidates_a, candidates_b;
  };
  // If one net cost 1000, the shares would be 1500 and 500. In the first case A leaves 500, too
  // little for B; in the second even A does not fit.
  const Case cases[] = {
      {per_net * 3 / 2, true, 1, 0},  // A fits, B does not
      {per_net / 2, false, 0, 0},     // not even A: nothing to keep, no model
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    const Outcome one = build(1, c.share);
    EXPECT_EQ(one.built, c.built);
    EXPECT_EQ(one.candidates_a, c.candidates_a);
    EXPECT_EQ(one.candidates_b, c.candidates_b);
    EXPECT_EQ(one.known_b, 0u);  // B's dropped search left no known trace behind
    // The count ends at the full share and not at the work of the kept nets: with 1000 per net and
    // a share of 1500 it reads 1500, although A alone took 1000.
    EXPECT_EQ(one.used, c.share);
    // A kept net made one search and a dropped one is not counted, so the number of searches
    // equals the number of A's candidates: 1 in the first case, 0 in the second.
    EXPECT_EQ(one.searches, c.candidates_a);
    EXPECT_TRUE(one.printed.ends_with(std::string("Sampling stopped: the search used its share of the work budget\n") +
                                      (c.built ? "Sampling ended early: the model keeps the candidates found so far\n"
                                               : "Stop requested, not finishing ProbaModel\n")))
        << one.printed;
    // Repeats the case on three threads. Even the printed text must match, so lines may not appear
    // in the order in which threads happen to finish.
    const Outcome three = build(3, c.share);
    EXPECT_EQ(three.built, one.built);
    EXPECT_EQ(three.candidates_a, one.candidates_a);
    EXPECT_EQ(three.candidates_b, one.candidates_b);
    EXPECT_EQ(three.used, one.used);
    EXPECT_EQ(three.searches, one.searches);
    EXPECT_EQ(three.printed, one.printed);
  }
}

TEST_F(ProbaModelTest, FirstIterationGivesEveryOpenConnectionOneCandidate) {
  const PcbProblem problem = crossing_board();
  KnownTraces known = empty_known(problem);
  run_.settings.cells.sample_iterations.store(1);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());

  // One call for each of the three open connections: the known lists start empty, so there is
  // nothing to reuse, and the first attempt of each succeeds.
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 3u);
  for (std::size_t c : {0, 1, 2}) {
    SCOPED_TRACE(c);
    const auto candidates = candidates_of(*model, c);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0]->iteration, 1u);
    EXPECT_EQ(candidates[0]->connection_id, ConnectionID(c));
    ASSERT_TRUE(candidates[0]->posterior.has_value());
    EXPECT_GT(*candidates[0]->posterior, 0.0);
    EXPECT_LE(*candidates[0]->posterior, 0.8);
    // A path that is taken as a candidate is also appended to the caller's known traces, where
    // later models can find it.
    ASSERT_EQ(known.at(ConnectionID(c)).size(), 1u);
    EXPECT_EQ(known.at(ConnectionID(c))[0], candidates[0]->trace_path);
  }
  // Ids in the order the candidates were made: nets in problem order, connections by id.
  EXPECT_EQ(candidates_of(*model, 0)[0]->proba_trace_id, ProbaTraceID(0));
  EXPECT_EQ(candidates_of(*model, 2)[0]->proba_trace_id, ProbaTraceID(2));
  // Ids 0 to 2 are handed out, and the generator holds the next free one.
  EXPECT_EQ(model->next_trace_id, 3u);
}

TEST_F(ProbaModelTest, CollisionAdjacencyLinksOnlyRivalsOfOtherNets) {
  const PcbProblem problem = crossing_board();
  KnownTraces known = empty_known(problem);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  const ProbaTraces all = model->all_candidates();
  // A candidate without rivals still has an entry with an empty set. The at() below depends on
  // that.
  ASSERT_EQ(model->collision_adjacency.size(), all.size());
  std::size_t links = 0;
  std::size_t second_iteration = 0;
  for (const auto& [a_id, a] : all) {
    second_iteration += a->iteration == 2 ? 1 : 0;
    EXPECT_TRUE(a->iteration == 1 || a->iteration == 2);
    // Walks over all ordered pairs, so a link must be present in both directions. The pair of a
    // candidate with itself is covered as well: the net is the same, so no link may exist.
    for (const auto& [b_id, b] : all) {
      const bool linked = model->collision_adjacency.at(a_id).contains(b_id);
      const bool rivals = a->net_name != b->net_name && a->trace_path.collides_with(b->trace_path);
      EXPECT_EQ(linked, rivals) << a_id.value() << " " << b_id.value();
      links += linked ? 1 : 0;
    }
  }
  EXPECT_GT(links, 0u);  // the straight first candidates of A1–A2 and B1–B2 cross
  // Drawn worlds that hold a rival make the second iteration route around it.
  EXPECT_GT(second_iteration, 0u);
  // No connection holds more than its first candidate and the second iteration's three.
  for (std::size_t c : {0, 1, 2}) EXPECT_LE(candidates_of(*model, c).size(), 4u);
}

TEST_F(ProbaModelTest, SameBoardSamplesTheSameCandidates) {
  const PcbProblem problem = crossing_board();
  // Each build needs a map of its own. With a shared one the second build would start with the
  // paths of the first and could reuse them without searching.
  KnownTraces known_a = empty_known(problem);
  KnownTraces known_b = empty_known(problem);
  auto a = ProbaModel::create(problem, {}, {}, known_a, run_.headless());
  auto b = ProbaModel::create(problem, {}, {}, known_b, run_.headless());
  ASSERT_TRUE(a.has_value() && b.has_value());
  const ProbaTraces all_a = a->all_candidates();
  const ProbaTraces all_b = b->all_candidates();
  ASSERT_EQ(all_a.size(), all_b.size());
  for (const auto& [id, trace] : all_a) {
    EXPECT_EQ(trace->trace_path, all_b.at(id)->trace_path);
    // Compared exactly and not within a tolerance, so the updates must also add up their terms in
    // the same order.
    EXPECT_EQ(trace->posterior, all_b.at(id)->posterior);
  }
  EXPECT_EQ(a->collision_adjacency, b->collision_adjacency);
}

TEST_F(ProbaModelTest, KnownTraceThatFitsIsReusedWithoutASearch) {
  const PcbProblem problem = test::board({{"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}}});
  KnownTraces known = empty_known(problem);
  // A path that bends up to y = 2 where a straight line would do, so a fresh search is unlikely to
  // produce it. Finding it as the candidate shows that it came from the known traces.
  const TracePath detour = TracePath::from_anchors(
      {{test::at(-5, 0), 0, 0}, {test::at(-3, 2), 0, 0}, {test::at(3, 2), 0, 0}, {test::at(5, 0), 0, 0}}, 0.2f,
      0.1f, 0.6f);
  known.at(ConnectionID(0)).push_back(detour);
  run_.settings.cells.sample_iterations.store(1);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
  ASSERT_EQ(candidates_of(*model, 0).size(), 1u);
  EXPECT_EQ(candidates_of(*model, 0)[0]->trace_path, detour);
  EXPECT_EQ(known.at(ConnectionID(0)).size(), 1u);  // the reused trace is not stored twice
}

TEST_F(ProbaModelTest, NoAttemptsMakeNoCandidates) {
  const PcbProblem problem = crossing_board();
  KnownTraces known = empty_known(problem);
  // With no attempts allowed, a round ends without candidates but was not stopped, so create still
  // returns a model.
  run_.settings.cells.max_trace_generation_attempts.store(0);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(model->all_candidates().empty());
  EXPECT_EQ(run_.statistics.num_bayesian_path_finding_calls(), 0u);
}

TEST_F(ProbaModelTest, FailedSearchIsReportedOncePerAttempt) {
  const PcbProblem problem = test::board({{"A", {{"A1", -5, 0}, {"A2", 5, 0}}, {{0, "A1", "A2"}}}});
  KnownTraces known = empty_known(problem);
  run_.settings.cells.sample_iterations.store(1);
  // Allows the search no expansions, so it fails each time and the sampler goes through all its
  // attempts.
  run_.settings.cells.astar_max_expansions.store(0);
  auto model = ProbaModel::create(problem, {}, {}, known, run_.headless());
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(model->all_candidates().empty());
  std::string expected;
  // Four attempts at the one connection give four identical lines. They must stand directly
  // between the start and end lines of the round, which is why the whole block is searched for as
  // one string.
  for (int attempt = 0; attempt < 4; ++attempt) expected += "A* algorithm failed: A* search exceeded maximum trials\n";
  EXPECT_NE(run_.printed.find("Sampling new traces for iteration 1\n" + expected + "Done sampling new traces\n"),
            std::string::npos)
      << run_.printed;
}

TEST(ProbaTraceID, PrintsInDiagnosticForm) {
  EXPECT_EQ(to_string(ProbaTraceID(3)), "ProbaTraceID(3)");
  // The formatter goes through to_string, so both forms must agree.
  EXPECT_EQ(fmt::format("{}", ProbaTraceID(12)), "ProbaTraceID(12)");
}

}  // namespace
}  // namespace corvane
