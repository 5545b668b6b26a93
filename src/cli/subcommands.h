// The subcommands of the command line, one source file each.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace corvane {

// corvane inspect FILE.dsn [--json]
int run_inspect(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]...
int run_route_connection(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// corvane route (INPUT.dsn | --demo NAME) [-o OUTPUT.ses] [options]
int run_route(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// corvane serve [--port N] [--open]
int run_serve(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// corvane window [--smoke-test]; also `corvane` with no subcommand.
int run_window(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace corvane
