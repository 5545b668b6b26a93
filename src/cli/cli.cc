/*
 * Turns the words of a command line into the run of one subcommand and an exit code. A constexpr
 * table ties each name to its help texts, its argument and option specs and a function pointer;
 * run_cli looks up the first word there and hands the rest to run_subcommand. That answers a
 * request for help, then reads the words against the specs, then calls the function inside a try
 * block that maps standard exceptions to exit code 70. The help listing walks the same table, so
 * the order of its entries is also the order shown.
 */
#include "cli/cli.h"

#include <array>
#include <exception>
#include <ostream>

#include <fmt/format.h>

#include "cli/subcommands.h"
#include "util/error.h"

namespace corvane {
namespace {

// The bool marks an argument that must be given; run_inspect indexes the first positional without
// looking, so it relies on this being true.
constexpr PositionalSpec kInspectArguments[] = {{"FILE.dsn", true, "the design to summarise"}};
constexpr OptionSpec kInspectOptions[] = {
    {"--json", "", "", "the summary as JSON on standard output", "a summary in lines"},
};

// Not marked as required, because --demo can take its place; route_options in route.cc insists on
// exactly one of the two.
constexpr PositionalSpec kRouteArguments[] = {{"INPUT.dsn", false, "the design to route (or --demo NAME)"}};
// The last string of an entry words the default for the reader. The values that apply are the
// initialisers of RouteOptions and the fallbacks in route.cc, so a changed default has to be
// changed in both places.
constexpr OptionSpec kRouteOptions[] = {
    {"--demo", "", "NAME", "route a built-in board: digistump, echo, music, ping, differential", "none"},
    {"--output", "-o", "OUTPUT.ses", "where the session is written", "INPUT or NAME with .ses for .dsn"},
    {"--naive", "", "", "Bayesian search off (use_bayesian_inference=false)", "off"},
    {"--set", "", "NAME=VALUE", "set a router setting, listed below; may be repeated", "every setting at its default"},
    {"--time-limit", "", "SECONDS", "stop the run after this many seconds (up to 1e9)", "the time_limit setting, 0 = none"},
    {"--jobs", "", "N", "threads for the path searches of a sampling round, 1 to 1024", "one per core"},
    {"--partial", "", "", "when the run fails, write the largest routed state as a partial session", "off"},
    {"--check", "", "", "read the written session back and check it", "on"},
    {"--no-check", "", "", "skip the session check", "off"},
    {"--json", "", "", "a machine-readable summary on standard output", "off"},
    {"--verbose", "-v", "", "the router's informational lines on standard error", "off"},
};

constexpr PositionalSpec kRouteConnectionArguments[] = {
    {"FILE.dsn", true, "the design"},
    {"NET", true, "the net whose connection is routed"},
    {"INDEX", false, "which of the net's connections, from 0"},
};
constexpr OptionSpec kRouteConnectionOptions[] = {
    {"--set", "", "NAME=VALUE", "set a router setting, listed below; may be repeated", "every setting at its default"},
    {"--escape", "", "", "when the plain search fails, also try pad escape stubs, as rip-up does", "off"},
    {"--exact-pads", "", "",
     "widen rectangular pads by exactly their clearance (rounded corners, not square), as rip-up's last resort does",
     "off"},
};

constexpr OptionSpec kServeOptions[] = {
    {"--port", "", "N", "the port to listen on, 0 to 65535; 0 takes a free port", "0"},
    {"--open", "", "", "also open the address in the default browser", "off"},
};

constexpr OptionSpec kWindowOptions[] = {
    {"--smoke-test", "", "", "run one command from the loaded page, print the answer and close", "off"},
};

// The window entry has to stay last, because run_cli takes back() when no word is given. Names
// have to differ, since the lookup stops at the first match.
constexpr std::array kSubcommands = {
    Subcommand{"inspect", "FILE.dsn [--json]", "summarise a design and its routing problem", kInspectArguments,
               kInspectOptions, run_inspect},
    Subcommand{"route", "(INPUT.dsn | --demo NAME) [-o OUTPUT.ses] [--naive] [--set NAME=VALUE]... "
                        "[--time-limit SECONDS] [--jobs N] [--partial] [--no-check] [--json] [--verbose]",
               "route a whole design and write its session file", kRouteArguments, kRouteOptions, run_route},
    Subcommand{"route-connection", "FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]",
               "route one connection of a net against the other nets' pads", kRouteConnectionArguments,
               kRouteConnectionOptions, run_route_connection},
    Subcommand{"serve", "[--port N] [--open]", "serve the application to a browser on 127.0.0.1 (prints its address)",
               {}, kServeOptions, run_serve},
    Subcommand{"window", "[--smoke-test]", "open the desktop window (what 'corvane' alone does)", {}, kWindowOptions,
               run_window},
};

// Runs one subcommand, reporting a broken invariant with exit code 70.
int run_subcommand(const Subcommand& s, std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  // Help is looked for before the words are parsed, so that it can be had without the arguments
  // the subcommand requires.
  if (asks_for_help(s, args)) {
    out << help_text(s);
    return kExitOk;
  }
  auto parsed = parse_arguments(s, args);
  if (!parsed) return usage_error(s, parsed.error(), err);
  try {
    // The function is called only with words that parsed against its own specs, so it need not
    // repeat those checks.
    return s.run(s, *parsed, out, err);
  } catch (const InvariantError& e) {
    err << "internal error: " << e.what() << "\n";
    return kExitInternal;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to stand before the general
    // one or its own message would not be printed.
    err << "error: out of memory\n";
    return kExitInternal;
  } catch (const std::exception& e) {
    err << "internal error: " << e.what() << "\n";
    return kExitInternal;
  }
}

void print_help(std::ostream& out) {
  out << "usage: corvane [SUBCOMMAND [ARGS...]]\n\n"
         "Corvane routes printed circuit boards read from Specctra DSN designs. Without a subcommand\n"
         "it opens the desktop window.\n\n"
         "subcommands:\n";
  for (const Subcommand& s : kSubcommands) {
    // Names are padded to 18 columns to line up the help texts; the longest, route-connection,
    // takes 16.
    out << fmt::format("  {:<18} {}\n", s.name, s.help);
    // The empty string padded to the same 18 columns puts the usage two columns further in than
    // the help text above it.
    out << fmt::format("  {:<18}   usage: corvane {} {}\n", "", s.name, s.usage);
  }
  out << "\nRun 'corvane SUBCOMMAND --help' for the options of one subcommand.\n";
}

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run of the program.
std::span<const Subcommand> subcommands() { return kSubcommands; }

int run_cli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return run_subcommand(kSubcommands.back(), args, out, err);  // the window
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help(out);
    return kExitOk;
  }
  for (const Subcommand& s : kSubcommands) {
    // args holds at least one word here, so subspan(1) is valid and gives an empty span when the
    // name stands alone.
    if (s.name == args[0]) return run_subcommand(s, args.subspan(1), out, err);
  }
  err << fmt::format("corvane: unknown subcommand '{}'\n", args[0]);
  // The listing goes to `err` this time, which keeps standard output empty for a caller that reads
  // results from it.
  print_help(err);
  return kExitUsage;
}

}  // namespace corvane
