#include "geometry/quad_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/collider_box.h"
#include "geometry/separating_axis.h"
#include "util/error.h"

// Speed without changing an answer. A query is the plain algorithm: at each visited node, the
// pair test of the query against the node's rectangle polygon, then against each stored collider
// (stored first), then the children in order. Three things make it cheaper and give the same
// booleans:
//
// 1. The rectangle test is the polygon pair test with the cell's own edge axes and projections
//    computed once per node, and the query's own edge axes and projections computed once per
//    query, by the same float steps as geometry/collider.cc (mirrored one for one below).
// 2. A circle query whose centre lies inside the cell, or beside one edge and reaching over it by
//    more than a margin, overlaps the cell on every axis by more than that margin (its
//    penetration depth), so the closest-vertex axis test, with its square root, cannot separate
//    them and is skipped.
// 3. A stored collider whose box lies farther from the query's box than a margin is not tested:
//    the shapes are then at least that far apart, and for a disc or a rectangle against any
//    convex shape the pair test's axes separate them by at least 0.7 times that distance. (Two
//    line-like polygons would not be separated by their axes at all, so a pair of them is always
//    tested.)
// The margin is 2^-14 × (1 + the largest coordinate magnitude involved): hundreds of times the
// rounding error of the float projections, and far below any pad or trace size.
namespace corvane {
namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMarginScale = collider_box::kMarginScale;

using sat::Interval;
using sat::normalise;

template <typename Vertices>
Interval project(const Vertices& vertices, FloatVec2 axis) {
  return sat::project(std::span<const FloatVec2>(vertices), axis);
}

std::array<FloatVec2, 4> rectangle_vertices(float x_min, float x_max, float y_min, float y_max) {
  return {FloatVec2{x_min, y_min}, FloatVec2{x_max, y_min}, FloatVec2{x_max, y_max}, FloatVec2{x_min, y_max}};
}

std::size_t edge_axis_count(const PolygonCollider& polygon) { return sat::edge_axis_count(polygon.vertices()); }

FloatVec2 edge_axis(const PolygonCollider& polygon, std::size_t i) { return sat::edge_axis(polygon.vertices(), i); }

// The edge axes of every cell rectangle of non-degenerate size, in edge order: the query's
// projections on them are worked out once per query.
constexpr std::array<FloatVec2, 4> kUnitAxes = {FloatVec2{-0.0f, 1.0f}, FloatVec2{-1.0f, 0.0f}, FloatVec2{-0.0f, -1.0f},
                                                FloatVec2{1.0f, 0.0f}};

// The four border half-planes of a cell, in the order tested: left, right, top, bottom. A
// collider fits when it reaches strictly beyond none of them (circle_border and polygon_border of
// geometry/collider.cc, with the collider's side worked out once per insertion).
constexpr std::array<FloatVec2, 4> kBorderNormals = {FloatVec2{-1.0f, 0.0f}, FloatVec2{1.0f, 0.0f},
                                                     FloatVec2{0.0f, 1.0f}, FloatVec2{0.0f, -1.0f}};

// The projection of a cell rectangle on an axis without NaN components, from the two corners that
// give its ends: rounding is monotone, so these corners also give the float minimum and maximum
// of the four vertex projections.
Interval project_rectangle(float x_min, float x_max, float y_min, float y_max, FloatVec2 axis) {
  const FloatVec2 low{axis.x >= 0.0f ? x_min : x_max, axis.y >= 0.0f ? y_min : y_max};
  const FloatVec2 high{axis.x >= 0.0f ? x_max : x_min, axis.y >= 0.0f ? y_max : y_min};
  return {low.dot(axis), high.dot(axis)};
}

using collider_box::Box;
using collider_box::box_of;
using collider_box::magnitude;

}  // namespace

struct QuadTree::Probe {
  Probe() = default;
  explicit Probe(const Collider& q) : query(&q) {
    const Box b = box_of(q, /*with_solid=*/false);
    box = {b.x_min, b.x_max, b.y_min, b.y_max, false};
    margin = kMarginScale * (1.0f + magnitude(b.x_min, b.x_max, b.y_min, b.y_max));
    if (const auto* p = std::get_if<PolygonCollider>(&q)) {
      polygon = p;
      axis_count = edge_axis_count(*p);
      for (std::size_t i = 0; i < axis_count; ++i) {
        axes[i] = edge_axis(*p, i);
        const Interval own = project(p->vertices(), axes[i]);
        lo[i] = own.min;
        hi[i] = own.max;
        corner_projection[i] = !std::isnan(axes[i].x) && !std::isnan(axes[i].y);
      }
      for (std::size_t i = 0; i < 4; ++i) {
        const Interval on_unit = project(p->vertices(), kUnitAxes[i]);
        unit_lo[i] = on_unit.min;
        unit_hi[i] = on_unit.max;
      }
    } else if (const auto* c = std::get_if<CircleCollider>(&q)) {
      circle = c;
      const float r = c->diameter * 0.5f;
      for (std::size_t i = 0; i < 4; ++i) {
        unit_centre[i] = c->position.dot(kUnitAxes[i]);
        unit_lo[i] = unit_centre[i] - r;
        unit_hi[i] = unit_centre[i] + r;
      }
    } else {
      unit_lo.fill(-kInf);
      unit_hi.fill(kInf);
    }
  }

  // Whether the pair test may be skipped for a stored collider with widened box `b`. Whether the
  // query itself is solid is only asked when the stored collider is not (never for pads and
  // traces), and then worked out once.
  bool apart(const Bounds& b) const {
    const bool separated = box.x_max + margin < b.x_min || box.x_min - margin > b.x_max ||
                           box.y_max + margin < b.y_min || box.y_min - margin > b.y_max;
    if (!separated) return false;
    if (b.solid) return true;
    if (solid < 0) solid = box_of(*query, /*with_solid=*/true).solid ? 1 : 0;
    return solid == 1;
  }

  const Collider* query = nullptr;
  Bounds box{};
  float margin = 0.0f;
  mutable int solid = -1;  // -1: not worked out yet
  const CircleCollider* circle = nullptr;
  const PolygonCollider* polygon = nullptr;
  std::size_t axis_count = 0;
  std::array<FloatVec2, 4> axes{};          // a polygon's own edge axes
  std::array<float, 4> lo{}, hi{};          // and its projections on them
  std::array<bool, 4> corner_projection{};  // whether a cell's projection on axis i may use project_rectangle
  std::array<float, 4> unit_centre{};       // a circle centre's projections on kUnitAxes
  // The interval each unit-axis test of a cell compares with: a polygon's projection, or a
  // circle's centre projection minus and plus its radius (the same float values the tests use).
  std::array<float, 4> unit_lo{}, unit_hi{};
};

// Up to kMaxProbes queries that go down the tree together: a node is entered for the queries
// that touch it. The union of their unit-axis intervals rejects a cell for all of them at once,
// by the same comparisons each of their own tests would make.
struct QuadTree::ProbeSet {
  static constexpr std::size_t kMaxProbes = 4;
  std::array<Probe, kMaxProbes> probes;
  std::size_t count = 0;
  std::array<float, 4> union_lo{}, union_hi{};
  Bounds reach{};  // the union of the query boxes, each widened by its margin

  void finish() {
    reach = {kInf, -kInf, kInf, -kInf, false};
    for (std::size_t k = 0; k < count; ++k) {
      const Probe& p = probes[k];
      reach.x_min = std::min(reach.x_min, p.box.x_min - p.margin);
      reach.x_max = std::max(reach.x_max, p.box.x_max + p.margin);
      reach.y_min = std::min(reach.y_min, p.box.y_min - p.margin);
      reach.y_max = std::max(reach.y_max, p.box.y_max + p.margin);
    }
    union_lo.fill(kInf);
    union_hi.fill(-kInf);
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t i = 0; i < 4; ++i) {
        const float l = probes[k].unit_lo[i], h = probes[k].unit_hi[i];
        if (std::isnan(l) || std::isnan(h)) {
          union_lo.fill(-kInf);  // no shortcut: each query's own test decides
          union_hi.fill(kInf);
          return;
        }
        union_lo[i] = std::min(union_lo[i], l);
        union_hi[i] = std::max(union_hi[i], h);
      }
    }
  }
  // True when every query of the set is apart from a solid stored collider with widened box `b`
  // (each query's own apart() would say so; a NaN makes this false).
  bool all_apart(const Bounds& b) const {
    return b.solid && (reach.x_max < b.x_min || reach.x_min > b.x_max || reach.y_max < b.y_min || reach.y_min > b.y_max);
  }
  // True when no query of the set can touch the unit-axes cell.
  bool all_miss(const Cell& cell) const {
    for (std::size_t i = 0; i < 4; ++i) {
      if (cell.hi[i] < union_lo[i] || union_hi[i] < cell.lo[i]) return true;
    }
    return false;
  }
};

QuadTree::Node QuadTree::make_node(float x_min, float x_max, float y_min, float y_max, std::uint32_t depth) {
  Node node;
  node.depth = depth;
  Cell& cell = node.cell;
  cell.x_min = x_min;
  cell.x_max = x_max;
  cell.y_min = y_min;
  cell.y_max = y_max;
  cell.scale = magnitude(x_min, x_max, y_min, y_max);
  const auto vertices = rectangle_vertices(x_min, x_max, y_min, y_max);
  for (std::size_t i = 0; i < 4; ++i) {
    const FloatVec2 e = vertices[(i + 1) % 4] - vertices[i];
    cell.axes[i] = normalise({-e.y, e.x});
    const Interval p = project(vertices, cell.axes[i]);
    cell.lo[i] = p.min;
    cell.hi[i] = p.max;
  }
  cell.unit_axes = cell.axes == kUnitAxes;
  const std::array<FloatVec2, 4> border_points = {FloatVec2{x_min, 0.0f}, FloatVec2{x_max, 0.0f}, FloatVec2{0.0f, y_max},
                                                  FloatVec2{0.0f, y_min}};
  for (std::size_t k = 0; k < 4; ++k) cell.border[k] = border_points[k].dot(kBorderNormals[k]);  // compares values: a signed zero projects the same
  return node;
}

QuadTree::QuadTree(float x_min, float x_max, float y_min, float y_max) {
  nodes_.push_back(make_node(x_min, x_max, y_min, y_max, 0));
}

QuadTree QuadTree::for_board(FloatVec2 board_center, FloatVec2 board_size) {
  const float half = std::max(board_size.x, board_size.y) * 0.5f;
  return QuadTree(board_center.x - half, board_center.x + half, board_center.y - half, board_center.y + half);
}

QuadTree::Reach QuadTree::reach_of(const Collider& collider) {
  Reach reach{};
  if (const auto* c = std::get_if<CircleCollider>(&collider)) {
    for (std::size_t k = 0; k < 4; ++k) reach[k] = c->position.dot(kBorderNormals[k]) + c->diameter * 0.5f;
  } else if (const auto* p = std::get_if<PolygonCollider>(&collider)) {
    for (std::size_t k = 0; k < 4; ++k) {
      float m = -kFloatMax;
      for (FloatVec2 v : p->vertices()) {
        const float d = v.dot(kBorderNormals[k]);
        if (d > m) m = d;
      }
      reach[k] = m;
    }
  } else {
    invariant_failure("Border with border collision is not defined");
  }
  return reach;
}

bool QuadTree::fits(const Cell& cell, const Reach& reach) {
  for (std::size_t k = 0; k < 4; ++k) {
    if (reach[k] > cell.border[k]) return false;
  }
  return true;
}

bool QuadTree::cell_touches(const Cell& cell, const Collider& query) { return touches(cell, Probe(query)); }

bool QuadTree::touches(const Cell& cell, const Probe& probe) {
  if (const CircleCollider* circle = probe.circle) {
    // circle_polygon(circle, cell rectangle).
    const float r = circle->diameter * 0.5f;
    const FloatVec2 c = circle->position;
    for (std::size_t i = 0; i < 4; ++i) {
      const float centre = cell.unit_axes ? probe.unit_centre[i] : c.dot(cell.axes[i]);
      if (centre - r > cell.hi[i] || cell.lo[i] > centre + r) return false;
    }
    // Deep overlap: the closest-vertex axis cannot separate (point 2 above). NaN and infinite
    // values fail these comparisons and take the full test.
    const float margin = kMarginScale * (1.0f + std::max(std::max(cell.scale, r), std::max(std::fabs(c.x), std::fabs(c.y))));
    const bool in_x = c.x >= cell.x_min && c.x <= cell.x_max;
    const bool in_y = c.y >= cell.y_min && c.y <= cell.y_max;
    if (in_x && in_y) {
      if (r > margin) return true;
    } else if (in_x) {
      const float gap = c.y > cell.y_max ? c.y - cell.y_max : cell.y_min - c.y;
      if (r - gap > margin) return true;
    } else if (in_y) {
      const float gap = c.x > cell.x_max ? c.x - cell.x_max : cell.x_min - c.x;
      if (r - gap > margin) return true;
    }
    const auto vertices = rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max);
    return sat::overlaps_on_closest_vertex_axis(vertices, c, r);
  }
  if (const PolygonCollider* polygon = probe.polygon) {
    // polygon_polygon: the cell's axes, then the query's (the answer does not depend on which
    // side goes first).
    for (std::size_t i = 0; i < 4; ++i) {
      const Interval q = cell.unit_axes ? Interval{probe.unit_lo[i], probe.unit_hi[i]}
                                        : project(polygon->vertices(), cell.axes[i]);
      if (cell.hi[i] < q.min || q.max < cell.lo[i]) return false;
    }
    for (std::size_t i = 0; i < probe.axis_count; ++i) {
      const Interval p =
          probe.corner_projection[i]
              ? project_rectangle(cell.x_min, cell.x_max, cell.y_min, cell.y_max, probe.axes[i])
              : project(rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max), probe.axes[i]);
      if (p.max < probe.lo[i] || probe.hi[i] < p.min) return false;
    }
    return true;
  }
  const PolygonCollider rectangle(rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max));
  return corvane::collides(Collider(rectangle), *probe.query);
}

bool QuadTree::insert(const Collider& collider) {
  if (insert_at(0, collider, reach_of(collider))) return true;
  store(0, collider);
  return false;
}

void QuadTree::insert_all(std::span<const Collider> colliders) {
  for (const Collider& c : colliders) insert(c);
}

void QuadTree::store(std::uint32_t index, const Collider& collider) {
  const Box b = box_of(collider, /*with_solid=*/true);
  const float margin = kMarginScale * (1.0f + magnitude(b.x_min, b.x_max, b.y_min, b.y_max));
  Node& node = nodes_[index];
  node.colliders.push_back(collider);
  node.bounds.push_back({b.x_min - margin, b.x_max + margin, b.y_min - margin, b.y_max + margin, b.solid});
}

bool QuadTree::insert_into_children(std::uint32_t index, const Collider& collider, const Reach& reach) {
  const std::uint32_t first = nodes_[index].first_child;
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (insert_at(first + k, collider, reach)) return true;
  }
  return false;
}

bool QuadTree::insert_at(std::uint32_t index, const Collider& collider, const Reach& reach) {
  if (!fits(nodes_[index].cell, reach)) return false;
  if (nodes_[index].depth < kMaxDepth) {
    if (nodes_[index].first_child != 0) {
      if (!insert_into_children(index, collider, reach)) store(index, collider);
      return true;
    }
    if (nodes_[index].colliders.size() >= kNodeCapacity) {
      // Split: the four children go side by side at the end of the array (this may move every
      // node, so nodes are only reached through their index from here on).
      const Cell cell = nodes_[index].cell;
      const std::uint32_t depth = nodes_[index].depth + 1;
      const float x_mid = (cell.x_min + cell.x_max) * 0.5f;
      const float y_mid = (cell.y_min + cell.y_max) * 0.5f;
      const auto first = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(make_node(cell.x_min, x_mid, cell.y_min, y_mid, depth));
      nodes_.push_back(make_node(x_mid, cell.x_max, cell.y_min, y_mid, depth));
      nodes_.push_back(make_node(cell.x_min, x_mid, y_mid, cell.y_max, depth));
      nodes_.push_back(make_node(x_mid, cell.x_max, y_mid, cell.y_max, depth));
      nodes_[index].first_child = first;
      // Re-insert the stored colliders in order; those that fit no child stay, in order.
      const std::vector<Collider> taken = std::move(nodes_[index].colliders);
      nodes_[index].colliders.clear();
      nodes_[index].bounds.clear();
      for (const Collider& c : taken) {
        if (!insert_into_children(index, c, reach_of(c))) store(index, c);
      }
      if (!insert_into_children(index, collider, reach)) store(index, collider);
      return true;
    }
    store(index, collider);
    return true;
  }
  if (nodes_[index].first_child != 0) invariant_failure("A node that has reached the max depth should not have children");
  store(index, collider);
  return true;
}

bool QuadTree::collides(const Collider& query) const { return collides_any({&query, 1}); }

bool QuadTree::collides_any(std::span<const Collider> queries) const {
  ProbeSet set;
  for (std::size_t start = 0; start < queries.size(); start += ProbeSet::kMaxProbes) {
    set.count = std::min(ProbeSet::kMaxProbes, queries.size() - start);
    for (std::size_t k = 0; k < set.count; ++k) set.probes[k] = Probe(queries[start + k]);
    set.finish();
    if (collides_at(0, set, (1u << set.count) - 1)) return true;
  }
  return false;
}

bool QuadTree::collides_at(std::uint32_t index, const ProbeSet& set, std::uint32_t active) const {
  const Node& node = nodes_[index];
  if (node.cell.unit_axes && set.all_miss(node.cell)) return false;
  std::uint32_t touching = 0;
  for (std::uint32_t k = 0; k < set.count; ++k) {
    if ((active >> k & 1u) != 0 && touches(node.cell, set.probes[k])) touching |= 1u << k;
  }
  if (touching == 0) return false;
  for (std::size_t i = 0; i < node.colliders.size(); ++i) {
    if (set.all_apart(node.bounds[i])) continue;
    for (std::uint32_t k = 0; k < set.count; ++k) {
      if ((touching >> k & 1u) == 0) continue;
      const Probe& probe = set.probes[k];
      if (!probe.apart(node.bounds[i]) && corvane::collides(node.colliders[i], *probe.query)) return true;
    }
  }
  if (node.first_child != 0) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      if (collides_at(node.first_child + k, set, touching)) return true;
    }
  }
  return false;
}

void QuadTree::for_each_node(const std::function<void(float, float, float, float)>& visit) const {
  visit_at(0, visit);
}

void QuadTree::visit_at(std::uint32_t index, const std::function<void(float, float, float, float)>& visit) const {
  const Node& node = nodes_[index];
  visit(node.cell.x_min, node.cell.x_max, node.cell.y_min, node.cell.y_max);
  if (node.first_child != 0) {
    for (std::uint32_t k = 0; k < 4; ++k) visit_at(node.first_child + k, visit);
  }
}

std::vector<QuadTree::NodeView> QuadTree::nodes() const {
  std::vector<NodeView> out;
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const Node& node = nodes_[stack.back()];
    stack.pop_back();
    out.push_back({node.cell.x_min, node.cell.x_max, node.cell.y_min, node.cell.y_max, node.depth, node.colliders});
    if (node.first_child != 0) {
      for (std::uint32_t k = 4; k-- > 0;) stack.push_back(node.first_child + k);
    }
  }
  return out;
}

std::size_t QuadTree::size() const {
  std::size_t n = 0;
  for (const Node& node : nodes_) n += node.colliders.size();
  return n;
}

}  // namespace corvane
