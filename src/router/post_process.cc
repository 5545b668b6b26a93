#include "router/post_process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "router/trace_check.h"
#include "util/error.h"

namespace corvane {
namespace {

// The direction a → b: nothing when they coincide; a non-octilinear pair is a broken invariant.
std::optional<Direction> direction_between(FixedVec2 a, FixedVec2 b) {
  auto d = Direction::from_points(a, b);
  if (!d) invariant_failure(d.error());
  return *d;
}

int heading_mod8(int h) { return ((h % 8) + 8) % 8; }

// The three layer links of a window of four anchors starting at `first`.
void check_window_links(const std::vector<TraceAnchor>& optimized, std::size_t first) {
  check_invariant(optimized[first].end_layer == optimized[first + 1].start_layer,
                  "assertion failed: optimized[i].end_layer == optimized[i + 1].start_layer");
  check_invariant(optimized[first + 1].end_layer == optimized[first + 2].start_layer,
                  "assertion failed: optimized[i + 1].end_layer == optimized[i + 2].start_layer");
  check_invariant(optimized[first + 2].end_layer == optimized[first + 3].start_layer,
                  "assertion failed: optimized[i + 2].end_layer == optimized[i + 3].start_layer");
}

bool window_on_one_layer(const std::vector<TraceAnchor>& optimized, std::size_t first) {
  return optimized[first].end_layer == optimized[first + 1].end_layer &&
         optimized[first + 1].end_layer == optimized[first + 2].end_layer;
}

FixedScalar raw_scalar(std::int64_t raw) { return FixedScalar::from_raw(static_cast<std::int32_t>(raw)); }

std::int64_t chebyshev_raw(FixedVec2 a, FixedVec2 b) {
  const std::int64_t dx = std::llabs(static_cast<std::int64_t>(b.x.raw()) - a.x.raw());
  const std::int64_t dy = std::llabs(static_cast<std::int64_t>(b.y.raw()) - a.y.raw());
  return std::max(dx, dy);
}

// Four consecutive anchors from `first` whose three segments lie on one layer.
struct LayerWindow {
  std::size_t first = 0;
  LayerIndex layer = 0;
  FixedVec2 p0, p1, p2, p3;
};

// The window from `first` when its links hold (a broken link is a broken invariant) and it lies on
// one layer; nothing when it changes layer.
std::optional<LayerWindow> layer_window(const std::vector<TraceAnchor>& optimized, std::size_t first) {
  check_window_links(optimized, first);
  if (!window_on_one_layer(optimized, first)) return std::nullopt;
  return LayerWindow{first, optimized[first].end_layer, optimized[first].position, optimized[first + 1].position,
                     optimized[first + 2].position, optimized[first + 3].position};
}

// The legs of a corner window: d1 = p0 → p1, d2 = p1 → p2, d3 = p2 → p3.
struct CornerLegs {
  Direction d1, d2, d3;
};

// The legs of `w` when it is a corner: both outer legs have a direction (a split corner's
// neighbouring windows have a zero-length outer leg), and the middle one is either a segment or,
// for a split corner (p1 = p2), the chamfer direction of a 90° or 135° turn d1 → d3.
std::optional<CornerLegs> corner_legs(const LayerWindow& w) {
  const std::optional<Direction> d1 = direction_between(w.p0, w.p1);
  const std::optional<Direction> d3 = direction_between(w.p2, w.p3);
  if (!d1 || !d3) return std::nullopt;
  std::optional<Direction> d2 = direction_between(w.p1, w.p2);
  if (!d2) {
    const int k = heading_mod8(d1->heading() - d3->heading());
    if (k == 3 || k == 5) {
      d2 = d1->sharp_angle_chamfer_direction(*d3);
    } else if (k == 2 || k == 6) {
      d2 = d1->right_angle_chamfer_direction(*d3);
    } else {
      return std::nullopt;
    }
  }
  return CornerLegs{*d1, *d2, *d3};
}

// The direction the chamfer moves in, toward the inside of the corner: the middle leg turned by 90°
// the way both turns go; nothing when the window turns one way and then the other.
std::optional<Direction> chamfer_direction(const CornerLegs& legs) {
  const int t1 = heading_mod8(legs.d2.heading() - legs.d1.heading());
  const int t2 = heading_mod8(legs.d3.heading() - legs.d2.heading());
  auto clockwise = [](int t) { return t >= 1 && t <= 3; };
  auto counter_clockwise = [](int t) { return t >= 5 && t <= 7; };
  if (clockwise(t1) && clockwise(t2)) return legs.d2.rotate_90_cw();
  if (counter_clockwise(t1) && counter_clockwise(t2)) return legs.d2.rotate_90_ccw();
  return std::nullopt;
}

// How far each outer leg reaches back along `c` from the corner (raw units, Chebyshev), m0 for
// p1 → p0 and m3 for p2 → p3. A leg pointing against c is a broken invariant.
std::pair<std::int64_t, std::int64_t> leg_reaches(const LayerWindow& w, Direction c) {
  const int ux = c.unit_x();
  const int uy = c.unit_y();
  const std::int64_t ax = (static_cast<std::int64_t>(w.p0.x.raw()) - w.p1.x.raw()) * ux;
  const std::int64_t ay = (static_cast<std::int64_t>(w.p0.y.raw()) - w.p1.y.raw()) * uy;
  const std::int64_t bx = (static_cast<std::int64_t>(w.p3.x.raw()) - w.p2.x.raw()) * ux;
  const std::int64_t by = (static_cast<std::int64_t>(w.p3.y.raw()) - w.p2.y.raw()) * uy;
  if (ax < 0) {
    invariant_failure(fmt::format("dx_0_1 should be non-negative, got {}, p0.x: {}, p1.x: {}, vec.x: {}",
                                  raw_scalar(ax), w.p0.x, w.p1.x, FixedScalar::from_int(ux)));
  }
  if (ay < 0) {
    invariant_failure(fmt::format("dy_0_1 should be non-negative, got {}, p0.y: {}, p1.y: {}, vec.y: {}",
                                  raw_scalar(ay), w.p0.y, w.p1.y, FixedScalar::from_int(uy)));
  }
  check_invariant(bx >= 0, "dx_3_2 should be non-negative");
  check_invariant(by >= 0, "dy_3_2 should be non-negative");
  return {std::max(ax, ay), std::max(bx, by)};
}

enum class ChamferOutcome { NotACorner, Blocked, Cut };

// The whole chamfer: the middle leg moved along c by the shorter leg's reach, when it is free.
// Its ends replace p1 and p2; an end that lands on p0 or p3 takes that anchor's place.
ChamferOutcome cut_full_chamfer(std::vector<TraceAnchor>& optimized, const LayerWindow& w, const CornerLegs& legs,
                                Direction c, std::int64_t m0, std::int64_t m3, const SegmentChecker& checker) {
  const std::int64_t r = std::min(m0, m3);
  // The direct shift moves each leg end by R: a diagonal c moves R along both axes, so it is
  // halved (fixed division, truncating).
  FixedVec2 shift = c * raw_scalar(r);
  if (c.is_diagonal()) shift = shift / FixedScalar::from_int(2);
  const Line moved{w.p1 + shift, legs.d2};
  const FixedVec2 new_point1 = line_intersection(moved, Line{w.p0, legs.d1});
  const FixedVec2 new_point2 = line_intersection(moved, Line{w.p2, legs.d3});

  if (new_point1 == w.p1) {
    if (new_point2 != w.p2) {
      invariant_failure(fmt::format("new_point1 is p1, but new_point2 is not p2, new_point2: {}", new_point2));
    }
    return ChamferOutcome::NotACorner;
  }
  if (new_point1 == new_point2) return ChamferOutcome::NotACorner;
  if (checker.collides(new_point1, new_point2, w.layer)) return ChamferOutcome::Blocked;

  const std::size_t first = w.first;
  optimized[first + 1].position = new_point1;
  optimized[first + 2].position = new_point2;
  if (m0 < m3 && new_point1 == w.p0) {
    optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 1));
  } else if (m3 < m0 && new_point2 == w.p3) {
    optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 2));
  } else if (new_point1 == w.p0 && new_point2 == w.p3) {
    optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 2));
    optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 1));
  }
  return ChamferOutcome::Cut;
}

// The largest free part of the chamfer, found by bisection over [0, r). Returns whether it cut.
//
// The searched shift is applied as c × t without halving, unlike the whole chamfer: for a diagonal
// c it can move each leg end by up to 2R. This is the router's rule as it stands; the bisection
// still accepts only collision-free chamfers.
bool cut_partial_chamfer(std::vector<TraceAnchor>& optimized, const LayerWindow& w, const CornerLegs& legs,
                         Direction c, std::int64_t r, const SegmentChecker& checker) {
  auto chamfer_for = [&](std::int64_t t) {
    const Line shifted{w.p2 + c * raw_scalar(t), legs.d2};
    return std::pair{line_intersection(shifted, Line{w.p0, legs.d1}), line_intersection(shifted, Line{w.p2, legs.d3})};
  };
  const std::int64_t t = largest_free_shift(
      0, r,
      [&](std::int64_t shift_t) {
        const auto [a, b] = chamfer_for(shift_t);
        ShiftSegments segments;
        segments.push_back({a, b});
        return segments;
      },
      checker, w.layer);
  if (t <= 0) return false;
  const auto [a, b] = chamfer_for(t);
  optimized[w.first + 1].position = a;
  optimized[w.first + 2].position = b;
  return true;
}

}  // namespace

void add_end_vias(TracePath& path, float via_diameter, float clearance) {
  auto via_at = [&](const TraceAnchor& a) {
    return TraceVia{a.position, std::min(a.start_layer, a.end_layer), std::max(a.start_layer, a.end_layer),
                    via_diameter, clearance};
  };
  if (path.anchors.empty()) return;
  const TraceAnchor& first = path.anchors.front();
  const TraceAnchor& last = path.anchors.back();
  if (first.start_layer != first.end_layer) path.vias.insert(path.vias.begin(), via_at(first));
  if (path.anchors.size() > 1 && last.start_layer != last.end_layer) path.vias.push_back(via_at(last));
}

bool SegmentChecker::collides(FixedVec2 from, FixedVec2 to, std::size_t layer) const {
  return segment_collides(model, from, to, width, clearance, layer, scratch);
}

bool remove_redundant_anchor(std::vector<TraceAnchor>& optimized, const SegmentChecker* checker) {
  const std::size_t n = optimized.size();
  for (std::size_t i = 2; i < n; ++i) {
    const std::size_t a = i - 2;
    const std::size_t b = i - 1;
    const std::size_t c = i;
    if (optimized[a].end_layer != optimized[b].start_layer) {
      invariant_failure(fmt::format("End layer of anchor {} should match start layer of anchor {}", a, b));
    }
    if (optimized[b].end_layer != optimized[c].start_layer) {
      invariant_failure(fmt::format("End layer of anchor {} should match start layer of anchor {}", b, c));
    }
    const LayerIndex layer = optimized[a].end_layer;
    if (optimized[b].start_layer != layer || optimized[b].end_layer != layer) continue;
    const std::optional<Direction> d1 = direction_between(optimized[a].position, optimized[b].position);
    bool redundant = !d1.has_value();
    if (!redundant) {
      const std::optional<Direction> d2 = direction_between(optimized[b].position, optimized[c].position);
      redundant = !d2.has_value() ||
                  (*d1 == *d2 && (checker == nullptr || !checker->collides(optimized[a].position,
                                                                           optimized[c].position, layer)));
    }
    if (redundant) {
      optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(b));
      return true;
    }
  }
  return false;
}

bool straighten_zigzag(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker) {
  const std::size_t n = optimized.size();
  for (std::size_t i = 3; i < n; ++i) {
    const std::size_t first = i - 3;
    const std::optional<LayerWindow> window = layer_window(optimized, first);
    if (!window) continue;
    const LayerIndex layer = window->layer;
    const FixedVec2 p0 = window->p0;
    const FixedVec2 p1 = window->p1;
    const FixedVec2 p2 = window->p2;
    const FixedVec2 p3 = window->p3;
    // A coincident pair (a corner split by split_corner and not yet cut) is no zigzag.
    const std::optional<Direction> d1 = direction_between(p0, p1);
    const std::optional<Direction> d2 = direction_between(p1, p2);
    const std::optional<Direction> d3 = direction_between(p2, p3);
    if (!d1 || !d2 || !d3) continue;
    if (*d3 != *d1 || *d2 == *d1) continue;

    const std::int64_t l1 = chebyshev_raw(p0, p1);
    const std::int64_t l3 = chebyshev_raw(p2, p3);
    const FixedVec2 qa = p0 + (p2 - p1);
    const FixedVec2 qb = p1 + (p3 - p2);
    check_invariant(p1 - *d1 * raw_scalar(l1) == p0, "assertion failed: p1 - d1 * l1 == p0");
    check_invariant(p2 - *d1 * raw_scalar(l1) == qa, "assertion failed: p2 - d1 * l1 == qa");
    check_invariant(p1 + *d1 * raw_scalar(l3) == qb, "assertion failed: p1 + d1 * l3 == qb");
    check_invariant(p2 + *d1 * raw_scalar(l3) == p3, "assertion failed: p2 + d1 * l3 == p3");

    // Option A: the jog slides back to p0.
    if (!checker.collides(p0, qa, layer) && !checker.collides(qa, p3, layer)) {
      optimized[first + 2].position = qa;
      optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 1));
      return true;
    }
    // Option B: the jog slides forward to p3.
    if (!checker.collides(qb, p3, layer) && !checker.collides(qb, p0, layer)) {
      optimized[first + 1].position = qb;
      optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(first + 2));
      return true;
    }
    // Option C: the jog slides back as far as it is free.
    const Direction dir = *d1;
    const std::int64_t t = largest_free_shift(
        0, l1,
        [&](std::int64_t shift) {
          const FixedVec2 back = dir * raw_scalar(shift);
          ShiftSegments segments;
          segments.push_back({p0, p1 - back});
          segments.push_back({p1 - back, p2 - back});
          segments.push_back({p2 - back, p3});
          return segments;
        },
        checker, layer);
    if (t > 0) {
      const FixedVec2 back = dir * raw_scalar(t);
      optimized[first + 1].position = p1 - back;
      optimized[first + 2].position = p2 - back;
      return true;
    }
  }
  return false;
}

bool split_corner(std::vector<TraceAnchor>& optimized) {
  const std::size_t n = optimized.size();
  for (std::size_t b = 1; b + 1 < n; ++b) {
    if (optimized[b - 1].end_layer != optimized[b].start_layer) {
      invariant_failure(fmt::format("End layer of anchor {} should match start layer of anchor {}", b - 1, b));
    }
    if (optimized[b].start_layer != optimized[b].end_layer) continue;
    const std::optional<Direction> d1 = direction_between(optimized[b - 1].position, optimized[b].position);
    const std::optional<Direction> d2 = direction_between(optimized[b].position, optimized[b + 1].position);
    if (!d1 || !d2) continue;
    if (d1->is_right_angle(*d2) || d1->is_sharp_angle(*d2)) {
      const TraceAnchor copy = optimized[b];
      optimized.insert(optimized.begin() + static_cast<std::ptrdiff_t>(b + 1), copy);
      return true;
    }
  }
  return false;
}

bool cut_corner(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker) {
  const std::size_t n = optimized.size();
  for (std::size_t first = 0; first + 3 < n; ++first) {
    const std::optional<LayerWindow> window = layer_window(optimized, first);
    if (!window) continue;
    const std::optional<CornerLegs> legs = corner_legs(*window);
    if (!legs) continue;
    const std::optional<Direction> c = chamfer_direction(*legs);
    if (!c) continue;
    const auto [m0, m3] = leg_reaches(*window, *c);
    switch (cut_full_chamfer(optimized, *window, *legs, *c, m0, m3, checker)) {
      case ChamferOutcome::NotACorner:
        continue;
      case ChamferOutcome::Cut:
        return true;
      case ChamferOutcome::Blocked:
        break;
    }
    if (cut_partial_chamfer(optimized, *window, *legs, *c, std::min(m0, m3), checker)) return true;
  }
  return false;
}

FixedVec2 line_intersection(Line a, Line b) {
  const std::int64_t dxa = a.direction.unit_x();
  const std::int64_t dya = a.direction.unit_y();
  const std::int64_t dxb = b.direction.unit_x();
  const std::int64_t dyb = b.direction.unit_y();
  if (dyb * dxa == dxb * dya) invariant_failure("Lines are parallel, no intersection");
  const FixedVec2 p = a.point;
  const FixedVec2 q = b.point;
  const std::int64_t num = (static_cast<std::int64_t>(p.x.raw()) - q.x.raw()) * dyb +
                           dxb * (static_cast<std::int64_t>(q.y.raw()) - p.y.raw());
  const std::int64_t den = dxb * dya - dyb * dxa;
  const std::int64_t along = num / den;  // truncates toward zero, as fixed-point division does
  const FixedVec2 point = p + FixedVec2::from_raw(static_cast<std::int32_t>(dxa * along),
                                                  static_cast<std::int32_t>(dya * along));
  const std::int64_t s = dxb != 0 ? (static_cast<std::int64_t>(point.x.raw()) - q.x.raw()) / dxb
                                  : (static_cast<std::int64_t>(point.y.raw()) - q.y.raw()) / dyb;
  const FixedVec2 on_b = q + FixedVec2::from_raw(static_cast<std::int32_t>(s * dxb), static_cast<std::int32_t>(s * dyb));
  if (on_b != point) invariant_failure("Intersection point does not lie on the other line");
  return point;
}

std::int64_t largest_free_shift(std::int64_t start, std::int64_t end,
                                const std::function<ShiftSegments(std::int64_t)>& segments_for_shift,
                                const SegmentChecker& checker, std::size_t layer) {
  check_invariant(start < end, "start_length should be less than end_length");
  std::int64_t lo = start;
  std::int64_t hi = end;
  while (lo + 1 < hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const ShiftSegments segments = segments_for_shift(mid);
    const bool blocked = std::any_of(segments.begin(), segments.end(), [&](const auto& segment) {
      return segment.first != segment.second && checker.collides(segment.first, segment.second, layer);
    });
    if (blocked) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

namespace {

// The two bends of the shortest octilinear ways from a to b: diagonal first, straight first (the
// same point twice, a or b, when one segment joins them).
std::array<FixedVec2, 2> octilinear_bends(FixedVec2 a, FixedVec2 b) {
  const std::int64_t dx = static_cast<std::int64_t>(b.x.raw()) - a.x.raw();
  const std::int64_t dy = static_cast<std::int64_t>(b.y.raw()) - a.y.raw();
  const std::int64_t m = std::min(std::llabs(dx), std::llabs(dy));
  const std::int64_t sx = dx < 0 ? -1 : 1;
  const std::int64_t sy = dy < 0 ? -1 : 1;
  const FixedVec2 diagonal_first{raw_scalar(a.x.raw() + sx * m), raw_scalar(a.y.raw() + sy * m)};
  const FixedVec2 straight_first{raw_scalar(b.x.raw() - sx * m), raw_scalar(b.y.raw() - sy * m)};
  return {diagonal_first, straight_first};
}

}  // namespace

bool shortcut_bends(std::vector<TraceAnchor>& optimized, const SegmentChecker& checker, double min_gain) {
  bool changed = false;
  for (std::size_t i = 0; i + 2 < optimized.size(); ++i) {
    const LayerIndex layer = optimized[i].end_layer;
    // The run on `layer` from i: it ends at the first anchor that changes layer, or the last one.
    std::size_t end = i + 1;
    while (end + 1 < optimized.size() && optimized[end].start_layer == optimized[end].end_layer) ++end;
    if (optimized[end].start_layer != layer) continue;  // a broken link is post_process's to find
    for (std::size_t j = end; j >= i + 2; --j) {
      const FixedVec2 p = optimized[i].position;
      const FixedVec2 q = optimized[j].position;
      double along = 0.0;
      for (std::size_t k = i; k < j; ++k) along += octile_distance(optimized[k].position, optimized[k + 1].position);
      if (octile_distance(p, q) >= along - min_gain) continue;
      bool cut = false;
      for (const FixedVec2 bend : octilinear_bends(p, q)) {
        const bool one_piece = bend == p || bend == q;
        if (one_piece ? checker.collides(p, q, layer)
                      : checker.collides(p, bend, layer) || checker.collides(bend, q, layer)) {
          continue;
        }
        optimized.erase(optimized.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        optimized.begin() + static_cast<std::ptrdiff_t>(j));
        if (!one_piece) {
          optimized.insert(optimized.begin() + static_cast<std::ptrdiff_t>(i + 1), TraceAnchor{bend, layer, layer});
        }
        cut = true;
        break;
      }
      if (cut) {
        changed = true;
        break;
      }
    }
  }
  return changed;
}

TracePath post_process(const std::vector<TraceAnchor>& anchors, const AstarModel& checker, float width,
                       float clearance, float via_diameter, CollisionScratch& scratch) {
  const SegmentChecker segments{checker, width, clearance, scratch};
  std::vector<TraceAnchor> optimized = anchors;
  while (remove_redundant_anchor(optimized, &segments)) {
  }
  bool changed = true;
  while (changed) {
    changed = false;
    while (straighten_zigzag(optimized, segments)) changed = true;
    while (cut_corner(optimized, segments)) changed = true;
    while (split_corner(optimized)) {
      if (cut_corner(optimized, segments)) changed = true;
    }
  }
  while (remove_redundant_anchor(optimized, &segments)) {
  }
  TracePath path = TracePath::from_anchors(std::move(optimized), width, clearance, via_diameter);
  add_end_vias(path, via_diameter, clearance);
  return path;
}

}  // namespace corvane
