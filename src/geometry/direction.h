// The eight directions of octilinear routing and the arithmetic on them that the search and the
// post-processing need.
//
// A Direction is one of eight values whose stored index (0..7) fixes the order of Direction::all():
//   Up, Down, Left, Right, TopRight, TopLeft, BottomRight, BottomLeft.
// The y axis points up. The heading counts 45° steps clockwise from Up (Up 0, TopRight 1, Right 2,
// ..., TopLeft 7); all rotations and angle tests are arithmetic on the heading modulo 8, and every
// other property is a table lookup on the index. The unit vectors are not normalised: a diagonal
// has both components ±1, so a diagonal step of "length" t moves t in x and t in y.
//
// `Direction::Up` etc. are the enumerators of Direction::Value; a Direction converts to and from
// its Value implicitly, so directions compare with == and work in switch statements.
// A trivially copyable value; safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "geometry/vec2.h"

namespace corvane {

class Direction {
 public:
  enum Value : std::uint8_t { Up, Down, Left, Right, TopRight, TopLeft, BottomRight, BottomLeft };

  constexpr Direction() = default;  // Up
  constexpr Direction(Value v) : value_(v) {}  // NOLINT(google-explicit-constructor): enumerators are directions
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }

  // Up, Down, Left, Right, TopRight, TopLeft, BottomRight, BottomLeft.
  static constexpr std::array<Direction, 8> all() {
    return {Up, Down, Left, Right, TopRight, TopLeft, BottomRight, BottomLeft};
  }

  // The direction from a to b: nothing when a == b; an error text when b - a is neither axis-
  // parallel nor exactly diagonal, "Invalid points for direction calculation: dx: {dx}, dy: {dy},
  // dy_minus_dx_abs: {| |dy| - |dx| |}" (fixed scalars in decimal). Differences wrap like raw
  // 32-bit subtraction.
  static std::expected<std::optional<Direction>, std::string> from_points(FixedVec2 a, FixedVec2 b);
  // True iff from_points(a, b) gives a direction (neither an error nor nothing).
  static bool is_two_points_valid_direction(FixedVec2 a, FixedVec2 b);

  // 45° steps clockwise from Up, 0..7.
  constexpr int heading() const { return kHeading[value_]; }
  static constexpr Direction from_heading(int heading) { return kByHeading[heading & 7]; }

  constexpr Direction opposite() const { return from_heading(heading() + 4); }
  constexpr Direction rotate_90_ccw() const { return from_heading(heading() - 2); }
  constexpr Direction rotate_90_cw() const { return from_heading(heading() + 2); }
  constexpr Direction rotate_45_ccw() const { return from_heading(heading() - 1); }
  constexpr Direction rotate_45_cw() const { return from_heading(heading() + 1); }

  // (heading - other.heading) mod 8 is 2 or 6: a 90° turn.
  constexpr bool is_right_angle(Direction other) const {
    const int diff = heading_difference(other);
    return diff == 2 || diff == 6;
  }
  // (heading - other.heading) mod 8 is 3 or 5: a 135° turn.
  constexpr bool is_sharp_angle(Direction other) const {
    const int diff = heading_difference(other);
    return diff == 3 || diff == 5;
  }
  // The 45° direction that cuts the corner of the turn from *this into `other`: other's heading
  // + 1 when the difference is 2, - 1 when it is 6.
  // REQUIRES: is_right_angle(other); otherwise throws "assertion failed: dir1.is_right_angle(dir2)".
  Direction right_angle_chamfer_direction(Direction other) const;
  // other's heading + 1 when the difference is 3, - 1 when it is 5.
  // REQUIRES: is_sharp_angle(other); otherwise throws "assertion failed: dir1.is_sharp_angle(dir2)".
  Direction sharp_angle_chamfer_direction(Direction other) const;

  constexpr bool is_diagonal() const { return kUnitX[value_] != 0 && kUnitY[value_] != 0; }
  // Degrees counter-clockwise from +x: Right 0, TopRight 45, Up 90, ..., BottomRight 315.
  constexpr float drawing_angle() const { return kDrawingAngle[value_]; }
  // Components -1, 0 or 1.
  constexpr int unit_x() const { return kUnitX[value_]; }
  constexpr int unit_y() const { return kUnitY[value_]; }
  constexpr FixedVec2 unit_vector() const { return FixedVec2::from_int(unit_x(), unit_y()); }
  // "Up", "TopRight", ...
  constexpr std::string_view name() const { return kName[value_]; }

 private:
  // The direction of the difference (dx, dy), or nothing; `valid` is false when the difference is
  // neither axis-parallel nor diagonal (and then nothing is returned). Allocates nothing.
  static std::optional<Direction> classify(FixedScalar dx, FixedScalar dy, bool& valid);
  constexpr int heading_difference(Direction other) const { return (heading() - other.heading()) & 7; }

  static constexpr std::array<int, 8> kHeading{0, 4, 6, 2, 1, 7, 3, 5};
  static constexpr std::array<Value, 8> kByHeading{Up, TopRight, Right, BottomRight, Down, BottomLeft, Left, TopLeft};
  static constexpr std::array<int, 8> kUnitX{0, 0, -1, 1, 1, -1, 1, -1};
  static constexpr std::array<int, 8> kUnitY{1, -1, 0, 0, 1, 1, -1, -1};
  static constexpr std::array<float, 8> kDrawingAngle{90.0f, 270.0f, 180.0f, 0.0f, 45.0f, 135.0f, 315.0f, 225.0f};
  static constexpr std::array<std::string_view, 8> kName{"Up",       "Down",    "Left",        "Right",
                                                          "TopRight", "TopLeft", "BottomRight", "BottomLeft"};

  Value value_ = Up;
};

// A step of length t in direction d: (t × ux, t × uy); a diagonal step moves t along both axes.
// Negation wraps like raw 32-bit arithmetic.
constexpr FixedVec2 operator*(Direction d, FixedScalar t) {
  auto scale = [t](int unit) { return unit > 0 ? t : unit < 0 ? -t : FixedScalar{}; };
  return {scale(d.unit_x()), scale(d.unit_y())};
}

inline std::string to_string(Direction d) { return std::string(d.name()); }

}  // namespace corvane

template <>
struct std::hash<corvane::Direction> {
  std::size_t operator()(corvane::Direction d) const noexcept { return d.index(); }
};

template <>
struct fmt::formatter<corvane::Direction> : fmt::formatter<std::string_view> {
  auto format(corvane::Direction d, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.name(), ctx);
  }
};
