// corvane route-connection FILE.dsn NET [INDEX] [--set NAME=VALUE]... [--escape] [--exact-pads]
//
// Routes one connection of one net with a single headless A* search against the pads of every
// other net (no traces are fixed), and prints the trace: its anchors, length, vias, the number of
// expansions and the time the search took. The router's own diagnostic lines go to the error
// stream, so the standard output holds only the result.

#include <charconv>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/inspect.h"
#include "cli/subcommands.h"
#include "dsn/open_design.h"
#include "model/hooks.h"
#include "model/run_context.h"
#include "model/settings_registry.h"
#include "router/astar.h"
#include "router/astar_model.h"
#include "router/obstacles.h"
#include "router/pad_escape.h"
#include "util/text_file.h"

namespace corvane {
namespace {

// An anchor that stays on one layer reads "layer 0"; one that changes layer reads "layers 0 -> 1",
// start layer first.
std::string layers_text(const TraceAnchor& anchor) {
  if (anchor.start_layer == anchor.end_layer) return fmt::format("layer {}", anchor.start_layer);
  return fmt::format("layers {} -> {}", anchor.start_layer, anchor.end_layer);
}

}  // namespace

// Problems with the command line end in a usage error, problems with the file, the design or the
// search in kExitFailure. Nothing is written to out until the net, the connection and both pads
// have been found, so those refusals leave the standard output empty. Positionals 0 and 1 are read
// without a check here, so the caller must have made sure that both are present.
int run_route_connection(const Subcommand& self, const Arguments& args, std::ostream& out, std::ostream& err) {
  const std::span<const std::string_view> positional = args.positionals();
  std::size_t index = 0;
  if (positional.size() == 3) {
    const std::string_view text = positional[2];
    // The parse must use up the whole word: "x" gives an error code, "1x" stops before the end,
    // "-1" is refused because the target is unsigned, and a number too big for size_t is out of
    // range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (ec != std::errc{} || end != text.data() + text.size()) {
      return usage_error(self, fmt::format("INDEX must be a non-negative integer (got '{}')", text), err);
    }
  }
  RunEnvironment env;
  env.diagnostics = [&err](std::string_view text) { err << text; };
  // Settings are applied in the order given and before the file is read, so a bad assignment is
  // reported without opening the design.
  for (std::string_view assignment : args.values("--set")) {
    auto parsed = parse_setting_assignment(assignment);
    if (!parsed) return usage_error(self, parsed.error(), err);
    if (auto set = set_settings(env.settings, parsed->first, parsed->second); !set) {
      return usage_error(self, set.error(), err);
    }
  }

  std::expected<std::string, std::string> text = read_text_file(std::string(positional[0]));
  if (!text) {
    err << "error: " << shorten_message(text.error()) << "\n";
    return kExitFailure;
  }
  auto opened = open_design(*text, err);
  if (!opened) {
    err << "error: " << shorten_message(opened.error().message) << "\n";
    return kExitFailure;
  }
  // The net, the connection and the pads below are references and pointers reached through this
  // problem, so `opened` has to stay alive until the function returns.
  const PcbProblem& problem = opened->problem;

  const NetName net_name{std::string(positional[1])};
  const NetInfo* net = problem.nets.find(net_name);
  if (net == nullptr) {
    err << fmt::format("error: no net {} in the design\n", net_name);
    return kExitFailure;
  }
  // This check has to come before std::next, which must not step past the end. A net with no
  // connections is refused even at the default index 0.
  if (index >= net->connections.size()) {
    err << fmt::format("error: {} has {} connections; no connection at index {}\n", net_name,
                       net->connections.size(), index);
    return kExitFailure;
  }
  // INDEX is a position in the container's own order, not a connection id: in the blinker example
  // GND's index 0 is ConnectionID(2) and index 1 is ConnectionID(3).
  const Connection& connection = *std::next(net->connections.begin(), static_cast<std::ptrdiff_t>(index))->second;
  const Pad* start_pad = net->pads.find(connection.start_pad);
  const Pad* end_pad = net->pads.find(connection.end_pad);
  if (start_pad == nullptr || end_pad == nullptr) {
    err << fmt::format("error: {} names a pad that {} does not have\n", connection.connection_id, net_name);
    return kExitFailure;
  }

  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  // The conversion can shift a pad centre slightly: the blinker header pin at y = -72.54 comes out
  // as -72.54000854492188, which is -4753982 / 65536.
  model.start = FixedVec2::from_float_vec2(start_pad->position).floor_to_even();
  model.end = FixedVec2::from_float_vec2(end_pad->position).floor_to_even();
  model.num_layers = problem.num_layers;
  // The obstacles are built once and held as shared const data, so copies of the model can share
  // them. FixedTraces{} is empty, which leaves pads as the only obstacles.
  model.obstacles = std::make_shared<const ObstacleLayers>(build_obstacles(
      problem, net_name, FixedTraces{}, args.has("--exact-pads") ? PadOutline::Exact : PadOutline::Square));
  model.width = net->trace_width;
  model.clearance = net->clearance;
  model.via_diameter = net->via_diameter;
  model.start_layers = start_pad->layer;
  model.end_layers = end_pad->layer;
  model.start_pad = start_pad;
  model.end_pad = end_pad;

  out << fmt::format("{} of {}: {} -> {}\n", connection.connection_id, net_name, connection.start_pad,
                     connection.end_pad);

  AstarStats stats;
  RouteResult<TracePath> path;
  // The clock starts after the obstacles are built, so the elapsed time leaves out reading the
  // file and preparing the model. steady_clock does not jump when the system time is changed.
  const auto started = std::chrono::steady_clock::now();
  // The hooks are made from env after the --set loop, which is how those settings reach the
  // search.
  const Hooks hooks = Hooks::headless(env.context());
  path = args.has("--escape") ? astar_with_pad_escape(model, hooks) : astar(model, hooks, &stats);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // By now the heading line is already on the standard output; the error and the expansion count
  // go to the error stream.
  if (!path) {
    err << "error: " << path.error().message << "\n";
    err << fmt::format("expansions {}\n", stats.expansions);
    return kExitFailure;
  }

  out << fmt::format("anchors {}\n", path->anchors.size());
  for (const TraceAnchor& anchor : path->anchors) {
    out << fmt::format("  ({}, {}) {}\n", anchor.position.x, anchor.position.y, layers_text(anchor));
  }
  out << fmt::format("length {} mm\n", path->total_length);
  out << fmt::format("vias {}\n", path->vias.size());
  out << fmt::format("expansions {}\n", stats.expansions);
  // Fixed notation keeps a very short time readable: 0.000042 instead of 4.2e-05.
  out << fmt::format("elapsed {:.6f} s\n", elapsed);
  return kExitOk;
}

}  // namespace corvane
