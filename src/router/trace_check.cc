#include "router/trace_check.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "util/diagnostics.h"
#include "util/error.h"

namespace corvane {
namespace {

// A layer without obstacle entries is a broken invariant, as for any missing map entry.
void require_layer(const ObstacleWorld& obstacles, std::size_t layer) {
  if (layer >= obstacles.num_layers()) invariant_failure("no entry found for key");
}

const ObstacleWorld& obstacles_of(const AstarModel& model) {
  if (!model.obstacles) invariant_failure("AstarModel has no obstacles");
  return model.obstacles;
}

// Whether the box [x0, x1] × [y0, y1] lies so far inside every border that no shape within it
// can reach past one (the border tests compare projections on the border's normal; the margin
// dwarfs their rounding).
bool well_inside(const std::array<Collider, 4>& border, float x0, float x1, float y0, float y1) {
  const float magnitude = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1)));
  const float margin = (1.0f + magnitude) / 16384.0f;
  for (const Collider& c : border) {
    const auto* b = std::get_if<BorderCollider>(&c);
    if (b == nullptr) return false;
    const FloatVec2 n = b->normal;
    const FloatVec2 far{n.x >= 0.0f ? x1 : x0, n.y >= 0.0f ? y1 : y0};
    if (!(far.dot(n) + margin < b->point_on_border.dot(n))) return false;
  }
  return true;
}

// Candidate lists lent to the sweeps of one thread, last borrowed first returned.
struct ListPool {
  std::deque<std::vector<std::uint32_t>> lists;
  std::size_t used = 0;
};
ListPool& list_pool() {
  thread_local ListPool pool;
  return pool;
}

ObstacleGrid::Query step_query(const TraceSegment& segment, const std::array<Collider, 3>& bare,
                               const std::array<Collider, 3>& widened) {
  ObstacleGrid::Query query;
  query.bare = bare;
  query.widened = widened;
  query.a = segment.start.to_float_vec2();
  query.b = segment.end.to_float_vec2();
  query.reach = std::max(segment.width, segment.width + 2.0f * segment.clearance) * 0.5f;
  query.centre = query.b;  // both end discs are centred there
  // "Free" rests on the pair tests finding every gap the margin leaves, which holds for a step
  // of some width; a step without width always takes the exact test.
  query.may_be_free = segment.width > 0.0f;
  return query;
}

// The obstacle part of segment_collides: the step against every set of the world.
bool segment_hits_obstacles(const ObstacleWorld& obstacles, const TraceSegment& segment) {
  const std::array<Collider, 3> bare = segment.colliders();
  const std::array<Collider, 3> widened = segment.clearance_colliders();
  const ObstacleGrid::Query query = step_query(segment, bare, widened);
  for (const ObstacleSource& source : obstacles.sources()) {
    if (source.layers->grids[segment.layer].collides(query, source.left_out)) return true;
  }
  return false;
}

bool segment_hits_border(const std::array<Collider, 4>& border, const TraceSegment& segment) {
  const FloatVec2 a = segment.start.to_float_vec2();
  const FloatVec2 b = segment.end.to_float_vec2();
  const float half = std::fabs(segment.width) * 0.5f;
  if (well_inside(border, std::min(a.x, b.x) - half, std::max(a.x, b.x) + half, std::min(a.y, b.y) - half,
                  std::max(a.y, b.y) + half)) {
    return false;
  }
  for (const Collider& c : segment.colliders()) {
    for (const Collider& edge : border) {
      if (collides(c, edge)) return true;
    }
  }
  return false;
}

// The obstacle part of via_collides.
bool via_hits_obstacles(const ObstacleWorld& obstacles, FloatVec2 centre, float diameter, float clearance,
                        std::size_t layer) {
  const Collider bare = CircleCollider{centre, diameter};
  const Collider widened = CircleCollider{centre, diameter + 2.0f * clearance};
  ObstacleGrid::Query query;
  query.bare = {&bare, 1};
  query.widened = {&widened, 1};
  query.a = centre;
  query.b = centre;
  query.reach = std::max(diameter, diameter + 2.0f * clearance) * 0.5f;
  query.centre = centre;
  for (const ObstacleSource& source : obstacles.sources()) {
    if (source.layers->grids[layer].collides(query, source.left_out)) return true;
  }
  return false;
}

void check_trace_layer(std::size_t layer, std::size_t num_layers) {
  if (layer >= num_layers) {
    invariant_failure(fmt::format("Trace layer {} is outside the {} layers of the board", layer, num_layers));
  }
}

}  // namespace

ObstacleWorld borrowed_world(const ObstacleLayers& layers) {
  return ObstacleWorld(std::shared_ptr<const ObstacleLayers>(std::shared_ptr<const ObstacleLayers>(), &layers));
}

bool segment_collides(const ObstacleWorld& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer) {
  if (from == to) invariant_failure("Start and end positions should not be the same");
  const TraceSegment segment{from, to, layer, width, clearance};
  require_layer(obstacles, layer);
  return segment_hits_obstacles(obstacles, segment) || segment_hits_border(border, segment);
}

bool segment_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer) {
  return segment_collides(borrowed_world(obstacles), border, from, to, width, clearance, layer);
}

bool segment_collides(const AstarModel& model, FixedVec2 from, FixedVec2 to, float width, float clearance,
                      std::size_t layer) {
  return segment_collides(obstacles_of(model), model.border_colliders(), from, to, width, clearance, layer);
}

StepSweep::StepSweep(const AstarModel& model, FixedVec2 a, FixedVec2 b, std::size_t layer, float slack)
    : model_(model), layer_(layer), exact_only_(!(model.width > 0.0f)) {
  const ObstacleWorld& obstacles = obstacles_of(model);
  require_layer(obstacles, layer);
  if (exact_only_) return;
  ListPool& pool = list_pool();
  const float reach = std::max(model.width, model.width + 2.0f * model.clearance) * 0.5f + slack;
  const FloatVec2 fa = a.to_float_vec2(), fb = b.to_float_vec2();
  const auto sources = obstacles.sources();
  for (std::size_t k = 0; k < sources.size(); ++k) {
    if (pool.used == pool.lists.size()) pool.lists.emplace_back();
    candidates_[k] = &pool.lists[pool.used++];
    near_[k] = sources[k].layers->grids[layer].candidates(fa, fb, reach, sources[k].left_out, *candidates_[k]);
  }
}

StepSweep::~StepSweep() {
  for (std::vector<std::uint32_t>* list : candidates_) {
    if (list != nullptr) --list_pool().used;
  }
}

bool StepSweep::collides(FixedVec2 from, FixedVec2 to) const {
  if (exact_only_) return segment_collides(model_, from, to, model_.width, model_.clearance, layer_);
  if (from == to) invariant_failure("Start and end positions should not be the same");
  const TraceSegment segment{from, to, layer_, model_.width, model_.clearance};
  const auto sources = model_.obstacles.sources();
  bool any_near = false;
  for (std::size_t k = 0; k < sources.size(); ++k) any_near = any_near || near_[k];
  if (any_near) {
    const std::array<Collider, 3> bare = segment.colliders();
    const std::array<Collider, 3> widened = segment.clearance_colliders();
    const ObstacleGrid::Query query = step_query(segment, bare, widened);
    for (std::size_t k = 0; k < sources.size(); ++k) {
      // A source with nothing near the region has no covered cell there either.
      if (near_[k] && sources[k].layers->grids[layer_].collides_among(query, sources[k].left_out, *candidates_[k])) {
        return true;
      }
    }
  }
  return segment_hits_border(model_.border_colliders(), segment);
}

bool via_collides(const ObstacleWorld& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer) {
  const FloatVec2 centre = position.to_float_vec2();
  require_layer(obstacles, layer);
  if (via_hits_obstacles(obstacles, centre, diameter, clearance, layer)) return true;
  const Collider bare = CircleCollider{centre, diameter};
  for (const Collider& b : border) {
    if (collides(bare, b)) return true;
  }
  return false;
}

bool via_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer) {
  return via_collides(borrowed_world(obstacles), border, position, diameter, clearance, layer);
}

bool via_collides(const AstarModel& model, FixedVec2 position, float diameter, float clearance, std::size_t layer) {
  return via_collides(obstacles_of(model), model.border_colliders(), position, diameter, clearance, layer);
}

bool AstarCheckStruct::check(const DiagnosticsSink& diagnostics) const {
  for (const TraceSegment& s : trace_path.segments) check_trace_layer(s.layer, num_layers);
  for (const TraceVia& v : trace_path.vias) {
    if (v.min_layer <= v.max_layer) check_trace_layer(v.max_layer, num_layers);
  }

  // The border: the first border collider (in order) that any bare collider reaches is named.
  for (const Collider& b : border_colliders) {
    const std::array<Collider, 4> one = {b, b, b, b};
    bool hit = false;
    for (const TraceSegment& s : trace_path.segments) {
      if (segment_hits_border(one, s)) {
        hit = true;
        break;
      }
    }
    for (std::size_t i = 0; i < trace_path.vias.size() && !hit && num_layers > 0; ++i) {
      const TraceVia& v = trace_path.vias[i];
      hit = collides(b, Collider{CircleCollider{v.position.to_float_vec2(), v.diameter}});
    }
    if (hit) {
      emit(diagnostics, fmt::format("Collision with border collider: {}\n", b));
      return false;
    }
  }

  const std::size_t obstacle_layers = obstacles.num_layers();
  if (obstacle_layers > num_layers) invariant_failure("no entry found for key");
  for (const TraceSegment& s : trace_path.segments) {
    if (s.layer < obstacle_layers && segment_hits_obstacles(obstacles, s)) return false;
  }
  // A through via has its copper on every layer.
  for (const TraceVia& v : trace_path.vias) {
    const FloatVec2 centre = v.position.to_float_vec2();
    for (std::size_t layer = 0; layer < obstacle_layers; ++layer) {
      if (via_hits_obstacles(obstacles, centre, v.diameter, v.clearance, layer)) return false;
    }
  }
  return true;
}

}  // namespace corvane
