/*
 * Runs the route subcommand from start to finish through the command-line test helper and checks
 * exit codes, messages, the JSON summary and the session file. A fixture supplies a temporary
 * folder for the files that tests write or feed in. The cases cover a demonstration board, a
 * design file routed with --naive, refused command lines, a design that does not parse and a run
 * cut off by its time limit.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "model/hyperparameters.h"
#include "testing/cli_run.h"
#include "testing/temp_folder.h"
#include "testing/test_run.h"

namespace corvane {
namespace {

using test::CliRun;

CliRun route(const std::vector<std::string>& words) { return test::run_command_line("route", words); }

// GoogleTest builds a new fixture object for each test, so every test has its own run_ and temp_.
class RouteCommand : public ::testing::Test {
 protected:
  test::TestRun run_{0};
  std::string path(const char* name) const { return temp_.path(name); }
  test::TempFolder temp_;
};

// With --json the standard output must be one JSON document and nothing more, since parse throws
// on trailing text. The exit code is asserted first, so that a failed run shows its error stream
// instead of a parse exception.
TEST_F(RouteCommand, RoutesADemonstrationBoardIntoAValidSession) {
  const std::string ses = path("music.ses");
  const CliRun r = route({"--demo", "music", "-o", ses, "--check", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["complete"], true);
  EXPECT_EQ(summary["routed"], summary["total"]);
  EXPECT_TRUE(summary["violations"].empty());
  EXPECT_EQ(summary["error"], nullptr);
  EXPECT_GT(summary["statistics"]["total_length"].get<double>(), 0.0);
  // The polish stage ran after the search and never adds a via.
  ASSERT_TRUE(summary.contains("polish"));
  EXPECT_LE(summary["statistics"]["num_vias"].get<int>(), summary["polish"]["vias_before"].get<int>());
  std::ifstream file(ses);
  std::string first;
  std::getline(file, first);
  // The session name inside the file is corvane_output.ses, although the file itself was saved as
  // music.ses.
  EXPECT_EQ(first, "(session corvane_output.ses");
  EXPECT_EQ(summary["check"]["valid"], true);
}

// Without --json the summary is plain text in padded columns, so the spaces in the "check" string
// are part of what is compared.
TEST_F(RouteCommand, RoutesAFileWithTheNaiveSearch) {
  const std::string ses = path("blinker.ses");
  const CliRun r = route({std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn", "--naive", "-o", ses, "--check"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("num_naive_path_finding_calls"), std::string::npos);
  EXPECT_NE(r.out.find("check                            valid"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(ses));
}

TEST_F(RouteCommand, BadCommandLinesAreRefusedBeforeAnyWork) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // The missing input file is the one case with kExitFailure: its command line is well formed and
  // only the reading fails. The two --jobs cases cover a number below the range and a word that is
  // no number.
  const Case cases[] = {
      {{"--demo", "nosuch"}, kExitUsage, "unknown demonstration board 'nosuch'"},
      {{"--demo", "ping", "--set", "via_cost=-1"}, kExitUsage, "via_cost"},
      {{"--demo", "ping", "--set", "no_such_setting=1"}, kExitUsage, "Unknown setting: no_such_setting"},
      {{"--demo", "ping", "--time-limit", "0"}, kExitUsage, "--time-limit"},
      {{"--demo", "ping", "--jobs", "0"}, kExitUsage, "--jobs needs a number of threads from 1 to 1024, got '0'"},
      {{"--demo", "ping", "--jobs", "two"}, kExitUsage, "--jobs needs a number of threads from 1 to 1024, got 'two'"},
      {{}, kExitUsage, "give either INPUT.dsn or --demo NAME"},
      {{"--bogus"}, kExitUsage, "unknown option '--bogus'"},
      {{"/no/such/file.dsn"}, kExitFailure, "/no/such/file.dsn"},
  };
  // Each message only has to appear somewhere in the error stream, which is printed when a check
  // fails.
  for (const Case& c : cases) {
    const CliRun r = route(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(RouteCommand, ABrokenDesignIsAnErrorInTheJsonSummaryToo) {
  const std::string dsn = path("broken.dsn");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it. The parentheses balance, so what fails is the absent
  // structure section, not the bracket syntax.
  std::ofstream(dsn) << "(pcb x (resolution mil 10))";
  const CliRun r = route({dsn, "--json"});
  EXPECT_EQ(r.code, kExitFailure);
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["error"], "Failed to parse DSN file: Missing required field: structure");
}

// How much gets fixed within 0.001 s depends on the machine, so the last check accepts both
// outcomes: partial must be true exactly when largest_fixed is above zero.
TEST_F(RouteCommand, ATimeLimitStopsTheRunAndSaysSo) {
  const CliRun r = route({"--demo", "digistump", "--time-limit", "0.001", "--partial", "-o", path("d.ses"), "--json"});
  EXPECT_EQ(r.code, kExitFailure);
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["complete"], false);
  EXPECT_NE(summary["error"].get<std::string>().find("time limit of 0.001 s reached"), std::string::npos);
  // Whatever was fixed before the stop is written and marked partial.
  EXPECT_EQ(summary["partial"], summary["largest_fixed"].get<int>() > 0);
}

}  // namespace
}  // namespace corvane
