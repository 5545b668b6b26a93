// The router's results, pinned: whatever is done to make the router faster or leaner must leave
// what it finds unchanged. The results are recorded as text in src/router/pinned_results/:
//
// - astar_BOARD.txt: the trace A* finds for each of the first connections of a few small corpus
//   boards, routed one after the other in id order around the pads of the other nets and the
//   traces found so far (every fixed trace of another net is an obstacle, as in naive
//   backtracking), or its error; a line for each point, segment and via and one for the length,
//   each naming its connection;
// - session_BOARD.ses: the session of each demonstration board, and of a few small corpus boards,
//   routed as a whole run with the default settings (the polish stage after the search off) — on
//   one thread and spread over several, which must not change a byte (each completes within the
//   search's share of its work budget);
// - rip_up_BOARD.txt: a run whose small work budget ends the search early, so that rip-up and
//   reroute finishes the board (polish off): the stages it went through, its status and message,
//   and the session of what it routed.
//
// A mismatch names the first line that differs, with both versions: for a trace, its connection
// and the index of the point, segment or via. A deliberate change of results is recorded by
// running these tests with CORVANE_REPIN=1 set, which rewrites the files, and committing them with
// the reason.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "dsn/session_writer.h"
#include "router/naive_backtrack.h"
#include "router/routing_run.h"
#include "testing/corpus.h"
#include "testing/first_difference.h"
#include "testing/sanitizers.h"
#include "testing/test_run.h"
#include "util/embedded_files.h"
#include "util/text_file.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::kSanitized;

const fs::path kPinnedDir = fs::path(CORVANE_SOURCE_DIR) / "src/router/pinned_results";

bool repinning() {
  const char* value = std::getenv("CORVANE_REPIN");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Checks `actual` against the pinned file `name`, or rewrites the file when repinning.
void expect_pinned(const std::string& name, const std::string& actual) {
  const fs::path path = kPinnedDir / name;
  if (repinning()) {
    fs::create_directories(kPinnedDir);
    std::ofstream(path, std::ios::binary) << actual;
    std::cout << "repinned " << path.string() << "\n";
    return;
  }
  const auto pinned = read_text_file(path.string());
  ASSERT_TRUE(pinned.has_value()) << pinned.error() << " (CORVANE_REPIN=1 records it)";
  if (const auto difference = test::first_difference(*pinned, actual)) {
    ADD_FAILURE() << "the result differs from " << path.string() << " at " << *difference
                  << "\n(if the change is meant, record it with CORVANE_REPIN=1 and give the reason in the commit)";
  }
}

// The file name a board's pinned result goes by: its own name without folder and extension.
std::string stem(std::string_view board) { return fs::path(board).stem().string(); }

// Every value that defines a trace, exactly (shortest round-trip decimals), one line each.
std::string trace_text(ConnectionID id, const NetName& net, const TracePath& path) {
  const std::string head = fmt::format("{} {}", id, net);
  std::string text;
  const auto at = [](FixedVec2 p) { return fmt::format("({}, {})", p.x.to_f64(), p.y.to_f64()); };
  for (std::size_t i = 0; i < path.anchors.size(); ++i) {
    const TraceAnchor& a = path.anchors[i];
    text += fmt::format("{} point {}: {} layers {} {}\n", head, i, at(a.position), a.start_layer, a.end_layer);
  }
  for (std::size_t i = 0; i < path.segments.size(); ++i) {
    const TraceSegment& s = path.segments[i];
    text += fmt::format("{} segment {}: {} to {} layer {} width {} clearance {}\n", head, i, at(s.start), at(s.end),
                        s.layer, s.width, s.clearance);
  }
  for (std::size_t i = 0; i < path.vias.size(); ++i) {
    const TraceVia& v = path.vias[i];
    text += fmt::format("{} via {}: {} layers {} {} diameter {} clearance {}\n", head, i, at(v.position), v.min_layer,
                        v.max_layer, v.diameter, v.clearance);
  }
  text += fmt::format("{} length {}\n", head, path.total_length);
  return text;
}

// Routes the first `limit` connections (nets in problem order, connections in id order) one after
// the other; a found trace is fixed and becomes an obstacle to the other nets' later connections.
std::string route_in_turn(const PcbProblem& problem, std::size_t limit) {
  test::TestRun run;
  run.diagnostics = nullptr;
  const Hooks hooks = run.headless();
  KnownTraces known;
  FixedTraces fixed;
  std::string text;
  std::size_t routed = 0;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (routed++ == limit) return text;
      known[id];  // a fresh search: no trace is known yet
      auto path = route_connection(problem, known, fixed, id, hooks);
      if (path) {
        text += trace_text(id, name, *path);
        fixed.insert_or_assign(id, FixedTrace{name, std::move(*path), id});
      } else {
        text += fmt::format("{} {} error: {}\n", id, name, path.error().message);
      }
    }
  }
  return text;
}

TEST(PinnedResults, AstarTracesOnCorpusBoards) {
  if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
  const char* const boards[] = {
      "pcbench/ID-FIX_scanConnect.dsn",
      "pcbench/C-BISCUIT_crowbar.dsn",
      "pcbench/nRF24breakoutBoard_nRF24-breakout.dsn",
      "pcbench/I2CTempsensor_sensors.dsn",
      "pcbench/breakout-boards_swd-and-uart.dsn",
      "pcbench/kitspace_hum_temp_sensor.dsn",
      "pcbench/ESP32-Module-Breakout_ESP32S-breakout.dsn",
      "pcbench/1Bitsy_1bitsy.dsn",
      "kicad_demos/ecc83-pp.dsn",
  };
  for (const char* board : boards) {
    SCOPED_TRACE(board);
    const auto opened = test::open_corpus_board(board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << board;
    expect_pinned("astar_" + stem(board) + ".txt", route_in_turn(opened->problem, 30));
  }
}

// What a whole run routed, and how.
struct RunRecord {
  std::string phases;   // the stages it reported, in order, each once: "Bayesian search, rip-up and reroute"
  std::string outcome;  // "Complete", or the status and the router's message
  std::string session;  // of the solution, else of the largest fixed state
  std::string printed;  // everything the router printed
};

std::string status_name(RunStatus status) {
  switch (status) {
    case RunStatus::Complete: return "Complete";
    case RunStatus::Partial: return "Partial";
    case RunStatus::Stopped: return "Stopped";
    case RunStatus::Failed: return "Failed";
  }
  return "?";
}

// Routes the whole board on `threads` threads with the default settings but the polish stage off,
// and `work_budget` units per connection when given.
RunRecord route_whole(const OpenedDesign& opened, std::size_t threads, std::optional<std::size_t> work_budget = {}) {
  test::TestRun run;
  run.settings.cells.polish_stage.store(false);
  if (work_budget) run.settings.cells.work_budget.store(*work_budget);
  ThreadPool pool(threads);
  Hooks hooks = run.headless();
  hooks.context.workers = &pool;
  RunRecord record;
  std::string last_phase;
  hooks.on_progress = [&](const RunProgress& p) {
    if (p.phase == last_phase) return;
    last_phase = std::string(p.phase);
    record.phases += (record.phases.empty() ? "" : ", ") + last_phase;
  };
  const RoutingOutcome outcome = route_problem(opened.problem, RoutingOptions{true, std::nullopt, threads}, hooks);
  record.outcome = outcome.complete() ? "Complete" : status_name(outcome.status) + ": " + outcome.error;
  const PcbSolution routed =
      outcome.solution ? *outcome.solution : PcbSolution{outcome.largest_fixed, opened.problem.scale};
  const auto session = write_ses(opened.design, routed);
  record.session = session ? *session : "no session: " + session.error();
  record.printed = std::move(run.printed);
  return record;
}

std::optional<OpenedDesign> open_demo(const std::string& name) {
  const auto text = find_embedded_file(name);
  if (!text) return std::nullopt;
  std::ostringstream warnings;
  auto design = open_design(*text, warnings);
  if (!design) return std::nullopt;
  return std::move(*design);
}

// Routes `opened` on one thread and on three: the same session and the same printed lines.
RunRecord route_on_one_and_three_threads(const OpenedDesign& opened, std::optional<std::size_t> work_budget = {}) {
  RunRecord alone = route_whole(opened, 1, work_budget);
  const RunRecord spread = route_whole(opened, 3, work_budget);
  if (const auto difference = test::first_difference(alone.session, spread.session)) {
    ADD_FAILURE() << "the session on three threads differs from the one on one thread at session " << *difference;
  }
  if (const auto difference = test::first_difference(alone.printed, spread.printed)) {
    ADD_FAILURE() << "the lines printed on three threads differ from those on one thread at " << *difference;
  }
  return alone;
}

void expect_session_pinned(const std::string& board, const OpenedDesign& opened) {
  const RunRecord run = route_on_one_and_three_threads(opened);
  EXPECT_EQ(run.outcome, "Complete");
  expect_pinned("session_" + stem(board) + ".ses", run.session);
}

TEST(PinnedResults, SessionsOfTheDemonstrationBoards) {
  for (const char* board : {"digistump.dsn", "echo.dsn", "music.dsn", "ping.dsn", "differential.dsn"}) {
    SCOPED_TRACE(board);
    const auto opened = open_demo(board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << board;
    expect_session_pinned(board, *opened);
  }
}

TEST(PinnedResults, SessionsOfCorpusBoards) {
  if (kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  if (!test::have_corpus()) GTEST_SKIP() << test::no_corpus();
  // The first one's via padstack is 685.8 µm across, written as such.
  for (const char* board : {"pcbench/esp12-breakout_ESP12Breakout.dsn",
                            "pcbench/keyboard_converter_adapter_ibm4704_converter_adapter_ibm4704.dsn",
                            "pcbench/rgb-strip-controller__autosave-rgb-strip.dsn"}) {
    SCOPED_TRACE(board);
    const auto opened = test::open_corpus_board(board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << board;
    expect_session_pinned(board, *opened);
  }
}

// The lines in which rip-up and reroute names the traces it rips up.
std::string rip_lines(const std::string& printed) {
  std::string lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    if (line.find("rips up") != std::string::npos) lines += line + "\n";
  }
  return lines;
}

// The search ends early on a small work budget and rip-up and reroute finishes the board: with
// 2000 units per connection it completes it, ripping up one trace; with 400 it leaves one
// connection open.
TEST(PinnedResults, RipUpAndRerouteAfterASmallWorkBudget) {
  struct Case {
    const char* board;
    std::size_t work_budget;
  };
  for (const Case& c : {Case{"digistump.dsn", 2000}, Case{"digistump.dsn", 400}}) {
    SCOPED_TRACE(fmt::format("{} with a work budget of {}", c.board, c.work_budget));
    const auto opened = open_demo(c.board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << c.board;
    const RunRecord run = route_on_one_and_three_threads(*opened, c.work_budget);
    const std::string rips = rip_lines(run.printed);
    EXPECT_NE(run.phases.find("rip-up and reroute"), std::string::npos)
        << "the run no longer reaches rip-up and reroute; its stages: " << run.phases;
    EXPECT_NE(rips, "") << "rip-up and reroute no longer rips up a trace";
    expect_pinned(fmt::format("rip_up_{}_{}.txt", stem(c.board), c.work_budget),
                  "stages: " + run.phases + "\noutcome: " + run.outcome + "\n" + rips + run.session);
  }
}

}  // namespace
}  // namespace corvane
