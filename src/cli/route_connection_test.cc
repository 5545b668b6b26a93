/*
 * Runs the route-connection subcommand through the command-line test helper and checks its exit
 * code, standard output and error text. The successful runs use the GND net of the blinker
 * example, whose two connections also give the first index that is out of range. Failures are
 * split by exit code: a malformed command line gives kExitUsage, while a well-formed one that
 * cannot be carried out gives kExitFailure.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_run.h"

#include "cli/cli.h"
#include "model/hyperparameters.h"
#include "testing/cli_run.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A namespace-scope string, so the string views the tests take of it stay valid while a command
// runs.
const std::string kBlinker = std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn";

using test::CliRun;

// The words are views: whatever they point to has to outlive the call.
CliRun route(std::vector<std::string_view> args) {
  return test::run_command_line("route-connection", std::move(args));
}

TEST(RouteConnection, PrintsTheTraceOfOneConnection) {
  // GND joins the header pin J1-2, R2-2 and D1-1; its first connection starts at the header.
  const CliRun r = route({kBlinker, "GND"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // MatchesRegex has to match the whole output, so an extra line fails the test. At least one
  // anchor line is required, and the expansion count may not be zero.
  EXPECT_THAT(r.out, MatchesRegex("ConnectionID\\(2\\) of NetName\\(\"GND\"\\): J1-2 -> R2-2\n"
                                  "anchors [0-9]+\n"
                                  "(  \\([-0-9.]+, [-0-9.]+\\) layer[s]? [0-9]( -> [0-9])?\n)+"
                                  "length [0-9.]+ mm\n"
                                  "vias [0-9]+\n"
                                  "expansions [1-9][0-9]*\n"
                                  "elapsed [0-9.]+ s\n"));
  // The trace starts at the header pin (104, -72.54) and ends at R2-2.
  EXPECT_THAT(r.out, HasSubstr("\n  (104, -72.54000854492188) layer 0\n"));
  // The router's own lines stay off the standard output.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Directly succeed")));

  // The index counts from 0, so "1" selects the second connection; the run above, with no index,
  // took the first.
  const CliRun second = route({kBlinker, "GND", "1"});
  ASSERT_EQ(second.code, kExitOk) << second.err;
  EXPECT_THAT(second.out, HasSubstr("ConnectionID(3) of NetName(\"GND\"): R2-2 -> D1-1\n"));
}

// The previous test routes this same connection with the default settings, so the failure here
// comes from the limit of one expansion. Only a substring is checked because the error stream
// carries other lines as well.
TEST(RouteConnection, SettingsChangeTheSearch) {
  const CliRun r = route({kBlinker, "GND", "1", "--set", "astar_max_expansions=1"});
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_THAT(r.err, HasSubstr("error: A* search exceeded maximum trials\n"));
}

// The error text is compared in full, usage line included, and the standard output must stay
// empty: each of these cases is refused before the heading is printed.
TEST(RouteConnection, RefusesWhatItCannotRoute) {
  struct Case {
    std::vector<std::string_view> args;
    int code;
    std::string err;
  };
  // Index 2 is one past GND's last connection. Net-(R2-Pad1) has none, so even the index used by
  // default is out of range.
  const std::vector<Case> cases = {
      {{kBlinker, "NOPE"}, kExitFailure, "error: no net NetName(\"NOPE\") in the design\n"},
      {{kBlinker, "GND", "2"}, kExitFailure, "error: NetName(\"GND\") has 2 connections; no connection at index 2\n"},
      {{kBlinker, "Net-(R2-Pad1)"}, kExitFailure,
       "error: NetName(\"Net-(R2-Pad1)\") has 0 connections; no connection at index 0\n"},
      {{kBlinker, "GND", "x"}, kExitUsage,
       "corvane route-connection: INDEX must be a non-negative integer (got 'x')\n"
       "usage: corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]\n"},
      {{kBlinker}, kExitUsage,
       "corvane route-connection: missing NET\n"
       "usage: corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]\n"},
      {{kBlinker, "GND", "--set", "nope=1"}, kExitUsage,
       "corvane route-connection: Unknown setting: nope\n"
       "usage: corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]\n"},
      {{kBlinker, "GND", "--fast"}, kExitUsage,
       "corvane route-connection: unknown option '--fast'\n"
       "usage: corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = route(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Only the path is looked for, which leaves the wording of the file error free to change.
  const CliRun missing = route({"/nonexistent/board.dsn", "GND"});
  EXPECT_EQ(missing.code, kExitFailure);
  EXPECT_THAT(missing.err, HasSubstr("/nonexistent/board.dsn"));
}

}  // namespace
}  // namespace corvane
