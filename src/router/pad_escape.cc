#include "router/pad_escape.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/collider.h"
#include "geometry/direction.h"
#include "router/astar.h"
#include "router/obstacles.h"
#include "router/trace_check.h"

namespace corvane {
namespace {

// How many grid lines past the pad centre a stub may reach along its axis, and how many stubs of
// one pad are tried (nearest first).
constexpr std::int64_t kMaxStubLines = 8;
constexpr std::size_t kStubsPerPad = 6;
// The lattice of points inside a pad whose centre is covered: a stride divided in kEntrySteps,
// at most kEntryRings steps out from the centre, and how many free points of it are kept.
constexpr std::int64_t kEntrySteps = 16;
constexpr std::int64_t kEntryRings = 24;
constexpr std::size_t kEntriesPerLayer = 2;

// A stub from a pad centre to a grid point on one layer: the centre, the corner, the grid point.
struct Stub {
  std::vector<FixedVec2> points;
  std::size_t layer = 0;
  std::int64_t length = 0;  // raw, for ordering
};

std::int64_t floor_to(std::int64_t v, std::int64_t s) { return (v >= 0 ? v / s : -((-v + s - 1) / s)) * s; }

bool free_segment(const AstarModel& model, FixedVec2 a, FixedVec2 b, std::size_t layer, CollisionScratch& scratch) {
  return a == b || !segment_collides(model, a, b, model.width, model.clearance, layer, scratch);
}

// The stubs of the pad at `centre` on `layer`: for each axis direction, the nearest grid lines
// past the centre, with a cross move onto the grid line on either side of the centre.
void add_stubs(const AstarModel& model, FixedVec2 centre, std::size_t layer, std::int64_t stride,
               CollisionScratch& scratch, std::vector<Stub>& out) {
  const std::int64_t cx = centre.x.raw();
  const std::int64_t cy = centre.y.raw();
  struct Axis {
    bool along_x;
    int sign;
  };
  for (const Axis axis : {Axis{true, 1}, Axis{true, -1}, Axis{false, 1}, Axis{false, -1}}) {
    const std::int64_t along = axis.along_x ? cx : cy;
    const std::int64_t across = axis.along_x ? cy : cx;
    const std::int64_t first = axis.sign > 0 ? floor_to(along, stride) + stride : floor_to(along - 1, stride) + 0;
    const std::int64_t below = floor_to(across, stride);
    for (std::int64_t k = 0; k < kMaxStubLines; ++k) {
      const std::int64_t line = first + axis.sign * k * stride;
      if (line == along) continue;
      bool found = false;
      for (const std::int64_t target : {below, below + stride}) {
        const auto point = [&](std::int64_t a, std::int64_t b) {
          return axis.along_x ? FixedVec2::from_raw(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))
                              : FixedVec2::from_raw(static_cast<std::int32_t>(b), static_cast<std::int32_t>(a));
        };
        const FixedVec2 corner = point(line, across);
        const FixedVec2 grid = point(line, target);
        if (!free_segment(model, centre, corner, layer, scratch) || !free_segment(model, corner, grid, layer, scratch)) {
          continue;
        }
        Stub stub;
        stub.points = {centre};
        if (corner != centre) stub.points.push_back(corner);
        if (grid != corner) stub.points.push_back(grid);
        stub.layer = layer;
        stub.length = std::abs(line - along) + std::abs(target - across);
        out.push_back(std::move(stub));
        found = true;
      }
      if (found) break;  // the nearest free line of this direction
    }
  }
}

// Whether `p` lies inside the copper of `pad` (any of its shapes).
bool inside_pad(const Pad& pad, FixedVec2 p) {
  const Collider point = CircleCollider{p.to_float_vec2(), 0.0f};
  for (const PrimShape& shape : pad.shapes()) {
    if (collides(Collider::from(shape), point)) return true;
  }
  return false;
}

// Where a trace may end on `pad` on `layer` when the pad's centre is covered there (a pad of
// another net or of none overlaps it, as the unconnected pads of a footprint drawn over a switch
// may): the nearest points of a fine lattice inside the pad at which an end of the trace is free,
// nearest first. Empty when the centre itself is free: a free centre is where traces begin.
std::vector<Stub> entry_points(const AstarModel& model, const Pad& pad, FixedVec2 centre, std::size_t layer,
                               std::int64_t stride, CollisionScratch& scratch) {
  std::vector<Stub> out;
  if (!via_collides(model, centre, model.width, model.clearance, layer, scratch)) return out;
  const std::int64_t step = std::max<std::int64_t>(stride / kEntrySteps, 2);
  for (std::int64_t k = 1; k <= kEntryRings && out.size() < kEntriesPerLayer; ++k) {
    bool any_inside = false;
    for (const Direction d : Direction::all()) {
      const FixedVec2 p = FixedVec2::from_raw(static_cast<std::int32_t>(centre.x.raw() + d.unit_x() * k * step),
                                              static_cast<std::int32_t>(centre.y.raw() + d.unit_y() * k * step))
                              .floor_to_even();
      if (!inside_pad(pad, p)) continue;
      any_inside = true;
      if (out.size() >= kEntriesPerLayer || via_collides(model, p, model.width, model.clearance, layer, scratch)) {
        continue;
      }
      Stub entry;
      entry.points = {p};
      entry.layer = layer;
      out.push_back(std::move(entry));
    }
    if (!any_inside) break;  // the lattice has left the pad
  }
  return out;
}

std::vector<Stub> stubs_of(const AstarModel& model, FixedVec2 centre, const Pad* pad, PadLayer layers,
                           std::int64_t stride, CollisionScratch& scratch) {
  std::vector<Stub> out;
  // The outer layers only: a stub is where the search then starts, and the search knows a start
  // layer only as front, back or both.
  for (std::size_t layer : {std::size_t{0}, model.num_layers - 1}) {
    if (layer == 0 && !out.empty() && model.num_layers == 1) break;
    if (pad_layer_contains(layers, layer, model.num_layers)) add_stubs(model, centre, layer, stride, scratch, out);
    if (model.num_layers == 1) break;
  }
  std::stable_sort(out.begin(), out.end(), [](const Stub& a, const Stub& b) { return a.length < b.length; });
  if (out.size() > kStubsPerPad) out.resize(kStubsPerPad);
  // A covered centre: the search begins at a free point of the pad instead, as is or through
  // stubs of its own. After the centre's stubs, so that a pad they can leave is left as before.
  if (pad != nullptr) {
    for (std::size_t layer : {std::size_t{0}, model.num_layers - 1}) {
      if (pad_layer_contains(layers, layer, model.num_layers)) {
        for (Stub& entry : entry_points(model, *pad, centre, layer, stride, scratch)) {
          std::vector<Stub> own;
          add_stubs(model, entry.points.front(), layer, stride, scratch, own);
          out.push_back(std::move(entry));
          for (Stub& stub : own) out.push_back(std::move(stub));
        }
      }
      if (model.num_layers == 1) break;
    }
  }
  return out;
}

PadLayer single_layer(std::size_t layer) { return layer == 0 ? PadLayer::Front : PadLayer::Back; }

// The trace: the start stub, the searched path, the end stub walked back to its pad.
TracePath joined(const AstarModel& model, const Stub* start, const TracePath& middle, const Stub* end) {
  std::vector<TraceAnchor> anchors;
  if (start != nullptr) {
    for (std::size_t i = 0; i + 1 < start->points.size(); ++i) anchors.push_back({start->points[i], start->layer, start->layer});
  }
  anchors.insert(anchors.end(), middle.anchors.begin(), middle.anchors.end());
  if (end != nullptr) {
    for (std::size_t i = end->points.size() - 1; i-- > 0;) anchors.push_back({end->points[i], end->layer, end->layer});
  }
  TracePath path = TracePath::from_anchors(std::move(anchors), model.width, model.clearance, model.via_diameter);
  // Vias where the searched path itself began or ended with a layer change.
  for (const TraceVia& via : middle.vias) {
    const bool listed = std::any_of(path.vias.begin(), path.vias.end(),
                                    [&](const TraceVia& v) { return v.position == via.position; });
    if (!listed) path.vias.push_back(via);
  }
  return path;
}

}  // namespace

RouteResult<TracePath> astar_with_pad_escape(const AstarModel& model, const Hooks& hooks) {
  RouteResult<TracePath> plain = astar(model, hooks);
  if (plain || hooks.stop_requested()) return plain;

  const std::int64_t stride = hooks.settings().astar_stride().raw();
  CollisionScratch collision;  // for the stubs and the joined traces' checks
  const std::vector<Stub> starts = stubs_of(model, model.start, model.start_pad, model.start_layers, stride, collision);
  const std::vector<Stub> ends = stubs_of(model, model.end, model.end_pad, model.end_layers, stride, collision);
  // Pairs in order: a stub at one end only (nearest first), then a stub at both ends.
  std::vector<std::pair<const Stub*, const Stub*>> pairs;
  for (const Stub& s : starts) pairs.emplace_back(&s, nullptr);
  for (const Stub& e : ends) pairs.emplace_back(nullptr, &e);
  for (const Stub& s : starts) {
    for (const Stub& e : ends) pairs.emplace_back(&s, &e);
  }
  for (const auto& [start, end] : pairs) {
    if (hooks.stop_requested()) break;
    AstarModel escaped = model;
    if (start != nullptr) {
      escaped.start = start->points.back();
      escaped.start_layers = single_layer(start->layer);
    }
    if (end != nullptr) {
      escaped.end = end->points.back();
      escaped.end_layers = single_layer(end->layer);
    }
    if (escaped.start == escaped.end) continue;
    auto middle = astar(escaped, hooks);
    if (!middle) continue;
    TracePath path = joined(model, start, *middle, end);
    const AstarCheckStruct check{path, model.border_colliders(), model.obstacles, model.num_layers};
    if (!check.check(collision, hooks.context.diagnostics)) continue;
    hooks.diag("Found a path through pad escape stubs\n");
    return path;
  }
  return plain;
}

}  // namespace corvane
