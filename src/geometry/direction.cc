/*
 * Classifies the difference between two points as a direction and picks the heading that cuts the
 * corner between two directions. Both point queries go through classify, which reports coincident
 * points as valid but without a value: from_points passes that on as an empty result, while
 * is_two_points_valid_direction answers false.
 */
#include "geometry/direction.h"

#include "util/error.h"

namespace corvane {
namespace {

// |s| with raw wrap-around (the most negative value stays itself).
FixedScalar wrapping_abs(FixedScalar s) { return s.raw() < 0 ? -s : s; }

// Zero only when both magnitudes match: (3, -3) gives 0, (3, 1) gives 2.
FixedScalar dy_minus_dx_abs(FixedScalar dx, FixedScalar dy) {
  return wrapping_abs(wrapping_abs(dy) - wrapping_abs(dx));
}

}  // namespace

std::optional<Direction> Direction::classify(FixedScalar dx, FixedScalar dy, bool& valid) {
  const FixedScalar zero;
  valid = true;
  // Zero components must be handled before the diagonal lookup, whose sign index would read a zero
  // as negative.
  if (dx == zero && dy == zero) return std::nullopt;
  if (dx == zero) return Direction(dy > zero ? Up : Down);
  if (dy == zero) return Direction(dx > zero ? Right : Left);
  if (dy_minus_dx_abs(dx, dy) == zero) {
    // Indexed by the two signs: [dx > 0][dy > 0].
    static constexpr Value kDiagonal[2][2] = {{BottomLeft, TopLeft}, {BottomRight, TopRight}};
    return Direction(kDiagonal[dx > zero][dy > zero]);
  }
  valid = false;
  return std::nullopt;
}

std::expected<std::optional<Direction>, std::string> Direction::from_points(FixedVec2 a, FixedVec2 b) {
  const FixedScalar dx = b.x - a.x;
  const FixedScalar dy = b.y - a.y;
  bool valid = false;
  const std::optional<Direction> d = classify(dx, dy, valid);
  if (valid) return d;
  return std::unexpected(fmt::format("Invalid points for direction calculation: dx: {}, dy: {}, dy_minus_dx_abs: {}",
                                     dx, dy, dy_minus_dx_abs(dx, dy)));
}

bool Direction::is_two_points_valid_direction(FixedVec2 a, FixedVec2 b) {
  bool valid = false;
  return classify(b.x - a.x, b.y - a.y, valid).has_value();
}

Direction Direction::right_angle_chamfer_direction(Direction other) const {
  if (!is_right_angle(other)) invariant_failure("assertion failed: dir1.is_right_angle(dir2)");
  // Left (6) into Up (0) differs by 6, giving -1, which from_heading masks to 7, TopLeft.
  return from_heading(other.heading() + (heading_difference(other) == 2 ? 1 : -1));
}

Direction Direction::sharp_angle_chamfer_direction(Direction other) const {
  if (!is_sharp_angle(other)) invariant_failure("assertion failed: dir1.is_sharp_angle(dir2)");
  // Order matters: Up (0) into BottomRight (3) gives Right, the reverse gives TopRight.
  return from_heading(other.heading() + (heading_difference(other) == 3 ? 1 : -1));
}

}  // namespace corvane
