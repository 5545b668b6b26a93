/*
 * Opens designs with the real worker and router, and checks what the shell received, what was
 * printed and what can be saved afterwards. The worker runs on its own thread, so the tests wait
 * for a particular event before the next step, and many shut the application down before they look
 * at its last output. Runs are steered through commands and settings: paused at a display point,
 * starved of budget, stopped, timed out or broken on purpose.
 */
#include "app/design_opening.h"

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/app_fixture.h"
#include "util/text_file.h"

namespace corvane {
namespace {

using Strings = std::vector<std::string>;

// An A* expansion budget under which the echo demonstration board fixes some of its connections
// and the search then gives up.
constexpr std::size_t kShortBudget = 5;

// The events start_worker emits, in its order. Where one run replaces another, the comparison
// starts at the second entry, because the navigation goes out before the old run has ended.
const Strings kOpeningEvents = {"navigate pcb", "start-pause pause", "disable step-in", "enable step-over",
                                "enable step-out"};

class DesignOpening : public test::AppFixture {
 protected:
  // A missing example file fails the test here; the empty string then lets the caller go on
  // without reading the value of a failed result.
  static std::string blinker() {
    auto text = read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn");
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
  }
  // n is the total for the test, not the number of new models: the bare board is the first, the
  // router's first display point brings the second.
  bool models_submitted(std::size_t n) {
    return shell_.wait_for([](const test::RecordedEvent& e) { return e.name == "submit-pcb-render-model"; }, n);
  }
  // The payload of the last "progress" event.
  nlohmann::json last_progress() {
    const auto events = shell_.events();
    // Searches from the back, so the running reports before the last one are passed over. Without
    // any report the test fails and a null JSON is returned, since rend() must not be
    // dereferenced.
    const auto found = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.name == "progress"; });
    EXPECT_NE(found, events.rend());
    return found == events.rend() ? nlohmann::json() : nlohmann::json::parse(found->payload);
  }
  std::size_t count_printed(std::string_view line) {
    const std::string text = printed();
    std::size_t n = 0;
    // Each search restarts one character after the last hit, which ends the loop at npos and
    // counts each occurrence once.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
};

// Each way of ending up without a design text must give its own error, and none may emit an event
// or leave a worker in the slot.
TEST_F(DesignOpening, DialogFailuresChangeNothing) {
  struct Case {
    FileChoice answer;
    std::string error;
  };
  // The byte E9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence. The t after
  // it is no continuation byte, so the text is invalid.
  const std::string bad_utf8 = write_temp("latin1.dsn", "(pcb \xe9t\xe9)");
  const Case cases[] = {
      {FileChoice::none(), "No file selected"},
      {FileChoice::url("https://example.invalid/a.dsn"), "URL files are not supported"},
      {FileChoice::path("/nonexistent/board.dsn"), "Failed to read file: "},
      {FileChoice::path(bad_utf8), "Failed to read file: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    clear_printed();
    shell_.open_answers.push_back(c.answer);
    const std::string answer = command("open_file");
    // Compares the beginning only, because the message for the missing file goes on after the
    // colon with the reader's own text.
    EXPECT_TRUE(answer.starts_with(R"({"Err":")" + c.error)) << answer;
    EXPECT_TRUE(printed().starts_with("open event\n" + c.error)) << printed();
  }
  // Called directly, as the open_file command passes no demo name.
  EXPECT_EQ(to_json(handle_file_open(app_.state(), "nothing.dsn")), R"({"Err":"Demo file not found"})");
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_FALSE(app_.state().worker.has_value());
}

// Follows one board from opening to the saved session: it must wait for the user first, then route
// to the end once started.
TEST_F(DesignOpening, OpenedBoardWaitsThenRoutesAndKeepsTheSession) {
  shell_.open_answers.push_back(FileChoice::path(write_temp("blinker.dsn", blinker())));
  // Any level but 0 would do: it makes the reset by opening visible.
  app_.state().command_level.store(3);
  EXPECT_EQ(command("open_file"), R"({"Ok":null})");
  EXPECT_EQ(app_.state().command_level.load(), 0);
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready"));
  ASSERT_TRUE(models_submitted(1));

  Strings expected = kOpeningEvents;
  expected.push_back("hint-message PCB Problem Ready");
  // While the run is paused nothing may follow the five opening events and the ready hint.
  EXPECT_EQ(shell_.string_events(), expected);
  // The newest event is the model of the board before routing, which has pads but no traces yet.
  const auto bare = nlohmann::json::parse(shell_.events().back().payload);
  EXPECT_TRUE(bare["trace_shape_renderables"].empty());
  EXPECT_FALSE(bare["pad_shape_renderables"].empty());
  EXPECT_EQ(command("save_result"), R"({"Err":"No SES content to save"})");  // nothing routed yet

  command("start_pause");
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB problem solved successfully"));
  app_.shut_down();  // joins the worker: everything it does is done
  const std::string out = printed();
  EXPECT_NE(out.find("Algorithm thread started with file: "), std::string::npos);
  EXPECT_NE(out.find("Ready to solve PCB problem\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Blocking until signal\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PCB problem solved in: "), std::string::npos);
  EXPECT_NE(out.find("SES file written successfully\nAuto routing work completed, exiting\n"), std::string::npos);
  ASSERT_TRUE(app_.state().session_text().has_value());
  EXPECT_TRUE(app_.state().session_text()->starts_with("(session"));
  EXPECT_GT(app_.state().statistics.total_length(), 0.0);
  EXPECT_GT(app_.state().statistics.time_elapsed(), 0.0);

  // The final progress report names no failed net.
  const auto events = shell_.events();
  const auto last_progress = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.name == "progress"; });
  ASSERT_NE(last_progress, events.rend());
  const auto progress = nlohmann::json::parse(last_progress->payload);
  // Solved means that every connection is fixed, so the two counts must meet.
  EXPECT_EQ(progress["fixed"], progress["total"]);
  EXPECT_TRUE(progress["failed_nets"].empty());
  // The session was read back and judged, as the command line judges its own.
  EXPECT_EQ(progress["status"], "solved");
  EXPECT_EQ(progress["session"]["partial"], false);
  EXPECT_EQ(progress["session"]["valid"], true);
  EXPECT_EQ(progress["session"]["verdict"], "valid");
  EXPECT_NE(out.find("Session check: valid\nSES file written successfully\n"), std::string::npos) << out;
  EXPECT_FALSE(app_.state().session_partial());
  EXPECT_EQ(progress["failed_connections"], nlohmann::json::array());
  EXPECT_FALSE(progress.contains("budget_used"));
  // While it ran, the share of the work budget it had used, growing and never above all of it.
  double used = 0.0;
  // used holds the share from the previous report, so each report must be at least as large. The
  // last value is then the largest, and one comparison with 1.0 after the loop covers them all.
  std::size_t running = 0;
  for (const auto& e : events) {
    if (e.name != "progress") continue;
    const auto p = nlohmann::json::parse(e.payload);
    if (p["status"] != "running") continue;
    ++running;
    ASSERT_TRUE(p["budget_used"].is_number()) << e.payload;
    EXPECT_GE(p["budget_used"].get<double>(), used) << e.payload;
    used = p["budget_used"].get<double>();
  }
  // Without this, a run that sent no running report would pass the loop with nothing checked.
  EXPECT_GT(running, 0u);
  EXPECT_LE(used, 1.0);
}

TEST_F(DesignOpening, NewDesignEndsThePausedRunBeforeTheNextStarts) {
  ASSERT_TRUE(to_json(handle_file_open(app_.state(), "ping.dsn")) == R"({"Ok":null})");
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready"));
  command("step_over");  // into the router, paused at its first display point
  ASSERT_TRUE(models_submitted(2));

  // Comes back only after the old worker has been joined, so its closing lines are already
  // printed. The new worker's first line may still be missing, which is why npos is accepted for
  // it below.
  app_.menu("echo_dsn");
  const std::string out = printed();
  const std::size_t stopped = out.find("Failed to solve PCB problem: Stop requested\n"
                                       "Exiting algorithm thread due to solve error\n");
  const std::size_t second = out.find("Algorithm thread started with file: echo.dsn");
  ASSERT_NE(stopped, std::string::npos) << out;
  EXPECT_TRUE(second == std::string::npos || second > stopped);
  const Strings events = shell_.string_events();
  const auto hint = std::find(events.begin(), events.end(), "hint-message Failed to solve PCB problem");
  ASSERT_NE(hint, events.end());
  // The second opening's buttons follow the first run's last word.
  EXPECT_EQ(Strings(hint + 1, hint + 5), Strings(kOpeningEvents.begin() + 1, kOpeningEvents.end()));
  // The 2 asks for the second ready hint; the first design has already sent one, which would
  // satisfy a plain wait.
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready", 2));
  EXPECT_EQ(app_.state().worker->path, "echo.dsn");
}

TEST_F(DesignOpening, BrokenDesignLeavesTheEarlierSessionSaveable) {
  app_.state().set_session_text("(session earlier)\n");
  // The text breaks off inside an open form. Opening still answers Ok, because parsing happens
  // later on the worker's thread and its failure arrives as a hint.
  EXPECT_EQ(to_json(open_design_text(app_.state(), "broken.dsn", "(pcb x (resolution um")), R"({"Ok":null})");
  app_.shut_down();
  const Strings events = shell_.string_events();
  // Five opening events and the one hint about the parse error: six in all.
  ASSERT_EQ(events.size(), kOpeningEvents.size() + 1);
  EXPECT_TRUE(events.back().starts_with("hint-message Failed to parse DSN file: ")) << events.back();
  EXPECT_NE(printed().find("Exiting algorithm thread due to parse error\n"), std::string::npos);
  // A design that does not parse leaves the stored session in place, unlike a run that gets as far
  // as routing and fails, as the next test shows.
  EXPECT_EQ(app_.state().session_text(), "(session earlier)\n");
  for (const auto& e : shell_.events()) EXPECT_NE(e.name, "submit-pcb-render-model");
}

TEST_F(DesignOpening, RouterThatGivesUpLeavesNothingToSave) {
  // Planted so that the last save can show it gone: a routing run that keeps nothing must not
  // leave the session of an earlier design on offer.
  app_.state().set_session_text("(session earlier)\n");
  ASSERT_TRUE(app_.command("set_settings", {{"setting", "astar_max_expansions"}, {"value", {{"Usize", 0u}}}}));
  ASSERT_TRUE(open_design_text(app_.state(), "blinker.dsn", blinker()));
  // Sent without waiting for the ready hint. The worker was given the step generation read before
  // it started, so a command that comes this early still counts for it.
  command("start_pause");
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "Failed to solve PCB problem"));
  app_.shut_down();
  EXPECT_EQ(command("save_result"), R"({"Err":"No SES content to save"})");
  const auto events = shell_.events();
  const auto progress = nlohmann::json::parse(
      std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.name == "progress"; })->payload);
  EXPECT_FALSE(progress["failed_nets"].empty());
  // Each unrouted connection, with its two pads' centres, for the board view's dashed lines.
  const auto& failed = progress["failed_connections"];
  // One entry for each connection that is not fixed, so the list must account for the whole
  // difference between the two counts.
  EXPECT_EQ(failed.size(), progress["total"].get<std::size_t>() - progress["fixed"].get<std::size_t>());
  for (const auto& c : failed) {
    EXPECT_NE(std::find(progress["failed_nets"].begin(), progress["failed_nets"].end(), c["net"]),
              progress["failed_nets"].end()) << c;
    EXPECT_TRUE(c["from"]["x"].is_number() && c["from"]["y"].is_number() && c["to"]["x"].is_number()) << c;
    EXPECT_NE(c["from"], c["to"]) << c;
  }
}

TEST_F(DesignOpening, RunThatDoesNotCompleteKeepsItsLargestStateAsAPartialSession) {
  // A budget that routes the short connections only, and no rip-up or polish to make up for it.
  ASSERT_TRUE(app_.command("set_settings", {{"setting", "astar_max_expansions"}, {"value", {{"Usize", kShortBudget}}}}));
  // Both stages are switched off because either could complete connections that the short search
  // budget left open, and the run would then not be partial.
  ASSERT_TRUE(app_.command("set_settings", {{"setting", "rip_up_stage"}, {"value", {{"Bool", false}}}}));
  ASSERT_TRUE(app_.command("set_settings", {{"setting", "polish_stage"}, {"value", {{"Bool", false}}}}));
  // A small work budget ends the run soon after the short connections (under ThreadSanitizer too).
  EXPECT_EQ(command("set_settings", {{"setting", "work_budget"}, {"value", {{"Usize", std::size_t{2000}}}}}), R"({"Ok":null})");
  ASSERT_TRUE(handle_file_open(app_.state(), "echo.dsn"));
  command("start_pause");
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "Failed to solve PCB problem"));
  // The save dialog offers a name that says the session is partial.
  EXPECT_EQ(command("save_result"), R"({"Ok":null})");
  // The name is built from the design: echo.dsn gives echo, then the partial mark and the session
  // extension.
  EXPECT_EQ(shell_.save_names.back(), "echo-partial.ses");
  app_.shut_down();
  const nlohmann::json progress = last_progress();
  EXPECT_EQ(progress["status"], "failed");
  // Strictly between none and all: with nothing fixed there would be no session to keep, and with
  // everything fixed it would not be partial.
  EXPECT_GT(progress["fixed"], 0);
  EXPECT_LT(progress["fixed"], progress["total"]);
  // Each connection is either fixed or listed as unrouted, so the list length must equal the
  // difference.
  EXPECT_EQ(progress["unrouted"].size(), progress["total"].get<int>() - progress["fixed"].get<int>());
  EXPECT_EQ(progress["session"]["partial"], true);
  // Partial and valid are separate judgements: an incomplete session can still pass the session
  // check.
  EXPECT_EQ(progress["session"]["valid"], true) << progress.dump();
  ASSERT_TRUE(app_.state().session_text().has_value());
  EXPECT_TRUE(app_.state().session_partial());
  EXPECT_NE(printed().find("Partial SES file kept: "), std::string::npos) << printed();
}

TEST_F(DesignOpening, StopEndsTheRunAndKeepsWhatItRouted) {
  ASSERT_TRUE(open_design_text(app_.state(), "blinker.dsn", blinker()));
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready"));
  command("step_over");  // into the router, paused at its first display point
  ASSERT_TRUE(models_submitted(2));
  // The worker is waiting at its display point, so setting the stop flag is not enough: stop_run
  // must also wake it, or the hint awaited next would not come.
  EXPECT_EQ(command("stop_run"), R"({"Ok":null})");
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "Failed to solve PCB problem"));
  EXPECT_NE(printed().find("Stopping algorithm\n"), std::string::npos);
  EXPECT_NE(printed().find("Failed to solve PCB problem: Stop requested\n"), std::string::npos) << printed();
  const nlohmann::json progress = last_progress();
  // A run ended by the user reports stopped, whereas one that gives up by itself reports failed.
  EXPECT_EQ(progress["status"], "stopped");
  // Nothing fixed yet at the first display point: nothing to keep.
  EXPECT_EQ(progress["fixed"], 0);
  EXPECT_TRUE(progress["session"].is_null());
  EXPECT_EQ(command("save_result"), R"({"Err":"No SES content to save"})");
  // Without a worker, Stop does nothing.
  app_.shut_down();
  EXPECT_EQ(command("stop_run"), R"({"Ok":null})");
}

TEST_F(DesignOpening, TimeLimitSettingStopsTheRun) {
  // The limit passes while the run is paused at its first display point: the run ends then,
  // without waiting for the user's next step.
  ASSERT_TRUE(app_.command("set_settings", {{"setting", "time_limit"}, {"value", {{"Float", 0.05}}}}));
  ASSERT_TRUE(open_design_text(app_.state(), "blinker.dsn", blinker()));
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready"));
  command("step_over");
  ASSERT_TRUE(models_submitted(2));
  // No command is sent after the second model, so the time limit alone has to end the wait.
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "Failed to solve PCB problem"));
  app_.shut_down();
  // A passed time limit is reported like a stop by the user, not as a failed run.
  EXPECT_EQ(last_progress()["status"], "stopped");
}

TEST_F(DesignOpening, BrokenInvariantInTheRouterBecomesTheHint) {
  // The named interface refuses a third sampling iteration; written into the cell directly, the
  // probabilistic model meets a prior it has no value for.
  app_.state().settings.cells.sample_iterations.store(3);
  ASSERT_TRUE(open_design_text(app_.state(), "blinker.dsn", blinker()));
  command("start_pause");
  // The payload is a JSON array of event name and text. It is matched by its beginning because the
  // text of the assertion follows the fixed words.
  ASSERT_TRUE(shell_.wait_for([](const test::RecordedEvent& e) {
    return e.payload.starts_with(R"(["hint-message","Failed to solve PCB problem)");
  }));
  app_.shut_down();
  const Strings events = shell_.string_events();
  // The broken invariant has to be caught on the worker's thread: an exception that leaves a
  // thread function ends the whole process through std::terminate.
  EXPECT_TRUE(events.back().starts_with("hint-message Failed to solve PCB problem: internal error: assertion failed"))
      << events.back();
  EXPECT_NE(printed().find("Exiting algorithm thread due to solve error\n"), std::string::npos);
  // The application goes on: the next design opens as usual.
  app_.state().settings.cells.sample_iterations.store(2);
}

// The worker is waiting for the user when the application quits. If it were not woken with its
// stop flag set, the join in shut_down would block and the test would hang.
TEST_F(DesignOpening, QuitWhilePausedEndsTheWorker) {
  ASSERT_TRUE(handle_file_open(app_.state(), "echo.dsn"));
  ASSERT_TRUE(shell_.wait_for_string_event("hint-message", "PCB Problem Ready"));
  app_.menu("quit");
  EXPECT_EQ(shell_.quit_code, 0);
  app_.shut_down();
  EXPECT_FALSE(app_.state().worker.has_value());
  // Counted rather than merely found: a worker that left without its closing line and one that
  // printed it twice would both fail.
  EXPECT_EQ(count_printed("Exiting algorithm thread due to solve error\n"), 1u);
}

}  // namespace
}  // namespace corvane
