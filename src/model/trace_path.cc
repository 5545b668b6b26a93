#include "model/trace_path.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "util/error.h"

namespace corvane {
namespace {

// The drawing angle of a segment; its two points must be one of the eight directions apart.
float segment_angle(const TraceSegment& s) {
  const auto d = Direction::from_points(s.start, s.end);
  if (!d.has_value()) invariant_failure(d.error());
  if (!d->has_value()) invariant_failure(fmt::format("TraceSegment has no direction: start and end are both {}", s.start));
  return (*d)->drawing_angle();
}

std::array<PrimShape, 3> segment_shapes(const TraceSegment& s, float thickness) {
  const FloatVec2 a = s.start.to_float_vec2();
  const FloatVec2 b = s.end.to_float_vec2();
  const FloatVec2 mid = (a + b) * 0.5f;
  const float length = (b - a).length();
  return {CircleShape{a, thickness}, CircleShape{b, thickness},
          RectangleShape{mid, length, thickness, segment_angle(s)}};
}

std::array<Collider, 3> to_colliders(const std::array<PrimShape, 3>& shapes) {
  return {Collider::from(shapes[0]), Collider::from(shapes[1]), Collider::from(shapes[2])};
}

bool any_collides(const std::array<Collider, 3>& a, const std::array<Collider, 3>& b) {
  for (const Collider& x : a) {
    for (const Collider& y : b) {
      if (collides(x, y)) return true;
    }
  }
  return false;
}

// The axis-aligned box that holds every shape of a segment, widened by a margin that dwarfs the
// float rounding of the shapes. Two segments whose boxes are apart by more than the margins
// cannot collide: the separating-axis tests are complete for convex shapes that are not
// degenerate, and the separation along the best axis is at least the gap between the boxes.
// `usable` is false where that argument fails (non-positive or non-finite widths, lengths within
// the margin), so those pairs always take the exact test.
struct Reach {
  float min_x, min_y, max_x, max_y;
  float margin;
  bool usable;
};

Reach reach_of(const TraceSegment& s) {
  const FloatVec2 a = s.start.to_float_vec2();
  const FloatVec2 b = s.end.to_float_vec2();
  const float bare = s.width;
  const float widened = s.width + 2.0f * s.clearance;
  const float half = std::max(bare, widened) * 0.5f;
  Reach r;
  r.min_x = std::min(a.x, b.x) - half;
  r.max_x = std::max(a.x, b.x) + half;
  r.min_y = std::min(a.y, b.y) - half;
  r.max_y = std::max(a.y, b.y) + half;
  const float scale = std::max({std::fabs(r.min_x), std::fabs(r.max_x), std::fabs(r.min_y), std::fabs(r.max_y)});
  r.margin = 1e-3f + scale * 1e-5f;
  const float extent = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
  r.usable = std::isfinite(scale) && std::min(bare, widened) > r.margin && extent > r.margin;
  return r;
}

bool clearly_apart(const Reach& p, const Reach& q) {
  if (!p.usable || !q.usable) return false;
  const float m = p.margin + q.margin;
  return p.max_x + m < q.min_x || q.max_x + m < p.min_x || p.max_y + m < q.min_y || q.max_y + m < p.min_y;
}

// The union of the reaches of a path's segments (unusable if any of them is).
Reach path_reach(const std::vector<TraceSegment>& segments) {
  Reach total{0, 0, 0, 0, 0, false};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Reach r = reach_of(segments[i]);
    if (!r.usable) return Reach{0, 0, 0, 0, 0, false};
    if (i == 0) {
      total = r;
      continue;
    }
    total.min_x = std::min(total.min_x, r.min_x);
    total.min_y = std::min(total.min_y, r.min_y);
    total.max_x = std::max(total.max_x, r.max_x);
    total.max_y = std::max(total.max_y, r.max_y);
    total.margin = std::max(total.margin, r.margin);
  }
  return total;
}

double exact_distance(FixedVec2 a, FixedVec2 b) {
  const double dx = b.x.to_f64() - a.x.to_f64();
  const double dy = b.y.to_f64() - a.y.to_f64();
  return std::sqrt(dx * dx + dy * dy);
}

void check_layer(LayerIndex layer, std::size_t num_layers) {
  if (layer >= num_layers) {
    invariant_failure(fmt::format("Trace layer {} is outside the {} layers of the board", layer, num_layers));
  }
}

// One list per layer 0..num_layers-1: the items of each segment on its layer, then each via's item
// on every layer it spans.
template <typename Item, typename SegmentItems, typename ViaItem>
std::vector<std::vector<Item>> by_layer(const TracePath& path, std::size_t num_layers, SegmentItems segment_items,
                                        ViaItem via_item) {
  std::vector<std::vector<Item>> out(num_layers);
  for (const TraceSegment& s : path.segments) {
    check_layer(s.layer, num_layers);
    for (const auto& item : segment_items(s)) out[s.layer].push_back(item);
  }
  for (const TraceVia& v : path.vias) {
    if (v.min_layer <= v.max_layer) check_layer(v.max_layer, num_layers);
    // A through via: its copper is on every layer, whichever two the trace joins.
    const Item item = via_item(v);
    for (LayerIndex layer = 0; layer < num_layers; ++layer) out[layer].push_back(item);
  }
  return out;
}

PrimShape via_shape(const TraceVia& v) { return CircleShape{v.position.to_float_vec2(), v.diameter}; }
PrimShape via_clearance_shape(const TraceVia& v) {
  return CircleShape{v.position.to_float_vec2(), v.diameter + 2.0f * v.clearance};
}


}  // namespace

std::array<PrimShape, 3> TraceSegment::shapes() const { return segment_shapes(*this, width); }

std::array<PrimShape, 3> TraceSegment::clearance_shapes() const {
  return segment_shapes(*this, width + 2.0f * clearance);
}

std::array<Collider, 3> TraceSegment::colliders() const { return to_colliders(shapes()); }

std::array<Collider, 3> TraceSegment::clearance_colliders() const { return to_colliders(clearance_shapes()); }

bool TraceSegment::collides_with(const TraceSegment& other) const {
  if (layer != other.layer) return false;
  if (clearly_apart(reach_of(*this), reach_of(other))) return false;
  return any_collides(colliders(), other.clearance_colliders()) ||
         any_collides(clearance_colliders(), other.colliders());
}

TracePath TracePath::from_anchors(std::vector<TraceAnchor> anchors, float width, float clearance, float via_diameter) {
  if (anchors.empty()) invariant_failure("TracePath needs at least one anchor");
  TracePath path;
  const std::size_t n = anchors.size();
  path.segments.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    path.segments.push_back({anchors[i].position, anchors[i + 1].position, anchors[i].end_layer, width, clearance});
    path.total_length += exact_distance(anchors[i].position, anchors[i + 1].position);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const TraceAnchor& a = anchors[i];
    if (a.start_layer != a.end_layer) {
      path.vias.push_back({a.position, std::min(a.start_layer, a.end_layer), std::max(a.start_layer, a.end_layer),
                           via_diameter, clearance});
    }
  }
  path.anchors = std::move(anchors);
  return path;
}

namespace {

// A through via against a segment or another via: bare against widened, widened against bare.
bool via_collides_with(const TraceVia& v, const TraceSegment& s) {
  const FloatVec2 centre = v.position.to_float_vec2();
  const Collider bare = CircleCollider{centre, v.diameter};
  const Collider widened = CircleCollider{centre, v.diameter + 2.0f * v.clearance};
  for (const Collider& c : s.clearance_colliders()) {
    if (collides(bare, c)) return true;
  }
  for (const Collider& c : s.colliders()) {
    if (collides(widened, c)) return true;
  }
  return false;
}

bool via_collides_with(const TraceVia& a, const TraceVia& b) {
  const FloatVec2 pa = a.position.to_float_vec2();
  const FloatVec2 pb = b.position.to_float_vec2();
  return collides(Collider{CircleCollider{pa, a.diameter}}, Collider{CircleCollider{pb, b.diameter + 2.0f * b.clearance}}) ||
         collides(Collider{CircleCollider{pa, a.diameter + 2.0f * a.clearance}}, Collider{CircleCollider{pb, b.diameter}});
}

}  // namespace

bool TracePath::collides_with(const TracePath& other) const {
  // Vias are through vias: they meet the other trace's segments on any layer, and its vias.
  for (const TraceVia& v : vias) {
    for (const TraceSegment& s : other.segments) {
      if (via_collides_with(v, s)) return true;
    }
    for (const TraceVia& w : other.vias) {
      if (via_collides_with(v, w)) return true;
    }
  }
  for (const TraceVia& w : other.vias) {
    for (const TraceSegment& s : segments) {
      if (via_collides_with(w, s)) return true;
    }
  }
  if (segments.empty() || other.segments.empty()) return false;
  if (clearly_apart(path_reach(segments), path_reach(other.segments))) return false;
  for (const TraceSegment& mine : segments) {
    const Reach my_reach = reach_of(mine);
    // Built at the first nearby segment of `other`, then reused for the rest of the row.
    std::optional<std::array<Collider, 3>> my_bare;
    std::optional<std::array<Collider, 3>> my_widened;
    for (const TraceSegment& theirs : other.segments) {
      if (mine.layer != theirs.layer || clearly_apart(my_reach, reach_of(theirs))) continue;
      if (!my_bare) my_bare = mine.colliders();
      if (any_collides(*my_bare, theirs.clearance_colliders())) return true;
      if (!my_widened) my_widened = mine.clearance_colliders();
      if (any_collides(*my_widened, theirs.colliders())) return true;
    }
  }
  return false;
}

std::vector<std::vector<PrimShape>> TracePath::shapes_by_layer(std::size_t num_layers) const {
  return by_layer<PrimShape>(*this, num_layers, [](const TraceSegment& s) { return s.shapes(); }, via_shape);
}

std::vector<std::vector<PrimShape>> TracePath::clearance_shapes_by_layer(std::size_t num_layers) const {
  return by_layer<PrimShape>(
      *this, num_layers, [](const TraceSegment& s) { return s.clearance_shapes(); }, via_clearance_shape);
}

std::vector<std::vector<Collider>> TracePath::colliders_by_layer(std::size_t num_layers) const {
  return by_layer<Collider>(
      *this, num_layers, [](const TraceSegment& s) { return s.colliders(); },
      [](const TraceVia& v) { return Collider::from(via_shape(v)); });
}

std::vector<std::vector<Collider>> TracePath::clearance_colliders_by_layer(std::size_t num_layers) const {
  return by_layer<Collider>(
      *this, num_layers, [](const TraceSegment& s) { return s.clearance_colliders(); },
      [](const TraceVia& v) { return Collider::from(via_clearance_shape(v)); });
}

double TracePath::score(double trace_score_halved) const {
  const double score = std::exp(-0.6931471805599453 / trace_score_halved * total_length);
  if (!(score >= 0.0 && score <= 1.0)) invariant_failure(fmt::format("Score must be between 0 and 1, got: {}", score));
  return score;
}

double TracePath::segment_length_sum() const {
  double sum = 0.0;
  for (const TraceSegment& s : segments) sum += exact_distance(s.start, s.end);
  return sum;
}


}  // namespace corvane
