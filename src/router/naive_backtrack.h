// Naive backtracking: routes a whole board connection by connection in a given order with a stack
// of search states; a connection that cannot be routed makes the search drop the newest state and
// try another connection first. Runs alone when the Bayesian search is off, and as its fallback.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"

namespace corvane {

// Routes every connection of `problem`. `heuristics` is the order to try (computed from the
// shortest initial traces when absent). Errors: "Stop requested", "No solution found",
// "A* algorithm failed in initial heuristic calculation", "Failed to solve PCB problem: No more
// alternative connections but have failed connections".
std::expected<PcbSolution, std::string> naive_backtrack(const PcbProblem& problem, KnownTraces& known_traces,
                                                        const std::optional<std::vector<ConnectionID>>& heuristics,
                                                        const Hooks& hooks);

}  // namespace corvane
