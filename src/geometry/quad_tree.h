// A per-layer spatial index of obstacle colliders. Each collider is stored in the smallest square
// cell that contains it completely; a query descends only into cells the query collider touches.
//
// A node holds up to 4 colliders before it splits (the 5th insertion splits it); a node at depth
// 10 never splits. Children are lower-left, lower-right, upper-left, upper-right (y grows up).
// A collider "fits" a cell when it collides with none of the cell's four border half-planes, so
// one touching the cell edge from inside still fits. A collider is never split: one that straddles
// a midpoint stays at the highest node containing it. A collider that does not fit the root is
// kept at the root (insert answers false), so no obstacle is ever invisible. Trees are built, then only queried and
// added to; nothing is removed.
//
// Queries answer exactly as testing the query against each visited cell's 4-vertex rectangle
// polygon, then the cell's colliders (stored collider first), then the children in order; they
// allocate nothing. Nodes live in one array, the four children of a node side by side.
// Not thread-safe for concurrent inserts; concurrent queries are fine. A plain value type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "geometry/collider.h"

namespace corvane {

class QuadTree {
 public:
  static constexpr std::size_t kNodeCapacity = 4;
  static constexpr std::uint32_t kMaxDepth = 10;

  QuadTree(float x_min, float x_max, float y_min, float y_max);
  // The root the router uses for every layer: the square of side max(width, height) centred on
  // the board centre.
  static QuadTree for_board(FloatVec2 board_center, FloatVec2 board_size);

  // Stores a copy of `collider` in this tree; false if it does not fit the root (it is then kept
  // at the root). Throws InvariantError("A node that has reached the max depth should not have
  // children") if the tree is corrupt.
  bool insert(const Collider& collider);
  void insert_all(std::span<const Collider> colliders);
  // True if `query` collides with any stored collider. Allocates nothing.
  bool collides(const Collider& query) const;
  // True if any of `queries` collides with any stored collider: the same answer as calling
  // collides() for each, from one walk down the tree. Allocates nothing.
  bool collides_any(std::span<const Collider> queries) const;

  // Calls `visit(x_min, x_max, y_min, y_max)` for every node, parents before children (for
  // pictures of the index).
  void for_each_node(const std::function<void(float, float, float, float)>& visit) const;

  std::size_t size() const;  // colliders stored in the whole tree

  // One node as seen from outside, for tests and diagnostics; valid until the next insert.
  struct NodeView {
    float x_min, x_max, y_min, y_max;
    std::uint32_t depth;
    std::span<const Collider> colliders;  // stored at this node, in insertion order
  };
  // Every node, parents before children, children in order (the order of for_each_node).
  std::vector<NodeView> nodes() const;

 private:
  friend struct QuadTreeTestPeer;

  // The node's rectangle. Its edge axes and its own projections on them are fixed, so they are
  // worked out once when the node is made (exactly as the polygon pair test would work them out
  // on every query).
  struct Cell {
    float x_min, x_max, y_min, y_max;
    float scale;                    // the largest coordinate magnitude, for rounding margins
    bool unit_axes;                 // axes are (0, 1), (-1, 0), (0, -1), (1, 0), as for any sane cell
    std::array<FloatVec2, 4> axes;  // edge axes of the rectangle polygon, edge order
    std::array<float, 4> lo, hi;    // the rectangle's projection on each axis
    std::array<float, 4> border;    // point_on_border · normal of the four border half-planes
  };
  // How far a collider reaches along each border normal, as the border pair test computes it.
  using Reach = std::array<float, 4>;
  // A box around a stored collider, widened by a margin far above float rounding, for a quick
  // rejection that never changes an answer (see quad_tree.cc).
  struct Bounds {
    float x_min, x_max, y_min, y_max;
    bool solid;  // a disc or a proper rectangle
  };
  struct Node {
    Cell cell;
    std::uint32_t first_child = 0;  // index of the lower-left child, the others follow; 0 = none
    std::uint32_t depth = 0;
    std::vector<Collider> colliders;
    std::vector<Bounds> bounds;  // one per collider
  };
  struct Probe;     // a query with what every node test needs, worked out once per query
  struct ProbeSet;  // queries that walk the tree together

  static Node make_node(float x_min, float x_max, float y_min, float y_max, std::uint32_t depth);
  static Reach reach_of(const Collider& collider);
  static bool fits(const Cell& cell, const Reach& reach);
  static bool touches(const Cell& cell, const Probe& probe);
  static bool cell_touches(const Cell& cell, const Collider& query);
  void store(std::uint32_t index, const Collider& collider);
  bool insert_at(std::uint32_t index, const Collider& collider, const Reach& reach);
  bool insert_into_children(std::uint32_t index, const Collider& collider, const Reach& reach);
  bool collides_at(std::uint32_t index, const ProbeSet& set, std::uint32_t active) const;
  void visit_at(std::uint32_t index, const std::function<void(float, float, float, float)>& visit) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root
};

}  // namespace corvane
