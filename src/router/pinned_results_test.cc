// The router's results, pinned: whatever is done to make the router faster or leaner must leave
// what it finds unchanged. Two tables hold fingerprints recorded from the router as it was before
// that work began:
//
// - the trace A* finds for each of the first connections of a few small corpus boards, routed one
//   after the other in id order around the pads of the other nets and the traces found so far
//   (every fixed trace of another net is an obstacle, as in naive backtracking), or its error;
// - the session text of each demonstration board, and of a few small corpus boards, routed as a
//   whole run with the default settings (the polish stage after the search off) — on one thread
//   and spread over several, which must not change a byte (each completes within the search's
//   share of its work budget).
//
// A fingerprint is a 64-bit FNV-1a hash of an exact text of the result (raw fixed-point anchors,
// layers, vias and the bits of the length). A failure prints the fingerprints found, so a
// deliberate change of results is recorded by pasting them here, with the reason in the commit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsn/open_design.h"
#include "dsn/session_writer.h"
#include "router/naive_backtrack.h"
#include "router/routing_run.h"
#include "testing/sanitizers.h"
#include "testing/test_run.h"
#include "util/embedded_files.h"
#include "util/text_file.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::kSanitized;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Every value that defines a trace, exactly.
std::string exact_text(const TracePath& path) {
  std::string text;
  for (const TraceAnchor& a : path.anchors) {
    text += fmt::format("a {} {} {} {};", a.position.x.raw(), a.position.y.raw(), a.start_layer, a.end_layer);
  }
  for (const TraceSegment& s : path.segments) {
    text += fmt::format("s {} {} {} {} {} {:a} {:a};", s.start.x.raw(), s.start.y.raw(), s.end.x.raw(), s.end.y.raw(),
                        s.layer, s.width, s.clearance);
  }
  for (const TraceVia& v : path.vias) {
    text += fmt::format("v {} {} {} {} {:a} {:a};", v.position.x.raw(), v.position.y.raw(), v.min_layer, v.max_layer,
                        v.diameter, v.clearance);
  }
  text += fmt::format("l {:a}", path.total_length);
  return text;
}

// Eight hex digits per result: the two halves of the 64-bit hash folded together.
std::string short_print(std::string_view text) {
  const std::uint64_t h = fnv1a(text);
  return fmt::format("{:08x}", static_cast<std::uint32_t>(h ^ (h >> 32)));
}

std::optional<OpenedDesign> open_corpus_board(const std::string& relative) {
  const auto text = read_text_file((fs::path(CORVANE_CORPUS_DIR) / relative).string());
  if (!text) return std::nullopt;
  std::ostringstream warnings;
  auto opened = open_design(*text, warnings);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// Routes the first `limit` connections (nets in problem order, connections in id order) one after
// the other; a found trace is fixed and becomes an obstacle to the other nets' later connections.
// One fingerprint per connection, of its trace or its error text.
std::string route_in_turn(const PcbProblem& problem, std::size_t limit) {
  test::TestRun run;
  run.diagnostics = nullptr;
  const Hooks hooks = run.headless();
  KnownTraces known;
  FixedTraces fixed;
  std::string prints;
  std::size_t routed = 0;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (routed++ == limit) return prints;
      known[id];  // a fresh search: no trace is known yet
      auto path = route_connection(problem, known, fixed, id, hooks);
      if (!prints.empty()) prints += ' ';
      if (path) {
        prints += short_print(exact_text(*path));
        fixed.insert_or_assign(id, FixedTrace{name, std::move(*path), id});
      } else {
        prints += short_print(path.error().message);
      }
    }
  }
  return prints;
}

TEST(PinnedResults, AstarTracesOnCorpusBoards) {
  if (!fs::is_directory(CORVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
  struct Case {
    const char* board;
    std::size_t limit;
    const char* prints;
  };
  const Case cases[] = {
      {"pcbench/ID-FIX_scanConnect.dsn", 30,
       "0b0e2586 4e4199b5 457eac8f a900b649 1662616f 29ca9a57 5753fabd a0904fe4"},
      {"pcbench/C-BISCUIT_crowbar.dsn", 30,
       "80041ece 044756f0 6837549f 9ff73254 d1e5ce4a 54f560fd 3a062dcf ddbb8440 b9a671d7 4f520dea "
       "eadb22ee c8ac557c fd3eac04 53fe53f6 1dbeae97 d4875094 04ac7121 df708f6e"},
      {"pcbench/nRF24breakoutBoard_nRF24-breakout.dsn", 30,
       "da20f28d 7bf408dc 4c08976b ab40b3ee 8526de1e 48970c02 bf50ecea 4e80da10 654ed3ff e72a248e"},
      {"pcbench/I2CTempsensor_sensors.dsn", 30,
       "ab4cdd8c 18f50dae eac3ffb8 6d1ae1fc 86b95377 bf2c59d0 9a0043a8 4b275c12 57305f0d fb51d0d6 "
       "846bafdf 25bf6a88 58acdf89 44bff701 76af5df5 36be1351 7fa331ba 2862bf29"},
      {"pcbench/breakout-boards_swd-and-uart.dsn", 30,
       "62859209 3cc68281 fcd5d345 ecf4e3ba 53275571 e1469c06 037c98e5 cf02bb0f fac66709 b3403060 "
       "726d6028"},
      {"pcbench/kitspace_hum_temp_sensor.dsn", 30,
       "04d01d94 03a94aa4 7bf122fb 1b6fd39c 0385ed67 494d2577 b782c272 86d04368 2b79f752 e888d341"},
      {"pcbench/ESP32-Module-Breakout_ESP32S-breakout.dsn", 30,
       "7274514e e46d4cdc dd843a5a c942c118 fac66709 b38272bc 2198cc0a fac66709 fac66709 dc664690 "
       "3417e01e 434b971e 8c3ceead 2cbb5c0b 0145056f 5dcdf5da 3376ede0 f866ff14 94a0a25e b3575533 "
       "7112ab91 0e261d46 bef1d3fe fac66709 7d1519a7 116d84d6 0fd87bac fac66709 7c8fafeb 198263dd"},
      {"pcbench/1Bitsy_1bitsy.dsn", 30,
       "12960698 13bd2237 05b458a3 af874720 1a8163f9 b4b8480f ac5fdff8 9796cd05 add85f6b c8490616 "
       "9bc563fc 75674306 d29c87db a1af7323 61494907 db861c0d 31086c09 a050c49b 8b7b7505 f837e64d "
       "e5d9d849 32ce49b1 8fefd85a 43838144 1164c396 184383ad e0de8b7c 36544d96 b317cbe5 f7c9d936"},
      {"kicad_demos/ecc83-pp.dsn", 30,
       "d506a6e5 43a951f1 4adebc77 b8ad37ff be22473e 9c02b4c2 eccf8f91 629b2962 a3e5313d fa2d150f "
       "72e2630f 3654defa 85259184 6990d0a4 41dfebd7 b4e31ca1 e816267a 35d85ca3 30262b01 3b23ca86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const auto opened = open_corpus_board(c.board);
    ASSERT_TRUE(opened.has_value()) << "cannot open " << c.board;
    EXPECT_EQ(route_in_turn(opened->problem, c.limit), c.prints);
  }
}

// - the session text of each demonstration board, and of a few small corpus boards, routed as a
//   whole run with the default settings (the polish stage after the search off) — on one thread
//   and spread over several, which must not change a byte (each completes within the search's
//   share of its work budget).
std::pair<std::string, std::string> route_session(const OpenedDesign& opened, std::size_t threads) {
  test::TestRun run;
  run.settings.cells.polish_stage.store(false);
  ThreadPool pool(threads);
  Hooks hooks = run.headless();
  hooks.context.workers = &pool;
  const RoutingOutcome outcome = route_problem(opened.problem, RoutingOptions{true, std::nullopt, threads}, hooks);
  if (!outcome.solution) return {"no solution: " + outcome.error, run.printed};
  const auto session = write_ses(opened.design, *outcome.solution);
  return {session ? *session : "no session: " + session.error(), run.printed};
}

// The sessions of the demonstration boards and of a few small corpus boards; each is routed on one
// thread and on three, which must print the same lines and write the same session.
TEST(PinnedResults, Sessions) {
  struct Case {
    const char* board;  // a demonstration board, or a corpus design
    const char* print;
  };
  const Case cases[] = {
      {"digistump.dsn", "45b7f614"},
      {"echo.dsn", "72bdd8ed"},
      {"music.dsn", "994e66e0"},
      {"ping.dsn", "e74815eb"},
      {"differential.dsn", "dde7dad0"},
      // Its via padstack is 685.8 µm across, written as such (the same session as 686 gives 7cf36ee8).
      {"pcbench/esp12-breakout_ESP12Breakout.dsn", "a6562697"},
      {"pcbench/keyboard_converter_adapter_ibm4704_converter_adapter_ibm4704.dsn", "0e6b25c8"},
      {"pcbench/rgb-strip-controller__autosave-rgb-strip.dsn", "c8d3b4bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    std::optional<OpenedDesign> opened;
    if (const auto text = find_embedded_file(c.board)) {
      std::ostringstream warnings;
      auto design = open_design(*text, warnings);
      ASSERT_TRUE(design.has_value());
      opened = std::move(*design);
    } else if (!fs::is_directory(CORVANE_CORPUS_DIR) || kSanitized) {
      continue;  // no corpus here, or a build too slow for more than the demonstration boards
    } else {
      opened = open_corpus_board(c.board);
      ASSERT_TRUE(opened.has_value()) << "cannot open " << c.board;
    }
    const auto [session, printed] = route_session(*opened, 1);
    EXPECT_EQ(short_print(session), c.print) << session.substr(0, 200);
    const auto [spread_session, spread_printed] = route_session(*opened, 3);
    EXPECT_EQ(spread_session, session);
    EXPECT_EQ(spread_printed, printed);
  }
}

}  // namespace
}  // namespace corvane
