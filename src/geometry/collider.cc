/*
 * Builds collision shapes from drawn primitives and decides whether two of them overlap. A shape
 * is a circle, a polygon of limited size or a half-plane border, held in one variant that
 * collides() dispatches on by the pair of alternatives. Polygon tests look for a separating axis,
 * which is conclusive only for convex outlines, while border tests compare the shape's furthest
 * reach along the border normal with the border itself. Rectangles become polygons through a
 * precomputed cosine and sine, so callers can reuse one Turn for many shapes.
 */
#include "geometry/collider.h"

#include <array>
#include <cmath>
#include <limits>

#include "geometry/separating_axis.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kDegToRad = 0.017453292f;

using sat::Interval;
using sat::normalise;

Interval project(const PolygonCollider& polygon, FloatVec2 axis) { return sat::project(polygon.vertices(), axis); }
std::size_t edge_axis_count(const PolygonCollider& polygon) { return sat::edge_axis_count(polygon.vertices()); }
FloatVec2 edge_axis(const PolygonCollider& polygon, std::size_t i) { return sat::edge_axis(polygon.vertices(), i); }

// Compares squared lengths, which avoids a square root. The comparison is strict, so circles that
// just touch do not collide: diameters 2 and 4 give r = 3, and centres 3 apart give 9 > 9, which
// is false.
bool circle_circle(const CircleCollider& a, const CircleCollider& b) {
  const float r = a.diameter * 0.5f + b.diameter * 0.5f;
  const FloatVec2 d = a.position - b.position;
  return r * r > d.x * d.x + d.y * d.y;
}

bool circle_polygon(const CircleCollider& circle, const PolygonCollider& polygon) {
  const float r = circle.diameter * 0.5f;
  const FloatVec2 c = circle.position;
  for (std::size_t i = 0; i < edge_axis_count(polygon); ++i) {
    const FloatVec2 axis = edge_axis(polygon, i);
    const Interval p = project(polygon, axis);
    // The interval from centre - r to centre + r is the circle's projection only when the axis has
    // unit length.
    const float centre = c.dot(axis);
    if (centre - r > p.max || p.min > centre + r) return false;
  }
  // The axis towards the closest vertex separates a circle lying off a corner of the polygon.
  return sat::overlaps_on_closest_vertex_axis(polygon.vertices(), c, r);
}

// True when some edge axis of `owner` separates the two polygons.
bool has_separating_axis(const PolygonCollider& owner, const PolygonCollider& a, const PolygonCollider& b) {
  for (std::size_t i = 0; i < edge_axis_count(owner); ++i) {
    const FloatVec2 axis = edge_axis(owner, i);
    const Interval pa = project(a, axis);
    const Interval pb = project(b, axis);
    // Strict comparisons leave polygons that merely touch on this axis unseparated, unlike the
    // circle pair test, where touching is a miss.
    if (pa.max < pb.min || pb.max < pa.min) return true;
  }
  return false;
}

// The axes of both polygons must be tried, since a gap may show only on an edge axis of one of
// them.
bool polygon_polygon(const PolygonCollider& a, const PolygonCollider& b) {
  return !has_separating_axis(a, a, b) && !has_separating_axis(b, a, b);
}

// The border normal points to the forbidden side and must have unit length for the radius to be
// added directly. With a border at x = 10, normal (1, 0), a circle of diameter 2 at x = 9 reaches
// exactly 10 and does not collide.
bool circle_border(const CircleCollider& circle, const BorderCollider& border) {
  return circle.position.dot(border.normal) + circle.diameter * 0.5f > border.point_on_border.dot(border.normal);
}

bool polygon_border(const PolygonCollider& polygon, const BorderCollider& border) {
  // Starts below any ordinary projection, so negative ones, common with normals such as (-1, 0),
  // still replace it.
  float m = -kFloatMax;
  for (FloatVec2 v : polygon.vertices()) {
    const float p = v.dot(border.normal);
    if (p > m) m = p;
  }
  return m > border.point_on_border.dot(border.normal);
}

std::string float_text(float v) { return fmt::format("{}", v); }

}  // namespace

PolygonCollider::PolygonCollider(std::initializer_list<FloatVec2> vertices)
    : PolygonCollider(std::span<const FloatVec2>(vertices.begin(), vertices.size())) {}

PolygonCollider::PolygonCollider(std::span<const FloatVec2> vertices) {
  // Must precede the copy, which indexes vertices_ by the incoming count, and the narrowing of
  // that count to eight bits.
  if (vertices.empty() || vertices.size() > kMaxVertices) {
    invariant_failure(fmt::format("PolygonCollider holds 1 to {} vertices, got {}", kMaxVertices, vertices.size()));
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) vertices_[i] = vertices[i];
  count_ = static_cast<std::uint8_t>(vertices.size());
}

// Vertices are compared in stored order, so the same outline listed from another starting corner
// is unequal. Slots past count_ are ignored.
bool operator==(const PolygonCollider& a, const PolygonCollider& b) {
  if (a.count_ != b.count_) return false;
  for (std::size_t i = 0; i < a.count_; ++i) {
    if (!(a.vertices_[i] == b.vertices_[i])) return false;
  }
  return true;
}

Collider Collider::from(const PrimShape& shape) {
  if (const auto* c = std::get_if<CircleShape>(&shape)) return CircleCollider{c->position, c->diameter};
  // A line becomes a two-vertex polygon without thickness.
  if (const auto* l = std::get_if<LineShape>(&shape)) return PolygonCollider{l->start, l->end};
  const auto& r = std::get<RectangleShape>(shape);
  return rectangle_collider(r.position, r.width, r.height, Turn::of(r.rotation_in_degs));
}

Turn Turn::of(float rotation_in_degs) {
  // The eight directions of traces (and most pad turns) are multiples of 45 degrees: their cosine
  // and sine, computed once by the same float steps, are looked up.
  static const std::array<std::array<float, 2>, 8> kTurns = [] {
    std::array<std::array<float, 2>, 8> out{};
    for (int k = 0; k < 8; ++k) {
      const float angle = static_cast<float>(k * 45) * kDegToRad;
      out[static_cast<std::size_t>(k)] = {std::cos(angle), std::sin(angle)};
    }
    return out;
  }();
  const float turns = rotation_in_degs / 45.0f;
  // The sign test also keeps -0.0 out of the table, whose zero entry would lose the sign of its
  // sine. The bound keeps the index within 0 to 7: 135 gives entry 3, while 360 gives 8 and is
  // computed. Multiplying back rejects an angle that only rounded to a whole number of turns.
  const bool listed = !std::signbit(rotation_in_degs) && turns < 8.0f && turns == std::floor(turns) &&
                      static_cast<float>(static_cast<int>(turns) * 45) == rotation_in_degs;
  if (listed) return {kTurns[static_cast<std::size_t>(turns)][0], kTurns[static_cast<std::size_t>(turns)][1]};
  const float angle = rotation_in_degs * kDegToRad;
  return {std::cos(angle), std::sin(angle)};
}

// Corners are rotated about the rectangle's own centre before position is added, and are listed
// around the outline so that neighbours form edges. With width 4, height 2, cos 0 and sin 1, the
// corner (-2, -1) lands at position + (1, -2).
Collider rectangle_collider(FloatVec2 position, float width, float height, Turn turn) {
  const float hw = width * 0.5f;
  const float hh = height * 0.5f;
  const float cos = turn.cos, sin = turn.sin;
  auto place = [&](float x, float y) { return FloatVec2{x * cos - y * sin, y * cos + x * sin} + position; };
  return PolygonCollider{place(-hw, -hh), place(hw, -hh), place(hw, hh), place(-hw, hh)};
}

bool collides(const Collider& a, const Collider& b) {
  constexpr std::size_t kCircle = 0, kPolygon = 1, kBorder = 2;
  // Encodes the ordered pair as one number, so the constants must match the order of the variant's
  // alternatives. Polygon with border is 1 * 3 + 2 = 5; only border with border, 8, reaches the
  // default.
  switch (a.index() * 3 + b.index()) {
    case kCircle * 3 + kCircle:
      return circle_circle(*std::get_if<CircleCollider>(&a), *std::get_if<CircleCollider>(&b));
    case kCircle * 3 + kPolygon:
      return circle_polygon(*std::get_if<CircleCollider>(&a), *std::get_if<PolygonCollider>(&b));
    case kPolygon * 3 + kCircle:
      return circle_polygon(*std::get_if<CircleCollider>(&b), *std::get_if<PolygonCollider>(&a));
    case kPolygon * 3 + kPolygon:
      return polygon_polygon(*std::get_if<PolygonCollider>(&a), *std::get_if<PolygonCollider>(&b));
    case kCircle * 3 + kBorder:
      return circle_border(*std::get_if<CircleCollider>(&a), *std::get_if<BorderCollider>(&b));
    case kBorder * 3 + kCircle:
      return circle_border(*std::get_if<CircleCollider>(&b), *std::get_if<BorderCollider>(&a));
    case kPolygon * 3 + kBorder:
      return polygon_border(*std::get_if<PolygonCollider>(&a), *std::get_if<BorderCollider>(&b));
    case kBorder * 3 + kPolygon:
      return polygon_border(*std::get_if<PolygonCollider>(&b), *std::get_if<BorderCollider>(&a));
    default:
      invariant_failure("Border with border collision is not defined");
  }
}

// Normals point away from the board, so crossing an edge outwards collides. The zero coordinate is
// irrelevant because the normal cancels it. With center.x 10 and size.x 4 the left border is at x
// = 8, and a circle of diameter 3 at x = 9 gives -9 + 1.5 > -8, a collision.
std::array<Collider, 4> board_border_colliders(FloatVec2 center, FloatVec2 size) {
  return {
      BorderCollider{{center.x - size.x * 0.5f, 0.0f}, {-1.0f, 0.0f}},
      BorderCollider{{center.x + size.x * 0.5f, 0.0f}, {1.0f, 0.0f}},
      BorderCollider{{0.0f, center.y + size.y * 0.5f}, {0.0f, 1.0f}},
      BorderCollider{{0.0f, center.y - size.y * 0.5f}, {0.0f, -1.0f}},
  };
}

std::string to_string(const Collider& collider) {
  if (const auto* c = std::get_if<CircleCollider>(&collider)) {
    return fmt::format("Circle(CircleCollider {{ position: {}, diameter: {} }})", to_string(c->position),
                       float_text(c->diameter));
  }
  if (const auto* b = std::get_if<BorderCollider>(&collider)) {
    return fmt::format("Border(BorderCollider {{ point_on_border: {}, normal: {} }})", to_string(b->point_on_border),
                       to_string(b->normal));
  }
  const auto& p = std::get<PolygonCollider>(collider);
  std::string text = "Polygon(PolygonCollider([";
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i > 0) text += ", ";
    text += to_string(p[i]);
  }
  text += "]))";
  return text;
}

}  // namespace corvane
