#include "router/trace_check.h"

#include <fmt/format.h>

#include "util/diagnostics.h"
#include "util/error.h"

namespace corvane {
namespace {

// A layer without obstacle entries is a broken invariant, as for any missing map entry.
void require_layer(const ObstacleLayers& obstacles, std::size_t layer) {
  if (layer >= obstacles.colliders.size() || layer >= obstacles.clearance_colliders.size()) {
    invariant_failure("no entry found for key");
  }
}

const ObstacleLayers& obstacles_of(const AstarModel& model) {
  if (!model.obstacles) invariant_failure("AstarModel has no obstacles");
  return *model.obstacles;
}

}  // namespace

bool segment_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer) {
  if (from == to) invariant_failure("Start and end positions should not be the same");
  const TraceSegment segment{from, to, layer, width, clearance};
  const std::array<Collider, 3> bare = segment.colliders();
  const std::array<Collider, 3> widened = segment.clearance_colliders();
  require_layer(obstacles, layer);
  const QuadTree& bare_obstacles = obstacles.colliders[layer];
  const QuadTree& widened_obstacles = obstacles.clearance_colliders[layer];
  // One walk down each tree for the three colliders; the answer is that of testing them one by
  // one, widened against bare obstacles first.
  if (bare_obstacles.collides_any(widened)) return true;
  if (widened_obstacles.collides_any(bare)) return true;
  for (const Collider& c : bare) {
    for (const Collider& b : border) {
      if (collides(c, b)) return true;
    }
  }
  return false;
}

bool segment_collides(const AstarModel& model, FixedVec2 from, FixedVec2 to, float width, float clearance,
                      std::size_t layer) {
  return segment_collides(obstacles_of(model), model.border_colliders(), from, to, width, clearance, layer);
}

bool via_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer) {
  const FloatVec2 centre = position.to_float_vec2();
  const Collider bare = CircleCollider{centre, diameter};
  const Collider widened = CircleCollider{centre, diameter + 2.0f * clearance};
  require_layer(obstacles, layer);
  if (obstacles.clearance_colliders[layer].collides(bare)) return true;
  if (obstacles.colliders[layer].collides(widened)) return true;
  for (const Collider& b : border) {
    if (collides(bare, b)) return true;
  }
  return false;
}

bool via_collides(const AstarModel& model, FixedVec2 position, float diameter, float clearance, std::size_t layer) {
  return via_collides(obstacles_of(model), model.border_colliders(), position, diameter, clearance, layer);
}

bool AstarCheckStruct::check(const DiagnosticsSink& diagnostics) const {
  const auto bare = trace_path.colliders_by_layer(num_layers);
  const auto widened = trace_path.clearance_colliders_by_layer(num_layers);
  for (const Collider& b : border_colliders) {
    for (const auto& layer_colliders : bare) {
      for (const Collider& c : layer_colliders) {
        if (collides(b, c)) {
          emit(diagnostics, fmt::format("Collision with border collider: {}\n", b));
          return false;
        }
      }
    }
  }
  for (std::size_t layer = 0; layer < obstacles.colliders.size(); ++layer) {
    if (layer >= widened.size()) invariant_failure("no entry found for key");
    if (obstacles.colliders[layer].collides_any(widened[layer])) return false;
  }
  for (std::size_t layer = 0; layer < obstacles.clearance_colliders.size(); ++layer) {
    if (layer >= bare.size()) invariant_failure("no entry found for key");
    if (obstacles.clearance_colliders[layer].collides_any(bare[layer])) return false;
  }
  return true;
}

}  // namespace corvane
