// The router's entry point and its main search.
//
// The Bayesian search starts from a node whose candidates come from a fresh probabilistic model
// and repeatedly fixes the most probable candidate that does not collide with the traces fixed so
// far, pushing each new state onto a stack and rebuilding the model every
// update_probability_skip_stride steps. When none of the best num_top_ranked_to_try candidates can
// be fixed, it hands the order in which it fixed connections, followed by the rest in id order, to
// naive backtracking, which finishes the board. Once it may sample no more (a stop request, or its
// share of the run's work spent), it fixes the candidates its top node still ranks wherever they
// fit and reports that state as progress before it answers "Stop requested": the largest state a
// stopped or yielding search leaves behind.
//
// Single-threaded: runs on the algorithm worker, which may be blocked inside a display until the
// user continues. Progress lines go through diag().
#pragma once

#include <expected>
#include <string>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"
#include "router/route_error.h"

namespace corvane {

// Routes every connection of `problem` with the Bayesian search (use_bayesian) or with naive
// backtracking alone. Prints "PCB problem solved successfully\n" or "Failed to solve PCB problem:
// {e}\n". A solution that misses connections is refused with "Not all connections were solved.
// Expected: {n}, Found: {m}" (kind Incomplete). A stop request surfaces as "Stop requested"
// (kind Stopped); the searches' own errors keep their kinds.
RouteResult<PcbSolution> solve_pcb_problem(const PcbProblem& problem, bool use_bayesian,
                                           const Hooks& hooks);

// The Bayesian search over `problem`, sharing `known_traces` with every search it runs.
RouteResult<PcbSolution> bayesian_backtrack(const PcbProblem& problem, KnownTraces& known_traces,
                                            const Hooks& hooks);

}  // namespace corvane
