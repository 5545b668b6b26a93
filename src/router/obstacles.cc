#include "router/obstacles.h"

#include <span>

#include <fmt/format.h>

#include "util/error.h"

namespace corvane {
namespace {

void add_shapes(std::vector<PrimShape>& shapes, QuadTree& tree, std::span<const PrimShape> added) {
  for (const PrimShape& shape : added) {
    shapes.push_back(shape);
    tree.insert(Collider::from(shape));  // a shape outside the root is left out of the index
  }
}

}  // namespace

ObstacleLayers ObstacleLayers::empty(const PcbProblem& problem) {
  ObstacleLayers out;
  const QuadTree root = QuadTree::for_board(problem.center, problem.size);
  out.shapes.resize(problem.num_layers);
  out.clearance_shapes.resize(problem.num_layers);
  out.colliders.assign(problem.num_layers, root);
  out.clearance_colliders.assign(problem.num_layers, root);
  return out;
}

bool pad_layer_contains(PadLayer layers, std::size_t layer, std::size_t num_layers) {
  switch (layers) {
    case PadLayer::Front:
      return layer == 0;
    case PadLayer::Back:
      return num_layers > 0 && layer == num_layers - 1;
    case PadLayer::Both:
      return layer < num_layers;
  }
  return false;
}

void ObstacleLayers::add_pad(const Pad& pad) {
  const std::vector<PrimShape> bare = pad.shapes();
  const std::vector<PrimShape> widened = pad.shapes_with_clearance();
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    if (!pad_layer_contains(pad.layer, layer, num_layers())) continue;
    add_shapes(shapes[layer], colliders[layer], bare);
    add_shapes(clearance_shapes[layer], clearance_colliders[layer], widened);
  }
}

void ObstacleLayers::add_trace(const TracePath& path) {
  const auto bare = path.shapes_by_layer(num_layers());
  const auto widened = path.clearance_shapes_by_layer(num_layers());
  for (std::size_t layer = 0; layer < num_layers(); ++layer) {
    add_shapes(shapes[layer], colliders[layer], bare[layer]);
    add_shapes(clearance_shapes[layer], clearance_colliders[layer], widened[layer]);
  }
}

void ObstacleLayers::add_trace_segments(const TracePath& path) {
  for (const TraceSegment& segment : path.segments) {
    if (segment.layer >= num_layers()) {
      invariant_failure(fmt::format("Trace segment on layer {} of a board with {} layers", segment.layer, num_layers()));
    }
    const auto bare = segment.shapes();
    const auto widened = segment.clearance_shapes();
    add_shapes(shapes[segment.layer], colliders[segment.layer], bare);
    add_shapes(clearance_shapes[segment.layer], clearance_colliders[segment.layer], widened);
  }
}

ObstacleLayers build_obstacles(const PcbProblem& problem, const NetName& net, const FixedTraces& fixed_traces) {
  ObstacleLayers out = ObstacleLayers::empty(problem);
  for (const auto& [name, info] : problem.nets) {
    if (name == net) continue;
    for (const auto& [pad_name, pad] : info.pads) out.add_pad(pad);
  }
  for (const auto& [id, trace] : fixed_traces) {
    if (trace.net_name == net) continue;
    out.add_trace(trace.trace_path);
  }
  return out;
}

}  // namespace corvane
