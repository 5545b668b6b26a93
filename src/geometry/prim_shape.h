// The primitive shapes that colliders test and pictures draw: circles, rotated rectangles and
// hairlines, in routing-problem units (millimetres, 32-bit floats). Plain immutable values.
#pragma once

#include <variant>

#include "geometry/vec2.h"

namespace corvane {

struct CircleShape {
  FloatVec2 position;  // centre
  float diameter = 0.0f;
  friend bool operator==(const CircleShape&, const CircleShape&) = default;
};

struct RectangleShape {
  FloatVec2 position;  // centre
  float width = 0.0f;
  float height = 0.0f;
  float rotation_in_degs = 0.0f;  // counter-clockwise about the centre
  friend bool operator==(const RectangleShape&, const RectangleShape&) = default;
};

// A hairline with no width.
struct LineShape {
  FloatVec2 start;
  FloatVec2 end;
  friend bool operator==(const LineShape&, const LineShape&) = default;
};

// Tag order: Circle, Rectangle, Line.
using PrimShape = std::variant<CircleShape, RectangleShape, LineShape>;

}  // namespace corvane
