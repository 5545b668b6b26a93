// The subcommands of the command line, one source file each; their arguments are in cli.cc's table.
#pragma once

#include <iosfwd>

#include "cli/cli.h"

namespace corvane {

// corvane inspect FILE.dsn [--json]
int run_inspect(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

// corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]...
int run_route_connection(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

// corvane route (INPUT.dsn | --demo NAME) [-o OUTPUT.ses] [options]
int run_route(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

// corvane serve [--port N] [--open]
int run_serve(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

// corvane window [--smoke-test]; also `corvane` with no subcommand.
int run_window(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err);

}  // namespace corvane
