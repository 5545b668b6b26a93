// Post-processing of a raw A* path: removes redundant anchors, pushes zigzag jogs out of the way
// and cuts corners with 45° chamfers, on one layer at a time, accepting a change only when the
// changed segments pass the search's own collision test. Anchor layers never change.
#pragma once

#include <vector>

#include "model/trace_path.h"
#include "router/astar_model.h"

namespace corvane {

// The straightened trace built from `anchors` (TracePath::from_anchors).
TracePath post_process(const std::vector<TraceAnchor>& anchors, const AstarModel& checker, float width,
                       float clearance, float via_diameter);

}  // namespace corvane
