// The input of one A* search: a two-pin connection, its net's widths, and the obstacle world.
// Built by the caller for one connection; shared read-only by the search, its grid geometry,
// its collision checks and its post-processing.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/collider.h"
#include "geometry/vec2.h"
#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "router/obstacles.h"

namespace corvane {

// Whether `p` lies exactly (raw coordinates) on the segment `from`-`to`, ends included; on a
// segment of no length, whether it is that point.
bool on_segment(FixedVec2 p, FixedVec2 from, FixedVec2 to);

struct AstarModel {
  FloatVec2 board_center;
  FloatVec2 board_size;
  FixedVec2 start;  // start pad centre after from_float_vec2 and floor_to_even
  FixedVec2 end;    // end pad centre, likewise
  std::size_t num_layers = 0;
  ObstacleWorld obstacles;  // every layer < num_layers present
  float width = 0.0f;
  float clearance = 0.0f;
  float via_diameter = 0.0f;
  PadLayer start_layers = PadLayer::Front;  // 0: layer 0, 1: last layer, 2: every layer
  PadLayer end_layers = PadLayer::Front;
  // The pads at start and end, for pad escape (pad_escape.h), which may begin a trace elsewhere on
  // a pad whose centre is covered; null where the ends are not pads. They belong to the problem,
  // which outlives every search of it.
  const Pad* start_pad = nullptr;
  const Pad* end_pad = nullptr;
  // The most a found path may cost (length plus via costs, before its straightening): a caller
  // that already holds a trace of about this cost wants nothing dearer, and a search whose
  // cheapest open node's estimate exceeds it ends at once instead of spending its expansion limit.
  double cost_bound = std::numeric_limits<double>::infinity();
  // Copper the search may end on besides the end: a node that lies exactly on one of these
  // segments, on its layer, ends the search as the end does (the polish stage ends a trace on its
  // net's existing copper). The estimates still lead to `end`, a point of that copper. Empty for
  // a search between two pads.
  struct GoalSegment {
    FixedVec2 from;
    FixedVec2 to;
    std::size_t layer = 0;
  };
  std::vector<GoalSegment> goal_segments;
  // Traces a move may cross at a price instead of going round (rip-up's tolled search, which
  // looks for a way that crosses few and seldom ripped traces of other nets): a planar move that
  // collides with a set's traces pays its toll once per stride of its length (at least once), a
  // via that does pays it once; the obstacles stay walls. Empty for every other search.
  struct TolledTraces {
    ObstacleWorld traces;
    double toll = 0.0;
  };
  std::vector<TolledTraces> tolled;
  // With tolled traces, what the found path is straightened around: the obstacles and every
  // tolled trace, so that the straightening crosses no trace the search did not pay for.
  ObstacleWorld straighten_around;

  // Whether `position` on `layer` lies exactly on one of goal_segments.
  bool on_goal_segment(FixedVec2 position, std::size_t layer) const;

  // The four border colliders of the board box (board_border_colliders), built on first use from
  // board_center and board_size and then kept (copies of the model share them). The first call
  // must not race with another call on the same model.
  const std::array<Collider, 4>& border_colliders() const;
  // The board box outline as four lines, for pictures, counter-clockwise from the lower-left
  // corner (bottom, right, top, left); built on first use like border_colliders().
  const std::vector<PrimShape>& border_shapes() const;

 private:
  mutable std::shared_ptr<const std::array<Collider, 4>> border_colliders_;
  mutable std::shared_ptr<const std::vector<PrimShape>> border_shapes_;
};

}  // namespace corvane
