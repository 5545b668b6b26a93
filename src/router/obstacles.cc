/*
 * Turns pads, traces, keep-outs, pre-routed copper and the board outline into per-layer obstacle
 * sets. Most obstacles enter a layer twice, bare and widened by their clearance, and each entry
 * goes to a shape list, a parallel tag list and the layer's grid. A set is either built for one
 * net, with that net's own copper omitted, or once for the whole board with a tag per net. In the
 * second case an ObstacleWorld combines the shared board set, leaving out one tag, with a set
 * holding the fixed traces of other nets.
 */
#include "router/obstacles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "util/error.h"

namespace corvane {
namespace {

constexpr auto kBare = ObstacleGrid::Kind::Bare;
constexpr auto kWidened = ObstacleGrid::Kind::Widened;

// Appends to the shape list and the tag list together, so that tags[i] belongs to shapes[i]. The
// grid gets its own collider with the same tag, so the three arguments must come from the same
// layer, and the lists must be the ones that match the kind.
void add_shapes(std::vector<PrimShape>& shapes, std::vector<ObstacleTag>& tags, ObstacleGrid& grid,
                ObstacleGrid::Kind kind, std::span<const PrimShape> added, ObstacleTag tag) {
  for (const PrimShape& shape : added) {
    shapes.push_back(shape);
    tags.push_back(tag);
    grid.add(Collider::from(shape), kind, tag);  // a shape outside the board stays visible
  }
}

}  // namespace

// Each layer starts with a copy of the same empty grid, laid over the board's centre and size. The
// vectors are sized here because the add methods index them by layer without growing them.
ObstacleLayers ObstacleLayers::empty(const PcbProblem& problem, float cell) {
  ObstacleLayers out;
  const ObstacleGrid grid = ObstacleGrid::for_board(problem.center, problem.size, cell);
  out.shapes.resize(problem.num_layers);
  out.clearance_shapes.resize(problem.num_layers);
  out.shape_tags.resize(problem.num_layers);
  out.clearance_shape_tags.resize(problem.num_layers);
  out.grids.assign(problem.num_layers, grid);
  return out;
}

// Front is layer 0 and Back the last one, so on a four-layer board Back is layer 3 and Both also
// takes in the inner layers 1 and 2. On a one-layer board Front and Back are the same layer.
bool pad_layer_contains(PadLayer layers, std::size_t layer, std::size_t num_layers) {
  switch (layers) {
    case PadLayer::Front:
      return layer == 0;
    case PadLayer::Back:
      // With no layers, num_layers - 1 would wrap around to the largest unsigned value, hence the
      // check first.
      return num_layers > 0 && layer == num_layers - 1;
    case PadLayer::Both:
      return layer < num_layers;
  }
  return false;
}

// The outline choice affects only the widened shapes; the bare ones are the same either way. The
// shapes are computed once and then added to each layer the pad is on.
void ObstacleLayers::add_pad(const Pad& pad, ObstacleTag tag, PadOutline outline) {
  const std::vector<PrimShape> bare = pad.shapes();
  const std::vector<PrimShape> widened =
      outline == PadOutline::Exact ? pad.shapes_with_exact_clearance() : pad.shapes_with_clearance();
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    if (!pad_layer_contains(pad.layer, layer, num_layers())) continue;
    add_shapes(shapes[layer], shape_tags[layer], grids[layer], kBare, bare, tag);
    add_shapes(clearance_shapes[layer], clearance_shape_tags[layer], grids[layer], kWidened, widened, tag);
  }
}

void ObstacleLayers::add_trace(const TracePath& path, ObstacleTag tag) {
  const auto bare = path.shapes_by_layer(num_layers());
  const auto widened = path.clearance_shapes_by_layer(num_layers());
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    add_shapes(shapes[layer], shape_tags[layer], grids[layer], kBare, bare[layer], tag);
    add_shapes(clearance_shapes[layer], clearance_shape_tags[layer], grids[layer], kWidened,
               widened[layer], tag);
  }
}

// Adds the wire segments of a path and leaves out its vias, unlike add_trace. A segment on a layer
// the set lacks is an invariant failure, checked before the layer is used as an index.
void ObstacleLayers::add_trace_segments(const TracePath& path, ObstacleTag tag) {
  for (const TraceSegment& segment : path.segments) {
    if (segment.layer >= num_layers()) {
      invariant_failure(fmt::format("Trace segment on layer {} of a board with {} layers", segment.layer, num_layers()));
    }
    const std::size_t layer = segment.layer;
    const auto bare = segment.shapes();
    const auto widened = segment.clearance_shapes();
    add_shapes(shapes[layer], shape_tags[layer], grids[layer], kBare, bare, tag);
    add_shapes(clearance_shapes[layer], clearance_shape_tags[layer], grids[layer], kWidened, widened, tag);
  }
}

// Example: the outline (0,0), (10,0), (10,8), (8,10), (0,10) has the box 0 to 10 on both axes.
// Only the edge from (10,8) to (8,10) lies off the box's sides, so it alone becomes a rectangle,
// centred on (9,9), about 2.83 long and turned by 135 degrees. Fewer than three points enclose no
// area and add nothing.
void ObstacleLayers::add_outline(const std::vector<FloatVec2>& outline) {
  if (outline.size() < 3) return;
  float x_min = outline.front().x, x_max = x_min, y_min = outline.front().y, y_max = y_min;
  for (const FloatVec2& p : outline) {
    x_min = std::min(x_min, p.x);
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  // Exact float comparison works here because the limits are copies of the points' own
  // coordinates. Both ends must lie on the same side: an edge from the left side to the top cuts a
  // corner and is kept.
  const auto on_box_side = [&](FloatVec2 a, FloatVec2 b) {
    return (a.x == x_min && b.x == x_min) || (a.x == x_max && b.x == x_max) || (a.y == y_min && b.y == y_min) ||
           (a.y == y_max && b.y == y_max);
  };
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const FloatVec2 a = outline[i];
    // The modulo joins the last point back to the first, so the outline need not repeat its
    // starting point.
    const FloatVec2 b = outline[(i + 1) % outline.size()];
    // The box's own sides are the border colliders already; only the edges inside the box
    // (notches, rounded corners, slanted sides) need a collider of their own.
    if (on_box_side(a, b)) continue;
    const FloatVec2 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Two equal points in a row give an edge without length or direction. Written this way, the
    // test also skips a NaN length.
    if (!(length > 0.0f)) continue;
    const float degrees = std::atan2(d.y, d.x) * (180.0f / std::numbers::pi_v<float>);
    const PrimShape edge = RectangleShape{(a + b) * 0.5f, length, kOutlineEdgeThickness, degrees};
    // Copper may come up to the outline but not cross it, as with the box's border: the edge is
    // tested against the bare shapes of a candidate only, so it lives in the widened index.
    for (std::size_t layer = 0; layer < num_layers(); ++layer) {
      add_shapes(clearance_shapes[layer], clearance_shape_tags[layer], grids[layer], kWidened,
                 std::span<const PrimShape>(&edge, 1), kNoObstacleTag);
    }
  }
}

// Fills the bare index only, with no widened entries and no net tag. Shapes and grid deliberately
// differ here: polygons are in the grid without a shape, and the drawn outline is in the shapes
// without a collider.
void ObstacleLayers::add_keepout(const Keepout& keepout) {
  std::vector<PrimShape> drawn;  // the outline of an area, for pictures only
  for (std::size_t i = 0; i + 1 < keepout.outline.size(); ++i) {
    drawn.push_back(LineShape{keepout.outline[i], keepout.outline[i + 1]});
  }
  // With two points the closing line would repeat the one already drawn, so it needs at least
  // three.
  if (keepout.outline.size() > 2) drawn.push_back(LineShape{keepout.outline.back(), keepout.outline.front()});
  std::vector<PrimShape> pieces;
  std::vector<Collider> polygons;
  for (const KeepoutPiece& piece : keepout.pieces) {
    // The number of core points picks the form: one point is a circle, two are a thick segment,
    // more are a polygon. The radius is doubled because circles and wires take a full width: a
    // radius of 0.5 gives a diameter of 1.
    if (piece.core.size() == 1) {
      pieces.push_back(CircleShape{piece.core[0], 2.0f * piece.radius});
    } else if (piece.core.size() == 2) {
      // The layer 0 given here does not decide where the piece goes; the loop over the layers
      // below does.
      const WiringWire segment{"", 0, 2.0f * piece.radius, {piece.core[0], piece.core[1]}};
      for (PrimShape& shape : wire_shapes(segment)) pieces.push_back(shape);
    } else if (piece.core.size() <= PolygonCollider::kMaxVertices) {
      polygons.emplace_back(PolygonCollider(std::span<const FloatVec2>(piece.core)));
    }
  }
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    if (!keepout.on_layer(layer)) continue;
    add_shapes(shapes[layer], shape_tags[layer], grids[layer], kBare, pieces, kNoObstacleTag);
    for (const Collider& polygon : polygons) grids[layer].add(polygon, kBare, kNoObstacleTag);
    // Each line still needs a tag, or the tags of shapes added later would shift against their
    // shapes.
    for (const PrimShape& line : drawn) {
      shapes[layer].push_back(line);
      shape_tags[layer].push_back(kNoObstacleTag);
    }
  }
}

// A wire on a layer the set does not have is skipped without an error, unlike a segment in
// add_trace_segments.
void ObstacleLayers::add_wire(const WiringWire& wire, float clearance, ObstacleTag tag) {
  if (wire.layer >= num_layers()) return;
  const std::vector<PrimShape> bare = wire_shapes(wire);
  const std::vector<PrimShape> widened = wire_shapes(wire, clearance);
  add_shapes(shapes[wire.layer], shape_tags[wire.layer], grids[wire.layer], kBare, bare, tag);
  add_shapes(clearance_shapes[wire.layer], clearance_shape_tags[wire.layer], grids[wire.layer], kWidened, widened, tag);
}

// A via goes through the whole board, so the same two shapes are added on every layer.
void ObstacleLayers::add_via(const WiringVia& via, float clearance, ObstacleTag tag) {
  const PrimShape bare = via_shape(via);
  const PrimShape widened = via_shape(via, clearance);
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    add_shapes(shapes[layer], shape_tags[layer], grids[layer], kBare, std::span<const PrimShape>(&bare, 1), tag);
    add_shapes(clearance_shapes[layer], clearance_shape_tags[layer], grids[layer], kWidened,
               std::span<const PrimShape>(&widened, 1), tag);
  }
}

// Empties the lists inside each layer but keeps the per-layer vectors at their length, so the set
// can be filled again without calling empty().
void ObstacleLayers::clear() {
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    shapes[layer].clear();
    clearance_shapes[layer].clear();
    shape_tags[layer].clear();
    clearance_shape_tags[layer].clear();
    grids[layer].clear();
  }
}

// Uses this set as a workspace: whatever it held is lost, and it still holds the trace afterwards.
// The patch stores its tag once, since all its shapes share it.
TracePatch ObstacleLayers::patch_trace(const TracePath& path, ObstacleTag tag) {
  clear();
  add_trace(path, tag);
  TracePatch out;
  out.tag = tag;
  out.shapes = shapes;
  out.clearance_shapes = clearance_shapes;
  out.grids.reserve(num_layers());
  for (const ObstacleGrid& grid : grids) out.grids.push_back(grid.patch());
  return out;
}

// Has the effect of add_trace without computing the shapes again. The patch's single tag is
// repeated once per shape, which keeps the tag lists as long as the shape lists. The layer count
// is checked first because the loop indexes the patch by this set's layers.
void ObstacleLayers::add_patch(const TracePatch& patch) {
  if (patch.grids.size() != num_layers()) invariant_failure("A trace patch is added to a set of other layers");
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    shapes[layer].insert(shapes[layer].end(), patch.shapes[layer].begin(), patch.shapes[layer].end());
    shape_tags[layer].insert(shape_tags[layer].end(), patch.shapes[layer].size(), patch.tag);
    clearance_shapes[layer].insert(clearance_shapes[layer].end(), patch.clearance_shapes[layer].begin(),
                                   patch.clearance_shapes[layer].end());
    clearance_shape_tags[layer].insert(clearance_shape_tags[layer].end(), patch.clearance_shapes[layer].size(),
                                       patch.tag);
    grids[layer].add(patch.grids[layer]);
  }
}

void ObstacleWorld::add(std::shared_ptr<const ObstacleLayers> layers, ObstacleTag left_out) {
  if (!layers) invariant_failure("An obstacle world needs its obstacle sets");
  if (count_ == kMaxSources) invariant_failure("An obstacle world holds at most three obstacle sets");
  // The first set fixes the layer count, so there is nothing to compare with until one has been
  // added.
  if (count_ > 0 && layers->num_layers() != num_layers()) {
    invariant_failure("The obstacle sets of a world must have the same layers");
  }
  sources_[count_++] = ObstacleSource{std::move(layers), left_out};
}

namespace {

// The clearance of pre-routed copper: its net's, or the board's largest for a net the problem
// lacks (it could be any of them).
float prerouted_clearance(const PcbProblem& problem, const std::string& net) {
  if (const NetInfo* info = problem.nets.find(NetName(net))) return info->clearance;
  // Example: with nets of clearance 0.2 and 0.3, copper of an unlisted net gets 0.3. Without any
  // nets the result is 0.
  float largest = 0.0f;
  for (const auto& [name, info] : problem.nets) largest = std::max(largest, info.clearance);
  return largest;
}

}  // namespace

// Collects what blocks one net. The net's own pads, wires, vias and traces are never added, so no
// net tags are needed, but the result serves this net only and has to be built again when the
// fixed traces change.
ObstacleLayers build_obstacles(const PcbProblem& problem, const NetName& net, const FixedTraces& fixed_traces,
                               PadOutline outline) {
  ObstacleLayers out = ObstacleLayers::empty(problem, ObstacleLayers::kPadCell);
  out.add_outline(problem.outline);
  for (const Pad& pad : problem.obstacle_pads) out.add_pad(pad, kNoObstacleTag, outline);
  for (const auto& [name, info] : problem.nets) {
    if (name == net) continue;
    for (const auto& [pad_name, pad] : info.pads) out.add_pad(pad, kNoObstacleTag, outline);
  }
  for (const Keepout& keepout : problem.keepouts) out.add_keepout(keepout);
  for (const WiringWire& wire : problem.prerouted.wires) {
    if (wire.net != net.str()) out.add_wire(wire, prerouted_clearance(problem, wire.net));
  }
  for (const WiringVia& via : problem.prerouted.vias) {
    if (via.net != net.str()) out.add_via(via, prerouted_clearance(problem, via.net));
  }
  for (const auto& [id, trace] : fixed_traces) {
    if (trace.net_name == net) continue;
    out.add_trace(trace.trace_path);
  }
  return out;
}

// Unlike build_obstacles, adds the pads and pre-routed copper of all nets and tells them apart by
// tag, so one set serves every net. It holds no fixed traces. Only the address of the problem is
// kept, so the problem must outlive this object, and later changes to it do not reach the
// obstacles.
BoardObstacles::BoardObstacles(const PcbProblem& problem, PadOutline outline) : problem_(&problem) {
  auto layers = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem, ObstacleLayers::kPadCell));
  layers->add_outline(problem.outline);
  for (const Pad& pad : problem.obstacle_pads) layers->add_pad(pad, kNoObstacleTag, outline);
  ObstacleTag tag = 0;
  for (const auto& [name, info] : problem.nets) {
    // Tags count up from 0 in the order of problem.nets. A net without pads gets one too, so
    // tag_of still finds it.
    tags_.emplace(name, tag);
    for (const auto& [pad_name, pad] : info.pads) layers->add_pad(pad, tag, outline);
    ++tag;
  }
  for (const Keepout& keepout : problem.keepouts) layers->add_keepout(keepout);
  // Copper of a net the problem lacks has no tag of its own, so it stays an obstacle for the
  // listed nets.
  const auto tag_or_none = [&](const std::string& net) {
    const auto it = tags_.find(NetName(net));
    return it == tags_.end() ? kNoObstacleTag : it->second;
  };
  for (const WiringWire& wire : problem.prerouted.wires) {
    layers->add_wire(wire, prerouted_clearance(problem, wire.net), tag_or_none(wire.net));
  }
  for (const WiringVia& via : problem.prerouted.vias) {
    layers->add_via(via, prerouted_clearance(problem, via.net), tag_or_none(via.net));
  }
  layers_ = std::move(layers);
}

ObstacleTag BoardObstacles::tag_of(const NetName& net) const {
  const auto it = tags_.find(net);
  if (it == tags_.end()) invariant_failure("no entry found for key");
  return it->second;
}

// The board set is shared, not copied; the net's tag tells the world which of its entries to leave
// out. A null pointer for the other traces is accepted here, though ObstacleWorld::add refuses
// one, and the net must be listed in the problem.
ObstacleWorld BoardObstacles::world_for(const NetName& net, std::shared_ptr<const ObstacleLayers> others) const {
  ObstacleWorld world;
  world.add(layers_, tag_of(net));
  if (others) world.add(std::move(others));
  return world;
}

std::shared_ptr<const BoardObstacles> board_obstacles_for(const PcbProblem& problem, const RunContext& context) {
  // Compares addresses, not contents: an equal copy of the problem does not match, and its
  // obstacles are built anew.
  if (context.board_obstacles && context.board_obstacles->problem() == &problem) return context.board_obstacles;
  return std::make_shared<const BoardObstacles>(problem);
}

// Returns null when no other net has a fixed trace, which world_for accepts, so no empty set is
// built. The result already excludes the net's own traces, and they are added without a net's tag.
std::shared_ptr<const ObstacleLayers> traces_of_other_nets(const PcbProblem& problem, const NetName& net,
                                                           const FixedTraces& fixed_traces) {
  std::shared_ptr<ObstacleLayers> out;
  for (const auto& [id, trace] : fixed_traces) {
    if (trace.net_name == net) continue;
    if (!out) out = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem));
    out->add_trace(trace.trace_path);
  }
  return out;
}

}  // namespace corvane
