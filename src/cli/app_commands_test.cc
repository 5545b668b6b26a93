/*
 * Runs whole command lines through test::run_command_line and checks that the window and serve
 * commands refuse them with the usage exit code and the exact message.
 */
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "testing/cli_run.h"

namespace corvane {
namespace {

using test::CliRun;

CliRun run(std::vector<std::string_view> args) { return test::run_command_line("", std::move(args)); }

// With both variables unset, run_window returns before execv, which would otherwise replace the
// test process.
TEST(AppCommands, WithoutADisplayTheWindowSaysWhatToDo) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // The empty list is `corvane` alone, which must behave as `corvane window` does.
  for (const auto& args : {std::vector<std::string_view>{}, {"window"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err,
              "corvane: no display to open the window on. Run 'corvane serve --open' to use Corvane in a "
              "browser, or 'corvane --help' for the command line.\n");
  }
}

TEST(AppCommands, RefusedServeCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    std::string err;
  };
  // The first two are refused by run_serve's own port check, the others already by
  // parse_arguments. None gets as far as binding a port.
  const Case cases[] = {
      {{"serve", "--port", "65536"}, "corvane serve: --port needs a port number from 0 to 65535, got '65536'\n"},
      {{"serve", "--port", "x"}, "corvane serve: --port needs a port number from 0 to 65535, got 'x'\n"},
      {{"serve", "--host", "0.0.0.0"}, "corvane serve: unknown option '--host'\n"},
      {{"serve", "--port"}, "corvane serve: --port needs a value\n"},
      {{"serve", "8080"}, "corvane serve: unexpected argument '8080'\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err, c.err + "usage: corvane serve [--port N] [--open]\n");
    // Nothing on the output means that no server address was announced.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace corvane
