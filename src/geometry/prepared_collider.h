// A collider with the parts of the pair test that depend on it alone worked out once — a
// polygon's edge axes and its own projections on them — for indexes that test one shape against
// many. collides(a, b) on prepared colliders answers exactly as collides(a.collider, b.collider)
// (geometry/collider.h): the same float steps in the same order, only not repeated per pair.
// Plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "geometry/collider.h"
#include "geometry/separating_axis.h"

namespace corvane {

// A polygon's edge axis i and the polygon's own projection on it: what the pair tests take of it.
struct AxisPart {
  FloatVec2 axis;
  float lo, hi;

  static AxisPart of(std::span<const FloatVec2> vertices, std::size_t i) {
    const FloatVec2 axis = sat::edge_axis(vertices, i);
    const sat::Interval own = sat::project(vertices, axis);
    return {axis, own.min, own.max};
  }
};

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
        const AxisPart part = AxisPart::of(v, i);
        p.axes[i] = part.axis;
        p.lo[i] = part.lo;
        p.hi[i] = part.hi;
      }
    }
    return p;
  }
  AxisPart part(std::size_t i) const { return {axes[i], lo[i], hi[i]}; }
};

namespace prepared_detail {

// The pair tests of collider.cc, with a polygon's axis parts taken from `part(i)` (made once, or as
// a test comes to need them): the same float steps in the same order.
inline bool circle_circle(const CircleCollider& a, const CircleCollider& b) {
  const float r = a.diameter * 0.5f + b.diameter * 0.5f;
  const FloatVec2 d = a.position - b.position;
  return r * r > d.x * d.x + d.y * d.y;
}

template <class Part>
bool circle_polygon(const CircleCollider& circle, std::span<const FloatVec2> polygon, std::size_t axis_count,
                    Part&& part) {
  const float r = circle.diameter * 0.5f;
  const FloatVec2 c = circle.position;
  for (std::size_t i = 0; i < axis_count; ++i) {
    const AxisPart p = part(i);
    const float centre = c.dot(p.axis);
    if (centre - r > p.hi || p.lo > centre + r) return false;
  }
  return sat::overlaps_on_closest_vertex_axis(polygon, c, r);
}

// a's axes with a's own and b's projections, then b's axes.
template <class PartA, class PartB>
bool polygon_polygon(std::span<const FloatVec2> va, std::size_t count_a, PartA&& part_a,
                     std::span<const FloatVec2> vb, std::size_t count_b, PartB&& part_b) {
  for (std::size_t i = 0; i < count_a; ++i) {
    const AxisPart p = part_a(i);
    const sat::Interval pb = sat::project(vb, p.axis);
    if (p.hi < pb.min || pb.max < p.lo) return false;
  }
  for (std::size_t i = 0; i < count_b; ++i) {
    const AxisPart p = part_b(i);
    const sat::Interval pa = sat::project(va, p.axis);
    if (pa.max < p.lo || p.hi < pa.min) return false;
  }
  return true;
}

inline std::span<const FloatVec2> vertices_of(const PreparedCollider& p) {
  return std::get<PolygonCollider>(p.collider).vertices();
}

inline bool circle_polygon(const CircleCollider& circle, const PreparedCollider& polygon) {
  return circle_polygon(circle, vertices_of(polygon), polygon.axis_count,
                        [&polygon](std::size_t i) { return polygon.part(i); });
}

}  // namespace prepared_detail

inline bool collides(const PreparedCollider& a, const PreparedCollider& b) {
  const auto* ca = std::get_if<CircleCollider>(&a.collider);
  const auto* cb = std::get_if<CircleCollider>(&b.collider);
  const bool pa = std::holds_alternative<PolygonCollider>(a.collider);
  const bool pb = std::holds_alternative<PolygonCollider>(b.collider);
  if (ca != nullptr && cb != nullptr) return prepared_detail::circle_circle(*ca, *cb);
  if (ca != nullptr && pb) return prepared_detail::circle_polygon(*ca, b);
  if (pa && cb != nullptr) return prepared_detail::circle_polygon(*cb, a);
  if (pa && pb) {
    return prepared_detail::polygon_polygon(
        prepared_detail::vertices_of(a), a.axis_count, [&a](std::size_t i) { return a.part(i); },
        prepared_detail::vertices_of(b), b.axis_count, [&b](std::size_t i) { return b.part(i); });
  }
  return corvane::collides(a.collider, b.collider);  // a border: the plain test
}

}  // namespace corvane
