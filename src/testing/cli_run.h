// The command line run in-process for tests: `run_cli` on the given words, with its exit code and
// everything it printed to standard output and standard error.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace corvane::test {

struct CliRun {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs `corvane SUBCOMMAND ARGS...` (`corvane ARGS...` when `subcommand` is empty).
inline CliRun run_command_line(std::string_view subcommand, std::vector<std::string_view> args) {
  if (!subcommand.empty()) args.insert(args.begin(), subcommand);
  std::ostringstream out, err;
  const int code = run_cli(args, out, err);
  return {code, out.str(), err.str()};
}

inline CliRun run_command_line(std::string_view subcommand, const std::vector<std::string>& args) {
  return run_command_line(subcommand, std::vector<std::string_view>(args.begin(), args.end()));
}

}  // namespace corvane::test
