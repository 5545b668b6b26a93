// The arithmetic of the separating-axis tests shared by the collider pair tests and the quad
// tree's cell tests: axis normalisation, projections, polygon edge axes and the circle's
// closest-vertex axis. All in 32-bit floats, allocation-free, inline (the innermost loop of the
// router runs through these).
#pragma once

#include <cstddef>
#include <limits>
#include <span>

#include "geometry/vec2.h"

namespace corvane::sat {

// v / |v| when |v| > the 32-bit epsilon; otherwise v unchanged (a degenerate edge keeps its zero
// axis).
inline FloatVec2 normalise(FloatVec2 v) {
  const float len = v.length();
  if (len > std::numeric_limits<float>::epsilon()) return {v.x / len, v.y / len};
  return v;
}

struct Interval {
  float min;
  float max;
};

// [min, max] of the vertices' projections on `axis`, starting from ±the largest finite float.
inline Interval project(std::span<const FloatVec2> vertices, FloatVec2 axis) {
  Interval out{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (FloatVec2 v : vertices) {
    const float p = v.dot(axis);
    if (p < out.min) out.min = p;
    if (p > out.max) out.max = p;
  }
  return out;
}

// A two-vertex polygon is a line: its closing edge is the same line, so only edge 0 counts.
inline std::size_t edge_axis_count(std::span<const FloatVec2> vertices) {
  return vertices.size() == 2 ? 1 : vertices.size();
}

// The normalised perpendicular (-ey, ex) of edge i, from vertex i to vertex (i + 1) mod n.
inline FloatVec2 edge_axis(std::span<const FloatVec2> vertices, std::size_t i) {
  const std::size_t next = i + 1 == vertices.size() ? 0 : i + 1;
  const FloatVec2 e = vertices[next] - vertices[i];
  return normalise({-e.y, e.x});
}

// The last step of a circle–polygon test: on the axis from the centre towards the closest vertex
// (the first one on ties), do the circle and the polygon overlap (touching counts)?
inline bool overlaps_on_closest_vertex_axis(std::span<const FloatVec2> vertices, FloatVec2 centre, float radius) {
  std::size_t closest = 0;
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const FloatVec2 d = vertices[i] - centre;
    const float dist2 = d.x * d.x + d.y * d.y;
    if (i == 0 || dist2 < best) {
      best = dist2;
      closest = i;
    }
  }
  const FloatVec2 axis = normalise(vertices[closest] - centre);
  const Interval p = project(vertices, axis);
  const float c = centre.dot(axis);
  return c - radius <= p.max && p.min <= c + radius;
}

}  // namespace corvane::sat
