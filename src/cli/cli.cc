#include "cli/cli.h"

#include <array>
#include <exception>
#include <ostream>

#include <fmt/format.h>

#include "cli/subcommands.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr std::array kSubcommands = {
    Subcommand{"inspect", "FILE.dsn [--json]", "summarise a design and its routing problem",
               run_inspect},
    Subcommand{"route", "(INPUT.dsn | --demo NAME) [-o OUTPUT.ses] [--naive] [--set NAME=VALUE]... "
                        "[--time-limit SECONDS] [--jobs N] [--partial] [--no-check] [--json] [--verbose]",
               "route a whole design and write its session file", run_route},
    Subcommand{"route-connection", "FILE.dsn NET [INDEX] [--set NAME=VALUE]...", "route one connection of a net against the other nets' pads", run_route_connection},
    Subcommand{"serve", "[--port N] [--open]", "serve the application to a browser on 127.0.0.1 (prints its address)",
               run_serve},
    Subcommand{"window", "[--smoke-test]", "open the desktop window (what 'corvane' alone does)", run_window},
};

void print_help(std::ostream& out) {
  out << "usage: corvane [SUBCOMMAND [ARGS...]]\n\n"
         "Corvane routes printed circuit boards read from Specctra DSN designs. Without a subcommand\n"
         "it opens the desktop window.\n\n"
         "subcommands:\n";
  for (const Subcommand& s : kSubcommands) {
    out << fmt::format("  {:<18} {}\n", s.name, s.help);
    out << fmt::format("  {:<18}   usage: corvane {} {}\n", "", s.name, s.usage);
  }
  out << "\nRun 'corvane SUBCOMMAND --help' for the options of one subcommand.\n";
}

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return run_window(args, out, err);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help(out);
    return kExitOk;
  }
  for (const Subcommand& s : kSubcommands) {
    if (s.name != args[0]) continue;
    auto rest = args.subspan(1);
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
      out << fmt::format("usage: corvane {} {}\n{}\n", s.name, s.usage, s.help);
      return kExitOk;
    }
    try {
      return s.run(rest, out, err);
    } catch (const InvariantError& e) {
      err << "internal error: " << e.what() << "\n";
      return kExitInternal;
    } catch (const std::bad_alloc&) {
      err << "error: out of memory\n";
      return kExitInternal;
    } catch (const std::exception& e) {
      err << "internal error: " << e.what() << "\n";
      return kExitInternal;
    }
  }
  err << fmt::format("corvane: unknown subcommand '{}'\n", args[0]);
  print_help(err);
  return kExitUsage;
}

}  // namespace corvane
