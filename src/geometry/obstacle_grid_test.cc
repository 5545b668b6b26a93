#include "geometry/obstacle_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/quad_tree.h"
#include "util/error.h"

namespace corvane {
namespace {

using Kind = ObstacleGrid::Kind;

Collider circle(float x, float y, float diameter) { return CircleCollider{{x, y}, diameter}; }

// A rectangle of the given size centred on (x, y), turned by `degrees`.
Collider rectangle(float x, float y, float w, float h, float degrees) {
  return Collider::from(RectangleShape{{x, y}, w, h, degrees});
}

// A step of a trace from a to b as the router builds it: two end discs and the rectangle between.
struct Step {
  std::array<Collider, 3> bare, widened;
  FloatVec2 a, b;
  float reach;

  Step(FloatVec2 from, FloatVec2 to, float width, float clearance) : a(from), b(to) {
    const FloatVec2 d = to - from;
    const float length = d.length();
    const float degrees = std::atan2(d.y, d.x) * 57.29578f;
    const FloatVec2 mid = (from + to) * 0.5f;
    const float wide = width + 2 * clearance;
    bare = {circle(from.x, from.y, width), circle(to.x, to.y, width), rectangle(mid.x, mid.y, length, width, degrees)};
    widened = {circle(from.x, from.y, wide), circle(to.x, to.y, wide), rectangle(mid.x, mid.y, length, wide, degrees)};
    reach = wide * 0.5f;
  }
  ObstacleGrid::Query query() const {
    ObstacleGrid::Query q;
    q.bare = bare;
    q.widened = widened;
    q.a = a;
    q.b = b;
    q.reach = reach;
    q.centre = b;
    return q;
  }
};

// The same obstacles in a grid and in a pair of quad trees (bare, widened) with their tags.
struct World {
  ObstacleGrid grid{0, 0, 20, 0.1f};
  std::vector<std::pair<Collider, ObstacleGrid::Tag>> bare, widened;

  void add(const Collider& c, Kind kind, ObstacleGrid::Tag tag) {
    grid.add(c, kind, tag);
    (kind == Kind::Bare ? bare : widened).emplace_back(c, tag);
  }
  // The plain index: quad trees of the counted obstacles (their root holds every query; the
  // grid's square does not).
  struct Reference {
    QuadTree bare{-10, 30, -10, 30}, widened{-10, 30, -10, 30};
    // Every counted obstacle whose pair test meets the step.
    bool collides(const Step& s) const { return bare.collides_any(s.widened) || widened.collides_any(s.bare); }
  };
  Reference reference(ObstacleGrid::Tag left_out) const {
    Reference r;
    for (const auto& [c, tag] : bare) {
      if (tag == ObstacleGrid::kNoTag || tag != left_out) r.bare.insert(c);
    }
    for (const auto& [c, tag] : widened) {
      if (tag == ObstacleGrid::kNoTag || tag != left_out) r.widened.insert(c);
    }
    return r;
  }
};

// Pads of three nets, each bare and widened, on a 20 mm square; steps of every length and
// direction, many of them grazing the obstacles, must get the plain index's answer whichever net
// they leave out — also when they start or end outside the grid.
TEST(ObstacleGrid, AnswersAsThePlainIndexForEveryNet) {
  CollisionScratch scratch;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.0f, 21.0f), size(0.2f, 2.0f), turn(0.0f, 90.0f), len(0.0f, 3.0f);
  World world;
  for (int i = 0; i < 120; ++i) {
    const float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng), clearance = 0.2f;
    const auto tag = static_cast<ObstacleGrid::Tag>(i % 4 == 3 ? ObstacleGrid::kNoTag : i % 4);
    if (i % 2 == 0) {
      world.add(circle(x, y, w), Kind::Bare, tag);
      world.add(circle(x, y, w + 2 * clearance), Kind::Widened, tag);
    } else {
      const float degrees = i % 3 == 0 ? turn(rng) : 0.0f;
      world.add(rectangle(x, y, w, h, degrees), Kind::Bare, tag);
      world.add(rectangle(x, y, w + 2 * clearance, h + 2 * clearance, degrees), Kind::Widened, tag);
    }
  }
  const std::array<ObstacleGrid::Tag, 3> left_outs = {ObstacleGrid::kNoTag, 0, 2};
  const std::array<World::Reference, 3> references = {world.reference(left_outs[0]), world.reference(left_outs[1]),
                                                      world.reference(left_outs[2])};
  int hits = 0, misses = 0;
  for (int i = 0; i < 6000; ++i) {
    const FloatVec2 from{pos(rng), pos(rng)};
    const float angle = static_cast<float>(i % 8) * 0.7853982f;
    const float l = i % 5 == 0 ? 0.0001f : len(rng);
    const Step step(from, from + FloatVec2{std::cos(angle), std::sin(angle)} * l, 0.25f, 0.15f);
    for (std::size_t k = 0; k < left_outs.size(); ++k) {
      const ObstacleGrid::Tag left_out = left_outs[k];
      const bool expected = references[k].collides(step);
      ASSERT_EQ(world.grid.collides(step.query(), scratch, left_out), expected)
          << "step " << i << " leaving out " << left_out;
      (expected ? hits : misses) += 1;
    }
  }
  // Both answers are well represented.
  EXPECT_GT(hits, 3000);
  EXPECT_GT(misses, 3000);
}

TEST(ObstacleGrid, CandidatesOfARegionAnswerEveryStepInsideIt) {
  CollisionScratch scratch;
  World world;
  world.add(rectangle(10, 10, 2, 1, 30), Kind::Bare, 1);
  world.add(rectangle(10, 10, 2.4f, 1.4f, 30), Kind::Widened, 1);
  world.add(circle(12.5f, 10, 1), Kind::Widened, ObstacleGrid::kNoTag);
  std::vector<std::uint32_t> candidates;
  // A move from (5, 10) to (15, 10): its probes stop at every point of the way.
  ASSERT_TRUE(world.grid.candidates({5, 10}, {15, 10}, 0.3f, ObstacleGrid::kNoTag, candidates, scratch));
  for (float x = 5.05f; x <= 15.0f; x += 0.05f) {
    const Step step({5, 10}, {x, 10}, 0.3f, 0.15f);
    EXPECT_EQ(world.grid.collides_among(step.query(), ObstacleGrid::kNoTag, candidates),
              world.grid.collides(step.query(), scratch, ObstacleGrid::kNoTag))
        << x;
  }
  // Far from everything there is nothing to look at.
  EXPECT_FALSE(world.grid.candidates({1, 1}, {3, 1}, 0.3f, ObstacleGrid::kNoTag, candidates, scratch));
  EXPECT_TRUE(candidates.empty());
  // Near net 1's shapes only, and leaving net 1 out: free.
  EXPECT_FALSE(world.grid.candidates({8, 8}, {8.5f, 8}, 0.3f, 1, candidates, scratch));
}

// One scratch serves grids of any size in turn, and what a query leaves in it never shows in
// another's candidates: each lists every obstacle near its region once, as with a fresh scratch.
TEST(ObstacleGrid, OneScratchServesSeveralGridsInTurn) {
  World few, many;
  few.add(circle(10, 10, 3), Kind::Bare, ObstacleGrid::kNoTag);  // near several tiles
  for (int i = 0; i < 300; ++i) {
    many.add(circle(static_cast<float>(i % 20) + 0.3f, static_cast<float>(i / 20) * 1.3f, 1.1f), Kind::Bare, i % 3);
  }
  CollisionScratch shared;
  std::vector<std::uint32_t> got, wanted;
  for (int i = 0; i < 400; ++i) {
    const World& world = i % 3 == 0 ? few : many;
    const FloatVec2 a{static_cast<float>(i % 17) + 0.5f, static_cast<float>(i % 13) * 1.5f};
    const FloatVec2 b = a + FloatVec2{static_cast<float>(i % 5) - 2.0f, 1.5f};
    const ObstacleGrid::Tag left_out = i % 4 == 0 ? 1 : ObstacleGrid::kNoTag;
    CollisionScratch fresh;
    const bool near = world.grid.candidates(a, b, 0.6f, left_out, got, shared);
    ASSERT_EQ(near, world.grid.candidates(a, b, 0.6f, left_out, wanted, fresh)) << i;
    ASSERT_EQ(got, wanted) << i;
    std::vector<std::uint32_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << i;
  }
}

// A grid that gets some of its obstacles as patches of other grids is the grid that got them one
// by one: the same candidates in the same order and the same answers for every net left out —
// with nets overlapping each other's cells across the patches (owners mixed by the merge),
// obstacles large enough to cover cells, one beyond the grid and one with no place in it.
TEST(ObstacleGrid, PatchesAddWhatTheirObstaclesWould) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-0.5f, 20.5f), size(0.2f, 1.6f);
  struct Added {
    Collider collider;
    Kind kind;
    ObstacleGrid::Tag tag;
  };
  std::array<std::vector<Added>, 3> groups;
  for (int i = 0; i < 150; ++i) {
    const auto tag = static_cast<ObstacleGrid::Tag>(i % 5 == 4 ? ObstacleGrid::kNoTag : i % 3);
    const float x = pos(rng), y = pos(rng), w = size(rng);
    const Collider c = i % 2 == 0 ? circle(x, y, w) : rectangle(x, y, w, size(rng), i % 3 == 0 ? 30.0f : 0.0f);
    groups[static_cast<std::size_t>(i % 3)].push_back({c, i % 4 == 0 ? Kind::Widened : Kind::Bare, tag});
  }
  groups[1].push_back({circle(25, 5, 1), Kind::Bare, 1});
  groups[2].push_back({circle(std::numeric_limits<float>::quiet_NaN(), 5, 1), Kind::Widened, 2});

  ObstacleGrid whole(0, 0, 20, 0.1f), patched(0, 0, 20, 0.1f), part(0, 0, 20, 0.1f);
  for (const auto& group : groups) {
    for (const Added& a : group) whole.add(a.collider, a.kind, a.tag);
  }
  patched.add(circle(3, 3, 1), Kind::Bare, 0);  // cleared below: the patches go into reused tiles
  patched.clear();
  for (const Added& a : groups[0]) patched.add(a.collider, a.kind, a.tag);
  for (std::size_t g = 1; g < groups.size(); ++g) {
    part.clear();
    for (const Added& a : groups[g]) part.add(a.collider, a.kind, a.tag);
    patched.add(part.patch());
  }
  ASSERT_EQ(patched.size(Kind::Bare), whole.size(Kind::Bare));
  ASSERT_EQ(patched.size(Kind::Widened), whole.size(Kind::Widened));

  CollisionScratch scratch;
  std::vector<std::uint32_t> got, wanted;
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const FloatVec2 from{pos(rng), pos(rng)};
    const float angle = static_cast<float>(i % 8) * 0.7853982f;
    const Step step(from, from + FloatVec2{std::cos(angle), std::sin(angle)} * (i % 4 == 0 ? 0.0001f : 1.5f), 0.25f,
                    0.15f);
    for (const ObstacleGrid::Tag left_out : {ObstacleGrid::kNoTag, ObstacleGrid::Tag{0}, ObstacleGrid::Tag{2}}) {
      const bool expected = whole.collides(step.query(), scratch, left_out);
      ASSERT_EQ(patched.collides(step.query(), scratch, left_out), expected) << i << " leaving out " << left_out;
      hits += expected ? 1 : 0;
      ASSERT_EQ(patched.candidates(step.a, step.b, step.reach, left_out, got, scratch),
                whole.candidates(step.a, step.b, step.reach, left_out, wanted, scratch));
      ASSERT_EQ(got, wanted) << i << " leaving out " << left_out;
    }
  }
  EXPECT_GT(hits, 2000);
  EXPECT_LT(hits, 7000);

  // One net's pad over another's: the cells they share belong to neither alone, so a step that
  // only grazes them collides with the patched pad when the other net is left out.
  ObstacleGrid one(0, 0, 20, 0.1f), two(0, 0, 20, 0.1f);
  one.add(circle(5, 5, 1), Kind::Bare, 0);
  two.add(circle(5, 5, 1), Kind::Bare, 2);
  one.add(two.patch());
  const Step grazing({5.6f, 5}, {5.8f, 5}, 0.25f, 0.15f);
  EXPECT_TRUE(one.collides(grazing.query(), scratch, 0));
  EXPECT_TRUE(one.collides(grazing.query(), scratch, 2));

  ObstacleGrid other(0, 0, 20, 0.2f);
  EXPECT_THROW(other.add(part.patch()), InvariantError);
}

TEST(ObstacleGrid, ObstaclesOutsideTheGridAndClearing) {
  CollisionScratch scratch;
  ObstacleGrid grid(0, 0, 10, 0.1f);
  grid.add(circle(12, 5, 1), Kind::Bare);  // beyond the right edge
  EXPECT_TRUE(grid.collides(circle(12.3f, 5, 0.2f), Kind::Bare));
  const Step beyond({11, 5}, {12.2f, 5}, 0.2f, 0.1f);
  EXPECT_TRUE(grid.collides(beyond.query(), scratch));
  const Step inside({5, 5}, {6, 5}, 0.2f, 0.1f);
  EXPECT_FALSE(grid.collides(inside.query(), scratch));
  EXPECT_EQ(grid.size(Kind::Bare), 1u);

  grid.clear();
  EXPECT_EQ(grid.size(Kind::Bare), 0u);
  EXPECT_FALSE(grid.collides(beyond.query(), scratch));
  grid.add(circle(5.5f, 5, 0.5f), Kind::Widened);
  EXPECT_TRUE(grid.collides(inside.query(), scratch));
  EXPECT_EQ(grid.colliders(Kind::Widened), std::vector<Collider>{circle(5.5f, 5, 0.5f)});
}

// An obstacle with a NaN coordinate cannot be placed in cells: it is tested by every query, as the
// pair test would test it.
TEST(ObstacleGrid, UnplaceableObstaclesAreAlwaysTested) {
  CollisionScratch scratch;
  ObstacleGrid grid(0, 0, 10, 0.1f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Collider odd = PolygonCollider{{nan, 1}, {2, 1}, {2, 2}, {1, 2}};
  grid.add(odd, Kind::Bare);
  const Step step({5, 5}, {6, 5}, 0.2f, 0.1f);
  EXPECT_EQ(grid.collides(step.query(), scratch), collides(odd, step.widened[0]) || collides(odd, step.widened[1]) ||
                                             collides(odd, step.widened[2]));
}

TEST(ObstacleGrid, RefusesBordersAndEmptySquares) {
  ObstacleGrid grid(0, 0, 10, 0.1f);
  EXPECT_THROW(grid.add(BorderCollider{{0, 0}, {1, 0}}, Kind::Bare), InvariantError);
  EXPECT_THROW(ObstacleGrid(0, 0, 0, 0.1f), InvariantError);
}

}  // namespace
}  // namespace corvane
