// A collider with the parts of the pair test that depend on it alone worked out once — a
// polygon's edge axes and its own projections on them — for indexes that test one shape against
// many. collides(a, b) on prepared colliders answers exactly as collides(a.collider, b.collider)
// (geometry/collider.h): the same float steps in the same order, only not repeated per pair.
// Plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "geometry/collider.h"
#include "geometry/separating_axis.h"

namespace corvane {

struct PreparedCollider {
  Collider collider;
  std::uint8_t axis_count = 0;          // a polygon's edge axes (a circle or border: 0)
  std::array<FloatVec2, 4> axes{};      // edge order
  std::array<float, 4> lo{}, hi{};      // the polygon's projection on each

  static PreparedCollider of(const Collider& collider) {
    PreparedCollider p{collider};
    if (const auto* polygon = std::get_if<PolygonCollider>(&collider)) {
      const auto v = polygon->vertices();
      p.axis_count = static_cast<std::uint8_t>(sat::edge_axis_count(v));
      for (std::size_t i = 0; i < p.axis_count; ++i) {
        p.axes[i] = sat::edge_axis(v, i);
        const sat::Interval own = sat::project(v, p.axes[i]);
        p.lo[i] = own.min;
        p.hi[i] = own.max;
      }
    }
    return p;
  }
};

namespace prepared_detail {

// circle_polygon of collider.cc with the polygon's axes and projections taken from `polygon`.
inline bool circle_polygon(const CircleCollider& circle, const PreparedCollider& polygon) {
  const float r = circle.diameter * 0.5f;
  const FloatVec2 c = circle.position;
  for (std::size_t i = 0; i < polygon.axis_count; ++i) {
    const float centre = c.dot(polygon.axes[i]);
    if (centre - r > polygon.hi[i] || polygon.lo[i] > centre + r) return false;
  }
  return sat::overlaps_on_closest_vertex_axis(std::get<PolygonCollider>(polygon.collider).vertices(), c, r);
}

// polygon_polygon of collider.cc: a's axes with a's own and b's projections, then b's axes.
inline bool polygon_polygon(const PreparedCollider& a, const PreparedCollider& b) {
  const auto va = std::get<PolygonCollider>(a.collider).vertices();
  const auto vb = std::get<PolygonCollider>(b.collider).vertices();
  for (std::size_t i = 0; i < a.axis_count; ++i) {
    const sat::Interval pb = sat::project(vb, a.axes[i]);
    if (a.hi[i] < pb.min || pb.max < a.lo[i]) return false;
  }
  for (std::size_t i = 0; i < b.axis_count; ++i) {
    const sat::Interval pa = sat::project(va, b.axes[i]);
    if (pa.max < b.lo[i] || b.hi[i] < pa.min) return false;
  }
  return true;
}

}  // namespace prepared_detail

inline bool collides(const PreparedCollider& a, const PreparedCollider& b) {
  const auto* ca = std::get_if<CircleCollider>(&a.collider);
  const auto* cb = std::get_if<CircleCollider>(&b.collider);
  const bool pa = std::holds_alternative<PolygonCollider>(a.collider);
  const bool pb = std::holds_alternative<PolygonCollider>(b.collider);
  if (ca != nullptr && cb != nullptr) {
    const float r = ca->diameter * 0.5f + cb->diameter * 0.5f;
    const FloatVec2 d = ca->position - cb->position;
    return r * r > d.x * d.x + d.y * d.y;
  }
  if (ca != nullptr && pb) return prepared_detail::circle_polygon(*ca, b);
  if (pa && cb != nullptr) return prepared_detail::circle_polygon(*cb, a);
  if (pa && pb) return prepared_detail::polygon_polygon(a, b);
  return corvane::collides(a.collider, b.collider);  // a border: the plain test
}

}  // namespace corvane
