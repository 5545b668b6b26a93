#include "geometry/triangulate.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

double area(const Triangle& t) {
  return 0.5 * std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x));
}

bool inside_some(const std::vector<Triangle>& triangles, FloatVec2 p) {
  for (const Triangle& t : triangles) {
    const auto side = [&](FloatVec2 a, FloatVec2 b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    const float s0 = side(t[0], t[1]), s1 = side(t[1], t[2]), s2 = side(t[2], t[0]);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

TEST(Triangulate, ConcaveOutlinesAreCoveredExactly) {
  struct Case {
    const char* name;
    std::vector<FloatVec2> polygon;
    double area;
    std::size_t triangles;
    FloatVec2 inside, outside;  // a point of the area and one of its notch
  };
  const std::vector<Case> cases = {
      // An L, counter-clockwise, closed by a repeated first point as KiCad writes outlines.
      {"L", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}, {0, 0}}, 6.0, 4, {0.5f, 2.5f}, {2, 2}},
      // The same L clockwise, with a point on a straight side.
      {"L clockwise", {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {4, 1}, {4, 0}, {2, 0}}, 6.0, 4, {3.5f, 0.5f}, {2, 2}},
      // A U: the notch between the arms must stay open.
      {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 7.0, 6, {2.5f, 2.5f}, {1.5f, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Triangle> triangles = triangulate(c.polygon);
    EXPECT_EQ(triangles.size(), c.triangles);
    double sum = 0.0;
    for (const Triangle& t : triangles) sum += area(t);
    EXPECT_NEAR(sum, c.area, 1e-9);
    EXPECT_TRUE(inside_some(triangles, c.inside));
    EXPECT_FALSE(inside_some(triangles, c.outside));
  }
}

TEST(Triangulate, DegenerateAndCrossedOutlines) {
  EXPECT_TRUE(triangulate(std::vector<FloatVec2>{{0, 0}, {1, 1}}).empty());
  EXPECT_TRUE(triangulate(std::vector<FloatVec2>{{0, 0}, {1, 1}, {2, 2}}).empty());  // all on one line
  // A bow tie has no ear left once cut: its box covers it, so no part of it is missed.
  const std::vector<Triangle> bow = triangulate(std::vector<FloatVec2>{{0, 0}, {2, 2}, {2, 0}, {0, 2}});
  ASSERT_FALSE(bow.empty());
  for (const FloatVec2 p : {FloatVec2{0.2f, 1.0f}, FloatVec2{1.8f, 1.0f}, FloatVec2{1.0f, 1.0f}}) {
    EXPECT_TRUE(inside_some(bow, p));
  }
}

}  // namespace
}  // namespace corvane
