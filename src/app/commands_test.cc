/*
 * Drives the commands through a test application and compares JSON answers, command level, string
 * events and printed text exactly. No design is opened here, so the step commands show their
 * effect on the level, the wake generation and the events without a worker reacting. Dialog
 * answers are queued on the test shell beforehand, and the filters and names it was offered are
 * checked afterwards.
 */
#include "app/commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/app_fixture.h"

namespace corvane {
namespace {

using Commands = test::AppFixture;
using Strings = std::vector<std::string>;

TEST_F(Commands, StepCommandsMoveTheLevelWithinBoundsAndEmitInOrder) {
  struct Case {
    std::uint8_t level;
    const char* command;
    std::uint8_t new_level;
    Strings events;
    const char* printed;
  };
  // The rows pin the thresholds. step_in from 1 reaches 0 and disables step-in, while from 3 it
  // does not. step_out from 2 reaches 3 with one event, while from 3 it reaches 4 and announces
  // the start. At the ends, 0 and 4, the level stays, but the events go out all the same.
  const Case cases[] = {
      {0, "step_in", 0, {"disable step-in", "start-pause pause", "enable step-out"},
       "new command level is below 0, resetting to 0\n"},
      {1, "step_in", 0, {"disable step-in", "start-pause pause", "enable step-out"}, ""},
      {3, "step_in", 2, {"start-pause pause", "enable step-out"}, ""},
      {0, "step_out", 1, {"enable step-in"}, ""},
      {2, "step_out", 3, {"enable step-in"}, ""},
      {3, "step_out", 4, {"disable step-out", "start-pause start", "enable step-in"}, ""},
      {4, "step_out", 4, {"disable step-out", "start-pause start", "enable step-in"},
       "new command level exceeds 4, resetting to 4\n"},
      {2, "step_over", 2, {}, ""},
      {0, "start_pause", 4, {"start-pause start", "disable step-out", "enable step-in"}, "Starting algorithm\n"},
      {3, "start_pause", 4, {"start-pause start", "disable step-out", "enable step-in"}, "Starting algorithm\n"},
      {4, "start_pause", 0, {"start-pause pause", "enable step-out", "disable step-in"}, "Pausing algorithm\n"},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that the comparisons below cover this one command.
    shell_.clear();
    clear_printed();
    app_.state().command_level.store(c.level);
    // The generation keeps counting across the rows, so it is compared with the value taken just
    // before the command.
    const std::uint64_t generation = app_.state().step_signal.generation();
    EXPECT_EQ(command(c.command), R"({"Ok":null})");
    EXPECT_EQ(app_.state().command_level.load(), c.new_level) << c.command << " from " << int(c.level);
    EXPECT_EQ(shell_.string_events(), c.events) << c.command << " from " << int(c.level);
    EXPECT_EQ(printed(), c.printed) << c.command << " from " << int(c.level);
    // Everything but a pause wakes the worker.
    const bool pausing = std::string_view(c.command) == "start_pause" && c.level == 4;
    EXPECT_EQ(app_.state().step_signal.generation(), generation + (pausing ? 0 : 1)) << c.command;
  }
}

// Relies on the level being 0 at the start. The first three steps reach 1, 2 and 3 with one event
// each; the fourth starts from 3 and emits three, which makes six.
TEST_F(Commands, FourStepOutsFromZeroReachRunning) {
  for (int i = 0; i < 4; ++i) command("step_out");
  EXPECT_EQ(app_.state().command_level.load(), 4);
  EXPECT_EQ(shell_.string_events(), (Strings{"enable step-in", "enable step-in", "enable step-in",
                                             "disable step-out", "start-pause start", "enable step-in"}));
}

TEST_F(Commands, SettingsAndStatistics) {
  EXPECT_EQ(command("get_settings", {{"setting", "astar_stride"}}), R"({"Float":1.0})");
  EXPECT_EQ(command("set_settings", {{"setting", "via_cost"}, {"value", {{"Float", 3.5}}}}), R"({"Ok":null})");
  // Reads the setting itself, since an Ok answer alone would not show that the value arrived.
  EXPECT_EQ(app_.state().settings.via_cost(), 3.5);
  EXPECT_EQ(command("set_settings", {{"setting", "via_cost"}, {"value", {{"Usize", 5u}}}}),
            R"({"Err":"Invalid value type"})");
  EXPECT_EQ(command("set_settings", {{"setting", "nope"}, {"value", {{"Usize", 5u}}}}),
            R"({"Err":"Unknown setting: nope"})");
  EXPECT_EQ(command("get_stats", {{"stat", "num_vias"}}), R"({"Usize":0})");
  // set_settings prints before it applies the value, so the two refused calls appear as well.
  // get_settings prints nothing, which leaves four lines for five commands.
  EXPECT_EQ(printed(),
            "set_settings called for setting: via_cost, value: Float(3.5)\n"
            "set_settings called for setting: via_cost, value: Usize(5)\n"
            "set_settings called for setting: nope, value: Usize(5)\n"
            "get_stats called for stat: num_vias\n");

  // Asks the application directly because the error kind is under test. Stat names are
  // case-sensitive: num_vias was answered above, Num_vias is not.
  const auto unknown_stat = app_.command("get_stats", {{"stat", "Num_vias"}});
  ASSERT_FALSE(unknown_stat.has_value());
  EXPECT_EQ(unknown_stat.error().kind, CommandError::Kind::Failed);
  EXPECT_EQ(unknown_stat.error().message, "Unknown stat: Num_vias");
}

TEST_F(Commands, RefusedBeforeAnyCommandCodeRuns) {
  struct Case {
    const char* name;
    nlohmann::json args;
    CommandError::Kind kind;
  };
  // launch_rockets comes with well-formed arguments, so that its name alone is at fault. The
  // set_settings row names a real setting and a real type but gives the Float a string, so it must
  // fail while parsing and not in the setter.
  const Case cases[] = {
      {"launch_rockets", nlohmann::json::object(), CommandError::Kind::UnknownCommand},
      {"get_settings", nlohmann::json::object(), CommandError::Kind::BadArguments},
      {"get_settings", {{"setting", 3}}, CommandError::Kind::BadArguments},
      {"set_settings", {{"setting", "via_cost"}, {"value", {{"Float", "x"}}}}, CommandError::Kind::BadArguments},
      {"step_in", nlohmann::json::array(), CommandError::Kind::BadArguments},
      {"menu", {{"item", "open"}}, CommandError::Kind::BadArguments},
  };
  for (const Case& c : cases) {
    const auto result = app_.command(c.name, c.args);
    ASSERT_FALSE(result.has_value()) << c.name << " " << c.args.dump();
    EXPECT_EQ(result.error().kind, c.kind) << c.name << " " << c.args.dump();
  }
  // set_settings prints as soon as its arguments have parsed, so empty output shows that the
  // refusal came earlier.
  EXPECT_EQ(printed(), "");
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(Commands, SaveResultAnswersForEveryDialogOutcome) {
  EXPECT_EQ(command("save_result"), R"({"Err":"No SES content to save"})");
  EXPECT_TRUE(shell_.save_filters.empty());  // no dialog without content

  // There is content from here on. No answer is queued for the next call, which counts as a
  // cancelled dialog, yet the filter and the offered name are recorded.
  app_.state().set_session_text("(session x)\n");
  EXPECT_EQ(command("save_result"), R"({"Ok":null})");  // cancelled: nothing written
  EXPECT_EQ(shell_.save_filters.back(), (std::pair<std::string, std::string>{"specctra session file", "ses"}));
  EXPECT_EQ(shell_.save_names.back(), "corvane.ses");  // no design opened

  shell_.save_answers.push_back(FileChoice::url("https://example.invalid/x.ses"));
  EXPECT_EQ(command("save_result"), R"({"Err":"Url is not supported"})");

  // The old content is longer than the session, so leftover bytes would show if saving did not
  // truncate the file.
  const std::string path = write_temp("saved.ses", "old content that is longer");
  shell_.save_answers.push_back(FileChoice::path(path));
  EXPECT_EQ(command("save_result"), R"({"Ok":null})");
  std::ostringstream written;
  written << std::ifstream(path).rdbuf();
  EXPECT_EQ(written.str(), "(session x)\n");

  // The directory is missing, so opening the file fails and the message ends with the system's
  // text for errno.
  shell_.save_answers.push_back(FileChoice::path("/nonexistent-dir/x.ses"));
  EXPECT_EQ(command("save_result"), R"({"Err":"Failed to write file: No such file or directory"})");
}

// The first item goes through the menu command, the others through Application::menu; both end in
// handle_menu_event. An unknown id is only reported in the output and does not quit.
TEST_F(Commands, MenuItems) {
  EXPECT_EQ(command("menu", {{"id", "settings"}}), R"({"Ok":null})");
  EXPECT_EQ(shell_.string_events(), (Strings{"navigate settings"}));
  app_.menu("bogus");
  EXPECT_FALSE(shell_.quit_code.has_value());
  app_.menu("quit");
  EXPECT_EQ(shell_.quit_code, 0);
  EXPECT_EQ(printed(),
            "menu event: settings\nsettings event\nmenu event: bogus\nunexpected menu event\n"
            "menu event: quit\nquit event\n");
}

}  // namespace
}  // namespace corvane
