/*
 * Routes one example board a single time, then hands copies of that outcome to end_run, whole,
 * altered or cut short, and checks the session text, verdict, error and unrouted list that come
 * back. The opened design and the outcome sit behind static pointers shared by the tests, so a
 * test that needs a different outcome changes its own copy. The helpers end and stopped read those
 * pointers and work only after the suite's set-up.
 */
#include "run/run_end.h"

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "testing/test_run.h"
#include "util/text_file.h"

namespace corvane {
namespace {

// The example board, routed once for every test of this file.
class RunEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto text = read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn");
    ASSERT_TRUE(text.has_value());
    std::ostringstream warnings;
    auto opened = open_design(*text, warnings);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    // On the heap because it must outlive this function: end() reads its design and problem in
    // each test.
    opened_ = new OpenedDesign(std::move(*opened));
    test::TestRun run;
    outcome_ = new RoutingOutcome(route_problem(opened_->problem, RoutingOptions{true, std::nullopt, 1}, run.headless()));
    ASSERT_TRUE(outcome_->complete()) << outcome_->error;
    // Two traces at least, so that stopped() can drop one and still leave something for a partial
    // session.
    ASSERT_GE(outcome_->largest_fixed.size(), 2u);
  }
  // Deleting null does nothing, so this also works when an assertion ended the set-up before both
  // objects existed.
  static void TearDownTestSuite() {
    delete outcome_;
    delete opened_;
  }

  static RunEnd end(const RoutingOutcome& outcome, RunEndOptions options = {}) {
    return end_run(opened_->design, opened_->problem, outcome, options);
  }

  // The routed run cut short: its first trace dropped, as a stopped run leaves it.
  static RoutingOutcome stopped(bool by_time_limit) {
    RoutingOutcome cut = *outcome_;
    cut.status = RunStatus::Stopped;
    // Without a solution, a session can come only from the traces left in largest_fixed.
    cut.solution.reset();
    cut.error = "Stop requested";
    cut.time_limit_reached = by_time_limit;
    // Drops the entry that begin() gives; the incomplete-run test looks up the same entry in the
    // uncut outcome to know which connection is missing.
    cut.largest_fixed.erase(cut.largest_fixed.begin());
    return cut;
  }

  static OpenedDesign* opened_;
  static RoutingOutcome* outcome_;
};

OpenedDesign* RunEndTest::opened_ = nullptr;
RoutingOutcome* RunEndTest::outcome_ = nullptr;

TEST_F(RunEndTest, CompleteRunWritesAValidSession) {
  const RunEnd ended = end(*outcome_);
  ASSERT_TRUE(ended.session.has_value());
  EXPECT_TRUE(ended.session->starts_with("(session"));
  EXPECT_FALSE(ended.partial);
  ASSERT_TRUE(ended.verdict.has_value());
  // The message is built only when the check fails, so front() is not called for a valid verdict.
  EXPECT_TRUE(ended.verdict->valid()) << ended.verdict->violations.front();
  EXPECT_EQ(verdict_text(*ended.verdict), "valid");
  EXPECT_EQ(ended.error(), "");
  EXPECT_TRUE(ended.unrouted.empty());

  // A complete run is written even with the first option false; the second one false only leaves
  // out the verdict and must not change the session text.
  const RunEnd unchecked = end(*outcome_, RunEndOptions{false, false, std::nullopt});
  EXPECT_EQ(unchecked.session, ended.session);
  EXPECT_FALSE(unchecked.verdict.has_value());
}

TEST_F(RunEndTest, TraceOnAnotherNetIsJudgedNotValid) {
  // One trace handed to another net: its copper now joins pads of two nets.
  RoutingOutcome faulty = *outcome_;
  auto first = faulty.solution->traces.begin();
  auto other = std::next(first);
  while (other != faulty.solution->traces.end() && other->second.net_name == first->second.net_name) ++other;
  // Stops the test when all traces share one net, before the end iterator is dereferenced below.
  ASSERT_NE(other, faulty.solution->traces.end());
  first->second.net_name = other->second.net_name;

  const RunEnd ended = end(faulty);
  ASSERT_TRUE(ended.verdict.has_value());
  EXPECT_FALSE(ended.verdict->valid());
  EXPECT_GT(ended.verdict->report.clearance_faults, 0u);
  EXPECT_TRUE(verdict_text(*ended.verdict).starts_with("NOT VALID: ")) << verdict_text(*ended.verdict);
  EXPECT_EQ(ended.error(), "");  // the run itself completed; the verdict is the caller's to report
}

TEST_F(RunEndTest, IncompleteRunKeepsItsLargestStateOnlyWhenAskedAndNamesWhatIsMissing) {
  struct Case {
    RunEndOptions options;
    bool by_time_limit;
    bool written;
    std::string error;
  };
  // The long error text needs both a limit in the options and by_time_limit: row three has both,
  // row four has the 2.5 but not the flag, so it keeps the plain stop text.
  const Case cases[] = {
      {{false, true, std::nullopt}, false, false, "Stop requested"},
      {{true, true, std::nullopt}, false, true, "Stop requested"},
      {{true, true, 2.5}, true, true, "time limit of 2.5 s reached (Stop requested)"},
      {{true, true, 2.5}, false, true, "Stop requested"},  // stopped by the user before the limit
  };
  for (const Case& c : cases) {
    const RoutingOutcome cut = stopped(c.by_time_limit);
    const RunEnd ended = end(cut, c.options);
    EXPECT_EQ(ended.error(), c.error);
    ASSERT_EQ(ended.unrouted.size(), 1u);
    const FixedTrace& dropped = outcome_->largest_fixed.begin()->second;
    // The expected names come from the problem, since the cut outcome no longer holds the dropped
    // trace.
    const Connection& missing = *opened_->problem.nets.find(dropped.net_name)->connections.at(dropped.connection_id);
    EXPECT_EQ(ended.unrouted.front(), fmt::format("{} ({} to {})", missing.net_name.str(), missing.start_pad,
                                                  missing.end_pad));
    EXPECT_EQ(ended.session.has_value(), c.written);
    if (!c.written) continue;
    EXPECT_TRUE(ended.partial);
    // The open connection is what a partial session is; nothing else is wrong with it.
    ASSERT_TRUE(ended.verdict.has_value());
    EXPECT_TRUE(ended.verdict->valid());
    EXPECT_GT(ended.verdict->report.unconnected, 0u);
  }

  // With no trace left there is nothing to write, even when a partial session is asked for.
  RoutingOutcome nothing = stopped(false);
  nothing.largest_fixed.clear();
  EXPECT_FALSE(end(nothing, RunEndOptions{true, true, std::nullopt}).session.has_value());
}

}  // namespace
}  // namespace corvane
