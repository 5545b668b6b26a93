// A run's decisions follow its work budget, not the clock: the same board gives the same session
// and the same printed lines on every run, with one thread or three, and while other threads load
// the machine. The boards are corpus boards whose runs reach the later stages: the search yields
// to rip-up and reroute after its share of the work, and rip-up and reroute ends when its
// allowance is spent (a budget below the default, so that every switch falls inside a few
// seconds of routing). Skipped without the corpus, and in the sanitizer builds (too slow).
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "dsn/session_writer.h"
#include "router/routing_run.h"
#include "testing/corpus.h"
#include "testing/sanitizers.h"
#include "testing/test_run.h"
#include "util/text_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::kSanitized;

struct RunRecord {
  RunStatus status = RunStatus::Failed;
  std::string session;  // of the largest state reached
  std::string printed;
};

// Spins `threads` threads for as long as it lives: a machine busy with another program.
class Load {
 public:
  explicit Load(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t x = 0;
        while (!done_.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~Load() {
    done_.store(true);
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::vector<std::thread> threads_;
};

RunRecord route_board(const OpenedDesign& opened, std::size_t jobs, std::size_t work_budget) {
  test::TestRun run;
  run.settings.cells.work_budget.store(work_budget);
  const RoutingOutcome outcome = route_problem(opened.problem, RoutingOptions{true, std::nullopt, jobs}, run.headless());
  const auto session = write_ses(opened.design, PcbSolution{outcome.largest_fixed, opened.problem.scale});
  return {outcome.status, session ? *session : "no session: " + session.error(), run.printed};
}

TEST(RunRepeatability, SameSessionOnEveryRunThreadCountAndLoad) {
  if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
  struct Case {
    const char* board;
    std::size_t work_budget;  // per connection
    const char* stage_line;   // a line the run must print: the stage it reaches
  };
  const Case cases[] = {
      // Its first sampling round is stopped inside, where the nets on other threads stop at
      // different points on every run.
      {"pcbench/ESP32-Module-Breakout_ESP32S-breakout.dsn", 2000,
       "Sampling stopped: the search used its share of the work budget"},
      {"pcbench/opentilt_opentilt1.dsn", 3000, "The search used its share of the work budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const auto opened = test::open_corpus_board(c.board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << c.board;

    const RunRecord first = route_board(*opened, 1, c.work_budget);
    EXPECT_NE(first.printed.find(c.stage_line), std::string::npos) << first.printed.substr(first.printed.size() - 400);
    const RunRecord again = route_board(*opened, 1, c.work_budget);
    const RunRecord spread = route_board(*opened, 3, c.work_budget);
    const RunRecord loaded = [&] {
      const Load load(2);
      return route_board(*opened, 3, c.work_budget);
    }();
    for (const RunRecord* other : {&again, &spread, &loaded}) {
      EXPECT_EQ(other->status, first.status);
      EXPECT_EQ(other->session, first.session);
      EXPECT_EQ(other->printed, first.printed);
    }
  }
}

}  // namespace
}  // namespace corvane
