/*
 * Routes a board depth-first. The newest state on a stack takes its next connection, has it routed
 * around the other nets' copper and, on success, puts a child state holding the new trace on top;
 * on failure it is dropped and the state below goes on. The routing functions share one path: look
 * the connection up, build its A* model, try its known traces, then search. The known traces are
 * the memory common to the ordering pass and the main search, so a trace found while ordering can
 * be reused later without another A* call.
 */
#include "router/naive_backtrack.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "router/astar.h"
#include "router/astar_model.h"
#include "router/astar_scratch.h"
#include "router/obstacles.h"
#include "router/pad_escape.h"
#include "router/trace_check.h"
#include "router/trace_patches.h"
#include "router/search_pictures.h"
#include "router/work_budget.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr const char* kMissingKey = "no entry found for key";
constexpr std::string_view kPhase = "naive backtracking";
constexpr std::string_view kEscapePhase = "naive backtracking with pad escapes";

// Borrowed pointers into the PcbProblem, which must outlive this struct. The pad pointers are also
// handed on to the A* model, so the same holds for a model built from it.
struct ConnectionContext {
  const Connection* connection;
  const NetInfo* net;
  const Pad* start_pad;
  const Pad* end_pad;
};

// Scans the nets until one holds the id, then looks up the owner by the connection's own net_name
// and takes both pads from that owner. An unknown id, net or pad is a broken invariant, not a
// routing error, so callers never have to test the pointers for null.
ConnectionContext find_connection(const PcbProblem& problem, ConnectionID id) {
  for (const auto& [name, net] : problem.nets) {
    auto it = net.connections.find(id);
    if (it == net.connections.end()) continue;
    const Connection& connection = *it->second;
    const NetInfo* owner = problem.nets.find(connection.net_name);
    if (owner == nullptr) invariant_failure(kMissingKey);
    const Pad* start = owner->pads.find(connection.start_pad);
    const Pad* end = owner->pads.find(connection.end_pad);
    if (start == nullptr || end == nullptr) invariant_failure(kMissingKey);
    return {&connection, owner, start, end};
  }
  invariant_failure(kMissingKey);
}

// The A* input for one connection around `obstacles`.
AstarModel connection_model(const PcbProblem& problem, const ConnectionContext& context, ObstacleWorld obstacles) {
  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  // The search grid requires raw x + raw y to be even, so both pad centres are moved to even
  // points here. The model's end can therefore differ slightly from the pad's exact position.
  model.start = FixedVec2::from_float_vec2(context.start_pad->position).floor_to_even();
  model.end = FixedVec2::from_float_vec2(context.end_pad->position).floor_to_even();
  model.num_layers = problem.num_layers;
  model.obstacles = std::move(obstacles);
  model.width = context.net->trace_width;
  model.clearance = context.net->clearance;
  model.via_diameter = context.net->via_diameter;
  model.start_layers = context.start_pad->layer;
  model.end_layers = context.end_pad->layer;
  model.start_pad = context.start_pad;
  model.end_pad = context.end_pad;
  return model;
}

// The first known trace of the connection that still fits the model's obstacles, else A* (counted;
// a found trace joins the known traces).
RouteResult<TracePath> route_with_model(const AstarModel& model, KnownTraces& known_traces,
                                        ConnectionID id, const Hooks& hooks, bool pad_escape) {
  // The entry must exist even if its list is empty; a missing one stops the run here, before any
  // search is counted.
  auto known = known_traces.find(id);
  if (known == known_traces.end()) invariant_failure(kMissingKey);
  {
    // The block limits the lease on the scratch to the checks of known traces, so it is not held
    // while A* runs below.
    AstarScratchPool own;
    AstarScratchPool::Lease scratch = scratch_pool(hooks.context, own).borrow();
    // Known traces may have been found around other obstacles, so each is checked against this
    // model before reuse. They are tried oldest first and the first that fits wins, even if a
    // later one is shorter.
    for (const TracePath& path : known->second) {
      const AstarCheckStruct check{path, model.border_colliders(), model.obstacles, model.num_layers};
      if (check.check(scratch.get().collision, hooks.context.diagnostics)) return path;
    }
  }
  // Searches of this kind run one at a time on the router's thread: a point where the work
  // counted so far is the same on every run.
  work_checkpoint(hooks);
  // Counted before the call, so failed searches count too, while a reused trace returns earlier
  // and does not.
  hooks.statistics().increment_naive_path_finding_calls();
  RouteResult<TracePath> found = pad_escape ? astar_with_pad_escape(model, hooks) : astar(model, hooks);
  // Failures leave nothing behind in the known traces: asking for the same connection again
  // repeats the search.
  if (found) known_traces[id].push_back(*found);
  return found;
}

// The picture is made inside the lambda, so it costs nothing unless display calls it. After a stop
// request the first message is left out and display is given its own text for that case.
void display_node(const PcbProblem& problem, const NaiveBacktrackNode& node, std::uint8_t level, bool no_block,
                  const Hooks& hooks) {
  if (!hooks.stop_requested()) hooks.diag("Displaying node in naive backtrack\n");
  display(
      level, no_block, "Stop requested, not displaying node\n",
      [&] { return search_state_picture(problem, node.fixed_traces); }, hooks);
}

// Comparing with NaN yields false, which would quietly end a climb in the heap; the check turns
// that into a broken invariant instead.
bool strictly_less(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) invariant_failure("partial_cmp failed for non-NaN value");
  return a < b;
}

}  // namespace

// Example: a node with alternatives 4, 5 and failed connections 1, 2 fixes 3. The child gets
// alternatives 2, 1, 4, 5, and the node's failed connections become 1, 2, 3.
NaiveBacktrackNode fix_connection(NaiveBacktrackNode& node, ConnectionID connection_id, FixedTrace trace) {
  if (!node.current_connection) invariant_failure("fix_connection needs a current connection");
  if (*node.current_connection != connection_id) {
    invariant_failure("Cannot add a fixed connection that is not the current connection");
  }
  // Cleared only after both checks have passed, so a refused call leaves the node unchanged. The
  // main loop relies on the field being empty when it returns to this node.
  node.current_connection.reset();

  NaiveBacktrackNode child;
  child.fixed_traces = node.fixed_traces;
  child.fixed_traces.insert_or_assign(connection_id, std::move(trace));
  child.alternative_connections = node.alternative_connections;
  // Must run before connection_id joins the failed list below; otherwise the child would be asked
  // to route the connection it has just fixed.
  for (ConnectionID failed : node.failed_connections) child.alternative_connections.push_front(failed);

  node.failed_connections.push_back(connection_id);
  return child;
}

RouteResult<TracePath> route_connection(const PcbProblem& problem, KnownTraces& known_traces,
                                        const FixedTraces& fixed_traces,
                                        ConnectionID connection_id, const Hooks& hooks, bool pad_escape) {
  const ConnectionContext context = find_connection(problem, connection_id);
  const NetName& net = context.connection->net_name;
  const auto board = board_obstacles_for(problem, hooks.context);
  // The net name selects what to leave out, both pads and traces, so a connection is not blocked
  // by copper of its own net.
  const AstarModel model =
      connection_model(problem, context, board->world_for(net, traces_of_other_nets(problem, net, fixed_traces)));
  return route_with_model(model, known_traces, connection_id, hooks, pad_escape);
}

namespace {

// route_connection with the other nets' traces made from `patches`: the same world.
RouteResult<TracePath> route_among_patches(const PcbProblem& problem, KnownTraces& known_traces,
                                           const FixedTraces& fixed_traces, ConnectionID connection_id,
                                           const Hooks& hooks, bool pad_escape, TracePatches& patches) {
  // Differs from route_connection only in the source of the traces: `patches` lives as long as the
  // run and is shared by its searches.
  const ConnectionContext context = find_connection(problem, connection_id);
  const NetName& net = context.connection->net_name;
  const auto board = board_obstacles_for(problem, hooks.context);
  const AstarModel model =
      connection_model(problem, context, board->world_for(net, patches.other_nets(net, fixed_traces)));
  return route_with_model(model, known_traces, connection_id, hooks, pad_escape);
}

}  // namespace

RouteResult<TracePath> route_connection_around(const PcbProblem& problem, KnownTraces& known_traces,
                                               ObstacleWorld obstacles, ConnectionID connection_id,
                                               const Hooks& hooks, bool pad_escape) {
  const AstarModel model = connection_model(problem, find_connection(problem, connection_id), std::move(obstacles));
  return route_with_model(model, known_traces, connection_id, hooks, pad_escape);
}

AstarModel connection_search_model(const PcbProblem& problem, ConnectionID connection_id, ObstacleWorld obstacles) {
  return connection_model(problem, find_connection(problem, connection_id), std::move(obstacles));
}

RouteResult<std::vector<ConnectionID>> naive_heuristic_order(const PcbProblem& problem,
                                                             KnownTraces& known_traces,
                                                             const Hooks& hooks, bool pad_escape) {
  std::vector<std::pair<ConnectionID, float>> lengths;
  const auto board = board_obstacles_for(problem, hooks.context);
  for (const auto& [name, net] : problem.nets) {
    if (net.connections.empty()) continue;
    // One world serves all connections of the net; null stands for the other nets' traces, since
    // none is fixed yet.
    const ObstacleWorld obstacles = board->world_for(name, nullptr);
    for (const auto& [id, connection] : net.connections) {
      const AstarModel model = connection_model(problem, find_connection(problem, id), obstacles);
      RouteResult<TracePath> path = route_with_model(model, known_traces, id, hooks, pad_escape);
      // One connection that cannot be routed, even with no foreign traces in the way, ends the
      // ordering and with it the run.
      if (!path) {
        hooks.diag("A star algorithm failed\n");
        return route_error(path.error().kind, "A* algorithm failed in initial heuristic calculation");
      }
      const float length = static_cast<float>(path->total_length);
      if (std::isnan(length)) invariant_failure(fmt::format("Trace length of {} is NaN", id));
      lengths.emplace_back(id, length);
    }
  }

  // An array min-heap filled by pushes only; its array is the order.
  std::vector<std::pair<ConnectionID, float>> heap;
  heap.reserve(lengths.size());
  for (const auto& entry : lengths) {
    heap.push_back(entry);
    std::size_t i = heap.size() - 1;
    // Climbs while strictly shorter than the parent, so equal lengths stay in push order along a
    // path. Lengths 4, 3, 2 pushed in turn give 4, then 3 4, then 2 4 3: the shortest is first,
    // but the rest is unsorted. Sorting here would change the order in which the search tries
    // connections.
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!strictly_less(heap[i].second, heap[parent].second)) break;
      std::swap(heap[i], heap[parent]);
      i = parent;
    }
  }
  std::vector<ConnectionID> order;
  order.reserve(heap.size());
  for (const auto& [id, length] : heap) order.push_back(id);
  return order;
}

RouteResult<PcbSolution> naive_backtrack(const PcbProblem& problem, KnownTraces& known_traces,
                                         const std::optional<std::vector<ConnectionID>>& heuristics,
                                         const Hooks& hooks, bool pad_escape) {
  const std::string_view phase = pad_escape ? kEscapePhase : kPhase;
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not running naive backtrack\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }
  std::vector<ConnectionID> order;
  if (heuristics) {
    order = *heuristics;
  } else {
    auto computed = naive_heuristic_order(problem, known_traces, hooks, pad_escape);
    if (!computed) return std::unexpected(std::move(computed.error()));
    order = std::move(*computed);
  }
  // A board without connections has nothing to route: its empty solution is found below.
  if (order.empty() && heuristics) invariant_failure("There must be at least one connection to start with");

  // Each fixed trace is indexed once for all the searches that route around it.
  TracePatches patches(problem);
  std::vector<NaiveBacktrackNode> stack(1);
  // The root state has no fixed traces and the whole order still to route.
  stack.front().alternative_connections.assign(order.begin(), order.end());
  std::size_t total_connections = 0;
  // Used for progress reports only; success is decided by the alternatives running out, not by
  // this count.
  for (const auto& [name, net] : problem.nets) total_connections += net.connections.size();
  hooks.report_progress(phase, stack.front().fixed_traces, total_connections);

  while (true) {
    // Reached once the root itself has been dropped, and tested first because back() needs a
    // non-empty stack.
    if (stack.empty()) return route_error(RouteErrorKind::NoSolution, "No solution found");
    if (hooks.stop_requested()) {
      hooks.diag("Stop requested, exiting naive backtrack\n");
      return route_error(RouteErrorKind::Stopped, "Stop requested");
    }
    NaiveBacktrackNode& top = stack.back();
    // Holds because a routed connection is cleared by fix_connection and a state whose routing
    // failed is popped.
    if (top.current_connection) invariant_failure("assertion failed: top_node.current_connection.is_none()");
    display_node(problem, top, 3, false, hooks);

    if (!top.alternative_connections.empty()) {
      const ConnectionID c = top.alternative_connections.front();
      top.alternative_connections.pop_front();
      // fix_connection accepts only the current connection, so this must be set before the call
      // below.
      top.current_connection = c;
      RouteResult<TracePath> path =
          route_among_patches(problem, known_traces, top.fixed_traces, c, hooks, pad_escape, patches);
      if (path) {
        const NetName& net_name = find_connection(problem, c).connection->net_name;
        NaiveBacktrackNode child = fix_connection(top, c, FixedTrace{net_name, std::move(*path), c});
        stack.push_back(std::move(child));  // invalidates `top`
        hooks.report_progress(phase, stack.back().fixed_traces, total_connections);
      } else {
        hooks.diag(fmt::format("Cannot find a path for connection {}, popping node\n", c));
        // Drops the state along with its untried alternatives. With order 1, 2, 3, if 2 fails
        // after 1 was fixed, the root resumes with 2 and its child then tries 1 before 3. If the
        // root's own connection fails, the stack becomes empty.
        stack.pop_back();
        if (!stack.empty()) hooks.report_progress(phase, stack.back().fixed_traces, total_connections);
      }
      continue;
    }
    // Each connection tried here was routed, but its child was later dropped. This ends the run
    // without going back to older states. With order 1, 2, if each blocks the other, the root
    // arrives here with both in its failed list.
    if (!top.failed_connections.empty()) {
      hooks.diag("No more alternative connections but have failed connections, fail to solve\n");
      return route_error(RouteErrorKind::NoSolution,
                         "Failed to solve PCB problem: No more alternative connections but have failed connections");
    }
    // No alternatives and no failures left: each connection handed down to this state has a fixed
    // trace.
    hooks.diag("Successfully solved PCB problem using naive backtrack\n");
    display_node(problem, top, 4, true, hooks);
    return PcbSolution{top.fixed_traces, problem.scale};
  }
}

}  // namespace corvane
