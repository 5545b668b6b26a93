/*
 * Turns the board and the router's working state into PcbRenderModel values, lists of coloured
 * shapes that a viewer can draw. Pictures of a routing state start from the problem, with pads,
 * keepouts and prerouted copper from pad_renderables, and add the fixed or candidate traces in
 * their net's colour. Pictures of a single A* search start from the search's own model instead,
 * with its obstacle shapes from board_picture, and add a path or the open nodes and then the
 * border. Traces and paths in both groups pass through trace_renderables, which keeps copper and
 * clearance in separate batches. The functions share no state beyond the constants, and data the
 * picture cannot do without ends in invariant_failure.
 */
#include "router/search_pictures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "geometry/quad_tree.h"
#include "router/obstacles.h"
#include "util/error.h"

namespace corvane {
namespace {

// Caps the shapes drawn, not the colour scale: astar_search_picture draws the first 500 entries in
// the order given, but takes its lowest and highest priority from all of them.
constexpr std::size_t kMaxOpenNodesShown = 500;
constexpr Color kObstacleColor{0.7f, 0.7f, 0.7f, 1.0f};
constexpr Color kObstacleClearanceColor{0.7f, 0.7f, 0.7f, 0.5f};
constexpr Color kBorderColor{1.0f, 0.0f, 1.0f, 0.5f};
constexpr Color kIndexTileColor{0.0f, 0.0f, 1.0f, 0.5f};
constexpr Color kStartColor{0.0f, 0.0f, 1.0f, 1.0f};
constexpr Color kEndColor{0.0f, 1.0f, 0.0f, 1.0f};
// In a path picture this orange shows on the vias and clearance outlines only, since
// trace_renderables gives segment copper the colour of its layer.
constexpr Color kPathColor{1.0f, 0.5f, 0.0f, 1.0f};

// Indexed by layer number, so its size is also the highest layer count whose traces can be drawn;
// trace_renderables refuses a segment on layer 6 or above.
constexpr std::array<std::array<float, 3>, 6> kLayerColors{{
    {1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f},
}};

// Shortest round-trip digits without an exponent (1.0 → "1", 1e-7 → "0.0000001").
std::string plain_decimal(double value) {
  // NaN and the infinities are spelled out here, so to_chars below sees finite values only.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation can need over 300 characters: the largest double has 309 digits before the
  // point, and the smallest ones have over 300 zeros after it. 400 holds the longest of them with
  // its sign, so the result's error code needs no check.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// Sets no layer, so the shapes keep ShapeRenderable's default; callers that need a particular
// layer build the renderable themselves.
void add_shapes(RenderableBatch& batch, std::span<const PrimShape> shapes, Color color) {
  for (const PrimShape& shape : shapes) batch.renderables.push_back(ShapeRenderable{shape, color});
}

Color with_alpha(Color c, float alpha) { return {c[0], c[1], c[2], alpha}; }

// The one layer a pad's copper lies on, or kAllLayers for a through pad.
int pad_layer(const Pad& pad, std::size_t num_layers) {
  switch (pad.layer) {
    case PadLayer::Front:
      return 0;
    case PadLayer::Back:
      // Layers count from 0 at the front, so on a 4-layer board the back is layer 3, and on a
      // 1-layer board it is layer 0, the same as the front. The test for 0 layers keeps the
      // unsigned subtraction from wrapping round.
      return num_layers > 0 ? static_cast<int>(num_layers - 1) : kAllLayers;
    case PadLayer::Both:
      break;
  }
  return kAllLayers;
}

// The obstacle batches and the outline shared by the search-state and the path pictures.
PcbRenderModel board_picture(const AstarModel& model) {
  PcbRenderModel picture;
  picture.width = model.board_size.x;
  picture.height = model.board_size.y;
  picture.center = model.board_center;
  RenderableBatch bare;
  RenderableBatch widened;
  // Layer by layer, each set's shapes but those of the net the set leaves out.
  picture.num_layers = static_cast<int>(model.obstacles.num_layers());
  // A source that leaves nothing out passes kNoObstacleTag, and then the tags are not read at all.
  // Otherwise tags runs parallel to shapes and must be at least as long, since tags[i] belongs to
  // shapes[i].
  const auto add_counted = [](RenderableBatch& batch, const std::vector<PrimShape>& shapes,
                              const std::vector<ObstacleTag>& tags, ObstacleTag left_out, Color color, std::size_t layer) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (left_out == kNoObstacleTag || tags[i] != left_out) {
        batch.renderables.push_back(ShapeRenderable{shapes[i], color, static_cast<int>(layer)});
      }
    }
  };
  for (std::size_t layer = 0; layer < model.obstacles.num_layers(); ++layer) {
    for (const ObstacleSource& source : model.obstacles.sources()) {
      add_counted(bare, source.layers->shapes[layer], source.layers->shape_tags[layer], source.left_out,
                  kObstacleColor, layer);
    }
  }
  for (std::size_t layer = 0; layer < model.obstacles.num_layers(); ++layer) {
    for (const ObstacleSource& source : model.obstacles.sources()) {
      add_counted(widened, source.layers->clearance_shapes[layer], source.layers->clearance_shape_tags[layer],
                  source.left_out, kObstacleClearanceColor, layer);
    }
  }
  // The copper batch goes in ahead of the widened one, and both ahead of whatever the caller
  // appends to the picture.
  picture.trace_shape_renderables.push_back(std::move(bare));
  picture.trace_shape_renderables.push_back(std::move(widened));
  return picture;
}

void add_border(PcbRenderModel& picture, const AstarModel& model) {
  add_shapes(picture.other_shape_renderables, model.border_shapes(), kBorderColor);
}

}  // namespace

// Segment copper takes the colour of its layer and segment clearance the colour passed in, both at
// half the given alpha. Vias use the passed colour in both batches, with copper at full alpha, and
// name no layer because they join several.
TraceRenderables trace_renderables(const TracePath& path, Color color) {
  const auto [r, g, b, a] = color;
  TraceRenderables out;
  for (const TraceSegment& s : path.segments) {
    // Has to come before the lookup below, which indexes the array without a bounds check.
    if (s.layer >= kLayerColors.size()) {
      invariant_failure(fmt::format("Layer {} has no display colour: only layers 0 to 5 can be drawn", s.layer));
    }
    const auto& lc = kLayerColors[s.layer];
    const int layer = static_cast<int>(s.layer);
    for (const PrimShape& shape : s.shapes()) {
      out.traces.renderables.push_back({shape, {lc[0], lc[1], lc[2], a * 0.5f}, layer});
    }
    for (const PrimShape& shape : s.clearance_shapes()) {
      out.clearances.renderables.push_back({shape, {r, g, b, a * 0.5f}, layer});
    }
  }
  for (const TraceVia& v : path.vias) {
    out.traces.renderables.push_back({CircleShape{v.position.to_float_vec2(), v.diameter}, {r, g, b, a}});
    // The clearance is added on both sides of the diameter: a via of 0.6 with clearance 0.2 gets a
    // circle of 1.0.
    out.clearances.renderables.push_back({CircleShape{v.position.to_float_vec2(), v.diameter + 2.0f * v.clearance}, {r, g, b, a * 0.5f}});
  }
  return out;
}

// Puts everything that is on the board before routing into one batch. Pads come with a
// half-transparent clearance shape after their copper, while prerouted wires and vias are drawn as
// copper alone.
RenderableBatch pad_renderables(const PcbProblem& problem) {
  RenderableBatch batch;
  for (const auto& [name, net] : problem.nets) {
    const Color opaque{net.color[0], net.color[1], net.color[2], 1.0f};
    const Color translucent{net.color[0], net.color[1], net.color[2], 0.5f};
    for (const auto& [pad_name, pad] : net.pads) {
      const int layer = pad_layer(pad, problem.num_layers);
      for (PrimShape& s : pad.shapes()) batch.renderables.push_back({std::move(s), opaque, layer});
      for (PrimShape& s : pad.shapes_with_clearance()) batch.renderables.push_back({std::move(s), translucent, layer});
    }
  }
  // Pads on no net, in grey: copper that every trace keeps clear of.
  constexpr Color kUnconnected{0.6f, 0.6f, 0.6f, 1.0f};
  constexpr Color kUnconnectedHalo{0.6f, 0.6f, 0.6f, 0.5f};
  for (const Pad& pad : problem.obstacle_pads) {
    const int layer = pad_layer(pad, problem.num_layers);
    for (PrimShape& s : pad.shapes()) batch.renderables.push_back({std::move(s), kUnconnected, layer});
    for (PrimShape& s : pad.shapes_with_clearance()) batch.renderables.push_back({std::move(s), kUnconnectedHalo, layer});
  }
  // Keepouts in the same grey: a polygon or rectangle by its outline, circles and paths as drawn.
  for (const Keepout& keepout : problem.keepouts) {
    // A keepout that names no layer is drawn on all of them.
    const int layer = keepout.layer ? static_cast<int>(*keepout.layer) : kAllLayers;
    for (std::size_t i = 0; i < keepout.outline.size(); ++i) {
      const FloatVec2 a = keepout.outline[i];
      // The modulo closes the outline: with 4 corners the last line runs from corner 3 back to
      // corner 0. An empty outline never enters the loop, so there is no division by zero.
      const FloatVec2 b = keepout.outline[(i + 1) % keepout.outline.size()];
      batch.renderables.push_back({LineShape{a, b}, kUnconnected, layer});
    }
    for (const KeepoutPiece& piece : keepout.pieces) {
      // A piece is its core widened by the radius: one point gives a circle, two points a wire of
      // width 2 * radius, so a radius of 0.25 draws 0.5 wide. Pieces with any other number of core
      // points add nothing here.
      if (piece.core.size() == 1) {
        batch.renderables.push_back({CircleShape{piece.core[0], 2.0f * piece.radius}, kUnconnectedHalo, layer});
      } else if (piece.core.size() == 2) {
        // The wire is a temporary that only lends its geometry; its empty net and layer 0 go
        // unused, as the renderable takes the keepout's colour and layer.
        for (PrimShape& s : wire_shapes(WiringWire{"", 0, 2.0f * piece.radius, {piece.core[0], piece.core[1]}})) {
          batch.renderables.push_back({std::move(s), kUnconnectedHalo, layer});
        }
      }
    }
  }
  // Copper laid before routing, in its net's colour (grey for a net the board lacks).
  const auto prerouted_color = [&](const std::string& net, float alpha) -> Color {
    const NetInfo* info = problem.nets.find(NetName(net));
    if (info == nullptr) return {0.6f, 0.6f, 0.6f, alpha};
    return {info->color[0], info->color[1], info->color[2], alpha};
  };
  for (const WiringWire& wire : problem.prerouted.wires) {
    for (PrimShape& s : wire_shapes(wire)) {
      batch.renderables.push_back({std::move(s), prerouted_color(wire.net, 1.0f), static_cast<int>(wire.layer)});
    }
  }
  for (const WiringVia& via : problem.prerouted.vias) {
    batch.renderables.push_back({via_shape(via), prerouted_color(via.net, 1.0f)});
  }
  return batch;
}

PcbRenderModel search_state_picture(const PcbProblem& problem, const FixedTraces& fixed_traces) {
  PcbRenderModel model;
  model.num_layers = static_cast<int>(problem.num_layers);
  model.width = problem.size.x;
  model.height = problem.size.y;
  model.center = problem.center;
  model.pad_shape_renderables = pad_renderables(problem);
  for (const auto& [id, trace] : fixed_traces) {
    const NetInfo* net = problem.nets.find(trace.net_name);
    // Each fixed trace must belong to a net of this problem, because its colour is read through
    // the pointer on the next line. Prerouted copper is treated differently and falls back to
    // grey.
    if (net == nullptr) invariant_failure("no entry found for key");
    TraceRenderables r = trace_renderables(trace.trace_path, {net->color[0], net->color[1], net->color[2], 1.0f});
    model.trace_shape_renderables.push_back(std::move(r.traces));
    model.trace_shape_renderables.push_back(std::move(r.clearances));
  }
  return model;
}

PcbRenderModel build_initial_render_model(const PcbProblem& problem) {
  PcbRenderModel model;
  model.num_layers = static_cast<int>(problem.num_layers);
  model.width = problem.size.x;
  model.height = problem.size.y;
  model.center = problem.center;
  model.pad_shape_renderables = pad_renderables(problem);
  return model;
}

// Maps a probability to an opacity between 0.2 and 1, relative to the range of all candidates, so
// that the least likely one stays visible. With min 0.2 and max 0.8, a probability of 0.5 gives f
// = 0.5 and alpha 0.5 * 0.8 + 0.2 = 0.6. When min is not below max, as with a single candidate, f
// is 1 and the trace is opaque, which also avoids dividing by zero.
float candidate_alpha(double probability, double min, double max) {
  const double q = std::clamp(probability, 0.0, 1.0);
  const double f = min < max ? (q - min) / (max - min) : 1.0;
  if (std::isnan(f)) invariant_failure("Normalized alpha is NaN for posterior: " + plain_decimal(q));
  return static_cast<float>(std::clamp(f, 0.0, 1.0) * 0.8 + 0.2);
}

PcbRenderModel proba_model_picture(const PcbProblem& problem, const ProbaModel& model, const Settings& settings) {
  // The range has to be known before the first trace is drawn, hence a separate pass over the
  // candidates. Starting from the infinities lets the first number set both ends; with no
  // candidates they stay reversed, and candidate_alpha is then never called.
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  for (const auto& [id, trace] : model.all_candidates()) {
    const double p = trace->probability(settings);
    if (std::isnan(p)) continue;
    min = std::min(min, p);
    max = std::max(max, p);
  }

  PcbRenderModel picture;
  picture.num_layers = static_cast<int>(problem.num_layers);
  picture.width = problem.size.x;
  picture.height = problem.size.y;
  picture.center = problem.center;
  picture.pad_shape_renderables = pad_renderables(problem);
  auto add_trace = [&picture](const TracePath& path, const NetColor& color, float alpha) {
    TraceRenderables r = trace_renderables(path, {color[0], color[1], color[2], alpha});
    picture.trace_shape_renderables.push_back(std::move(r.traces));
    picture.trace_shape_renderables.push_back(std::move(r.clearances));
  };
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [connection_id, connection] : net.connections) {
      const auto state = model.connection_to_traces.find(connection_id);
      // The model must hold an entry for each connection of the problem, even one that has no
      // candidates left.
      if (state == model.connection_to_traces.end()) invariant_failure("no entry found for key");
      // A connection is either fixed, with one trace drawn at full alpha, or still open, with all
      // its candidates drawn over each other at their own alpha.
      if (const FixedTrace* fixed = std::get_if<FixedTrace>(&state->second)) {
        add_trace(fixed->trace_path, net.color, 1.0f);
        continue;
      }
      for (const auto& [id, trace] : std::get<ProbaTraces>(state->second)) {
        add_trace(trace->trace_path, net.color, candidate_alpha(trace->probability(settings), min, max));
      }
    }
  }
  return picture;
}

PcbRenderModel astar_path_picture(const AstarModel& model, const TracePath& path) {
  PcbRenderModel picture = board_picture(model);
  TraceRenderables renderables = trace_renderables(path, kPathColor);
  picture.trace_shape_renderables.push_back(std::move(renderables.traces));
  picture.trace_shape_renderables.push_back(std::move(renderables.clearances));
  add_border(picture, model);
  return picture;
}


// Colours each open node by its priority, from green for the lowest to red for the highest, and
// draws the last step that led to it. The node indices in entries, and the prev_node of planar
// nodes, must be valid positions in nodes.
PcbRenderModel astar_search_picture(const AstarModel& model, std::span<const AstarOpenSet::Entry> entries,
                                    const std::vector<AstarNode>& nodes) {
  PcbRenderModel picture = board_picture(model);

  double lowest = std::numeric_limits<double>::max();
  double highest = 0.0;
  for (const AstarOpenSet::Entry& entry : entries) {
    lowest = std::min(lowest, entry.priority);
    highest = std::max(highest, entry.priority);
  }
  const float width = model.width;
  const float clearance = model.clearance;
  for (std::size_t k = 0; k < std::min(entries.size(), kMaxOpenNodesShown); ++k) {
    const double priority = entries[k].priority;
    // Holds for any ordinary number, since the range was taken from these same entries. A NaN
    // slips through min and max unnoticed and is caught here, because its comparison is false.
    check_invariant(priority >= lowest, "Total cost should be greater than or equal to the lowest total cost");
    check_invariant(priority <= highest, "Total cost should be less than or equal to the highest total cost");
    double f = 1.0;
    // The cheapest node gets 0.8 and the dearest 0: with priorities from 10 to 20, 15 gives 1 -
    // (0.4 + 0.2) = 0.4, a colour of 0.6 red and 0.4 green. The clamp absorbs rounding at the
    // ends. If all priorities are equal, f stays 1 and the nodes are pure green.
    if (lowest < highest) f = std::clamp(1.0 - ((priority - lowest) * 0.8 / (highest - lowest) + 0.2), 0.0, 1.0);
    if (!(f >= 0.0 && f <= 1.0)) invariant_failure(fmt::format("Alpha should be between 0.0 and 1.0, get: {}", f));
    const Color solid{static_cast<float>(1.0 - f), static_cast<float>(f), 0.0f, 1.0f};
    const Color halo = with_alpha(solid, 0.5f);

    const AstarNode& node = nodes[entries[k].node];
    const FloatVec2 at = node.position.to_float_vec2();
    switch (node.direction.kind) {
      // No move led to this node, so there is no step to draw and a dot of the trace's width marks
      // the place.
      case AstarNodeDirection::Kind::None: {
        RenderableBatch batch;
        batch.renderables.push_back({CircleShape{at, width}, solid});
        batch.renderables.push_back({CircleShape{at, width + 2.0f * clearance}, halo});
        picture.trace_shape_renderables.push_back(std::move(batch));
        break;
      }
      case AstarNodeDirection::Kind::Planar: {
        // Only the step from the predecessor is drawn, not the whole way back to the start, and it
        // lies on the node's own layer.
        const TraceSegment step{nodes[node.prev_node].position, node.position, node.layer, width, clearance};
        RenderableBatch bare;
        RenderableBatch widened;
        add_shapes(bare, step.shapes(), solid);
        add_shapes(widened, step.clearance_shapes(), halo);
        picture.trace_shape_renderables.push_back(std::move(bare));
        picture.trace_shape_renderables.push_back(std::move(widened));
        break;
      }
      // A layer change keeps its position, so it appears as a via-sized circle instead of a
      // segment.
      case AstarNodeDirection::Kind::Vertical: {
        RenderableBatch batch;
        batch.renderables.push_back({CircleShape{at, model.via_diameter}, solid});
        batch.renderables.push_back({CircleShape{at, model.via_diameter + 2.0f * clearance}, halo});
        picture.trace_shape_renderables.push_back(std::move(batch));
        break;
      }
    }
  }

  add_border(picture, model);
  for (const ObstacleSource& source : model.obstacles.sources()) {
    for (const ObstacleGrid& grid : source.layers->grids) {
      // Outlines each tile as four separate lines, for the grids of all sources alike and without
      // a layer, so tiles of different grids may lie on top of each other.
      grid.for_each_tile([&picture](float x_min, float x_max, float y_min, float y_max) {
        const FloatVec2 a{x_min, y_min};
        const FloatVec2 b{x_max, y_min};
        const FloatVec2 c{x_max, y_max};
        const FloatVec2 d{x_min, y_max};
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, d}, std::pair{d, a}}) {
          picture.other_shape_renderables.renderables.push_back({LineShape{from, to}, kIndexTileColor});
        }
      });
    }
  }
  // The start in blue and the end in green are appended last, after the border and the tile lines
  // in the same batch.
  picture.other_shape_renderables.renderables.push_back(
      {CircleShape{model.start.to_float_vec2(), width}, kStartColor});
  picture.other_shape_renderables.renderables.push_back({CircleShape{model.end.to_float_vec2(), width}, kEndColor});
  return picture;
}

}  // namespace corvane
