// The picture of a board that the back end hands to whoever watches: coloured primitive shapes
// plus the board's extent. Built whenever there is something to show (a freshly opened board, a
// search step, a solution), moved into the "submit-pcb-render-model" event, then dropped.
//
// All numbers are 32-bit floats in routing-problem units (millimetres). Plain immutable values.
// The JSON form (render_model_json.h) is the contract with the interface.
#pragma once

#include <array>
#include <vector>

#include "geometry/prim_shape.h"
#include "geometry/vec2.h"

namespace corvane {

// (r, g, b, a), each in [0, 1]; a < 1 draws translucent.
using Color = std::array<float, 4>;

// The copper layer a shape lies on (0 the top), for a view that hides layers; kAllLayers for a
// shape of no one layer (a via, a through pad, the outline, a search's marks).
inline constexpr int kAllLayers = -1;

struct ShapeRenderable {
  PrimShape shape;
  Color color{};
  int layer = kAllLayers;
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
  // The board's number of copper layers (0 when the picture does not say).
  int num_layers = 0;
  friend bool operator==(const PcbRenderModel&, const PcbRenderModel&) = default;
};

}  // namespace corvane
