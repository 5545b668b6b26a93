// Naive backtracking: routes a whole board connection by connection in a given order with a stack
// of search states; a connection that cannot be routed makes the search drop the newest state and
// try another connection first. Runs alone when the Bayesian search is off, and as its fallback.
//
// Every connection is routed around the pads of the other nets and the traces of other nets fixed
// so far; the traces already found for it in this run (known_traces) are tried before A*, and every
// trace A* finds is added to them. The statistic num_naive_path_finding_calls grows by one before
// each A* call. Progress lines go through diag(); node pictures follow the display rule (level 3
// for search nodes, level 4 without blocking for the solution); Hooks::report_progress hears of
// the start and of every state pushed or dropped.
//
// Single-threaded: runs on the router's worker thread; only the stop flag and the command level
// are read from other threads.
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "router/route_error.h"
#include "router/astar_model.h"

namespace corvane {

// One search state. `current_connection` is set only while the node is being processed (between
// taking an alternative and routing it); a node resting on the stack has none.
struct NaiveBacktrackNode {
  std::optional<ConnectionID> current_connection;
  std::deque<ConnectionID> alternative_connections;  // still to route from this node, next first
  std::vector<ConnectionID> failed_connections;      // routed from here, their continuation died
  FixedTraces fixed_traces;

  friend bool operator==(const NaiveBacktrackNode&, const NaiveBacktrackNode&) = default;
};

// Routes every connection of `problem`. `heuristics` is the order to try, first entry first;
// when absent the order comes from naive_heuristic_order. known_traces must hold an entry
// (possibly empty) for every connection.
// Errors: "Stop requested" (Stopped), "No solution found" (the stack ran empty; NoSolution),
// "A* algorithm failed in initial heuristic calculation" (the kind of the failed search),
// "Failed to solve PCB problem: No more alternative connections but have failed connections"
// (NoSolution).
// A problem without connections and without heuristics is solved by the empty solution.
// `pad_escape` turns on the pad escape stage (pad_escape.h) for every search of the run; its
// progress phase is then "naive backtracking with pad escapes".
RouteResult<PcbSolution> naive_backtrack(const PcbProblem& problem, KnownTraces& known_traces,
                                         const std::optional<std::vector<ConnectionID>>& heuristics,
                                         const Hooks& hooks, bool pad_escape = false);

// Fixes `trace` for `connection_id`, which must be node's current connection (InvariantError
// "Cannot add a fixed connection that is not the current connection" otherwise, "fix_connection
// needs a current connection" when there is none). Returns the child: node's fixed traces plus
// this one, node's remaining alternatives with node's failed connections pushed onto the front one
// by one (so the last failed connection comes first), no failed connections. Changes node: its
// current connection is cleared and `connection_id` joins its failed connections.
NaiveBacktrackNode fix_connection(NaiveBacktrackNode& node, ConnectionID connection_id, FixedTrace trace);

// The order used when no heuristics are given: every connection (nets in problem order,
// connections by id) is routed alone around the other nets' pads, known traces first, then A*
// (each path A* finds joins known_traces); the (connection, length) pairs are pushed in that order
// onto an array min-heap that climbs only on strictly smaller lengths, and the order is the heap's
// array. The first entry is a shortest connection; the rest are not sorted.
// Error: "A* algorithm failed in initial heuristic calculation" (after printing
// "A star algorithm failed\n"), of the kind of the search that failed.
RouteResult<std::vector<ConnectionID>> naive_heuristic_order(const PcbProblem& problem,
                                                             KnownTraces& known_traces,
                                                             const Hooks& hooks, bool pad_escape = false);

// Routes `connection_id` around the pads of the other nets and the traces of `fixed_traces` that
// belong to other nets: the first trace of known_traces[connection_id] that still fits (no A*
// call), else A* (counted, and its trace appended to known_traces). Errors are A*'s texts.
RouteResult<TracePath> route_connection(const PcbProblem& problem, KnownTraces& known_traces,
                                        const FixedTraces& fixed_traces,
                                        ConnectionID connection_id, const Hooks& hooks,
                                        bool pad_escape = false);

// route_connection around `obstacles` as given (the board's and the other nets' obstacles, each
// set leaving out the connection's own net).
RouteResult<TracePath> route_connection_around(const PcbProblem& problem, KnownTraces& known_traces,
                                               ObstacleWorld obstacles, ConnectionID connection_id,
                                               const Hooks& hooks, bool pad_escape = false);

// The A* input for `connection_id`: its pads and its net's widths, around `obstacles` (what
// route_connection searches when given the board's world for the net and the other nets' traces).
// REQUIRES: a connection of `problem` (InvariantError "no entry found for key").
AstarModel connection_search_model(const PcbProblem& problem, ConnectionID connection_id, ObstacleWorld obstacles);

}  // namespace corvane
