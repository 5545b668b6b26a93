// The picture of a board that the back end hands to whoever watches: coloured primitive shapes
// plus the board's extent. Built whenever there is something to show (a freshly opened board, a
// search step, a solution), moved into the "submit-pcb-render-model" event, then dropped.
//
// All numbers are 32-bit floats in routing-problem units (millimetres). Plain immutable values.
// The JSON form (render_model_json.h) is the contract with the interface.
#pragma once

#include <array>
#include <variant>
#include <vector>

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

// (r, g, b, a), each in [0, 1]; a < 1 draws translucent.
using Color = std::array<float, 4>;

struct ShapeRenderable {
  PrimShape shape;
  Color color{};
  friend bool operator==(const ShapeRenderable&, const ShapeRenderable&) = default;
};

struct RenderableBatch {
  std::vector<ShapeRenderable> renderables;
  friend bool operator==(const RenderableBatch&, const RenderableBatch&) = default;
};

struct PcbRenderModel {
  float width = 0.0f;
  float height = 0.0f;
  FloatVec2 center;
  std::vector<RenderableBatch> trace_shape_renderables;
  RenderableBatch pad_shape_renderables;
  RenderableBatch other_shape_renderables;
  friend bool operator==(const PcbRenderModel&, const PcbRenderModel&) = default;
};

}  // namespace corvane
