// One whole routing run as a value: the router's entry point with an optional time limit, the
// largest fixed state it reached, and the statistics of what it routed — so that callers (the
// command line, the application's worker, benchmarks) never parse message texts.
//
// The run's status, from the kind of the router's error (route_error.h):
//   Complete  every connection routed; `solution` holds it.
//   Partial   the router ended on a state that misses connections (kind Incomplete: "Not all
//             connections were solved. ...", "Rip-up and reroute left ...", "The work budget ...
//             is spent ...").
//   Stopped   the stop flag was set (by the caller or by the time limit): kind Stopped, or any
//             failure once the flag is set — unless the state it stopped on fixes every
//             connection, which is a whole routing: Complete.
//   Failed    the search gave up (kinds NoSolution and BudgetExceeded: "No solution found", an
//             A* error, ...).
// The stages: the search (solve_pcb_problem: Bayesian or naive backtracking, then pad escapes),
// then, when it gives up or has used its share of the run's work (search_work_share), rip-up and
// reroute from the largest fixed state (rip_up_reroute.h; setting rip_up_stage). A board the
// search completes within its share routes exactly as the search alone routes it. Then, unless
// stopped, the polish stage (polish.h; setting polish_stage) on the solution or the largest fixed
// state, and for a state that misses connections one more search of each; a state that then
// misses none is a solution. A run that ends short says how many connections the state it ends
// on leaves unrouted, in the words of the stage that ended short.
//
// Every run ends by itself: its work budget (work_budget.h; work_budget units per connection)
// is counted in what the router does, never in time, so the same board takes the same decisions
// on every run, machine and thread count. The search and rip-up and reroute leave a part of it
// (the finishing reserve) to the polish stage and the retry after it, which take their allowances
// within what the total has left, so that the whole run stays within it. A run that spends it
// ends Partial with the largest state it reached. The time limit, when given, is an outer bound only: it stops the run.
//
// Whatever the status, `largest_fixed` holds the largest set of traces fixed at once during the
// run (the solution's traces when complete) and the statistics describe it.
//
// Single run on the caller's thread, which may hand the searches of a sampling round to a pool of
// `jobs` threads made for the run; the time limit uses one helper thread. The run joins them all
// before returning. On a complete run the statistics total_length, num_vias and
// time_elapsed are recorded into the run context's Statistics; the path-search counters count as
// the router goes (reset them before the run if they should count this run only).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"

namespace corvane {

enum class RunStatus { Complete, Partial, Stopped, Failed };

// What the polish stage did, when it ran.
struct PolishSummary {
  double seconds = 0.0;  // wall time of the stage (and of the retry of missing connections)
  std::size_t searches = 0;
  std::size_t improved = 0;     // traces replaced
  std::size_t vias_before = 0;  // of the state it was given
  double length_before = 0.0;
  std::size_t retried = 0;  // missing connections routed after it
  double pad_span = 0.0;    // the pads' octilinear distance summed over the polished traces
  std::size_t reroutes_kept = 0;  // traces rerouted by moving the traces in their way
  std::size_t vias_needed = 0;    // polished traces whose pads share no layer (a via each at least)
};

struct RoutingOptions {
  bool use_bayesian = true;
  std::optional<double> time_limit_seconds;  // sets the stop flag when it passes
  // Threads for the searches of a sampling round (0: one per core; 1: the caller's alone). The
  // result is the same for every count. Unused when the hooks' context brings its own threads.
  std::size_t jobs = 0;
};

struct RoutingOutcome {
  RunStatus status = RunStatus::Failed;
  std::optional<PcbSolution> solution;  // Complete only
  FixedTraces largest_fixed;
  std::size_t total_connections = 0;
  std::string error;  // the router's message unless Complete
  bool time_limit_reached = false;
  // Of the solution, else of largest_fixed.
  double total_length = 0.0;  // sum of segment_length_sum, 64-bit
  std::size_t num_vias = 0;
  double seconds = 0.0;  // wall time of the run
  std::optional<PolishSummary> polish;  // set when the polish stage ran

  bool complete() const { return status == RunStatus::Complete; }
};

// Runs solve_pcb_problem on `problem` with `hooks`. Hooks::on_progress, if set, is still called
// (after the run has noted the state).
RoutingOutcome route_problem(const PcbProblem& problem, const RoutingOptions& options, Hooks hooks);

// The number of connections of `problem`.
std::size_t count_connections(const PcbProblem& problem);

}  // namespace corvane
