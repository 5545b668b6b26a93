// Collision rules between a trace (a step, a via or a whole trace) and the fixed world of a
// connection: the obstacles of each layer and the board border.
//
// Clearance works by pairing bare with widened shapes: the candidate's bare colliders against the
// obstacles widened by their own clearance, and the candidate widened by its clearance against
// the bare obstacles; either hit is a collision. The border is tested against the bare candidate
// only. Every test stops at the first collision and allocates nothing.
//
// Every test takes the caller's collision scratch (geometry/collision_scratch.h), the memory its
// index queries reuse; one thread uses a scratch at a time.
//
// The exact collider tests judge; each obstacle set's index (geometry/obstacle_grid.h) answers
// first where it can without changing an answer: a step or via whose reach meets no cell near a
// counted obstacle is free of that set, and one whose end point lies in a cell that a counted
// obstacle covers collides with it. The border is likewise skipped when the step's box lies well
// inside it. A sweep along a move (StepSweep) also answers "collides" without a pair test for a
// step long enough that a point of an obstacle lies deep inside its shapes (StepSweep::sure_hit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/collider.h"
#include "geometry/collision_scratch.h"
#include "geometry/vec2.h"
#include "model/trace_path.h"
#include "router/astar_model.h"
#include "router/obstacles.h"
#include "util/diagnostics.h"

namespace corvane {

// One straight step of a trace on `layer`: the step's widened colliders against the bare
// obstacles, then its bare colliders against the widened obstacles, then its bare colliders
// against each border collider. REQUIRES: from != to (else InvariantError "Start and end
// positions should not be the same"); `layer` has obstacle entries (else "no entry found for key").
bool segment_collides(const ObstacleWorld& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer, CollisionScratch& scratch);
bool segment_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer, CollisionScratch& scratch);
bool segment_collides(const AstarModel& model, FixedVec2 from, FixedVec2 to, float width, float clearance,
                      std::size_t layer, CollisionScratch& scratch);

// Steps that share one region, tested together: the probes of one move (from `a` toward points of
// the segment a–b), or the short steps around one point (a == b, within `slack`). The obstacles
// near the region are looked up once; each step inside it then gets exactly the answer
// segment_collides(model, from, to, model.width, model.clearance, layer) would give. The model
// and the scratch must outlive the sweep, which keeps its candidates in a list the scratch lends;
// one thread.
//
// The candidates are ordered by how long a step from `a` must be before its shapes can come
// within a margin of them: a step of L raw units (along the move, or in any direction when
// a == b) is tested against those a step of L can reach only, since the pair test separates it
// from the others by more than its rounding. A binary search along a move thus tests few
// obstacles per probe, and most of its probes none.
class StepSweep {
 public:
  StepSweep(const AstarModel& model, FixedVec2 a, FixedVec2 b, std::size_t layer, CollisionScratch& scratch,
            float slack = 0.0f);
  ~StepSweep();
  StepSweep(const StepSweep&) = delete;
  StepSweep& operator=(const StepSweep&) = delete;

  // REQUIRES: from != to (InvariantError "Start and end positions should not be the same"), and
  // the step inside the region.
  bool collides(FixedVec2 from, FixedVec2 to) const;

  // The length (raw units) from which every step from `a` along the move surely collides: where
  // a point of an obstacle comes so far inside the step's shapes that the pair test, whatever its
  // rounding, finds them overlapping, worked out from the obstacles' shapes in closed form (at the
  // first ask). collides() answers such steps without a pair test; shorter ones still take it.
  // The largest value when no step is sure to collide, and for a sweep around a point.
  std::uint32_t sure_hit() const;

 private:
  // The length of the step from `a` to `to` in raw units when the ordering holds for it (along the
  // move, or around the point within the slack), else the largest value (every candidate is tested).
  std::uint32_t step_length(FixedVec2 from, FixedVec2 to) const;
  // The candidates of source k that a step of `length` raw units along the move may reach (every
  // one for kNever, a step off the move): the tail of its list.
  std::span<const std::uint32_t> reached_by(std::size_t k, std::uint32_t length) const;
  // Whether the start discs every step from `a` shares collide (worked out at the first ask).
  bool start_collides() const;

  const AstarModel& model_;
  CollisionScratch& scratch_;
  std::size_t layer_;
  bool exact_only_;  // a step without width: every step takes segment_collides itself
  FixedVec2 a_;
  int unit_x_ = 0, unit_y_ = 0;     // the move's direction; 0, 0 when a == b
  Turn turn_;                       // the turn of its drawing angle, as Collider::from makes it
  std::uint32_t move_length_ = 0xFFFFFFFFu;  // raw units from a to b; around a point, the longest step within slack
  bool border_clear_ = false;       // every step inside the region is well inside the border
  mutable int start_state_ = -1;    // start_collides(): -1 not known yet, 0 no, 1 yes
  static constexpr std::uint32_t kUnknownLength = 0;  // no step has length 0
  mutable std::uint32_t sure_hit_ = kUnknownLength;   // sure_hit(), once known
  double magnitude_ = 0.0;          // the largest coordinate or size of the move, for margins
  // The candidates of each obstacle set, by entry: the shortest step that may reach each, descending
  // (a step tests the ones it reached last first; the answer does not depend on the order).
  std::array<CollisionScratch::CandidateList*, ObstacleWorld::kMaxSources> candidates_{};
  std::array<bool, ObstacleWorld::kMaxSources> near_{};
};

// A via of `diameter` at `position` on one layer: the bare circle against the widened obstacles,
// the circle widened by `clearance` against the bare obstacles, the bare circle against the border.
bool via_collides(const ObstacleWorld& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer, CollisionScratch& scratch);
bool via_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer, CollisionScratch& scratch);
bool via_collides(const AstarModel& model, FixedVec2 position, float diameter, float clearance, std::size_t layer,
                  CollisionScratch& scratch);

// A complete-trace check: true when `trace_path` stays inside the border and is free of
// collisions with the obstacles. Tests the border first (each border collider against the bare
// colliders of every layer; a hit prints "Collision with border collider: {b}\n" to `diagnostics`),
// then the trace's widened colliders against the bare obstacles and its bare ones against the
// widened obstacles, layer by layer. The referenced objects must outlive the check. A trace
// layer at or above the obstacles' layers is a broken invariant ("no entry found for key").
struct AstarCheckStruct {
  const TracePath& trace_path;
  const std::array<Collider, 4>& border_colliders;
  const ObstacleWorld& obstacles;
  std::size_t num_layers;

  bool check(CollisionScratch& scratch, const DiagnosticsSink& diagnostics = {}) const;
};

// A world of one set that `layers` lends for the duration of a call (no ownership taken).
ObstacleWorld borrowed_world(const ObstacleLayers& layers);

}  // namespace corvane
