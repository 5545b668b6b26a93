#include "geometry/triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane {
namespace {

struct D {
  double x, y;
};

double cross(D o, D a, D b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Inside or on the triangle a, b, c of positive orientation.
bool in_triangle(D p, D a, D b, D c) { return cross(a, b, p) >= 0.0 && cross(b, c, p) >= 0.0 && cross(c, a, p) >= 0.0; }

FloatVec2 to_float(D p) { return FloatVec2{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The points without repeats and without points on the line between their neighbours.
std::vector<D> cleaned(std::span<const FloatVec2> polygon) {
  std::vector<D> points;
  for (const FloatVec2& p : polygon) {
    const D d{p.x, p.y};
    if (!points.empty() && points.back().x == d.x && points.back().y == d.y) continue;
    points.push_back(d);
  }
  while (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y) {
    points.pop_back();
  }
  bool changed = true;
  while (changed && points.size() >= 3) {
    changed = false;
    for (std::size_t i = 0; i < points.size() && points.size() >= 3; ++i) {
      const D a = points[(i + points.size() - 1) % points.size()];
      const D b = points[i];
      const D c = points[(i + 1) % points.size()];
      if (cross(a, b, c) == 0.0) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        --i;
      }
    }
  }
  return points;
}

// True when two edges that do not share a corner cross or touch.
bool self_intersecting(const std::vector<D>& p) {
  const std::size_t n = p.size();
  const auto crosses = [](D a, D b, D c, D d) {
    const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) &&
           !(d1 == 0 && d2 == 0);  // collinear edges are left to the clipping
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = i + 2; k < n; ++k) {
      if (i == 0 && k == n - 1) continue;  // neighbours through the closing edge
      if (crosses(p[i], p[(i + 1) % n], p[k], p[(k + 1) % n])) return true;
    }
  }
  return false;
}

// Two triangles covering the points' bounding box.
void add_box(std::vector<Triangle>& out, const std::vector<D>& points) {
  D lo = points.front(), hi = points.front();
  for (const D& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  out.push_back({to_float(lo), to_float({hi.x, lo.y}), to_float(hi)});
  out.push_back({to_float(lo), to_float(hi), to_float({lo.x, hi.y})});
}

}  // namespace

std::vector<Triangle> triangulate(std::span<const FloatVec2> polygon) {
  std::vector<D> points = cleaned(polygon);
  std::vector<Triangle> out;
  if (points.size() < 3) return out;
  double area = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const D a = points[i];
    const D b = points[(i + 1) % points.size()];
    area += a.x * b.y - a.y * b.x;
  }
  if (self_intersecting(points)) {
    add_box(out, points);
    return out;
  }
  if (area < 0.0) std::reverse(points.begin(), points.end());  // counter-clockwise from here on

  while (points.size() > 3) {
    const std::size_t n = points.size();
    bool clipped = false;
    for (std::size_t i = 0; i < n; ++i) {
      const D a = points[(i + n - 1) % n];
      const D b = points[i];
      const D c = points[(i + 1) % n];
      if (cross(a, b, c) <= 0.0) continue;  // a reflex corner is no ear
      bool empty = true;
      for (std::size_t k = 0; k < n && empty; ++k) {
        if (k == i || k == (i + n - 1) % n || k == (i + 1) % n) continue;
        const D p = points[k];
        if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) || (p.x == c.x && p.y == c.y)) continue;
        empty = !in_triangle(p, a, b, c);
      }
      if (!empty) continue;
      out.push_back({to_float(a), to_float(b), to_float(c)});
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) {
      // No ear: the rest is not simple after all. Cover it by its box.
      add_box(out, points);
      return out;
    }
  }
  if (cross(points[0], points[1], points[2]) != 0.0) out.push_back({to_float(points[0]), to_float(points[1]), to_float(points[2])});
  return out;
}

}  // namespace corvane
