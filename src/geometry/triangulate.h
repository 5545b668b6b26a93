// Cuts a simple polygon (concave allowed, either orientation) into triangles whose union is the
// polygon, so that an area of any outline can be tested with convex pieces.
//
// Repeated points (a closing point equal to the first one included) and points on a straight line
// between their neighbours are dropped first. Ear clipping in 64-bit floats. A polygon that is not
// simple (two edges cross) is covered by its bounding box (two triangles) instead, so the union
// never misses any of the polygon's area. Fewer than
// three distinct points give no triangle. Deterministic; no state.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "geometry/vec2.h"

namespace corvane {

using Triangle = std::array<FloatVec2, 3>;

std::vector<Triangle> triangulate(std::span<const FloatVec2> polygon);

}  // namespace corvane
