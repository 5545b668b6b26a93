// The A* search: one trace for one two-pin connection, from the start pad centre to the end pad
// centre, on the layers the pads allow, around the obstacles of every layer, changing layers
// through vias where that is cheaper. Moves follow the half-grid (grid_geometry.h); every move is
// tested against the obstacles and the border (trace_check.h). A found path is straightened by
// the post-processing (post_process.h) and returned.
//
// Reads the settings astar_stride (once per search), astar_max_expansions and via_cost. Shows its
// progress through the display rule (levels 0 and 1). Single-threaded.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "model/hooks.h"
#include "model/trace_path.h"
#include "router/astar_model.h"

namespace corvane {

// Statistics of the last search on this thread (for the command line and benchmarks).
struct AstarStats {
  std::size_t expansions = 0;
};

// The routed trace, or "A* search stopped by user", "No path found",
// "A* search exceeded maximum trials".
std::expected<TracePath, std::string> astar(const AstarModel& model, const Hooks& hooks,
                                            AstarStats* stats = nullptr);

}  // namespace corvane
