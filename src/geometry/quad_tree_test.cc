#include "geometry/quad_tree.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {

struct QuadTreeTestPeer {
  static bool fits(float x0, float x1, float y0, float y1, const Collider& c) {
    return QuadTree::fits(QuadTree::make_node(x0, x1, y0, y1, 0).cell, QuadTree::reach_of(c));
  }
  static bool cell_touches(float x0, float x1, float y0, float y1, const Collider& q) {
    return QuadTree::cell_touches(QuadTree::make_node(x0, x1, y0, y1, 0).cell, q);
  }
};

namespace {

Collider circle(float x, float y, float diameter) { return CircleCollider{{x, y}, diameter}; }
Collider square(float x0, float y0, float x1, float y1) {
  return PolygonCollider{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct Rect {
  float x_min, x_max, y_min, y_max;
  std::uint32_t depth;
  std::vector<Collider> colliders;
  friend bool operator==(const Rect&, const Rect&) = default;
};

std::vector<Rect> layout(const QuadTree& tree) {
  std::vector<Rect> out;
  for (const auto& n : tree.nodes()) {
    out.push_back({n.x_min, n.x_max, n.y_min, n.y_max, n.depth, {n.colliders.begin(), n.colliders.end()}});
  }
  return out;
}

TEST(QuadTree, FifthInsertionSplitsIntoOrderedQuadrantsAndCentreStaysAtRoot) {
  QuadTree tree(0, 8, 0, 8);
  const Collider ur = circle(7, 7, 1), ll = circle(1, 1, 1), lr = circle(7, 1, 1), ul = circle(1, 7, 1);
  const Collider centre = circle(4, 4, 1);
  for (const Collider& c : {ur, ll, lr, ul}) EXPECT_TRUE(tree.insert(c));
  EXPECT_EQ(tree.nodes().size(), 1u);  // four fit without a split

  EXPECT_TRUE(tree.insert(centre));
  const std::vector<Rect> expected = {
      {0, 8, 0, 8, 0, {centre}}, {0, 4, 0, 4, 1, {ll}}, {4, 8, 0, 4, 1, {lr}},
      {0, 4, 4, 8, 1, {ul}},     {4, 8, 4, 8, 1, {ur}},
  };
  EXPECT_EQ(layout(tree), expected);
  EXPECT_EQ(tree.size(), 5u);

  std::vector<Rect> visited;
  tree.for_each_node([&](float x0, float x1, float y0, float y1) { visited.push_back({x0, x1, y0, y1, 0, {}}); });
  ASSERT_EQ(visited.size(), expected.size());
  for (std::size_t i = 0; i < visited.size(); ++i) {
    EXPECT_EQ(visited[i].x_min, expected[i].x_min);
    EXPECT_EQ(visited[i].y_min, expected[i].y_min);
  }
}

TEST(QuadTree, SplitKeepsStraddlersInOldOrderThenTheNewOne) {
  QuadTree tree(0, 8, 0, 8);
  const Collider a = circle(4, 1, 1), b = circle(1, 4, 1), c = circle(2, 2, 1), d = circle(4, 7, 1);
  const Collider e = circle(7, 4, 1);
  tree.insert_all(std::vector<Collider>{a, b, c, d, e});
  const auto nodes = layout(tree);
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].colliders, (std::vector<Collider>{a, b, d, e}));
  EXPECT_EQ(nodes[1].colliders, (std::vector<Collider>{c}));
}

// A collider that pokes out of the root (a connector pad over the board edge) is kept at the root:
// an obstacle that a query cannot see is a short waiting to happen.
TEST(QuadTree, ColliderTouchingTheEdgeFitsOneCrossingItIsKeptAtTheRoot) {
  QuadTree tree(0, 8, 0, 8);
  EXPECT_TRUE(tree.insert(circle(1, 1, 2)));          // touches x = 0 and y = 0 from inside
  EXPECT_TRUE(tree.insert(square(6, 6, 8, 8)));       // touches the upper right corner
  EXPECT_FALSE(tree.insert(circle(7, 4, 2.01f)));     // reaches past x = 8
  EXPECT_FALSE(tree.insert(square(-0.001f, 3, 1, 4)));
  EXPECT_EQ(tree.size(), 4u);
  EXPECT_TRUE(tree.collides(circle(7, 4, 0.5f)));
  EXPECT_TRUE(tree.collides(circle(0.5f, 3.5f, 0.2f)));
}

TEST(QuadTree, TouchingPolygonsCollideTouchingCirclesDoNot) {
  QuadTree tree(0, 8, 0, 8);
  tree.insert(square(2, 2, 3, 3));
  tree.insert(circle(6, 6, 2));
  EXPECT_TRUE(tree.collides(square(3, 2, 4, 3)));   // shares the edge x = 3
  EXPECT_FALSE(tree.collides(square(3.001f, 2, 4, 3)));
  EXPECT_FALSE(tree.collides(circle(6, 4, 2)));      // centres 2 apart, radii 1 + 1
  EXPECT_TRUE(tree.collides(circle(6, 4.001f, 2)));
}

TEST(QuadTree, QueryTouchingOnlyACellEdgeStillLooksIntoIt) {
  // Fill the tree so the obstacle sits alone in the upper-right child; the query polygon lies in
  // the lower-left child and touches the obstacle exactly on the midpoint lines.
  QuadTree tree(0, 8, 0, 8);
  tree.insert_all(std::vector<Collider>{circle(1, 1, 1), circle(7, 1, 1), circle(1, 7, 1), circle(2, 2, 1)});
  tree.insert(square(4, 4, 5, 5));
  ASSERT_GT(tree.nodes().size(), 1u);
  EXPECT_TRUE(tree.collides(square(3, 3, 4, 4)));
}

TEST(QuadTree, MaximumDepthNodeAcceptsWithoutSplitting) {
  QuadTree tree(0, 1024, 0, 1024);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(tree.insert(circle(0.5f, 0.5f, 0.1f)));
  const auto nodes = layout(tree);
  EXPECT_EQ(nodes.size(), 1u + 4u * 10u);  // one split per level down to depth 10
  std::uint32_t deepest = 0;
  for (const Rect& n : nodes) {
    deepest = std::max(deepest, n.depth);
    if (n.depth == 10 && n.x_min == 0 && n.y_min == 0) {
      EXPECT_EQ(n.colliders.size(), 20u);
      EXPECT_EQ(n.x_max, 1.0f);
    }
  }
  EXPECT_EQ(deepest, 10u);
  EXPECT_TRUE(tree.collides(circle(0.5f, 0.59f, 0.1f)));
}

TEST(QuadTree, BoardRootIsTheCentredSquareOfTheLongerSide) {
  const QuadTree tree = QuadTree::for_board({10, 5}, {20, 4});
  const auto nodes = tree.nodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].x_min, 0.0f);
  EXPECT_EQ(nodes[0].x_max, 20.0f);
  EXPECT_EQ(nodes[0].y_min, -5.0f);
  EXPECT_EQ(nodes[0].y_max, 15.0f);
}

// The plain query, written out from the node list (parents before children): at each node the
// pair test against the node's rectangle polygon, then its colliders, then the children.
bool plain_query(const std::vector<QuadTree::NodeView>& nodes, std::size_t& i, const Collider& q) {
  const QuadTree::NodeView& node = nodes[i++];
  const bool touches = collides(square(node.x_min, node.y_min, node.x_max, node.y_max), q);
  bool hit = false;
  if (touches) {
    for (const Collider& s : node.colliders) hit = hit || collides(s, q);
  }
  while (i < nodes.size() && nodes[i].depth > node.depth) {
    const bool child_hit = plain_query(nodes, i, q);
    hit = hit || (touches && child_hit);
  }
  return hit;
}

// Random worlds with values often on a 0.25 grid, so that shapes often touch exactly or nearly.
struct RandomShapes {
  std::mt19937 rng{7};
  std::uniform_real_distribution<float> pos{-1, 101}, size{0.05f, 6};
  std::uniform_int_distribution<int> kind{0, 2}, coin{0, 1};

  float value(std::uniform_real_distribution<float>& dist) {
    return coin(rng) ? dist(rng) : std::round(dist(rng) * 4) / 4;
  }
  Collider next(bool may_be_line) {
    const float x = value(pos), y = value(pos), s = value(size) + 0.25f;
    switch (may_be_line ? kind(rng) : kind(rng) % 2) {
      case 0: return circle(x, y, s);
      case 1: return square(x, y, x + s, y + value(size) + 0.25f);
      default: return Collider(PolygonCollider{{x, y}, {x + s, y + s * 0.5f}});
    }
  }
};

// The index answers exactly as the plain query over the same nodes: its shortcuts change no
// answer, lines included.
TEST(QuadTree, AnswersAsThePlainQuery) {
  RandomShapes shapes;
  QuadTree tree(0, 100, 0, 100);
  for (int i = 0; i < 400; ++i) tree.insert(shapes.next(true));
  const auto nodes = tree.nodes();
  int hits = 0;
  for (int i = 0; i < 5000; ++i) {
    const Collider q = shapes.next(true);
    std::size_t at = 0;
    const bool expected = plain_query(nodes, at, q);
    ASSERT_EQ(tree.collides(q), expected) << to_string(q);
    hits += expected;
  }
  EXPECT_GT(hits, 500);
  EXPECT_LT(hits, 4500);

  // Several queries at once (more than walk together, too) answer as any of them alone.
  for (std::size_t count : {2u, 3u, 6u}) {
    for (int i = 0; i < 500; ++i) {
      std::vector<Collider> queries;
      bool expected = false;
      for (std::size_t k = 0; k < count; ++k) {
        queries.push_back(shapes.next(true));
        std::size_t at = 0;
        expected = expected || plain_query(nodes, at, queries.back());
      }
      ASSERT_EQ(tree.collides_any(queries), expected);
    }
  }
  EXPECT_FALSE(tree.collides_any({}));
}

// For discs and rectangles the index also answers as testing every stored collider, and a copy
// answers as the original. (Two parallel lines "collide" wherever they lie on one infinite line,
// which no index can see; pads and traces are discs and rectangles.)
TEST(QuadTree, AnswersAsTestingEveryStoredCollider) {
  RandomShapes shapes;
  QuadTree tree(0, 100, 0, 100);
  std::vector<Collider> stored;
  for (int i = 0; i < 400; ++i) {
    const Collider c = shapes.next(false);
    tree.insert(c);  // one that pokes out of the root is kept at the root
    stored.push_back(c);
  }
  EXPECT_EQ(tree.size(), stored.size());
  const QuadTree copy = tree;
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const Collider q = shapes.next(true);
    // The router asks only about copper on the board, which touches the root square.
    if (!collides(q, Collider::from(RectangleShape{{50, 50}, 100, 100, 0}))) continue;
    bool expected = false;
    for (const Collider& s : stored) expected = expected || collides(s, q);
    ASSERT_EQ(tree.collides(q), expected) << to_string(q);
    ASSERT_EQ(copy.collides(q), expected);
    hits += expected;
  }
  EXPECT_GT(hits, 100);
  EXPECT_LT(hits, 2900);
}

// The precomputed cell test must agree with the plain polygon pair test both ways, including
// queries that touch the cell exactly along an edge or at a corner.
TEST(QuadTree, CellTestMatchesThePolygonPairTest) {
  const float x0 = 1.25f, x1 = 3.5f, y0 = -2, y1 = 0.75f;
  const Collider cell = square(x0, y0, x1, y1);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-1, 6), size(0.01f, 3);
  const std::vector<float> exact = {x0, x1, y0, y1, 0, 2};
  std::uniform_int_distribution<std::size_t> pick(0, exact.size() - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    auto coord = [&] { return coin(rng) == 0 ? exact[pick(rng)] : pos(rng); };
    const float x = coord(), y = coord();
    // Radii from far below to far above the rounding margins.
    Collider q = circle(x, y, coin(rng) == 0 ? 2e-5f : size(rng));
    switch (coin(rng)) {
      case 0: q = square(x, y, coord(), coord()); break;
      case 1: q = PolygonCollider{{x, y}, {coord(), coord()}}; break;
      case 2: q = BorderCollider{{x, 0}, {1, 0}}; break;
      default: break;
    }
    const bool expected = collides(cell, q);
    ASSERT_EQ(QuadTreeTestPeer::cell_touches(x0, x1, y0, y1, q), expected) << to_string(q);
    hits += expected;
  }
  EXPECT_GT(hits, 2000);
  EXPECT_LT(hits, 18000);
}

// Containment in a cell is exactly "collides with none of its four border half-planes".
TEST(QuadTree, FitMatchesTheBorderPairTests) {
  const float x0 = -1.5f, x1 = 2.25f, y0 = 0.5f, y1 = 4.75f;
  const Collider borders[] = {BorderCollider{{x0, 0}, {-1, 0}}, BorderCollider{{x1, 0}, {1, 0}},
                              BorderCollider{{0, y1}, {0, 1}}, BorderCollider{{0, y0}, {0, -1}}};
  RandomShapes shapes;
  std::uniform_real_distribution<float> pos(-2, 5);
  int fitting = 0;
  for (int i = 0; i < 20000; ++i) {
    const float x = shapes.value(pos), y = shapes.value(pos);
    const float s = shapes.value(shapes.size) * 0.25f;
    Collider c = circle(x, y, 2 * s);
    if (shapes.coin(shapes.rng)) c = square(x, y, x + s, y + s);
    bool expected = true;
    for (const Collider& b : borders) expected = expected && !collides(c, b);
    ASSERT_EQ(QuadTreeTestPeer::fits(x0, x1, y0, y1, c), expected) << to_string(c);
    fitting += expected;
  }
  EXPECT_GT(fitting, 2000);
  EXPECT_LT(fitting, 18000);
}

}  // namespace
}  // namespace corvane
