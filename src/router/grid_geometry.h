// The half-grid of the A* search and the geometric operations that generate its moves.
//
// With s the raw stride (positive, even), the grid has four families of lines: x ≡ 0, y ≡ 0,
// x + y ≡ 0 and y − x ≡ 0 (mod s). Straight moves stop where they cross a line of the family of
// their direction. Every position the search creates is even (raw x + raw y even); an odd-odd
// position moves only diagonally. Violations of these rules are broken invariants.
//
// Strict rounding to the stride: ceil_strict(v) is the smallest multiple of s strictly greater
// than v, floor_strict(v) the largest strictly smaller (a multiple moves by a whole s); both are
// exact for negative values too. Arithmetic is exact integer arithmetic on raw values in 64 bits
// (x + y and similar sums of two raw coordinates can leave the 32-bit range); results are cut
// back to 32 bits. REQUIRES: the stride is positive and even (else InvariantError "Grid stride
// must be positive and even, got raw {s}"). Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "geometry/collision_scratch.h"
#include "geometry/direction.h"
#include "geometry/vec2.h"
#include "router/astar_model.h"
#include "util/small_vector.h"

namespace corvane {

// Up to eight (direction, grid point) pairs, in the fixed order Left, Right, Up, Down, TopLeft,
// BottomRight, TopRight, BottomLeft (each only when its line passes through `position`).
using GridMoves = SmallVector<std::pair<Direction, FixedVec2>, 8>;
GridMoves directions_to_grid_points(FixedVec2 position, FixedScalar stride);

// The next crossing of a grid line of `direction`'s family, strictly beyond `position`: axis moves
// stop on the next vertical or horizontal line, TopRight/BottomLeft on the next anti-diagonal,
// TopLeft/BottomRight on the next diagonal. REQUIRES: `position` is even, and not odd-odd for an
// axis direction.
FixedVec2 next_grid_point(FixedVec2 position, Direction direction, FixedScalar stride);

// The farthest point toward `to` that a trace of the model's width and clearance can reach from
// `from` on `layer` without collision: `to` itself when the whole move is free, else found by a
// binary search over raw steps and moved back one raw unit when the last free point is odd or
// odd-odd; nothing when that leaves no step at all. REQUIRES: from → to is one of the eight
// directions. The collision tests use `scratch`.
std::optional<FixedVec2> farthest_free_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                             std::size_t layer, CollisionScratch& scratch);

// The direction from `position` straight to the model's end, if `layer` is an end layer and the
// end lies exactly in one of the eight directions.
std::optional<Direction> direction_to_end(const AstarModel& model, FixedVec2 position, std::size_t layer);

// The nearest point on the move from → to (both ends included) from which the end can be reached
// in one straight octilinear line, if `layer` is an end layer. REQUIRES: from differs from the
// end and is not aligned with it; from and to are even.
std::optional<FixedVec2> end_approach_point(const AstarModel& model, FixedVec2 from, FixedVec2 to,
                                            std::size_t layer);

}  // namespace corvane
