#include "router/grid_geometry.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "router/obstacles.h"
#include "router/trace_check.h"
#include "util/error.h"

namespace corvane {
namespace {

// All grid arithmetic is exact integer arithmetic on raw values, widened to 64 bits: sums and
// differences of two raw coordinates (x + y, y - x, t + x - y, ...) and the strict roundings of
// such sums can leave the 32-bit range near its ends. Results are cut back to 32 bits, wrapping
// like every other fixed-point operation.
using Raw = std::int64_t;

FixedScalar scalar(Raw raw) { return FixedScalar::from_raw(static_cast<std::int32_t>(raw)); }
FixedVec2 point(Raw x, Raw y) { return {scalar(x), scalar(y)}; }

// The raw stride: positive and even, so that s/2 is a whole raw unit and every crossing of two
// grid lines is exact.
Raw checked_stride(FixedScalar stride) {
  const Raw s = stride.raw();
  if (s <= 0 || s % 2 != 0) invariant_failure(fmt::format("Grid stride must be positive and even, got raw {}", s));
  return s;
}

// floor(v / s) for s > 0. C++ division truncates toward zero, which for a negative v that is not
// a multiple lands one above the floor.
Raw floor_div(Raw v, Raw s) {
  const Raw q = v / s;
  return (v % s != 0 && v < 0) ? q - 1 : q;
}

bool is_multiple(Raw v, Raw s) { return v % s == 0; }
// The smallest multiple of s strictly greater than v.
Raw ceil_strict(Raw v, Raw s) { return (floor_div(v, s) + 1) * s; }
// The largest multiple of s strictly smaller than v.
Raw floor_strict(Raw v, Raw s) { return (-floor_div(-v, s) - 1) * s; }

std::string text(FixedScalar v) { return to_string(v); }

bool is_end_layer(const AstarModel& model, std::size_t layer) {
  return pad_layer_contains(model.end_layers, layer, model.num_layers);
}

Direction required_direction(FixedVec2 from, FixedVec2 to) {
  const auto d = Direction::from_points(from, to);
  if (!d) invariant_failure(d.error());
  if (!d->has_value()) invariant_failure("Start and end positions should not be the same");
  return **d;
}

// from + d × steps, in raw units (a diagonal moves `steps` along both axes).
FixedVec2 step(FixedVec2 from, Direction d, Raw steps) {
  return point(from.x.raw() + d.unit_x() * steps, from.y.raw() + d.unit_y() * steps);
}

}  // namespace

GridMoves directions_to_grid_points(FixedVec2 position, FixedScalar stride) {
  const Raw s = checked_stride(stride);
  const Raw x = position.x.raw(), y = position.y.raw();
  GridMoves moves;
  auto add = [&](Direction d, Raw gx, Raw gy, const char* same_message, const char* invalid_message) {
    const FixedVec2 g = point(gx, gy);
    if (g == position) invariant_failure(same_message);
    if (!Direction::is_two_points_valid_direction(position, g)) invariant_failure(invalid_message);
    moves.push_back({d, g});
  };
  if (is_multiple(y, s)) {
    add(Direction::Left, floor_strict(x, s), y, "Left grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, left_grid_point)");
    add(Direction::Right, ceil_strict(x, s), y, "Right grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, right_grid_point)");
  }
  if (is_multiple(x, s)) {
    add(Direction::Up, x, ceil_strict(y, s), "Up grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, up_grid_point)");
    add(Direction::Down, x, floor_strict(y, s), "Down grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, down_grid_point)");
  }
  if (is_multiple(x + y, s)) {
    add(Direction::TopLeft, floor_strict(x, s), ceil_strict(y, s), "Top left grid point should not be the same as position",
        "Invalid TopLeft direction");
    add(Direction::BottomRight, ceil_strict(x, s), floor_strict(y, s),
        "Bottom right grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, bottom_right_grid_point)");
  }
  if (is_multiple(x - y, s)) {
    add(Direction::TopRight, ceil_strict(x, s), ceil_strict(y, s), "Top right grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, top_right_grid_point)");
    add(Direction::BottomLeft, floor_strict(x, s), floor_strict(y, s),
        "Bottom left grid point should not be the same as position",
        "assertion failed: Direction::is_two_points_valid_direction(position, bottom_left_grid_point)");
  }
  return moves;
}

FixedVec2 next_grid_point(FixedVec2 position, Direction direction, FixedScalar stride) {
  const Raw s = checked_stride(stride);
  const Raw x = position.x.raw(), y = position.y.raw();
  if (!position.is_sum_even()) {
    invariant_failure(fmt::format("The difference between x and y should be even, x:{}, y:{}, direction: {}",
                                  text(position.x), text(position.y), direction));
  }
  if (!(direction.is_diagonal() || !position.is_x_odd_y_odd())) {
    invariant_failure("assertion failed: direction.is_diagonal() || !position.is_x_odd_y_odd()");
  }
  FixedVec2 result;
  switch (direction) {
    case Direction::Up: result = point(x, ceil_strict(y, s)); break;
    case Direction::Down: result = point(x, floor_strict(y, s)); break;
    case Direction::Left: result = point(floor_strict(x, s), y); break;
    case Direction::Right: result = point(ceil_strict(x, s), y); break;
    case Direction::TopRight:
    case Direction::BottomLeft: {
      // Stop on the next anti-diagonal line x + y = t; x - y is kept. The numerators are even
      // (t is a multiple of the even s and x - y is even), so the halvings are exact.
      const Raw t = direction == Direction::TopRight ? ceil_strict(x + y, s) : floor_strict(x + y, s);
      result = point((t + x - y) / 2, (t - x + y) / 2);
      break;
    }
    case Direction::TopLeft:
    case Direction::BottomRight: {
      // Stop on the next diagonal line y - x = t; x + y is kept.
      const Raw t = direction == Direction::TopLeft ? ceil_strict(y - x, s) : floor_strict(y - x, s);
      result = point((x + y - t) / 2, (x + y + t) / 2);
      break;
    }
  }
  if (!Direction::is_two_points_valid_direction(position, result)) {
    invariant_failure("assertion failed: Direction::is_two_points_valid_direction(*position, result)");
  }
  if (!result.is_sum_even()) invariant_failure(fmt::format("Result position should be even, but got odd: {}", result));
  return result;
}

std::optional<FixedVec2> farthest_free_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                             std::size_t layer, CollisionScratch& scratch) {
  if (!Direction::is_two_points_valid_direction(from, to)) {
    invariant_failure("assertion failed: Direction::is_two_points_valid_direction(start_pos, end_pos)");
  }
  // Every probe is a step from `from` toward `to`: the obstacles near the move are looked up once.
  const StepSweep sweep(model, from, to, layer, scratch);
  if (!sweep.collides(from, to)) return to;
  const Direction d = required_direction(from, to);
  Raw hi = std::max(std::abs(Raw{to.x.raw()} - from.x.raw()), std::abs(Raw{to.y.raw()} - from.y.raw()));
  Raw lo = 0;
  // Invariant: from → from + d × lo is free (or lo = 0), from → from + d × hi collides.
  while (lo + 1 < hi) {
    const Raw mid = (lo + hi) / 2;
    const FixedVec2 p = step(from, d, mid);
    if (p == from) invariant_failure("assert 2");
    if (sweep.collides(from, p)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (std::abs(lo - hi) > 1) invariant_failure("Binary search should converge to a single point");
  // One raw unit back where the last free point breaks the parity rules.
  const FixedVec2 last_free = step(from, d, lo);
  if (!last_free.is_sum_even() || last_free.is_x_odd_y_odd()) lo -= 1;
  if (lo <= 0) return std::nullopt;
  const FixedVec2 p = step(from, d, lo);
  if (!p.is_sum_even()) invariant_failure(fmt::format("End position should be even, but got: {}", p));
  if (p.is_x_odd_y_odd()) invariant_failure(fmt::format("End position should not be odd-odd, but got: {}", p));
  return p;
}

std::optional<Direction> direction_to_end(const AstarModel& model, FixedVec2 position, std::size_t layer) {
  if (!is_end_layer(model, layer)) return std::nullopt;
  if (position == model.end) invariant_failure("调用该函数前应确保已经处理与end重合的情况");
  // Most positions are not in line with the end: test without building from_points' error text,
  // which would allocate on every expansion of the search.
  if (!Direction::is_two_points_valid_direction(position, model.end)) return std::nullopt;
  return *Direction::from_points(position, model.end).value();
}

std::optional<FixedVec2> end_approach_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                            std::size_t layer) {
  if (!is_end_layer(model, layer)) return std::nullopt;
  const FixedVec2 end = model.end;
  if (from == end) invariant_failure("调用该函数前应确保已经处理与end重合的情况");
  if (direction_to_end(model, from, layer).has_value()) invariant_failure("调用该函数前应确保当前点不与end对齐");
  if (!from.is_sum_even()) invariant_failure("assertion failed: start_pos.is_sum_even()");
  if (!to.is_sum_even()) invariant_failure("assertion failed: end_pos.is_sum_even()");
  const Direction k = required_direction(from, to);

  // Candidate directions of the final straight line into the end, without K and its opposite.
  SmallVector<Direction, 6> candidates;
  for (Direction c : {k.rotate_45_ccw(), k.rotate_45_cw(), Direction(Direction::Up), Direction(Direction::Down),
                      Direction(Direction::Left), Direction(Direction::Right)}) {
    if (c == k || c == k.opposite() || std::find(candidates.begin(), candidates.end(), c) != candidates.end()) continue;
    candidates.push_back(c);
  }

  // Lines as y = m·x + c (m in {0, 1, -1}) unless vertical; raw integers.
  const Raw x0 = from.x.raw(), y0 = from.y.raw(), x1 = to.x.raw(), y1 = to.y.raw();
  const Raw ex = end.x.raw(), ey = end.y.raw();
  const Raw dx1 = x1 - x0, dy1 = y1 - y0;
  const bool vertical1 = dx1 == 0;
  Raw m1 = 0;
  if (!vertical1) {
    if (dy1 == 0) {
      m1 = 0;
    } else if (dy1 == dx1) {
      m1 = 1;
    } else if (dy1 == -dx1) {
      m1 = -1;
    } else {
      invariant_failure(
          fmt::format("Line 1 is not aligned with the grid, dx1: {}, dy1: {}", text(scalar(dx1)), text(scalar(dy1))));
    }
  }
  const Raw c1 = y0 - m1 * x0;
  auto between = [](Raw v, Raw a, Raw b) { return std::min(a, b) <= v && v <= std::max(a, b); };

  std::optional<FixedVec2> best;
  Raw best_dist = 0;
  for (Direction c : candidates) {
    if (!end.is_sum_even()) invariant_failure("assertion failed: line2_start.is_sum_even()");
    const Raw dx2 = c.unit_x(), dy2 = c.unit_y();
    const bool vertical2 = dx2 == 0;
    Raw m2 = 0;
    if (!vertical2) {
      if (dy2 == 0) {
        m2 = 0;
      } else if (dy2 == dx2) {
        m2 = 1;
      } else if (dy2 == -dx2) {
        m2 = -1;
      } else {
        invariant_failure(fmt::format("Line 2 is not aligned with the grid, dx2: {}, dy2: {}", dx2, dy2));
      }
    }
    const Raw c2 = ey - m2 * ex;
    Raw ix = 0, iy = 0;
    bool accepted = false;
    if (vertical1 && vertical2) {
      invariant_failure("Both lines are vertical, which is not expected in this context");
    } else if (vertical1) {
      ix = x0;
      iy = m2 * x0 + c2;
      accepted = between(iy, y0, y1);
    } else if (vertical2) {
      ix = ex;
      iy = m1 * ex + c1;
      // The crossing must lie on the move itself. For a horizontal move every crossing has the
      // move's y, so its x decides; checking both keeps the point between from and to.
      accepted = between(iy, y0, y1) && between(ix, x0, x1);
    } else {
      if (m1 == m2) invariant_failure("Lines are parallel, no intersection");
      ix = (c2 - c1) / (m1 - m2);
      iy = m1 * ix + c1;
      accepted = between(ix, x0, x1);
    }
    if (!accepted) continue;
    const Raw dist = std::max(std::abs(x0 - ix), std::abs(iy - y0));
    if (dist == 0) invariant_failure("Distance should not be zero");
    if (!best || dist < best_dist) {
      best = point(ix, iy);
      best_dist = dist;
    }
  }
  return best;
}

}  // namespace corvane
