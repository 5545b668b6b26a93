#include "geometry/obstacle_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "util/error.h"

// Why the shortcuts are safe. The cells an obstacle comes near are those its shape grown by the
// margin m reaches: row by row, the grown shape's extent is bounded from the shape's points in the
// row band widened by m (vertices inside it, edges crossing its lines), plus m on each side. A
// query region is bounded the same way (its segment clipped to the band widened by the reach, plus
// the reach). Shapes whose regions share no cell are more than m apart, and m dwarfs the rounding
// of every float step here and in the pair tests. Covered cells pass the direct test that all
// four corners lie inside the shape by m, so every point of them does.
namespace corvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kMaxCells = 4096;

using collider_box::kMarginScale;

// The x range of the part of segment a–b whose y lies in [lo, hi]; false if there is none.
bool clip_x(FloatVec2 a, FloatVec2 b, float lo, float hi, float& x0, float& x1) {
  if (a.y > b.y) std::swap(a, b);
  if (b.y < lo || a.y > hi) return false;
  if (a.y == b.y) {
    x0 = std::min(a.x, b.x);
    x1 = std::max(a.x, b.x);
    return true;
  }
  if (a.x == b.x) {  // what the interpolation below gives, without its divisions
    x0 = a.x;
    x1 = a.x;
    return true;
  }
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float ya = std::max(a.y, lo), yb = std::min(b.y, hi);
  const float xa = ya == a.y ? a.x : a.x + (ya - a.y) * dx / dy;
  const float xb = yb == b.y ? b.x : a.x + (yb - a.y) * dx / dy;
  x0 = std::min(xa, xb);
  x1 = std::max(xa, xb);
  return true;
}

bool finite(FloatVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite_collider(const Collider& c) {
  if (const auto* circle = std::get_if<CircleCollider>(&c)) {
    return finite(circle->position) && std::isfinite(circle->diameter);
  }
  if (const auto* polygon = std::get_if<PolygonCollider>(&c)) {
    for (FloatVec2 v : polygon->vertices()) {
      if (!finite(v)) return false;
    }
    return true;
  }
  return false;
}

// Bits lo..hi (0..7) of one row of a tile.
std::uint64_t row_span(int row, int lo, int hi) {
  return ((std::uint64_t{2} << hi) - (std::uint64_t{1} << lo)) << ((row & 7) * 8);
}

}  // namespace

ObstacleGrid::ObstacleGrid(float x_min, float y_min, float side, float cell) : x_min_(x_min), y_min_(y_min) {
  if (!(side > 0.0f) || !(cell > 0.0f) || !std::isfinite(side) || !std::isfinite(cell) || !std::isfinite(x_min) ||
      !std::isfinite(y_min)) {
    invariant_failure("An obstacle grid needs a finite square and a positive cell size");
  }
  nx_ = static_cast<int>(std::clamp(std::ceil(side / cell), 1.0f, static_cast<float>(kMaxCells)));
  ny_ = nx_;
  cell_ = side / static_cast<float>(nx_);
  inv_cell_ = 1.0f / cell_;
  const float magnitude = collider_box::magnitude(x_min, x_min + side, y_min, y_min + side);
  margin_ = kMarginScale * (1.0f + magnitude);
  tiles_x_ = static_cast<std::size_t>((nx_ + 7) / 8);
  tiles_y_ = static_cast<std::size_t>((ny_ + 7) / 8);
  tile_index_.assign(tiles_x_ * tiles_y_, 0);
}

ObstacleGrid ObstacleGrid::for_board(FloatVec2 board_center, FloatVec2 board_size, float cell) {
  const float half = std::max(board_size.x, board_size.y) * 0.5f;
  const float side = half > 0.0f && std::isfinite(half) ? 2.0f * half : 1.0f;
  const FloatVec2 centre = finite(board_center) ? board_center : FloatVec2{0.0f, 0.0f};
  return ObstacleGrid(centre.x - side * 0.5f, centre.y - side * 0.5f, side, cell);
}

int ObstacleGrid::row_of(float y) const {
  const float r = std::floor((y - y_min_) * inv_cell_);
  if (!(r > 0.0f)) return 0;  // NaN too
  return r >= static_cast<float>(ny_ - 1) ? ny_ - 1 : static_cast<int>(r);
}

int ObstacleGrid::col_of(float x) const {
  const float c = std::floor((x - x_min_) * inv_cell_);
  if (!(c > 0.0f)) return 0;
  return c >= static_cast<float>(nx_ - 1) ? nx_ - 1 : static_cast<int>(c);
}

float ObstacleGrid::row_low(int r) const { return r == 0 ? -kInf : y_min_ + static_cast<float>(r) * cell_; }
float ObstacleGrid::row_high(int r) const { return r == ny_ - 1 ? kInf : y_min_ + static_cast<float>(r + 1) * cell_; }

ObstacleGrid::Tile& ObstacleGrid::tile_in_slot(std::size_t slot) {
  std::uint32_t& index = tile_index_[slot];
  if (index == 0) {
    if (used_.size() == tiles_.size()) tiles_.emplace_back();
    Tile& tile = tiles_[used_.size()];
    tile.near = 0;
    tile.cover = 0;
    tile.near_all = 0;
    tile.refs.clear();
    used_.push_back(static_cast<std::uint32_t>(slot));
    index = static_cast<std::uint32_t>(used_.size());
  }
  return tiles_[index - 1];
}

void ObstacleGrid::mark_near(int row, int col0, int col1, std::uint16_t code, std::uint32_t ref) {
  for (int tile_col = col0 >> 3, last = col1 >> 3; tile_col <= last; ++tile_col) {
    Tile& tile = tile_at(row, tile_col << 3);
    const int lo = std::max(col0, tile_col << 3) & 7, hi = std::min(col1, (tile_col << 3) + 7) & 7;
    const std::uint64_t mask = row_span(row, lo, hi);
    if (tile.near == 0) {
      tile.near_all = code;
    } else if (tile.near_all != code) {
      tile.near_all = kMixed;
    }
    for (std::uint64_t fresh = mask & ~tile.near; fresh != 0; fresh &= fresh - 1) {
      tile.near_owner[__builtin_ctzll(fresh)] = code;
    }
    for (std::uint64_t shared = mask & tile.near; shared != 0; shared &= shared - 1) {
      std::uint16_t& owner = tile.near_owner[__builtin_ctzll(shared)];
      if (owner != code) owner = kMixed;
    }
    tile.near |= mask;
    if (tile.refs.empty() || tile.refs.back() != ref) tile.refs.push_back(ref);
  }
}

void ObstacleGrid::mark_cover(int row, int col, Tag tag) {
  std::uint16_t code = kMixed;
  if (tag != kNoTag) {
    if (tag >= kMixed - 1) return;  // could not be told apart from a query's own tag: not marked
    code = static_cast<std::uint16_t>(tag + 1);
  }
  Tile& tile = tile_at(row, col);
  const int bit = (row & 7) * 8 + (col & 7);
  const std::uint64_t mask = std::uint64_t{1} << bit;
  if ((tile.cover & mask) == 0) {
    tile.cover |= mask;
    tile.cover_owner[bit] = code;
  } else if (tile.cover_owner[bit] != code) {
    tile.cover_owner[bit] = kMixed;
  }
}

void ObstacleGrid::add(const Collider& collider, Kind kind, Tag tag) {
  if (std::holds_alternative<BorderCollider>(collider)) invariant_failure("Border with border collision is not defined");
  const auto ref = static_cast<std::uint32_t>(stored_.size());
  stored_.push_back(Stored{PreparedCollider::of(collider), collider_box::stored_bounds(collider), tag, kind});
  if (kind == Kind::Bare) ++bare_count_;
  if (!finite_collider(collider)) {
    unplaced_.push_back(ref);
    return;
  }
  const std::uint16_t code = stored_code(tag);
  if (const auto* c = std::get_if<CircleCollider>(&collider)) {
    add_circle(*c, code, tag, ref);
  } else {
    add_polygon(std::get<PolygonCollider>(collider), code, tag, ref);
  }
}

void ObstacleGrid::add_circle(const CircleCollider& circle, std::uint16_t code, Tag tag, std::uint32_t ref) {
  const FloatVec2 c = circle.position;
  const float r = circle.diameter * 0.5f;
  const float grown = std::max(r, 0.0f) + margin_;
  for (int row = row_of(c.y - grown), last = row_of(c.y + grown); row <= last; ++row) {
    const float dy = std::max(0.0f, std::max(row_low(row) - c.y, c.y - row_high(row)));
    if (dy > grown) continue;
    const float half = std::sqrt(grown * grown - dy * dy) + margin_;
    mark_near(row, col_of(c.x - half), col_of(c.x + half), code, ref);
  }
  // Covered: every corner of the cell within r − m of the centre; never the outermost cells.
  const float inner = r - margin_;
  if (!(inner > 0.0f)) return;
  for (int row = std::max(1, row_of(c.y - inner)), last = std::min(ny_ - 2, row_of(c.y + inner)); row <= last; ++row) {
    const float dy = std::max(std::fabs(row_low(row) - c.y), std::fabs(row_high(row) - c.y));
    if (!(dy < inner)) continue;
    const float half = std::sqrt(inner * inner - dy * dy);
    const int col0 = std::max(1, col_of(c.x - half) - 1), col1 = std::min(nx_ - 2, col_of(c.x + half) + 1);
    for (int col = col0; col <= col1; ++col) {
      const float x0 = x_min_ + static_cast<float>(col) * cell_, x1 = x0 + cell_;
      const float dx = std::max(std::fabs(x0 - c.x), std::fabs(x1 - c.x));
      if (dx * dx + dy * dy <= inner * inner) mark_cover(row, col, tag);
    }
  }
}

void ObstacleGrid::add_polygon(const PolygonCollider& polygon, std::uint16_t code, Tag tag, std::uint32_t ref) {
  const auto v = polygon.vertices();
  const std::size_t n = v.size();
  float y_low = kInf, y_high = -kInf, x_low = kInf, x_high = -kInf;
  for (FloatVec2 p : v) {
    y_low = std::min(y_low, p.y);
    y_high = std::max(y_high, p.y);
    x_low = std::min(x_low, p.x);
    x_high = std::max(x_high, p.x);
  }
  for (int row = row_of(y_low - margin_), last = row_of(y_high + margin_); row <= last; ++row) {
    const float lo = row_low(row) - margin_, hi = row_high(row) + margin_;
    float x0 = kInf, x1 = -kInf;
    for (std::size_t i = 0; i < n; ++i) {
      const FloatVec2 p = v[i];
      if (p.y >= lo && p.y <= hi) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
      }
      const FloatVec2 q = v[i + 1 == n ? 0 : i + 1];
      for (const float line : {lo, hi}) {
        if (!std::isfinite(line)) continue;
        if ((p.y < line && q.y > line) || (p.y > line && q.y < line)) {
          const float x = p.x + (line - p.y) * (q.x - p.x) / (q.y - p.y);
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
      }
    }
    if (x0 > x1) continue;
    mark_near(row, col_of(x0 - margin_), col_of(x1 + margin_), code, ref);
  }

  // Covered: a convex polygon of three or more vertices with some area; every corner of the cell
  // on the inner side of every edge by m.
  if (n < 3) return;
  float twice_area = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const FloatVec2 p = v[i], q = v[i + 1 == n ? 0 : i + 1];
    twice_area += p.x * q.y - q.x * p.y;
  }
  if (!(std::fabs(twice_area) > 4.0f * margin_ * margin_)) return;
  const float orientation = twice_area > 0.0f ? 1.0f : -1.0f;
  FloatVec2 normals[PolygonCollider::kMaxVertices];
  float offsets[PolygonCollider::kMaxVertices];
  for (std::size_t i = 0; i < n; ++i) {
    const FloatVec2 p = v[i], q = v[i + 1 == n ? 0 : i + 1];
    const FloatVec2 e = q - p;
    const float length = std::sqrt(e.x * e.x + e.y * e.y);
    if (!(length > margin_)) return;  // a degenerate edge: leave the polygon uncovered
    normals[i] = FloatVec2{e.y * orientation / length, -e.x * orientation / length};  // outward
    offsets[i] = normals[i].dot(p);
  }
  for (std::size_t i = 0; i < n; ++i) {  // convex: every vertex on the inner side of every edge
    for (std::size_t k = 0; k < n; ++k) {
      if (normals[i].dot(v[k]) - offsets[i] > margin_ * 0.25f) return;
    }
  }
  const auto inside = [&](int row, int col) {
    const float cx0 = x_min_ + static_cast<float>(col) * cell_, cx1 = cx0 + cell_;
    const float cy0 = row_low(row), cy1 = row_high(row);
    for (std::size_t i = 0; i < n; ++i) {
      // The corner farthest along the normal decides.
      const FloatVec2 corner{normals[i].x >= 0.0f ? cx1 : cx0, normals[i].y >= 0.0f ? cy1 : cy0};
      if (!(normals[i].dot(corner) - offsets[i] <= -margin_)) return false;
    }
    return true;
  };
  const int row0 = std::max(1, row_of(y_low)), row1 = std::min(ny_ - 2, row_of(y_high));
  for (int row = row0; row <= row1; ++row) {
    // The edges bound the inside columns of the row from left and right; one column either side
    // of the bound is tried too, and only the direct corner test marks a cell.
    const float cy0 = row_low(row), cy1 = row_high(row);
    float left = x_low, right = x_high;
    bool empty = false;
    for (std::size_t i = 0; i < n && !empty; ++i) {
      const FloatVec2 nn = normals[i];
      const float rest = offsets[i] - margin_ - nn.y * (nn.y >= 0.0f ? cy1 : cy0);
      if (nn.x > 0.0f) {
        right = std::min(right, rest / nn.x);  // the cell's right edge
      } else if (nn.x < 0.0f) {
        left = std::max(left, rest / nn.x);  // the cell's left edge
      } else if (rest < 0.0f) {
        empty = true;
      }
    }
    if (empty || !(left < right)) continue;
    const int col0 = std::max(1, col_of(left) - 1), col1 = std::min(nx_ - 2, col_of(right) + 1);
    for (int col = col0; col <= col1; ++col) {
      if (inside(row, col)) mark_cover(row, col, tag);
    }
  }
}

bool ObstacleGrid::point_covered(FloatVec2 p, std::uint16_t left_out) const {
  if (!finite(p)) return false;
  const int row = row_of(p.y), col = col_of(p.x);
  const Tile* tile = find_tile(row, col);
  if (tile == nullptr) return false;
  const int bit = (row & 7) * 8 + (col & 7);
  if ((tile->cover >> bit & 1u) == 0) return false;
  return tile->cover_owner[bit] != left_out;
}

bool ObstacleGrid::gather(FloatVec2 a, FloatVec2 b, float reach, std::uint16_t left_out,
                          std::vector<std::uint32_t>& tiles) const {
  const int first = row_of(std::min(a.y, b.y) - reach), last = row_of(std::max(a.y, b.y) + reach);
  bool found = false;
  // One row of tiles at a time: where the region's tiles there are all absent, its rows need no
  // look of their own.
  for (int band = first; band <= last; band = (band | 7) + 1) {
    const int band_last = std::min(last, band | 7);
    float x0, x1;
    if (!clip_x(a, b, row_low(band) - reach, row_high(band_last) + reach, x0, x1)) continue;
    const int band_col0 = col_of(x0 - reach), band_col1 = col_of(x1 + reach);
    int cols[8][2];
    bool cols_known = false;
    for (int tile_col = band_col0 >> 3; tile_col <= band_col1 >> 3; ++tile_col) {
      const std::uint32_t index = tile_index_[tile_slot(band, tile_col << 3)];
      if (index == 0) continue;
      const Tile* tile = &tiles_[index - 1];
      if (left_out != 0 && tile->near_all == left_out) continue;  // only the left-out obstacles
      if (!cols_known) {
        for (int row = band; row <= band_last; ++row) {
          float r0, r1;
          int* range = cols[row & 7];
          if (clip_x(a, b, row_low(row) - reach, row_high(row) + reach, r0, r1)) {
            range[0] = col_of(r0 - reach);
            range[1] = col_of(r1 + reach);
          } else {
            range[0] = 1;
            range[1] = 0;
          }
        }
        cols_known = true;
      }
      const int tile_lo = tile_col << 3, tile_hi = tile_lo + 7;
      bool counted = false;
      for (int row = band; row <= band_last && !counted; ++row) {
        const int lo = std::max(cols[row & 7][0], tile_lo), hi = std::min(cols[row & 7][1], tile_hi);
        if (lo > hi) continue;
        std::uint64_t hits = tile->near & row_span(row, lo & 7, hi & 7);
        if (hits == 0) continue;
        if (tile->near_all != kMixed) {
          counted = true;  // one owner, not the left-out one
          break;
        }
        for (; hits != 0 && !counted; hits &= hits - 1) {
          const std::uint16_t owner = tile->near_owner[__builtin_ctzll(hits)];
          counted = owner != left_out || left_out == 0;
        }
      }
      if (counted) {
        tiles.push_back(index - 1);
        found = true;
      }
    }
  }
  return found;
}

void ObstacleGrid::collect(CollisionScratch& scratch, std::vector<std::uint32_t>& out) const {
  const std::vector<std::uint32_t>& tiles = scratch.tiles_;
  if (tiles.size() == 1 && unplaced_.empty()) {
    const Tile& tile = tiles_[tiles.front()];
    out.insert(out.end(), tile.refs.begin(), tile.refs.end());
    return;
  }
  // An obstacle near several tiles is listed by each: a stamp per obstacle, renewed at every
  // call, keeps the first (cheaper than sorting the lists together).
  std::vector<std::uint32_t>& stamps = scratch.stamps_;
  if (stamps.size() < stored_.size()) stamps.resize(stored_.size(), 0);
  if (++scratch.stamp_ == 0) {  // wrapped: old stamps could look current
    std::fill(stamps.begin(), stamps.end(), 0);
    scratch.stamp_ = 1;
  }
  const std::uint32_t current = scratch.stamp_;
  const auto add = [&](std::uint32_t ref) {
    if (stamps[ref] == current) return;
    stamps[ref] = current;
    out.push_back(ref);
  };
  for (std::uint32_t tile : tiles) {
    for (std::uint32_t ref : tiles_[tile].refs) add(ref);
  }
  for (std::uint32_t ref : unplaced_) add(ref);
}

namespace {

// A query shape in the pair test, its axis parts made (as PreparedCollider::of would) one at a time
// as the tests come to need them: a test that a stored obstacle's own axes settle, or that stops at
// an early axis, makes none of the rest. So every answer is collides(stored, PreparedCollider::of(shape)).
struct LazyShape {
  const Collider* collider;
  const PolygonCollider* polygon;  // null for a circle or border
  std::uint8_t ready = 0;          // bit i: parts[i] made
  std::array<AxisPart, 4> parts;

  void reset(const Collider& c) {
    collider = &c;
    polygon = std::get_if<PolygonCollider>(&c);
    ready = 0;
  }
  std::size_t axis_count() const { return sat::edge_axis_count(polygon->vertices()); }
  const AxisPart& part(std::size_t i) {
    if ((ready >> i & 1u) == 0) {
      parts[i] = AxisPart::of(polygon->vertices(), i);
      ready = static_cast<std::uint8_t>(ready | 1u << i);
    }
    return parts[i];
  }
};

// collides(stored, PreparedCollider::of(*shape.collider)), stored first.
bool pair_collides(const PreparedCollider& stored, LazyShape& shape) {
  const auto* stored_circle = std::get_if<CircleCollider>(&stored.collider);
  const bool stored_polygon = std::holds_alternative<PolygonCollider>(stored.collider);
  if (const auto* circle = std::get_if<CircleCollider>(shape.collider)) {
    if (stored_circle != nullptr) return prepared_detail::circle_circle(*stored_circle, *circle);
    if (stored_polygon) return prepared_detail::circle_polygon(*circle, stored);
  } else if (shape.polygon != nullptr) {
    const auto shape_part = [&shape](std::size_t i) { return shape.part(i); };
    if (stored_circle != nullptr) {
      return prepared_detail::circle_polygon(*stored_circle, shape.polygon->vertices(), shape.axis_count(),
                                             shape_part);
    }
    if (stored_polygon) {
      return prepared_detail::polygon_polygon(
          prepared_detail::vertices_of(stored), stored.axis_count,
          [&stored](std::size_t i) { return stored.part(i); }, shape.polygon->vertices(), shape.axis_count(),
          shape_part);
    }
  }
  return corvane::collides(stored.collider, *shape.collider);  // a border: the plain test
}

}  // namespace

bool ObstacleGrid::exact(const Query& query, Tag left_out, std::span<const std::uint32_t> refs) const {
  if (query.bare.size() > kMaxQueryShapes || query.widened.size() > kMaxQueryShapes) {
    invariant_failure("A grid query holds at most four shapes of a kind");
  }
  // The probes' boxes, as the quad tree makes them, and their pair-test parts once needed.
  struct Probe {
    ProbeBox box;
    signed char solid;  // -1: not worked out yet
    LazyShape shape;
  };
  // The probes of one kind of shapes, made when the first obstacle they meet comes up (most
  // queries meet a single obstacle, of one kind), with the union of their boxes: a solid obstacle
  // beyond it is apart from every probe of the kind.
  struct Probes {
    bool made = false;
    ProbeBox all;
    std::array<Probe, kMaxQueryShapes> probes;

    void make(std::span<const Collider> shapes) {
      made = true;
      all = {kInf, -kInf, kInf, -kInf, 0.0f};
      for (std::size_t i = 0; i < shapes.size(); ++i) {
        Probe& probe = probes[i];
        probe.shape.reset(shapes[i]);
        // box_of(shape, false), written out for the step's discs and rectangle.
        collider_box::Box b;
        if (const auto* c = std::get_if<CircleCollider>(&shapes[i])) {
          const float r = c->diameter * 0.5f;
          b = {c->position.x - r, c->position.x + r, c->position.y - r, c->position.y + r, true};
        } else if (const PolygonCollider* p = probe.shape.polygon) {
          b = {kInf, -kInf, kInf, -kInf, false};
          for (const FloatVec2 v : p->vertices()) {
            b.x_min = std::min(b.x_min, v.x);
            b.x_max = std::max(b.x_max, v.x);
            b.y_min = std::min(b.y_min, v.y);
            b.y_max = std::max(b.y_max, v.y);
          }
        } else {
          b = collider_box::box_of(shapes[i], /*with_solid=*/false);
        }
        // Kept widened by its margin: the same sums the comparisons below would make, made once.
        const float margin = kMarginScale * (1.0f + collider_box::magnitude(b.x_min, b.x_max, b.y_min, b.y_max));
        probe.box = {b.x_min - margin, b.x_max + margin, b.y_min - margin, b.y_max + margin, margin};
        probe.solid = -1;
        all.x_min = std::min(all.x_min, probe.box.x_min);
        all.x_max = std::max(all.x_max, probe.box.x_max);
        all.y_min = std::min(all.y_min, probe.box.y_min);
        all.y_max = std::max(all.y_max, probe.box.y_max);
      }
    }
  };
  Probes bare_probes, widened_probes;

  for (std::uint32_t ref : refs) {
    const Stored& s = stored_[ref];
    if (left_out != kNoTag && s.tag == left_out) continue;
    // Bare obstacles meet the widened shapes, widened obstacles the bare ones.
    const bool bare_obstacle = s.kind == Kind::Bare;
    const std::span<const Collider> shapes = bare_obstacle ? query.widened : query.bare;
    Probes& kind = bare_obstacle ? widened_probes : bare_probes;
    if (!kind.made) kind.make(shapes);
    const collider_box::Bounds& b = s.bounds;
    const ProbeBox& all = kind.all;
    if (b.solid && (all.x_max < b.x_min || all.x_min > b.x_max || all.y_max < b.y_min || all.y_min > b.y_max)) continue;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      Probe& probe = kind.probes[i];
      const ProbeBox& p = probe.box;
      const bool separated = p.x_max < b.x_min || p.x_min > b.x_max || p.y_max < b.y_min || p.y_min > b.y_max;
      if (separated) {
        if (b.solid) continue;
        if (probe.solid < 0) probe.solid = collider_box::is_solid(shapes[i]) ? 1 : 0;
        if (probe.solid == 1) continue;
      }
      if (pair_collides(s.shape, probe.shape)) return true;  // stored first, as the quad tree
    }
  }
  return false;
}

bool ObstacleGrid::collides(const Query& query, CollisionScratch& scratch, Tag left_out) const {
  if (stored_.empty()) return false;
  if (point_covered(query.centre, code_of(left_out))) return true;
  std::vector<std::uint32_t>& found = scratch.found_;
  found.clear();
  if (!query.may_be_free) return exact(query, left_out, all_refs(found));
  if (!candidates(query.a, query.b, query.reach, left_out, found, scratch)) return false;
  return exact(query, left_out, found);
}

bool ObstacleGrid::candidates(FloatVec2 a, FloatVec2 b, float reach, Tag left_out, std::vector<std::uint32_t>& out,
                              CollisionScratch& scratch) const {
  out.clear();
  if (stored_.empty()) return false;
  if (!unplaced_.empty() || !finite(a) || !finite(b) || !(reach >= 0.0f) || !std::isfinite(reach)) {
    all_refs(out);
    return true;
  }
  scratch.tiles_.clear();
  if (!gather(a, b, reach, code_of(left_out), scratch.tiles_)) return false;
  collect(scratch, out);
  return true;
}

bool ObstacleGrid::collides_among(const Query& query, Tag left_out, std::span<const std::uint32_t> candidates) const {
  if (candidates.empty()) return false;
  if (point_covered(query.centre, code_of(left_out))) return true;
  return exact(query, left_out, candidates);
}

std::span<const std::uint32_t> ObstacleGrid::all_refs(std::vector<std::uint32_t>& out) const {
  out.clear();
  for (std::uint32_t i = 0; i < stored_.size(); ++i) out.push_back(i);
  return out;
}

bool ObstacleGrid::collides(const Collider& query, Kind kind, Tag left_out) const {
  const std::span<const Collider> one(&query, 1);
  Query q;
  (kind == Kind::Bare ? q.widened : q.bare) = one;
  q.centre = FloatVec2{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  q.may_be_free = false;
  std::vector<std::uint32_t> all;
  return exact(q, left_out, all_refs(all));
}

std::vector<Collider> ObstacleGrid::colliders(Kind kind) const {
  std::vector<Collider> out;
  for (const Stored& s : stored_) {
    if (s.kind == kind) out.push_back(s.shape.collider);
  }
  return out;
}

void ObstacleGrid::for_each_tile(const std::function<void(float, float, float, float)>& visit) const {
  for (std::uint32_t slot : used_) {
    const auto tx = static_cast<float>(slot % tiles_x_), ty = static_cast<float>(slot / tiles_x_);
    const float x0 = x_min_ + tx * 8.0f * cell_, y0 = y_min_ + ty * 8.0f * cell_;
    visit(x0, x0 + 8.0f * cell_, y0, y0 + 8.0f * cell_);
  }
}

ObstacleGrid::Patch ObstacleGrid::patch() const {
  Patch out;
  out.x_min_ = x_min_;
  out.y_min_ = y_min_;
  out.cell_ = cell_;
  out.nx_ = nx_;
  out.slots_ = used_;
  out.tiles_.assign(tiles_.begin(), tiles_.begin() + static_cast<std::ptrdiff_t>(used_.size()));
  out.stored_ = stored_;
  out.bare_count_ = bare_count_;
  out.unplaced_ = unplaced_;
  return out;
}

// Merging a tile is marking its cells again: a cell keeps its owner when the patch's owner of it
// is the same, and is mixed otherwise, as it would be after each of the patch's obstacles marked
// it in turn; the tile's obstacles follow its own, renumbered after them.
void ObstacleGrid::add(const Patch& patch) {
  if (patch.nx_ != nx_ || patch.x_min_ != x_min_ || patch.y_min_ != y_min_ || patch.cell_ != cell_) {
    invariant_failure("An obstacle patch is added to a grid of another square or other cells");
  }
  const auto offset = static_cast<std::uint32_t>(stored_.size());
  stored_.insert(stored_.end(), patch.stored_.begin(), patch.stored_.end());
  bare_count_ += patch.bare_count_;
  for (std::uint32_t ref : patch.unplaced_) unplaced_.push_back(ref + offset);
  const auto merge = [](std::uint64_t& bits, std::uint16_t* owner, std::uint64_t added, const std::uint16_t* added_owner) {
    for (std::uint64_t fresh = added & ~bits; fresh != 0; fresh &= fresh - 1) {
      const int bit = __builtin_ctzll(fresh);
      owner[bit] = added_owner[bit];
    }
    for (std::uint64_t shared = added & bits; shared != 0; shared &= shared - 1) {
      const int bit = __builtin_ctzll(shared);
      if (owner[bit] != added_owner[bit]) owner[bit] = kMixed;
    }
    bits |= added;
  };
  for (std::size_t i = 0; i < patch.slots_.size(); ++i) {
    const Tile& added = patch.tiles_[i];
    Tile& tile = tile_in_slot(patch.slots_[i]);
    if (tile.near == 0 && tile.cover == 0) {  // a tile of the patch alone: its marks as they are
      tile.near = added.near;
      tile.cover = added.cover;
      tile.near_all = added.near_all;
      std::copy(std::begin(added.near_owner), std::end(added.near_owner), std::begin(tile.near_owner));
      std::copy(std::begin(added.cover_owner), std::end(added.cover_owner), std::begin(tile.cover_owner));
    } else {
      if (added.near != 0) {
        if (tile.near == 0) {
          tile.near_all = added.near_all;
        } else if (tile.near_all != added.near_all) {
          tile.near_all = kMixed;
        }
        merge(tile.near, tile.near_owner, added.near, added.near_owner);
      }
      merge(tile.cover, tile.cover_owner, added.cover, added.cover_owner);
    }
    const std::size_t first = tile.refs.size();
    tile.refs.insert(tile.refs.end(), added.refs.begin(), added.refs.end());
    for (std::size_t k = first; k < tile.refs.size(); ++k) tile.refs[k] += offset;
  }
}

void ObstacleGrid::reserve(std::size_t tiles, std::size_t obstacles) {
  tiles_.reserve(tiles);
  used_.reserve(tiles);
  stored_.reserve(obstacles);
}

void ObstacleGrid::clear() {
  for (std::uint32_t slot : used_) tile_index_[slot] = 0;
  used_.clear();
  stored_.clear();
  bare_count_ = 0;
  unplaced_.clear();
}

}  // namespace corvane
