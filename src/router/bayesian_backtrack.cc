#include "router/bayesian_backtrack.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "router/astar_scratch.h"
#include "router/backtrack_node.h"
#include "router/naive_backtrack.h"
#include "router/obstacles.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr std::string_view kPhase = "Bayesian search";

// Nets in problem order, connections in id order.
std::vector<ConnectionID> all_connections(const PcbProblem& problem) {
  std::vector<ConnectionID> ids;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) ids.push_back(id);
  }
  return ids;
}

// Once the search may sample no more (its share of the work is spent, or the run is stopped), the
// candidates `node` still ranks are fixed wherever they fit, and the state is told as progress: the
// largest state the search hands on (to rip-up and reroute, or as the run's partial result) grows
// by them rather than ending at the last node the sampling reached.
void fix_what_fits(BacktrackNode& node, FixedTraces& top_fixed, std::size_t total, const Hooks& hooks) {
  const std::size_t fixed = node.fix_fitting_candidates();
  hooks.diag(fmt::format("Fixed {} more candidate trace(s) without sampling again\n", fixed));
  if (fixed == 0) return;
  top_fixed = node.fixed_traces.to_map();
  hooks.report_progress(kPhase, top_fixed, total);
}

}  // namespace

RouteResult<PcbSolution> solve_pcb_problem(const PcbProblem& problem, bool use_bayesian,
                                           const Hooks& caller_hooks) {
  // The board's unchanging obstacles, built once and shared by every search of the run, and the
  // searches' memory, unless the run keeps it already.
  Hooks hooks = caller_hooks;
  hooks.context.board_obstacles = board_obstacles_for(problem, caller_hooks.context);
  AstarScratchPool scratch;
  if (hooks.context.astar_scratch == nullptr) hooks.context.astar_scratch = &scratch;
  const std::vector<ConnectionID> connections = all_connections(problem);
  KnownTraces known_traces;
  for (ConnectionID id : connections) known_traces.emplace(id, std::vector<TracePath>{});

  auto result = use_bayesian ? bayesian_backtrack(problem, known_traces, hooks)
                             : naive_backtrack(problem, known_traces, std::nullopt, hooks);
  // The search gave up (not stopped): once more, with escape stubs for pads the grid cannot leave.
  if (!result && !hooks.stop_requested() && hooks.settings().pad_escape_stage()) {
    hooks.diag(fmt::format("The search gave up ({}); trying naive backtracking with pad escapes\n", result.error().message));
    auto escaped = naive_backtrack(problem, known_traces, std::nullopt, hooks, /*pad_escape=*/true);
    if (escaped || escaped.error().kind == RouteErrorKind::Stopped) result = std::move(escaped);
  }
  if (!result) {
    hooks.diag(fmt::format("Failed to solve PCB problem: {}\n", result.error().message));
    return result;
  }
  hooks.diag("PCB problem solved successfully\n");
  if (result->traces.size() < connections.size()) {
    std::string message = fmt::format("Not all connections were solved. Expected: {}, Found: {}",
                                      connections.size(), result->traces.size());
    hooks.diag(message + "\n");
    return route_error(RouteErrorKind::Incomplete, std::move(message));
  }
  return result;
}

RouteResult<PcbSolution> bayesian_backtrack(const PcbProblem& problem, KnownTraces& known_traces,
                                            const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not running Bayesian backtrack\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }
  const std::vector<ConnectionID> connections = all_connections(problem);

  auto root = BacktrackNode::from_fixed_traces(problem, SharedFixedTraces{}, {}, known_traces, hooks);
  if (!root) return std::unexpected(std::move(root.error()));
  std::vector<BacktrackNode> stack;
  stack.push_back(std::move(*root));
  // The top node's fixed traces as a map, for progress reports and the solution: it grows by the
  // one trace each push fixes (a rebuilt model keeps the fixed traces).
  FixedTraces top_fixed = stack.back().fixed_traces.to_map();
  hooks.report_progress(kPhase, top_fixed, connections.size());

  while (true) {
    if (hooks.stop_requested()) {
      hooks.diag("Stop requested, exiting Bayesian backtrack\n");
      fix_what_fits(stack.back(), top_fixed, connections.size(), hooks);
      return route_error(RouteErrorKind::Stopped, "Stop requested");
    }
    BacktrackNode& top = stack.back();
    top.display(problem, 3, false, hooks);

    if (top.is_solution(problem)) {
      hooks.diag("Found a solution!\n");
      PcbSolution solution{top_fixed, problem.scale};
      top.display(problem, 4, true, hooks);
      return solution;
    }

    std::optional<BacktrackNode> child = top.try_fix_top_k_ranked_trace(problem, hooks, hooks.settings().num_top_ranked_to_try());
    if (child) {
      hooks.diag("Successfully fixed the top ranked trace, pushing new node onto the stack\n");
      // A zero stride never rebuilds (the settings refuse it; this only keeps it harmless).
      const std::size_t stride = hooks.settings().update_probability_skip_stride();
      if (stride != 0 && stack.size() % stride == 0) {
        auto updated = child->update_proba_model(problem, known_traces, hooks);
        if (!updated) {
          hooks.diag(fmt::format("Failed to update the probabilistic model: {}\n", updated.error().message));
          if (updated.error().kind == RouteErrorKind::Stopped) fix_what_fits(*child, top_fixed, connections.size(), hooks);
          return std::unexpected(std::move(updated.error()));
        }
      }
      stack.push_back(std::move(*child));
      const ConnectionID fixed_now = stack.back().fix_sequence.back();
      top_fixed.insert_or_assign(fixed_now, stack.back().fixed_traces.at(fixed_now));
      hooks.report_progress(kPhase, top_fixed, connections.size());
      continue;
    }

    // No candidate among the best k fits: naive backtracking finishes, in the order fixed so far.
    if (top.fix_sequence.size() != top.fixed_traces.size()) {
      invariant_failure("Fixed traces and fix sequence must have the same length");
    }
    std::vector<ConnectionID> heuristics = top.fix_sequence;
    const std::set<ConnectionID> already(top.fix_sequence.begin(), top.fix_sequence.end());
    for (ConnectionID id : std::set<ConnectionID>(connections.begin(), connections.end())) {
      if (!already.contains(id)) heuristics.push_back(id);
    }
    if (heuristics.size() != connections.size()) invariant_failure("Heuristics must contain all connections");
    hooks.diag("Failed to find a solution in Bayesian backtrack, bringing the heuristics to naive backtrack\n");
    return naive_backtrack(problem, known_traces, heuristics, hooks);
  }
}

}  // namespace corvane
