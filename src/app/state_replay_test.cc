/*
 * Checks which events StateReplay keeps for a page that connects later, and in which order it
 * hands them back. The first two tests drive a StateReplay directly, with a fake shell attached or
 * with none. The last one opens a board through the application and reads the replay its own state
 * has gathered.
 */
#include "app/state_replay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/app_fixture.h"
#include "testing/fake_shell.h"
#include "util/error.h"

namespace corvane {
namespace {

using Events = std::vector<KeptEvent>;

// The JSON is joined without escaping, so neither argument may contain a quote or a backslash.
KeptEvent string_event(std::string kind, std::string value) {
  return {"string-event", "[\"" + kind + "\",\"" + value + "\"]"};
}

TEST(StateReplay, KeepsTheLatestEventOfEachKindInTheOrderOfTheirLastEmission) {
  test::FakeShell platform;
  StateReplay replay;
  replay.attach(&platform);
  // Of these 15 events 9 stay kept. Enabling "step-in" replaces its earlier disabling because both
  // share the button's key, while "not a pair" fails to parse as JSON and is kept under the plain
  // event name.
  const Events emitted = {
      string_event("navigate", "pcb"),         string_event("start-pause", "pause"),
      string_event("disable", "step-in"),      string_event("enable", "step-out"),
      string_event("hint-message", "PCB Problem Ready"), {"submit-pcb-render-model", "{\"m\":1}"},
      {"progress", "{\"fixed\":1}"},           string_event("enable", "step-in"),   // the same button again
      string_event("start-pause", "start"),    {"submit-pcb-render-model", "{\"m\":2}"},
      {"progress", "{\"fixed\":2}"},           string_event("hint-message", "Failed to solve PCB problem"),
      {"some-new-event", "{}"},                {"string-event", "not a pair"},
      string_event("navigate", "settings"),  // forwarded, not kept
  };
  for (const KeptEvent& e : emitted) replay.emit(e.name, e.payload_json);

  // Every event reaches the platform's shell unchanged and in order.
  ASSERT_EQ(platform.events().size(), emitted.size());
  // The size check above ends the test on a mismatch, which keeps these indexes in range.
  for (std::size_t i = 0; i < emitted.size(); ++i) {
    EXPECT_EQ(platform.events()[i].name, emitted[i].name);
    EXPECT_EQ(platform.events()[i].payload, emitted[i].payload_json);
  }
  // A replaced event moves to the place of its last emission: "step-in" was first set before
  // "step-out" but set again after it, so it comes second of the two.
  EXPECT_EQ(replay.kept(), (Events{
                               string_event("navigate", "pcb"),
                               string_event("enable", "step-out"),
                               string_event("enable", "step-in"),
                               string_event("start-pause", "start"),
                               {"submit-pcb-render-model", "{\"m\":2}"},
                               {"progress", "{\"fixed\":2}"},
                               string_event("hint-message", "Failed to solve PCB problem"),
                               {"some-new-event", "{}"},
                               {"string-event", "not a pair"},
                           }));
}

TEST(StateReplay, WithoutAPlatformShellNothingIsKept) {
  StateReplay replay;
  // emit looks up the platform before it stores anything, so the throw leaves the kept events
  // empty.
  EXPECT_THROW(replay.emit("progress", "{}"), InvariantError);
  EXPECT_THROW(replay.pick_file_to_open(), InvariantError);
  EXPECT_TRUE(replay.kept().empty());
}

class StateReplayOfARun : public test::AppFixture {};

// What a page that connects after a board was opened is sent: the page, the buttons as the
// opening set them, the hint and the board picture (the worker then waits for a step).
TEST_F(StateReplayOfARun, ANewPageGetsTheOpenedBoardsState) {
  command("menu", {{"id", "ping_dsn"}});
  // The picture is the last event expected, and emit keeps an event before forwarding it, so once
  // the shell has recorded the picture the replay holds it too.
  ASSERT_TRUE(shell_.wait_for([](const test::RecordedEvent& e) { return e.name == "submit-pcb-render-model"; }));
  std::vector<std::string> replayed;
  // The callback runs under the lock that emit takes, so it only copies; emitting from inside it
  // would deadlock.
  app_.state().state_replay().replay([&](const Events& kept) {
    // String events share one name and are told apart by payload; others are listed by name, so
    // the picture's content is not compared.
    for (const KeptEvent& e : kept) replayed.push_back(e.name == "string-event" ? e.payload_json : e.name);
  });
  EXPECT_EQ(replayed, (std::vector<std::string>{
                          R"(["navigate","pcb"])",
                          R"(["start-pause","pause"])",
                          R"(["disable","step-in"])",
                          R"(["enable","step-over"])",
                          R"(["enable","step-out"])",
                          R"(["hint-message","PCB Problem Ready"])",
                          "submit-pcb-render-model",
                      }));
}

}  // namespace
}  // namespace corvane
