// The half-grid of the A* search and the geometric operations that generate its moves.
//
// With s the raw stride (positive, even), the grid has four families of lines: x ≡ 0, y ≡ 0,
// x + y ≡ 0 and y − x ≡ 0 (mod s). Straight moves stop where they cross a line of the family of
// their direction. Every position the search creates is even (raw x + raw y even); an odd-odd
// position moves only diagonally. Violations of these rules are broken invariants.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "geometry/direction.h"
#include "geometry/vec2.h"
#include "router/astar_model.h"
#include "util/small_vector.h"

namespace corvane {

// Up to eight (direction, grid point) pairs, in the fixed order Left, Right, Up, Down, TopLeft,
// BottomRight, TopRight, BottomLeft (each only when its line passes through `position`).
using GridMoves = SmallVector<std::pair<Direction, FixedVec2>, 8>;
GridMoves directions_to_grid_points(FixedVec2 position, FixedScalar stride);

// The next crossing of a grid line of `direction`'s family, strictly beyond `position`.
FixedVec2 next_grid_point(FixedVec2 position, Direction direction, FixedScalar stride);

// The farthest point toward `to` that a trace can reach from `from` on `layer` without collision
// (`to` itself when the whole move is free); nothing when blocked at the first raw unit.
std::optional<FixedVec2> farthest_free_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                             std::size_t layer);

// The direction from `position` straight to the model's end, if `layer` is an end layer and the
// end lies exactly in one of the eight directions.
std::optional<Direction> direction_to_end(const AstarModel& model, FixedVec2 position, std::size_t layer);

// The nearest point on the move from → to from which the end can be reached in one straight
// octilinear line, if any.
std::optional<FixedVec2> end_approach_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                            std::size_t layer);

}  // namespace corvane
