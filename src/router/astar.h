// The A* search: one trace for one two-pin connection, from the start pad centre to the end pad
// centre, on the layers the pads allow, around the obstacles of every layer, changing layers
// through vias where that is cheaper. Moves follow the half-grid (grid_geometry.h); every move is
// tested against the obstacles and the border (trace_check.h). A found path is straightened by
// the post-processing (post_process.h) and returned.
//
// The search ends when it takes from the open set a node at the end position on one of the end
// pad's layers (a node at the end position on another layer is expanded like any other, so a
// trace never ends on a side where the end pad has no copper).
//
// Reads the settings astar_stride (once per search), astar_max_expansions and via_cost (whenever
// used). Shows its progress through the display rule (hooks.h): the search state at level 0 after
// every expansion and at level 1 at its start and end, the raw and the straightened path at
// level 1; pictures are built only when shown, so a headless search builds none. Prints
// "Directly succeed\n" when it reaches the end in a straight move.
//
// Nodes live in an arena (indices instead of shared pointers; a node is never changed or freed
// before the search returns), so predecessor chains cost no copies. The arena, the open set and
// the closed set are borrowed from the run's scratch pool (RunContext::astar_scratch,
// astar_scratch.h) and given back for the next search, so an expansion allocates nothing beyond
// their amortised growth; a search outside a run uses memory of its own. Single-threaded;
// separate searches may run on separate threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "geometry/direction.h"
#include "geometry/vec2.h"
#include "model/hooks.h"
#include "model/trace_path.h"
#include "router/astar_model.h"
#include "router/route_error.h"

namespace corvane {

// Statistics of one search (for the command line and benchmarks).
struct AstarStats {
  std::size_t expansions = 0;  // nodes taken from the open set and expanded
};

// The routed trace, or "A* search stopped by user" (Stopped: the stop flag was set when the search
// began), "No path found" (NoSolution: the open set ran empty), "A* search exceeded maximum
// trials" (BudgetExceeded: more expansions than astar_max_expansions), "No path within the cost
// bound" (NoSolution: every path left would cost more than model.cost_bound). Broken invariants throw InvariantError.
// `stats`, when given, receives the expansion count whatever the outcome.
RouteResult<TracePath> astar(const AstarModel& model, const Hooks& hooks,
                             AstarStats* stats = nullptr);

// How a search node was reached: None (a start node), Planar (a straight move on the same layer)
// or Vertical (a layer change at the same position, coming from from_layer).
struct AstarNodeDirection {
  enum class Kind : std::uint8_t { None, Planar, Vertical };

  Kind kind = Kind::None;
  Direction direction;         // Planar only
  std::size_t from_layer = 0;  // Vertical only

  static AstarNodeDirection none() { return {}; }
  static AstarNodeDirection planar(Direction d) { return {Kind::Planar, d, 0}; }
  static AstarNodeDirection vertical(std::size_t from_layer) { return {Kind::Vertical, Direction{}, from_layer}; }

  friend bool operator==(const AstarNodeDirection&, const AstarNodeDirection&) = default;
};

// "None", "Planar(Up)", "Vertical { from_layer: 1 }".
std::string to_string(const AstarNodeDirection& direction);

inline constexpr std::uint32_t kNoAstarNode = 0xFFFFFFFFu;

// One search state; immutable once made.
struct AstarNode {
  AstarNodeDirection direction;
  FixedVec2 position;
  std::size_t layer = 0;
  double actual_cost = 0.0;     // step lengths plus via costs from the start
  double actual_length = 0.0;   // step lengths only
  double estimated_cost = 0.0;  // octile distance to the end
  double total_cost = 0.0;      // actual_cost + estimated_cost
  std::uint32_t prev_node = kNoAstarNode;  // index of the predecessor in the search's arena
};

// Whether `node` may follow `prev` (nothing for a first node) in a path: a None node has no
// predecessor; a Planar(d) node lies in direction d from its predecessor on the same layer; a
// Vertical node sits at its predecessor's position, on another layer than from_layer, which is the
// predecessor's layer. Prints a "Warning: ..." line for a None node with a predecessor, a Planar
// direction mismatch (with both positions) and a Planar layer change, to `diagnostics`.
bool is_direction_and_displacement_invariant(const AstarNode& node, const AstarNode* prev,
                                             const DiagnosticsSink& diagnostics = {});

}  // namespace corvane
