// Colliders: the shapes on which every overlap decision of the router is taken (a search step
// against the pads and traces of its layer, a trace against the board outline, two traces against
// each other), and the pair test between two of them.
//
// A Collider is one of three alternatives, in this order:
//   Circle  (CircleCollider)   a disc;
//   Polygon (PolygonCollider)  a convex polygon, closed from the last vertex back to the first;
//                              exactly two vertices describe a line segment;
//   Border  (BorderCollider)   the half-plane beyond a straight border line: everything on the
//                              side into which the unit `normal` points lies outside the board.
// Clearance is not a property of a collider: callers build a bare and an inflated version of each
// shape and test bare against inflated.
//
// All arithmetic is 32-bit float, in a fixed order, so every decision is reproducible bit for bit.
// Touching circles do not collide; a polygon touching a circle or polygon does; a shape touching a
// border line from inside does not (it must reach strictly past it). Border against Border is a
// broken invariant ("Border with border collision is not defined").
//
// PolygonCollider keeps its vertices in place (at most 4: this system only makes 2-vertex lines and
// 4-vertex rectangles), so colliders are plain 40-byte values, copying one never allocates, and
// collides() allocates nothing. Plain values; safe to share between threads for reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "geometry/vec2.h"
#include "geometry/prim_shape.h"

namespace corvane {

struct CircleCollider {
  FloatVec2 position;
  float diameter = 0.0f;  // REQUIRES: not negative
  friend bool operator==(const CircleCollider&, const CircleCollider&) = default;
};

// A convex polygon of 1 to kMaxVertices vertices, stored in place.
class PolygonCollider {
 public:
  static constexpr std::size_t kMaxVertices = 4;

  // REQUIRES: 1 to kMaxVertices vertices, in order around a convex outline (or a two-point line).
  // Throws InvariantError for an empty list or one that is too long.
  PolygonCollider(std::initializer_list<FloatVec2> vertices);
  explicit PolygonCollider(std::span<const FloatVec2> vertices);

  std::span<const FloatVec2> vertices() const { return {vertices_.data(), count_}; }
  std::size_t size() const { return count_; }
  FloatVec2 operator[](std::size_t i) const { return vertices_[i]; }

  friend bool operator==(const PolygonCollider& a, const PolygonCollider& b);

 private:
  std::array<FloatVec2, kMaxVertices> vertices_{};
  std::uint8_t count_ = 0;
};

struct BorderCollider {
  FloatVec2 point_on_border;
  FloatVec2 normal;  // REQUIRES: a unit vector pointing out of the board
  friend bool operator==(const BorderCollider&, const BorderCollider&) = default;
};

using ColliderVariant = std::variant<CircleCollider, PolygonCollider, BorderCollider>;

// A tagged union of the three alternatives; std::visit, std::get and std::holds_alternative work
// on it directly.
struct Collider : ColliderVariant {
  using ColliderVariant::ColliderVariant;

  // Circle{position, diameter} becomes a Circle; Rectangle{position, width, height, rotation}
  // becomes the 4-vertex Polygon of its corners (-hw,-hh), (hw,-hh), (hw,hh), (-hw,hh) rotated
  // counter-clockwise and moved to position; Line{start, end} becomes the 2-vertex Polygon
  // [start, end] (a line has no width here).
  static Collider from(const PrimShape& shape);

  const ColliderVariant& as_variant() const { return *this; }
  friend bool operator==(const Collider& a, const Collider& b) { return a.as_variant() == b.as_variant(); }
};

// The cosine and sine by which Collider::from turns a rectangle of `rotation_in_degs` degrees
// (looked up for the multiples of 45°, so that a caller turning many rectangles alike asks once).
struct Turn {
  float cos = 1.0f, sin = 0.0f;
  static Turn of(float rotation_in_degs);
};
// Collider::from(RectangleShape{position, width, height, r}) for turn = Turn::of(r).
Collider rectangle_collider(FloatVec2 position, float width, float height, Turn turn);

// True iff the two colliders overlap (rules above). Symmetric. Allocates nothing.
// Throws InvariantError("Border with border collision is not defined") for two borders.
bool collides(const Collider& a, const Collider& b);

// The four borders enclosing the board's bounding box (centre (cx, cy), size (w, h)), in order:
// left (cx - w/2, 0) normal (-1, 0); right (cx + w/2, 0) normal (1, 0);
// top (0, cy + h/2) normal (0, 1); bottom (0, cy - h/2) normal (0, -1).
std::array<Collider, 4> board_border_colliders(FloatVec2 center, FloatVec2 size);

// Diagnostic text, e.g. "Circle(CircleCollider { position: FloatVec2 { x: 1, y: 2 }, diameter: 0.6 })",
// "Polygon(PolygonCollider([FloatVec2 { x: 0, y: 0 }, FloatVec2 { x: 2, y: 0 }]))",
// "Border(BorderCollider { point_on_border: FloatVec2 { x: 10, y: 0 }, normal: FloatVec2 { x: 1, y: 0 } })".
std::string to_string(const Collider& collider);

}  // namespace corvane

template <>
struct fmt::formatter<corvane::Collider> : fmt::formatter<std::string_view> {
  auto format(const corvane::Collider& c, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(c), ctx);
  }
};
