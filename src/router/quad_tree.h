// A per-layer spatial index of obstacle colliders. Each collider is stored in the smallest square
// cell that contains it completely; a query descends only into cells the query collider touches.
//
// A node holds up to 4 colliders before it splits (the 5th insertion splits it); a node at depth
// 10 never splits. Children are lower-left, lower-right, upper-left, upper-right (y grows up).
// A collider is never split: one that straddles a midpoint stays at the highest node containing
// it. A collider outside the root is not stored (insert answers false) and is invisible to
// queries. Trees are built, then only queried and added to; nothing is removed. Not thread-safe
// for concurrent inserts; concurrent queries are fine. A plain value type (copies deeply).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "geometry/collider.h"

namespace corvane {

class QuadTree {
 public:
  QuadTree(float x_min, float x_max, float y_min, float y_max);
  // The root the router uses for every layer: the square of side max(width, height) centred on
  // the board centre.
  static QuadTree for_board(FloatVec2 board_center, FloatVec2 board_size);

  QuadTree(const QuadTree& other);
  QuadTree& operator=(const QuadTree& other);
  QuadTree(QuadTree&&) noexcept = default;
  QuadTree& operator=(QuadTree&&) noexcept = default;
  ~QuadTree();

  // Stores a copy of `collider` in this node or below; false if it does not fit this node.
  bool insert(const Collider& collider);
  void insert_all(std::span<const Collider> colliders);
  // True if `query` collides with any stored collider. Allocates nothing.
  bool collides(const Collider& query) const;

  // Calls `visit(x_min, x_max, y_min, y_max)` for every node, parents before children (for
  // pictures of the index).
  void for_each_node(const std::function<void(float, float, float, float)>& visit) const;

  std::size_t size() const;  // colliders stored in the whole tree

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

}  // namespace corvane
