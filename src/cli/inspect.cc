#include <ostream>

#include "cli/subcommands.h"

namespace corvane {

int run_inspect(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  (void)out;
  if (args.empty()) {
    err << "usage: corvane inspect FILE.dsn [--json]\n";
    return 2;
  }
  err << "inspect: not available yet\n";
  return 1;
}

}  // namespace corvane
