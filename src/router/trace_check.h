// Collision rules between a trace (a step, a via or a whole trace) and the fixed world of a
// connection: the obstacles of each layer and the board border.
//
// Clearance works by pairing bare with widened shapes: the candidate's bare colliders against the
// obstacles widened by their own clearance, and the candidate widened by its clearance against
// the bare obstacles; either hit is a collision. The border is tested against the bare candidate
// only. Every test stops at the first collision and allocates nothing.
#pragma once

#include <array>
#include <cstddef>

#include "geometry/collider.h"
#include "geometry/vec2.h"
#include "model/trace_path.h"
#include "router/astar_model.h"
#include "router/obstacles.h"

namespace corvane {

// One straight step of a trace on `layer`. REQUIRES: from != to (else InvariantError
// "Start and end positions should not be the same"); `layer` has obstacle entries.
bool segment_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer);
bool segment_collides(const AstarModel& model, FixedVec2 from, FixedVec2 to, float width, float clearance,
                      std::size_t layer);

// A via of `diameter` at `position` on one layer.
bool via_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer);
bool via_collides(const AstarModel& model, FixedVec2 position, float diameter, float clearance, std::size_t layer);

// A complete-trace check: true when `trace_path` is free of collisions with the obstacles and
// stays inside the border (prints "Collision with border collider: {b}\n" on a border hit).
struct AstarCheckStruct {
  const TracePath& trace_path;
  const std::array<Collider, 4>& border_colliders;
  const ObstacleLayers& obstacles;
  std::size_t num_layers;

  bool check() const;
};

}  // namespace corvane
