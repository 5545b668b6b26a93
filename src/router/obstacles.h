// The obstacle world of one search: per copper layer the bare obstacle shapes (for pictures), the
// same widened by each obstacle's own clearance, and quad trees of both as colliders.
//
// Built per connection by the searches from the pads of every other net and the fixed traces of
// other nets; the searches then hand it, shared and immutable, to A* and the trace checks.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/collider.h"
#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "geometry/quad_tree.h"

namespace corvane {

struct ObstacleLayers {
  std::vector<std::vector<PrimShape>> shapes;            // by layer, bare (display only)
  std::vector<std::vector<PrimShape>> clearance_shapes;  // by layer, widened (display only)
  std::vector<QuadTree> colliders;                       // by layer, bare
  std::vector<QuadTree> clearance_colliders;             // by layer, widened by their clearance

  // Empty sets for `num_layers` layers, quad-tree roots from the board box.
  static ObstacleLayers empty(const PcbProblem& problem);

  std::size_t num_layers() const { return colliders.size(); }

  // Adds a pad on its layers (Front: 0, Back: last, Both: every layer).
  void add_pad(const Pad& pad);
  // Adds a whole trace: its segments on their layers and its vias on every layer they span.
  void add_trace(const TracePath& path);
  // Adds only the segments of a trace (vias left out).
  void add_trace_segments(const TracePath& path);
  // Adds the edges of the board outline (a closed polygon) that do not lie on its bounding box,
  // as thin rectangles on every layer that a candidate's bare copper may not touch. Nothing for
  // a rectangular outline.
  void add_outline(const std::vector<FloatVec2>& outline);
};

// How thick an outline edge collider is (millimetres): enough to be hit by copper touching the
// line, too thin to matter for routing.
inline constexpr float kOutlineEdgeThickness = 0.001f;

// The obstacles of a connection of `net`: the board outline where it is not its box, the pads on
// no net, the pads of every other net, plus every trace of `fixed_traces` whose net differs from
// `net`. Pads and traces of `net` itself are not obstacles.
ObstacleLayers build_obstacles(const PcbProblem& problem, const NetName& net, const FixedTraces& fixed_traces);

// The layers a pad may be entered on: Front → {0}, Back → {num_layers − 1}, Both → all.
// (The same codes serve as the start and end layer sets of a search.)
bool pad_layer_contains(PadLayer layers, std::size_t layer, std::size_t num_layers);

}  // namespace corvane
