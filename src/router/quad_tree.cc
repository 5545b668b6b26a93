/*
 * Answers whether a query shape collides with a stored collider, using a quadtree whose cells live
 * in one array and refer to each other by index. Insertion passes a collider down to the deepest
 * existing cell that contains it whole and splits a full cell into four; a collider that crosses a
 * dividing line stays with the parent. A query starts at the root, skips each subtree whose cell
 * it does not touch and tests the colliders of the others one by one. Skipping is correct because
 * a collider never reaches outside the cell that holds it.
 */
#include "router/quad_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/error.h"

namespace corvane {
namespace {

// These mirror the float steps of the polygon pair tests in geometry/collider.cc one for one, so
// that the precomputed rectangle test of a cell gives exactly the answers of
// collides(Polygon(cell rectangle), query).
constexpr float kEps = std::numeric_limits<float>::epsilon();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// A vector too short to divide by comes back unchanged. A zero vector then projects everything to
// 0, so as an axis it never separates two shapes.
FloatVec2 normalise(FloatVec2 v) {
  const float len = v.length();
  if (len > kEps) return {v.x / len, v.y / len};
  return v;
}

struct Interval {
  float min;
  float max;
};

template <typename Vertices>
Interval project(const Vertices& vertices, FloatVec2 axis) {
  // Starts inverted, so that the first vertex sets both ends.
  Interval out{kFloatMax, -kFloatMax};
  for (FloatVec2 v : vertices) {
    const float p = v.dot(axis);
    if (p < out.min) out.min = p;
    if (p > out.max) out.max = p;
  }
  return out;
}

// The corners go round in order, so corner i and the one after it always form an edge. make_node
// depends on this when it derives the axes.
std::array<FloatVec2, 4> rectangle_vertices(float x_min, float x_max, float y_min, float y_max) {
  return {FloatVec2{x_min, y_min}, FloatVec2{x_max, y_min}, FloatVec2{x_max, y_max}, FloatVec2{x_min, y_max}};
}

// A polygon of two points is a segment: its way there and its way back have the same normal up to
// sign, so one axis is enough.
std::size_t edge_axis_count(const PolygonCollider& polygon) { return polygon.size() == 2 ? 1 : polygon.size(); }

FloatVec2 edge_axis(const PolygonCollider& polygon, std::size_t i) {
  const std::size_t next = i + 1 == polygon.size() ? 0 : i + 1;
  const FloatVec2 e = polygon[next] - polygon[i];
  return normalise({-e.y, e.x});
}

}  // namespace

// Computes the edge normals and the cell's extent along them once, so that queries need not repeat
// it. For a cell from 0 to 10 in x, the second edge runs upwards and its normal is (-1, 0), which
// gives lo = -10 and hi = 0.
QuadTree::Node QuadTree::make_node(float x_min, float x_max, float y_min, float y_max, std::uint32_t depth) {
  Node node;
  node.depth = depth;
  Cell& cell = node.cell;
  cell.x_min = x_min;
  cell.x_max = x_max;
  cell.y_min = y_min;
  cell.y_max = y_max;
  const auto vertices = rectangle_vertices(x_min, x_max, y_min, y_max);
  for (std::size_t i = 0; i < 4; ++i) {
    const FloatVec2 e = vertices[(i + 1) % 4] - vertices[i];
    cell.axes[i] = normalise({-e.y, e.x});
    const Interval p = project(vertices, cell.axes[i]);
    cell.lo[i] = p.min;
    cell.hi[i] = p.max;
  }
  return node;
}

QuadTree::QuadTree(float x_min, float x_max, float y_min, float y_max) {
  // The root takes index 0 and is nobody's child, so a first_child of 0 can stand for "no
  // children".
  nodes_.push_back(make_node(x_min, x_max, y_min, y_max, 0));
}

QuadTree QuadTree::for_board(FloatVec2 board_center, FloatVec2 board_size) {
  // Half the longer side is used both ways, so the root is a square: a 100 by 60 board centred on
  // the origin gives -50 to 50 in x and y.
  const float half = std::max(board_size.x, board_size.y) * 0.5f;
  return QuadTree(board_center.x - half, board_center.x + half, board_center.y - half, board_center.y + half);
}

bool QuadTree::fits(const Cell& cell, const Collider& collider) {
  // Strict border tests: a collider touching the cell edge from inside still fits.
  const BorderCollider borders[4] = {
      {{cell.x_min, 0.0f}, {-1.0f, 0.0f}},
      {{cell.x_max, 0.0f}, {1.0f, 0.0f}},
      {{0.0f, cell.y_max}, {0.0f, 1.0f}},
      {{0.0f, cell.y_min}, {0.0f, -1.0f}},
  };
  for (const BorderCollider& border : borders) {
    if (corvane::collides(collider, Collider(border))) return false;
  }
  return true;
}

// A separating-axis test: one axis on which the two projections are apart proves that the shapes
// do not meet. Projections that just touch count as meeting.
bool QuadTree::touches(const Cell& cell, const Collider& query) {
  if (const auto* circle = std::get_if<CircleCollider>(&query)) {
    const float r = circle->diameter * 0.5f;
    const FloatVec2 c = circle->position;
    for (std::size_t i = 0; i < 4; ++i) {
      const float centre = c.dot(cell.axes[i]);
      if (centre - r > cell.hi[i] || cell.lo[i] > centre + r) return false;
    }
    const auto vertices = rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max);
    std::size_t closest = 0;
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < 4; ++i) {
      const FloatVec2 d = vertices[i] - c;
      const float dist2 = d.x * d.x + d.y * d.y;
      if (i == 0 || dist2 < best) {
        best = dist2;
        closest = i;
      }
    }
    // The cell's own normals miss a circle off a corner. For a cell from 0 to 10 and radius 1 at
    // (11, 11), both reach exactly 10, but the corner is about 1.41 away; only the axis through it
    // separates them.
    const FloatVec2 axis = normalise(vertices[closest] - c);
    const Interval p = project(vertices, axis);
    const float centre = c.dot(axis);
    return centre - r <= p.max && p.min <= centre + r;
  }
  if (const auto* polygon = std::get_if<PolygonCollider>(&query)) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Interval q = project(polygon->vertices(), cell.axes[i]);
      if (cell.hi[i] < q.min || q.max < cell.lo[i]) return false;
    }
    const auto vertices = rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max);
    // The polygon's own normals are needed for slanted edges. The segment from (9, 12) to (12, 9)
    // overlaps a cell from 0 to 10 in both x and y, yet x + y is 21 along it and at most 20 in the
    // cell.
    for (std::size_t i = 0; i < edge_axis_count(*polygon); ++i) {
      const FloatVec2 axis = edge_axis(*polygon, i);
      const Interval p = project(vertices, axis);
      const Interval q = project(polygon->vertices(), axis);
      if (p.max < q.min || q.max < p.min) return false;
    }
    return true;
  }
  const PolygonCollider rectangle(rectangle_vertices(cell.x_min, cell.x_max, cell.y_min, cell.y_max));
  return corvane::collides(Collider(rectangle), query);
}

// False means that the collider does not lie wholly inside the root cell and was not stored.
bool QuadTree::insert(const Collider& collider) { return insert_at(0, collider); }

void QuadTree::insert_all(std::span<const Collider> colliders) {
  for (const Collider& c : colliders) insert(c);
}

bool QuadTree::insert_into_children(std::uint32_t index, const Collider& collider) {
  // Copied as a number, since the inserts below can grow the array. The first child that fits
  // takes the collider, so it is stored once.
  const std::uint32_t first = nodes_[index].first_child;
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (insert_at(first + k, collider)) return true;
  }
  return false;
}

bool QuadTree::insert_at(std::uint32_t index, const Collider& collider) {
  if (!fits(nodes_[index].cell, collider)) return false;
  if (nodes_[index].depth < kMaxDepth) {
    if (nodes_[index].first_child != 0) {
      // No child contains it whole, so it stays here. A node with children can therefore hold more
      // than kNodeCapacity colliders.
      if (!insert_into_children(index, collider)) nodes_[index].colliders.push_back(collider);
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
      // Must be set before the colliders are handed down, as insert_into_children reads it.
      nodes_[index].first_child = first;
      std::vector<Collider> taken = std::move(nodes_[index].colliders);
      nodes_[index].colliders.clear();
      std::vector<Collider> kept;
      // If all of them go to the same child, that child is full at once and the new collider
      // splits it in turn. kMaxDepth ends this chain.
      for (const Collider& c : taken) {
        if (!insert_into_children(index, c)) kept.push_back(c);
      }
      nodes_[index].colliders = std::move(kept);
      if (!insert_into_children(index, collider)) nodes_[index].colliders.push_back(collider);
      return true;
    }
    nodes_[index].colliders.push_back(collider);
    return true;
  }
  // Nodes at the deepest level never split, so they take colliders without regard to
  // kNodeCapacity.
  if (nodes_[index].first_child != 0) invariant_failure("A node that has reached the max depth should not have children");
  nodes_[index].colliders.push_back(collider);
  return true;
}

bool QuadTree::collides(const Collider& query) const { return collides_at(0, query); }

bool QuadTree::collides_at(std::uint32_t index, const Collider& query) const {
  const Node& node = nodes_[index];
  if (!touches(node.cell, query)) return false;
  // The node's own colliders come before the children, and the first hit ends the whole search.
  for (const Collider& stored : node.colliders) {
    if (corvane::collides(stored, query)) return true;
  }
  if (node.first_child != 0) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      if (collides_at(node.first_child + k, query)) return true;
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
      // Pushed in reverse so that child 0 is popped first, which gives the same parent-first order
      // as visit_at.
      for (std::uint32_t k = 4; k-- > 0;) stack.push_back(node.first_child + k);
    }
  }
  return out;
}

std::size_t QuadTree::size() const {
  std::size_t n = 0;
  // Each collider sits in exactly one node, so the plain sum counts none twice.
  for (const Node& node : nodes_) n += node.colliders.size();
  return n;
}

}  // namespace corvane
