// The boxes around colliders with which the spatial indexes skip pair tests that cannot succeed,
// shared so that every index skips exactly the same pairs.
//
// A stored collider's box is widened by a margin of 2^-14 × (1 + its largest coordinate
// magnitude), hundreds of times the rounding of the float pair tests and far below any pad or
// trace size; a query's box by the same rule. Where the widened boxes are apart and one of the
// two shapes is "solid" — a disc, or a four-vertex polygon with non-zero edges and right angles
// (every rectangle this system builds) — the pair test's axes would separate them, so the test is
// skipped. Two line-like shapes would not be separated by their axes at all, so such a pair is
// always tested. Pure, inline, allocation-free.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geometry/collider.h"

namespace corvane::collider_box {

inline constexpr float kMarginScale = 1.0f / 16384.0f;

inline float magnitude(float a, float b, float c, float d) {
  return std::max(std::max(std::fabs(a), std::fabs(b)), std::max(std::fabs(c), std::fabs(d)));
}

// A box of the collider (not widened) and whether it is solid. Borders get an unbounded box.
struct Box {
  float x_min = -std::numeric_limits<float>::infinity(), x_max = std::numeric_limits<float>::infinity();
  float y_min = -std::numeric_limits<float>::infinity(), y_max = std::numeric_limits<float>::infinity();
  bool solid = false;
};

inline Box box_of(const Collider& collider, bool with_solid) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Box box;
  if (const auto* c = std::get_if<CircleCollider>(&collider)) {
    const float r = c->diameter * 0.5f;
    box = {c->position.x - r, c->position.x + r, c->position.y - r, c->position.y + r, true};
  } else if (const auto* p = std::get_if<PolygonCollider>(&collider)) {
    box = {kInf, -kInf, kInf, -kInf, false};
    for (FloatVec2 v : p->vertices()) {
      box.x_min = std::min(box.x_min, v.x);
      box.x_max = std::max(box.x_max, v.x);
      box.y_min = std::min(box.y_min, v.y);
      box.y_max = std::max(box.y_max, v.y);
    }
    if (with_solid && p->size() == 4) {
      bool square_corners = true;
      for (std::size_t i = 0; i < 4; ++i) {
        const FloatVec2 e0 = (*p)[(i + 1) % 4] - (*p)[i];
        const FloatVec2 e1 = (*p)[(i + 2) % 4] - (*p)[(i + 1) % 4];
        const float l0 = e0.dot(e0), l1 = e1.dot(e1), cos = e0.dot(e1);
        square_corners = square_corners && l0 > 0.0f && l1 > 0.0f && cos * cos <= 1e-6f * l0 * l1;
      }
      box.solid = square_corners;
    }
  }
  return box;
}

// box_of(collider, true).solid alone, without the box.
inline bool is_solid(const Collider& collider) {
  if (std::holds_alternative<CircleCollider>(collider)) return true;
  const auto* p = std::get_if<PolygonCollider>(&collider);
  if (p == nullptr || p->size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const FloatVec2 e0 = (*p)[(i + 1) % 4] - (*p)[i];
    const FloatVec2 e1 = (*p)[(i + 2) % 4] - (*p)[(i + 1) % 4];
    const float l0 = e0.dot(e0), l1 = e1.dot(e1), cos = e0.dot(e1);
    if (!(l0 > 0.0f && l1 > 0.0f && cos * cos <= 1e-6f * l0 * l1)) return false;
  }
  return true;
}

// A stored collider's box widened by its margin.
struct Bounds {
  float x_min, x_max, y_min, y_max;
  bool solid;
};

inline Bounds stored_bounds(const Collider& collider) {
  const Box b = box_of(collider, /*with_solid=*/true);
  const float margin = kMarginScale * (1.0f + magnitude(b.x_min, b.x_max, b.y_min, b.y_max));
  return {b.x_min - margin, b.x_max + margin, b.y_min - margin, b.y_max + margin, b.solid};
}

}  // namespace corvane::collider_box
