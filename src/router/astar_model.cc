/*
 * Answers what a search asks of its input geometry: whether a node lies on goal copper, and what
 * the board box is as border colliders or as outline lines. The goal test runs each segment of the
 * node's layer through an exact integer check. The two border getters fill a shared pointer on
 * their first call and hand out the same object afterwards.
 */
#include "router/astar_model.h"

#include <algorithm>
#include <cstdint>

namespace corvane {

bool on_segment(FixedVec2 p, FixedVec2 from, FixedVec2 to) {
  if (from == to) return p == from;
  const std::int64_t ax = from.x.raw(), ay = from.y.raw();
  const std::int64_t dx = to.x.raw() - ax, dy = to.y.raw() - ay;
  const std::int64_t px = p.x.raw() - ax, py = p.y.raw() - ay;
  if (dx * py - dy * px != 0) return false;
  // The projection of p, scaled by the segment's length, must lie between 0 and the squared
  // length: on (0, 0)-(4, 0), p = (5, 0) gives 20 > 16 and is refused.
  const std::int64_t along = dx * px + dy * py;
  return along >= 0 && along <= dx * dx + dy * dy;
}

bool AstarModel::on_goal_segment(FixedVec2 position, std::size_t layer) const {
  return std::any_of(goal_segments.begin(), goal_segments.end(),
                     [&](const GoalSegment& g) { return g.layer == layer && on_segment(position, g.from, g.to); });
}

const std::array<Collider, 4>& AstarModel::border_colliders() const {
  if (!border_colliders_) {
    border_colliders_ = std::make_shared<const std::array<Collider, 4>>(board_border_colliders(board_center, board_size));
  }
  return *border_colliders_;
}

const std::vector<PrimShape>& AstarModel::border_shapes() const {
  if (!border_shapes_) {
    const float x0 = board_center.x - board_size.x * 0.5f, x1 = board_center.x + board_size.x * 0.5f;
    const float y0 = board_center.y - board_size.y * 0.5f, y1 = board_center.y + board_size.y * 0.5f;
    // Counter-clockwise from the lower-left corner: bottom, right, top, left.
    border_shapes_ = std::make_shared<const std::vector<PrimShape>>(std::vector<PrimShape>{
        LineShape{{x0, y0}, {x1, y0}},
        LineShape{{x1, y0}, {x1, y1}},
        LineShape{{x1, y1}, {x0, y1}},
        LineShape{{x0, y1}, {x0, y0}},
    });
  }
  return *border_shapes_;
}

}  // namespace corvane
