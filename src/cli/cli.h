// The `corvane` command line: a table of subcommands, each with a one-line help, its arguments and
// its options.
//
// run_cli never throws: a broken invariant inside a subcommand is reported on `err` with exit
// code 70, so a bad board never aborts the process.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "cli/arguments.h"

namespace corvane {

// One subcommand: `args` are its words, read against its options (arguments.h). Returns the
// exit code.
using SubcommandFn = int (*)(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

struct Subcommand {
  std::string_view name;
  std::string_view usage;  // arguments, e.g. "FILE.dsn [--json]"
  std::string_view help;   // one line
  std::span<const PositionalSpec> positionals;
  std::span<const OptionSpec> options;  // --help is every subcommand's own
  SubcommandFn run;
};

// Every subcommand, in the order `--help` lists them.
std::span<const Subcommand> subcommands();

// Runs the command line `args` (without the program name).
int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the input could not be read or routed
inline constexpr int kExitUsage = 2;     // the command line itself is wrong
inline constexpr int kExitInternal = 70; // a broken invariant

}  // namespace corvane
