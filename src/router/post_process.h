// Post-processing of a raw A* path: removes redundant anchors, pushes zigzag jogs out of the way
// and cuts corners with 45° chamfers, on one layer at a time, accepting a change only when the
// changed segments pass the search's own collision test. Anchor layers never change.
//
// The driver (post_process) repeats the passes until nothing changes:
//   1. remove_redundant_anchor until no change;
//   2. rounds of: straighten_zigzag until no change, cut_corner until no change, then while
//      split_corner changes something, cut_corner once more; a round counts as a change only when
//      a straighten_zigzag or cut_corner call changed something (a split alone does not);
//   3. remove_redundant_anchor until no change.
// Each pass makes at most one change and reports whether it did.
//
// Every failure is a broken invariant (inconsistent layers, non-octilinear pieces, impossible
// geometry) and throws InvariantError; a path produced by the search never causes one.
// Stateless; safe to call from several threads on different anchor lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "geometry/collision_scratch.h"
#include "geometry/direction.h"
#include "geometry/vec2.h"
#include "model/trace_path.h"
#include "router/astar_model.h"
#include "util/small_vector.h"

namespace corvane {

// The straightened trace built from `anchors` (TracePath::from_anchors) with add_end_vias.
// REQUIRES: at least one anchor; consecutive anchors octilinear and layer-linked.
// The collision tests use `scratch`.
TracePath post_process(const std::vector<TraceAnchor>& anchors, const AstarModel& checker, float width,
                       float clearance, float via_diameter, CollisionScratch& scratch);

// Adds the vias that TracePath::from_anchors leaves out: at the first anchor and at the last one
// when it changes layer (a search that changes layer on a pad's position). Without them a trace
// that leaves or reaches a one-sided pad on the other side would not be connected to it.
void add_end_vias(TracePath& path, float via_diameter, float clearance);

// The collision test used by the passes: the search's segment_collides with the connection's
// width and clearance, with the caller's collision scratch.
struct SegmentChecker {
  const AstarModel& model;
  float width = 0.0f;
  float clearance = 0.0f;
  CollisionScratch& scratch;

  bool collides(FixedVec2 from, FixedVec2 to, std::size_t layer) const;
};

// Removes the first middle anchor b of a window a, b, c that changes no layer and lies on a
// straight run (a = b, b = c, or the same direction a → b and b → c). With a `checker`, a straight
// run is merged only when the merged segment a → c passes it: the collision test works in floats,
// so two free collinear pieces can make a joined segment that grazes an obstacle, and post_process
// must never return a segment the search's test refuses.
// Throws "End layer of anchor {a} should match start layer of anchor {b}" on broken layer links.
bool remove_redundant_anchor(std::vector<TraceAnchor>& optimized, const SegmentChecker* checker = nullptr);

// Slides the first free zigzag jog p0 → p1 → p2 → p3 (p0 → p1 and p2 → p3 in one direction, the
// jog p1 → p2 in another) back to p0, else forward to p3, else back as far as it is free.
bool straighten_zigzag(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker);

// Cuts the first corner window p0 → p1 → p2 → p3 that turns twice the same way (or a split corner,
// p1 = p2) with a chamfer in the middle direction, as far as it is free.
bool cut_corner(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker);

// Duplicates the first inner anchor that changes no layer and turns by 90° or 135°: the zero-length
// middle segment that cut_corner then turns into a chamfer.
bool split_corner(std::vector<TraceAnchor>& optimized);

// Replaces the anchors between two anchors i < j of one run on one layer (no layer change between
// them) by the shortest octilinear way from i to j — one straight piece and one diagonal, in
// either order — when it is shorter by more than `min_gain` millimetres and both pieces pass
// `checker`; the farthest j first, from each i in turn. What the passes of post_process leave: they
// change a few anchors at a time, and a run that winds round obstacles gone since the search
// keeps its bends. Returns whether it changed anything.
bool shortcut_bends(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker, double min_gain);

// A straight line through `point` along `direction`'s unit components.
struct Line {
  FixedVec2 point;
  Direction direction;
};

// The crossing of two octilinear lines, computed on a's parameter with fixed-point division
// (truncating toward zero). Throws "Lines are parallel, no intersection", and "Intersection point
// does not lie on the other line" when the truncated point misses b.
FixedVec2 line_intersection(Line a, Line b);

// Up to three segments (from, to) that a shift of the path would make.
using ShiftSegments = SmallVector<std::pair<FixedVec2, FixedVec2>, 3>;

// The largest raw shift t in [start, end) found by bisection for which none of
// segments_for_shift(t) with distinct ends collides on `layer`; `start` is assumed free.
// Throws "start_length should be less than end_length" unless start < end.
std::int64_t largest_free_shift(std::int64_t start, std::int64_t end,
                                const std::function<ShiftSegments(std::int64_t)>& segments_for_shift,
                                const SegmentChecker& checker, std::size_t layer);

}  // namespace corvane
