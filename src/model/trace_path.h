// A routed two-pin trace: its anchors (corner points with their layers), its straight segments,
// its vias and its length; and what the router and the board view make of it: primitive shapes,
// colliders and a length score (its pictures are in router/search_pictures.h).
//
// Coordinates are exact FixedVec2; shapes and colliders are built in 32-bit floats from the float
// forms of those points. Layers are zero-based copper layer indices of the routing problem.
// Anchor lists keep anchors[i].end_layer == anchors[i + 1].start_layer, and consecutive anchors
// have different positions, one of the eight directions apart.
//
// Clearance is tested by pairing: one side's bare shapes against the other side's shapes widened by
// its clearance (circle diameters and rectangle height grow by 2 × clearance), both ways.
//
// Plain values, cloned freely; const methods are safe to call from several threads, except that
// score() reads the live trace_score_halved setting.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "geometry/collider.h"
#include "geometry/direction.h"
#include "geometry/vec2.h"
#include "geometry/prim_shape.h"

namespace corvane {

using LayerIndex = std::size_t;

struct TraceAnchor {
  FixedVec2 position;
  LayerIndex start_layer = 0;  // the layer on which the trace arrives here
  LayerIndex end_layer = 0;    // the layer on which it leaves; differs from start_layer at a via
  friend bool operator==(const TraceAnchor&, const TraceAnchor&) = default;
};

// One straight piece of copper. REQUIRES (for shapes and colliders): start → end is one of the
// eight directions; otherwise they throw InvariantError with the direction error.
struct TraceSegment {
  FixedVec2 start;
  FixedVec2 end;
  LayerIndex layer = 0;
  float width = 0.0f;
  float clearance = 0.0f;

  // Circle(start, width), Circle(end, width), and the Rectangle centred on the midpoint, as wide
  // as the segment is long, as high as the trace is wide, rotated to the segment's direction.
  std::array<PrimShape, 3> shapes() const;
  // The same three with width + 2 × clearance for both circle diameters and the rectangle height.
  std::array<PrimShape, 3> clearance_shapes() const;
  std::array<Collider, 3> colliders() const;
  std::array<Collider, 3> clearance_colliders() const;

  // False on different layers; otherwise true iff a bare collider of this segment meets a
  // clearance collider of `other`, or a clearance collider of this one meets a bare one of
  // `other`. Stops at the first collision; allocates nothing.
  bool collides_with(const TraceSegment& other) const;

  friend bool operator==(const TraceSegment&, const TraceSegment&) = default;
};

struct TraceVia {
  FixedVec2 position;
  LayerIndex min_layer = 0;  // the layers the trace joins here; the via's copper (a through
                             // via, as the session writes it) is on every layer
  LayerIndex max_layer = 0;
  float diameter = 0.0f;
  float clearance = 0.0f;  // the trace's clearance
  friend bool operator==(const TraceVia&, const TraceVia&) = default;
};

struct TracePath {
  std::vector<TraceAnchor> anchors;  // from the start pad to the end pad
  std::vector<TraceSegment> segments;
  std::vector<TraceVia> vias;
  double total_length = 0.0;  // sum of the Euclidean segment lengths; vias add nothing

  // One segment per consecutive anchor pair (on the first anchor's end_layer), a via at every
  // inner anchor (never the first or the last) whose two layers differ, and the total length from
  // the exact 64-bit float positions. REQUIRES: at least one anchor (otherwise InvariantError).
  static TracePath from_anchors(std::vector<TraceAnchor> anchors, float width, float clearance, float via_diameter);

  // True iff some segment of this path collides with some segment of `other` (vias are not
  // tested). Stops at the first collision. Allocates nothing: colliders are built per segment on
  // demand, and segment pairs whose reach (the segment widened by its larger half-width, plus a
  // margin far above float rounding) cannot overlap are skipped without building any.
  bool collides_with(const TracePath& other) const;

  // Element L (for every L in 0..num_layers-1, possibly empty) holds the shapes on layer L: for
  // each segment its shapes on its layer, then for each via Circle(position, diameter) on every
  // layer from min_layer to max_layer. The clearance forms widen by 2 × clearance.
  // A segment or via outside 0..num_layers-1 throws InvariantError.
  std::vector<std::vector<PrimShape>> shapes_by_layer(std::size_t num_layers) const;
  std::vector<std::vector<PrimShape>> clearance_shapes_by_layer(std::size_t num_layers) const;
  std::vector<std::vector<Collider>> colliders_by_layer(std::size_t num_layers) const;
  std::vector<std::vector<Collider>> clearance_colliders_by_layer(std::size_t num_layers) const;

  // exp(-ln 2 / trace_score_halved × total_length): halves for every trace_score_halved units of
  // length (the setting of that name). A result outside [0, 1] (a negative length or setting)
  // throws "Score must be between 0 and 1, got: {score}".
  double score(double trace_score_halved) const;

  // The segment lengths recomputed from the positions and summed, in 64-bit floats.
  double segment_length_sum() const;

  friend bool operator==(const TracePath&, const TracePath&) = default;
};

}  // namespace corvane
