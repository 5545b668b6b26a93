#include "router/trace_check.h"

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

// The obstacle part of segment_collides: the step against every set of the world.
bool segment_hits_obstacles(const ObstacleWorld& obstacles, const TraceSegment& segment) {
  const std::array<Collider, 3> bare = segment.colliders();
  const std::array<Collider, 3> widened = segment.clearance_colliders();
  for (const ObstacleSource& source : obstacles.sources()) {
    const ObstacleLayers& layers = *source.layers;
    // One walk down each tree for the three colliders; the answer is that of testing them one by
    // one, widened against bare obstacles first.
    if (layers.colliders[segment.layer].collides_any(widened, source.left_out)) return true;
    if (layers.clearance_colliders[segment.layer].collides_any(bare, source.left_out)) return true;
  }
  return false;
}

bool segment_hits_border(const std::array<Collider, 4>& border, const TraceSegment& segment) {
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
  for (const ObstacleSource& source : obstacles.sources()) {
    if (source.layers->clearance_colliders[layer].collides(bare, source.left_out)) return true;
    if (source.layers->colliders[layer].collides(widened, source.left_out)) return true;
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
    bool hit = false;
    for (std::size_t i = 0; i < trace_path.segments.size() && !hit; ++i) {
      for (const Collider& c : trace_path.segments[i].colliders()) hit = hit || collides(b, c);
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
