#include "router/trace_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <span>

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

constexpr std::uint32_t kNever = 0xFFFFFFFFu;  // no step along the move reaches the obstacle
constexpr double kRawUnit = 1.0 / 65536.0;    // millimetres per raw unit

constexpr double kFar = std::numeric_limits<double>::infinity();

// The length of (dx, dy), for the bounds below: std::hypot guards against overflow and rounds
// more closely, which finite millimetre coordinates and bounds kept with units to spare do not
// need, at several times the cost.
double length_of(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The far ends of the steps of a sweep: a + t·v for a step of t raw units along the move, or
// any point within t raw units (on either axis) of a when the sweep has no direction.
struct StepRay {
  double ax, ay;
  double vx, vy;  // millimetres per raw unit; 0, 0 for any direction
};

// Narrows [lo, hi] to the t at which a + v t lies in [s0, s1] (empty when it never does).
void clip_to_slab(double& lo, double& hi, double a, double v, double s0, double s1) {
  if (v == 0.0) {
    if (a < s0 || a > s1) hi = -1.0;
    return;
  }
  double t0 = (s0 - a) / v, t1 = (s1 - a) / v;
  if (t0 > t1) std::swap(t0, t1);
  lo = std::max(lo, t0);
  hi = std::min(hi, t1);
}

// The first t ≥ 0 at which the ray is inside the box, or infinity.
double box_entry(const StepRay& r, double x0, double x1, double y0, double y1) {
  double lo = 0.0, hi = kFar;
  clip_to_slab(lo, hi, r.ax, r.vx, x0, x1);
  clip_to_slab(lo, hi, r.ay, r.vy, y0, y1);
  return lo <= hi ? lo : kFar;
}

// The first t ≥ 0 at which the ray is within `radius` of (cx, cy), or infinity.
double disc_entry(const StepRay& r, double cx, double cy, double radius) {
  const double dx = r.ax - cx, dy = r.ay - cy;
  const double c = dx * dx + dy * dy - radius * radius;
  if (c <= 0.0) return 0.0;
  const double b = dx * r.vx + dy * r.vy;
  if (b >= 0.0) return kFar;  // moving away (or not at all)
  const double vv = r.vx * r.vx + r.vy * r.vy;
  const double disc = b * b - vv * c;
  if (disc < 0.0) return kFar;
  return (-b - std::sqrt(disc)) / vv;
}

// How long (raw units) a step must be before its shapes — everything within `reach` of the step —
// can come within `reach`'s margin of obstacle `ref`: the first t at which the ray comes within
// `reach` of the obstacle's disc, or of its box when it is a polygon; rounded down with one unit
// to spare. Obstacles whose shape is not solid (collider_box.h) count from the start.
//
// Why it holds: a step shorter than that keeps every shape more than the margin away from a solid
// obstacle, and the pair test's axes then separate them by a gap far above its float rounding.
std::uint32_t entry_of(const ObstacleGrid& grid, std::uint32_t ref, const StepRay& ray, double reach) {
  const collider_box::Bounds& b = grid.bounds(ref);
  if (!b.solid || !std::isfinite(b.x_min) || !std::isfinite(b.x_max) || !std::isfinite(b.y_min) ||
      !std::isfinite(b.y_max)) {
    return 0;
  }
  const bool any_direction = ray.vx == 0.0 && ray.vy == 0.0;
  double t = kFar;
  if (const auto* disc = std::get_if<CircleCollider>(&grid.collider(ref))) {
    const double cx = disc->position.x, cy = disc->position.y;
    const double radius = std::max(0.0, static_cast<double>(disc->diameter) * 0.5) + reach;
    if (any_direction) {
      t = (length_of(ray.ax - cx, ray.ay - cy) - radius) / (kRawUnit * std::numbers::sqrt2);
    } else {
      t = disc_entry(ray, cx, cy, radius);
    }
  } else if (any_direction) {
    const double dx = std::max({0.0, b.x_min - ray.ax, ray.ax - b.x_max});
    const double dy = std::max({0.0, b.y_min - ray.ay, ray.ay - b.y_max});
    t = (length_of(dx, dy) - reach) / (kRawUnit * std::numbers::sqrt2);
  } else {
    // The box grown by `reach` with round corners: two crossed boxes and four corner discs.
    t = std::min(box_entry(ray, b.x_min - reach, b.x_max + reach, b.y_min, b.y_max),
                 box_entry(ray, b.x_min, b.x_max, b.y_min - reach, b.y_max + reach));
    for (const double x : {b.x_min, b.x_max}) {
      for (const double y : {b.y_min, b.y_max}) t = std::min(t, disc_entry(ray, x, y, reach));
    }
  }
  if (t == kFar) return kNever;
  if (!(t >= 2.0)) return 0;
  return t >= 4.0e9 ? kNever - 1 : static_cast<std::uint32_t>(std::floor(t)) - 1;
}

// The first t ≥ 0 at which the ray is inside the strip of half-width `half` around the segment
// p–q (the points within `half` of the segment whose projection falls on it), or infinity.
double strip_entry(const StepRay& r, double px, double py, double qx, double qy, double half) {
  const double dx = qx - px, dy = qy - py;
  const double length = length_of(dx, dy);
  const double ex = dx / length, ey = dy / length;
  double lo = 0.0, hi = kFar;
  clip_to_slab(lo, hi, (r.ax - px) * ex + (r.ay - py) * ey, r.vx * ex + r.vy * ey, 0.0, length);
  clip_to_slab(lo, hi, (r.ax - px) * -ey + (r.ay - py) * ex, r.vx * -ey + r.vy * ex, -half, half);
  return lo <= hi ? lo : kFar;
}

// The depth by which a step surely colliding overlaps an obstacle, per millimetre of the largest
// coordinate or size involved (plus one): 2^-18, 64 times the float unit rounding. The pair test's
// rounding — the float points, the rectangle's corners built by rotation, the normalised axes,
// the projections — stays below about ten units of rounding of that magnitude.
constexpr double kSureScale = 1.0 / 262144.0;

// How long (raw units) a step along the ray must at least be for the pair test to find it
// colliding with obstacle `ref`, whatever its rounding. From there on a point x of the obstacle
// (of its disc, or of the hull of its polygon's vertices) lies within `half − 3 m` of the step's
// centre line (m: the depth above for `magnitude` and the obstacle): then the disc of radius m
// around x lies inside the step's start disc, end disc or rectangle (of half-thickness `half`;
// near an end the disc there holds it, as half ≥ 3 m), so on every axis the pair test projects
// on, and for two discs in their distance, the shapes overlap by m, far above the rounding. Longer
// steps only come nearer (the distance from the obstacle to the step's centre line never grows
// with its length). kNever when no length is sure to, or the shapes are too thin or degenerate
// for the argument.
std::uint32_t sure_contact_of(const ObstacleGrid& grid, std::uint32_t ref, const StepRay& ray, double half,
                              double magnitude) {
  const collider_box::Bounds& b = grid.bounds(ref);
  if (!std::isfinite(b.x_min) || !std::isfinite(b.x_max) || !std::isfinite(b.y_min) || !std::isfinite(b.y_max)) {
    return kNever;
  }
  const double m = kSureScale * (1.0 + std::max(magnitude, static_cast<double>(collider_box::magnitude(
                                                               b.x_min, b.x_max, b.y_min, b.y_max))));
  const double inner = half - 3.0 * m;  // how near the step's centre line a point of the obstacle must come
  if (!(inner > 0.0)) return kNever;
  double t = kFar;
  const Collider& collider = grid.collider(ref);
  if (const auto* disc = std::get_if<CircleCollider>(&collider)) {
    if (!(disc->diameter >= 0.0f)) return kNever;
    t = disc_entry(ray, disc->position.x, disc->position.y, 0.5 * static_cast<double>(disc->diameter) + inner);
  } else if (const auto* polygon = std::get_if<PolygonCollider>(&collider)) {
    // The points within `inner` of the polygon's outline: a strip along each edge and a disc on
    // each vertex (a ray entering the polygon crosses an edge first).
    const auto v = polygon->vertices();
    const std::size_t edges = v.size() == 2 ? 1 : v.size();
    if (v.size() < 2) return kNever;
    for (std::size_t i = 0; i < edges; ++i) {
      const FloatVec2 p = v[i], q = v[i + 1 == v.size() ? 0 : i + 1];
      // A short edge has an axis the pair test may not normalise: no claim.
      if (!(length_of(static_cast<double>(q.x) - p.x, static_cast<double>(q.y) - p.y) > 4.0 * m)) return kNever;
      t = std::min(t, strip_entry(ray, p.x, p.y, q.x, q.y, inner));
    }
    for (const FloatVec2 p : v) t = std::min(t, disc_entry(ray, p.x, p.y, inner));
  } else {
    return kNever;
  }
  if (!(t < 4.0e9)) return kNever;
  return static_cast<std::uint32_t>(std::floor(t)) + 2;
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
bool segment_hits_obstacles(const ObstacleWorld& obstacles, const TraceSegment& segment, CollisionScratch& scratch) {
  const std::array<Collider, 3> bare = segment.colliders();
  const std::array<Collider, 3> widened = segment.clearance_colliders();
  const ObstacleGrid::Query query = step_query(segment, bare, widened);
  for (const ObstacleSource& source : obstacles.sources()) {
    if (source.layers->grids[segment.layer].collides(query, scratch, source.left_out)) return true;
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
                        std::size_t layer, CollisionScratch& scratch) {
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
    if (source.layers->grids[layer].collides(query, scratch, source.left_out)) return true;
  }
  return false;
}

Direction required_direction(FixedVec2 from, FixedVec2 to) {
  const auto d = Direction::from_points(from, to);
  if (!d) invariant_failure(d.error());
  if (!d->has_value()) invariant_failure("Start and end positions should not be the same");
  return **d;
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
                      FixedVec2 to, float width, float clearance, std::size_t layer, CollisionScratch& scratch) {
  if (from == to) invariant_failure("Start and end positions should not be the same");
  const TraceSegment segment{from, to, layer, width, clearance};
  require_layer(obstacles, layer);
  return segment_hits_obstacles(obstacles, segment, scratch) || segment_hits_border(border, segment);
}

bool segment_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 from,
                      FixedVec2 to, float width, float clearance, std::size_t layer, CollisionScratch& scratch) {
  return segment_collides(borrowed_world(obstacles), border, from, to, width, clearance, layer, scratch);
}

bool segment_collides(const AstarModel& model, FixedVec2 from, FixedVec2 to, float width, float clearance,
                      std::size_t layer, CollisionScratch& scratch) {
  return segment_collides(obstacles_of(model), model.border_colliders(), from, to, width, clearance, layer, scratch);
}

StepSweep::StepSweep(const AstarModel& model, FixedVec2 a, FixedVec2 b, std::size_t layer, CollisionScratch& scratch,
                     float slack)
    : model_(model), scratch_(scratch), layer_(layer), exact_only_(!(model.width > 0.0f)), a_(a) {
  const ObstacleWorld& obstacles = obstacles_of(model);
  require_layer(obstacles, layer);
  if (exact_only_) return;
  const float reach = std::max(model.width, model.width + 2.0f * model.clearance) * 0.5f + slack;
  const FloatVec2 fa = a.to_float_vec2(), fb = b.to_float_vec2();
  if (a != b) {
    const Direction d = required_direction(a, b);
    unit_x_ = d.unit_x();
    turn_ = Turn::of(d.drawing_angle());
    unit_y_ = d.unit_y();
    const float half = std::fabs(model.width) * 0.5f;
    border_clear_ = slack == 0.0f && well_inside(model.border_colliders(), std::min(fa.x, fb.x) - half,
                                                 std::max(fa.x, fb.x) + half, std::min(fa.y, fb.y) - half,
                                                 std::max(fa.y, fb.y) + half);
    move_length_ = step_length(a, b);
  } else {
    // The steps around a point stay within `slack` of it: their bare shapes within the box below.
    const float half = std::fabs(model.width) * 0.5f + slack;
    border_clear_ = slack >= 0.0f && well_inside(model.border_colliders(), fa.x - half, fa.x + half, fa.y - half,
                                                 fa.y + half);
    const double within = std::floor(static_cast<double>(slack) / (kRawUnit * std::numbers::sqrt2));
    move_length_ = within >= 0.0 && within < 4.0e9 ? static_cast<std::uint32_t>(within) : 0;
  }
  // The bare shapes of a step lie within half its width of it, the widened ones within half the
  // widened width; the pair test's float rounding, and that of the float points, stay far below
  // the margin added.
  const double magnitude = collider_box::magnitude(fa.x, fa.y, fb.x, fb.y) + std::fabs(model.width) +
                           std::fabs(model.clearance) + static_cast<double>(slack);
  const double margin = 2.0 * static_cast<double>(collider_box::kMarginScale) * (1.0 + magnitude);
  const double bare_reach = 0.5 * model.width * (1.0 + 1e-6) + margin;
  const double widened_reach =
      0.5 * std::max(model.width, model.width + 2.0f * model.clearance) * (1.0 + 1e-6) + margin;
  magnitude_ = magnitude;
  const StepRay ray{a.x.raw() * kRawUnit, a.y.raw() * kRawUnit, unit_x_ * kRawUnit, unit_y_ * kRawUnit};
  const double grown = std::max(bare_reach, widened_reach);
  const double box_x0 = std::min(ray.ax, b.x.raw() * kRawUnit) - grown, box_x1 = std::max(ray.ax, b.x.raw() * kRawUnit) + grown;
  const double box_y0 = std::min(ray.ay, b.y.raw() * kRawUnit) - grown, box_y1 = std::max(ray.ay, b.y.raw() * kRawUnit) + grown;
  const auto sources = obstacles.sources();
  for (std::size_t k = 0; k < sources.size(); ++k) {
    CollisionScratch::CandidateList& list = scratch.lend_list();
    candidates_[k] = &list;
    const ObstacleGrid& grid = sources[k].layers->grids[layer];
    near_[k] = grid.candidates(fa, fb, reach, sources[k].left_out, list.refs, scratch);
    list.entries.clear();
    if (!near_[k]) continue;
    list.keys.clear();
    for (std::uint32_t ref : list.refs) {
      if (!grid.counts(ref, sources[k].left_out)) continue;
      // Bare obstacles meet the step's widened shapes, widened obstacles its bare ones.
      const double reach_of_kind = grid.kind(ref) == ObstacleGrid::Kind::Bare ? widened_reach : bare_reach;
      const collider_box::Bounds& bounds = grid.bounds(ref);
      // Beside the move's box, grown by the larger reach, a solid obstacle is out of reach of
      // every step along it.
      const bool beside = a != b && bounds.solid &&
                          (bounds.x_max < box_x0 || bounds.x_min > box_x1 || bounds.y_max < box_y0 ||
                           bounds.y_min > box_y1);
      const std::uint32_t entry = beside ? kNever : entry_of(grid, ref, ray, reach_of_kind);
      list.keys.push_back(std::uint64_t{entry} << 32 | ref);  // kNever first: for steps off the move
    }
    // Farthest entry first: a step blocked along the move is most often blocked by what it reached
    // last, and the pair tests stop at the first hit.
    std::sort(list.keys.begin(), list.keys.end(), std::greater<>());
    list.refs.clear();
    for (std::uint64_t key : list.keys) {
      list.refs.push_back(static_cast<std::uint32_t>(key));
      list.entries.push_back(static_cast<std::uint32_t>(key >> 32));
    }
  }
}

StepSweep::~StepSweep() {
  for (const CollisionScratch::CandidateList* list : candidates_) {
    if (list != nullptr) scratch_.give_back_list();
  }
}

std::uint32_t StepSweep::step_length(FixedVec2 from, FixedVec2 to) const {
  if (from != a_) return kNever;
  const std::int64_t dx = std::int64_t{to.x.raw()} - from.x.raw(), dy = std::int64_t{to.y.raw()} - from.y.raw();
  const std::int64_t length = std::max(std::abs(dx), std::abs(dy));
  if (length >= kNever) return kNever;
  if (unit_x_ == 0 && unit_y_ == 0) return length > move_length_ ? kNever : static_cast<std::uint32_t>(length);
  if (dx != unit_x_ * length || dy != unit_y_ * length || length > move_length_) return kNever;
  return static_cast<std::uint32_t>(length);
}

std::span<const std::uint32_t> StepSweep::reached_by(std::size_t k, std::uint32_t length) const {
  const std::vector<std::uint32_t>& refs = candidates_[k]->refs;
  if (length == kNever) return refs;
  const std::vector<std::uint32_t>& entries = candidates_[k]->entries;
  const auto first = std::partition_point(entries.begin(), entries.end(), [length](std::uint32_t e) { return e > length; });
  const auto skipped = static_cast<std::size_t>(first - entries.begin());
  return std::span(refs).subspan(skipped);
}

bool StepSweep::start_collides() const {
  if (start_state_ < 0) {
    start_state_ = 0;
    const FloatVec2 centre = a_.to_float_vec2();
    const std::array<Collider, 1> bare = {CircleCollider{centre, model_.width}};
    const std::array<Collider, 1> widened = {CircleCollider{centre, model_.width + 2.0f * model_.clearance}};
    ObstacleGrid::Query query;
    query.bare = bare;
    query.widened = widened;
    query.a = centre;
    query.b = centre;
    query.centre = centre;
    const auto sources = model_.obstacles.sources();
    for (std::size_t k = 0; k < sources.size() && start_state_ == 0; ++k) {
      if (!near_[k]) continue;
      // Only the obstacles a step of no length reaches can meet the start discs.
      const std::span<const std::uint32_t> reached = reached_by(k, 0);
      if (!reached.empty() && sources[k].layers->grids[layer_].collides_among(query, sources[k].left_out, reached)) {
        start_state_ = 1;
      }
    }
  }
  return start_state_ == 1;
}

std::uint32_t StepSweep::sure_hit() const {
  if (sure_hit_ != kUnknownLength) return sure_hit_;
  sure_hit_ = kNever;
  if (exact_only_ || (unit_x_ == 0 && unit_y_ == 0)) return sure_hit_;
  const StepRay ray{a_.x.raw() * kRawUnit, a_.y.raw() * kRawUnit, unit_x_ * kRawUnit, unit_y_ * kRawUnit};
  const double bare_half = 0.5 * static_cast<double>(model_.width);
  const double widened_half = 0.5 * static_cast<double>(model_.width + 2.0f * model_.clearance);
  const auto sources = model_.obstacles.sources();
  for (std::size_t k = 0; k < sources.size(); ++k) {
    if (!near_[k]) continue;
    const ObstacleGrid& grid = sources[k].layers->grids[layer_];
    const std::vector<std::uint32_t>& refs = candidates_[k]->refs;
    const std::vector<std::uint32_t>& entries = candidates_[k]->entries;
    // By entry, nearest first: an obstacle a step first reaches at the current bound or later
    // cannot lower it, nor one that no step along the move reaches.
    for (std::size_t i = refs.size(); i-- > 0 && entries[i] < sure_hit_ && entries[i] <= move_length_;) {
      // Bare obstacles meet the step's widened shapes, widened obstacles its bare ones.
      const double half = grid.kind(refs[i]) == ObstacleGrid::Kind::Bare ? widened_half : bare_half;
      sure_hit_ = std::min(sure_hit_, std::max(entries[i], sure_contact_of(grid, refs[i], ray, half, magnitude_)));
    }
  }
  return sure_hit_;
}

bool StepSweep::collides(FixedVec2 from, FixedVec2 to) const {
  if (exact_only_) return segment_collides(model_, from, to, model_.width, model_.clearance, layer_, scratch_);
  if (from == to) invariant_failure("Start and end positions should not be the same");
  const TraceSegment segment{from, to, layer_, model_.width, model_.clearance};
  const auto sources = model_.obstacles.sources();
  const std::uint32_t length = step_length(from, to);
  // Along the move, a step at least as long as one that surely meets an obstacle collides.
  if (length != kNever && length >= sure_hit()) return true;
  // The candidates a step of this length may reach: the end of each list.
  std::array<std::span<const std::uint32_t>, ObstacleWorld::kMaxSources> reached{};
  bool any_reached = false;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    if (!near_[k]) continue;
    reached[k] = reached_by(k, length);
    any_reached = any_reached || !reached[k].empty();
  }
  if (any_reached) {
    // The shapes of a step are its start disc, its end disc and the rectangle between; a step
    // from the sweep's start point shares its start discs with every other, tested once.
    const bool from_start = length != kNever;
    if (from_start && start_collides()) return true;
    std::array<Collider, 3> bare, widened;
    if (from_start) {
      // Along the move the direction is known (around a point it is the step's own): the segment's
      // shapes without working it out again, by the same float steps.
      const Turn turn = unit_x_ != 0 || unit_y_ != 0 ? turn_ : Turn::of(required_direction(from, to).drawing_angle());
      const FloatVec2 fa = from.to_float_vec2(), fb = to.to_float_vec2();
      const FloatVec2 mid = (fa + fb) * 0.5f;
      const float step = (fb - fa).length();
      const auto shapes = [&](float thickness) {
        return std::array<Collider, 3>{CircleCollider{fa, thickness}, CircleCollider{fb, thickness},
                                       rectangle_collider(mid, step, thickness, turn)};
      };
      bare = shapes(model_.width);
      widened = shapes(model_.width + 2.0f * model_.clearance);
    } else {
      bare = segment.colliders();
      widened = segment.clearance_colliders();
    }
    ObstacleGrid::Query query = step_query(segment, bare, widened);
    if (from_start) {
      query.bare = std::span(bare).subspan(1);
      query.widened = std::span(widened).subspan(1);
    }
    for (std::size_t k = 0; k < sources.size(); ++k) {
      // A source with nothing near the region has no covered cell there either, nor one with
      // nothing the step can reach.
      if (!reached[k].empty() && sources[k].layers->grids[layer_].collides_among(query, sources[k].left_out, reached[k])) {
        return true;
      }
    }
  }
  // A step along the move (or around the point) lies inside the region's box, well inside the border.
  if (border_clear_ && length != kNever) return false;
  return segment_hits_border(model_.border_colliders(), segment);
}

bool via_collides(const ObstacleWorld& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer, CollisionScratch& scratch) {
  const FloatVec2 centre = position.to_float_vec2();
  require_layer(obstacles, layer);
  if (via_hits_obstacles(obstacles, centre, diameter, clearance, layer, scratch)) return true;
  const Collider bare = CircleCollider{centre, diameter};
  for (const Collider& b : border) {
    if (collides(bare, b)) return true;
  }
  return false;
}

bool via_collides(const ObstacleLayers& obstacles, const std::array<Collider, 4>& border, FixedVec2 position,
                  float diameter, float clearance, std::size_t layer, CollisionScratch& scratch) {
  return via_collides(borrowed_world(obstacles), border, position, diameter, clearance, layer, scratch);
}

bool via_collides(const AstarModel& model, FixedVec2 position, float diameter, float clearance, std::size_t layer,
                  CollisionScratch& scratch) {
  return via_collides(obstacles_of(model), model.border_colliders(), position, diameter, clearance, layer, scratch);
}

bool AstarCheckStruct::check(CollisionScratch& scratch, const DiagnosticsSink& diagnostics) const {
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
    if (s.layer < obstacle_layers && segment_hits_obstacles(obstacles, s, scratch)) return false;
  }
  // A through via has its copper on every layer.
  for (const TraceVia& v : trace_path.vias) {
    const FloatVec2 centre = v.position.to_float_vec2();
    for (std::size_t layer = 0; layer < obstacle_layers; ++layer) {
      if (via_hits_obstacles(obstacles, centre, v.diameter, v.clearance, layer, scratch)) return false;
    }
  }
  return true;
}

}  // namespace corvane
