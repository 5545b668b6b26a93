// The obstacle index of one copper layer that the router's collision tests go through: a grid of
// square cells over the board that answers most questions from a few bits, and hands the rest to
// the exact collider pair test (geometry/collider.h), which stays the judge.
//
// Obstacles come in two kinds, bare and widened by their clearance; a query brings a candidate's
// shapes in both forms and tests its widened shapes against the bare obstacles and its bare shapes
// against the widened ones. Every obstacle may carry a tag (the router uses its net), and a query
// may leave out the obstacles of one tag; untagged obstacles (kNoTag) count for every query.
//
// For each cell the grid knows whether a counted obstacle comes near it (the obstacle grown by a
// margin reaches the cell) and whether one covers it completely with the margin to spare, and
// keeps, per tile of 8 × 8 cells, the list of obstacles that come near the tile. A query:
//   1. answers "collides" when the centre of its end disc lies in a covered cell (the disc, of
//      any size, lies inside that obstacle by the margin);
//   2. answers "free" when its region (every point within `reach` of its segment) meets no cell
//      where a counted obstacle comes near (every obstacle is then the margin away);
//   3. otherwise runs the exact pair test against the counted obstacles listed in the tiles where
//      it met them, skipping a pair exactly where the quad tree would (geometry/collider_box.h).
// The margin, 2^-14 × (1 + the largest coordinate magnitude of the grid), dwarfs the rounding of
// every float step, so 1 and 2 never differ from the exact test's answer, and 3 sees every
// obstacle that could collide. The outermost rows and columns stand for everything beyond the
// grid, so obstacles and queries outside it still meet (those cells are never "covered").
//
// Tiles exist only where an obstacle is: an empty grid costs one small index, and a query over
// open board looks at a few tile slots per eight rows. Adding is not thread-safe; concurrent
// queries are, each with its own scratch (collision_scratch.h), which is all they write to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "geometry/collider.h"
#include "geometry/collider_box.h"
#include "geometry/collision_scratch.h"
#include "geometry/prepared_collider.h"
#include "geometry/vec2.h"

namespace corvane {

class ObstacleGrid {
 public:
  using Tag = std::uint32_t;
  static constexpr Tag kNoTag = 0xFFFFFFFFu;
  enum class Kind : std::uint8_t { Bare, Widened };

  // The square from (x_min, y_min) with side `side`, in cells of about `cell` (at most 4096 per
  // side). REQUIRES: positive finite side and cell (InvariantError otherwise).
  ObstacleGrid(float x_min, float y_min, float side, float cell);
  // The square the router indexes every layer in — side max(width, height) centred on the board
  // centre — in cells of about `cell`.
  static ObstacleGrid for_board(FloatVec2 board_center, FloatVec2 board_size, float cell);

  // Stores a copy of `collider` (a circle or a polygon; a border throws InvariantError "Border
  // with border collision is not defined").
  void add(const Collider& collider, Kind kind, Tag tag = kNoTag);
  // Forgets every obstacle; keeps the grid and the memory of its tiles for reuse.
  void clear();

  static constexpr std::size_t kMaxQueryShapes = 4;

  // One candidate shape set, up to kMaxQueryShapes of each kind (more throw InvariantError). Every
  // shape lies within `reach` of the segment a–b (a disc when a == b); `bare` and `widened` each
  // hold a disc centred on `centre` (or `centre` is NaN). `may_be_free`: the shapes have some
  // width, so the "free" answer holds for them (otherwise every obstacle is tested).
  struct Query {
    std::span<const Collider> bare;     // tested against the widened obstacles
    std::span<const Collider> widened;  // tested against the bare obstacles
    FloatVec2 a, b;
    float reach = 0.0f;
    FloatVec2 centre;
    bool may_be_free = true;
  };
  // True when a shape of the query collides with a counted obstacle of the kind it is tested
  // against.
  bool collides(const Query& query, CollisionScratch& scratch, Tag left_out = kNoTag) const;
  // Queries that share a region — the probes of one move — look the region up once:
  // candidates() lists into `out` the counted obstacles that could meet a shape within `reach` of
  // the segment a–b (false, with `out` empty, when none comes near: every such query is free);
  // collides_among() then answers a query whose shapes lie in that region exactly as collides(),
  // from those candidates alone.
  bool candidates(FloatVec2 a, FloatVec2 b, float reach, Tag left_out, std::vector<std::uint32_t>& out,
                  CollisionScratch& scratch) const;
  bool collides_among(const Query& query, Tag left_out, std::span<const std::uint32_t> candidates) const;
  // A listed obstacle: its box, widened by its margin and marked solid where a shape farther from
  // it than that margin is apart from it for the pair test (collider_box.h), so that a caller may
  // leave it out of the candidates of such a query; whether it counts for a query leaving out
  // `left_out`; its collider and kind.
  const collider_box::Bounds& bounds(std::uint32_t ref) const { return stored_[ref].bounds; }
  bool counts(std::uint32_t ref, Tag left_out) const { return left_out == kNoTag || stored_[ref].tag != left_out; }
  const Collider& collider(std::uint32_t ref) const { return stored_[ref].shape.collider; }
  Kind kind(std::uint32_t ref) const { return stored_[ref].kind; }
  // True when `query` collides with a counted obstacle of kind `kind`, testing every one (for
  // tests and one-off questions).
  bool collides(const Collider& query, Kind kind, Tag left_out = kNoTag) const;

  std::size_t size(Kind kind) const { return kind == Kind::Bare ? bare_count_ : stored_.size() - bare_count_; }
  // The stored colliders of one kind, in the order added.
  std::vector<Collider> colliders(Kind kind) const;
  float margin() const { return margin_; }
  float cell_size() const { return cell_; }
  // Calls `visit(x_min, x_max, y_min, y_max)` for every tile in use (for pictures of the index).
  void for_each_tile(const std::function<void(float, float, float, float)>& visit) const;

  class Patch;
  // Every obstacle of this grid, indexed already, for adding to other grids of the same square and
  // cells (add(const Patch&)): a set of obstacles that is added to many grids costs its shape
  // arithmetic once.
  Patch patch() const;
  // Adds the obstacles of `patch` after this grid's own, leaving the grid exactly as adding them
  // one by one, in their order, would: the same obstacles, refs, marks and owners. REQUIRES: the
  // patch was taken from a grid of the same square and cells (InvariantError otherwise).
  void add(const Patch& patch);
  // Makes room for `tiles` tiles and `obstacles` obstacles in use (with those of a patch's
  // tiles() and size(): adding it allocates no tile or obstacle storage).
  void reserve(std::size_t tiles, std::size_t obstacles);

 private:
  static constexpr std::uint16_t kMixed = 0xFFFF;  // several tags, or an untagged obstacle
  struct Tile {
    std::uint64_t near = 0;  // bit (row % 8) * 8 + (col % 8)
    std::uint64_t cover = 0;
    std::uint16_t near_all = 0;  // the owner of every near cell when they agree, else kMixed
    std::uint16_t near_owner[64];
    std::uint16_t cover_owner[64];
    std::vector<std::uint32_t> refs;  // obstacles that come near the tile, in the order added
  };
  struct Stored {
    PreparedCollider shape;
    collider_box::Bounds bounds;
    Tag tag;
    Kind kind;
  };
  // A query collider's box widened by its margin, as the quad tree's probes compare them, and the margin.
  struct ProbeBox {
    float x_min, x_max, y_min, y_max, margin;
  };

  static std::uint16_t code_of(Tag tag) { return tag < kMixed - 1 ? static_cast<std::uint16_t>(tag + 1) : 0; }
  static std::uint16_t stored_code(Tag tag) {
    return tag < kMixed - 1 ? static_cast<std::uint16_t>(tag + 1) : kMixed;
  }

  int row_of(float y) const;
  int col_of(float x) const;
  float row_low(int r) const;   // -inf for the first row
  float row_high(int r) const;  // +inf for the last row
  std::size_t tile_slot(int row, int col) const {
    return static_cast<std::size_t>(row >> 3) * tiles_x_ + static_cast<std::size_t>(col >> 3);
  }
  const Tile* find_tile(int row, int col) const {
    const std::uint32_t index = tile_index_[tile_slot(row, col)];
    return index == 0 ? nullptr : &tiles_[index - 1];
  }
  Tile& tile_at(int row, int col) { return tile_in_slot(tile_slot(row, col)); }
  Tile& tile_in_slot(std::size_t slot);
  void mark_near(int row, int col0, int col1, std::uint16_t code, std::uint32_t ref);
  void mark_cover(int row, int col, Tag tag);
  void add_circle(const CircleCollider& circle, std::uint16_t code, Tag tag, std::uint32_t ref);
  void add_polygon(const PolygonCollider& polygon, std::uint16_t code, Tag tag, std::uint32_t ref);
  bool point_covered(FloatVec2 p, std::uint16_t left_out) const;
  // Collects into `tiles` the tiles (indices into tiles_) where the region meets a counted near
  // cell (false: none).
  bool gather(FloatVec2 a, FloatVec2 b, float reach, std::uint16_t left_out, std::vector<std::uint32_t>& tiles) const;
  // Appends the obstacles listed in the scratch's tiles (and the unplaced ones) to `out`, each once.
  void collect(CollisionScratch& scratch, std::vector<std::uint32_t>& out) const;
  bool exact(const Query& query, Tag left_out, std::span<const std::uint32_t> candidates) const;
  // Every stored obstacle, into `out`.
  std::span<const std::uint32_t> all_refs(std::vector<std::uint32_t>& out) const;

  float x_min_, y_min_, cell_, inv_cell_, margin_;
  int nx_ = 0, ny_ = 0;
  std::size_t tiles_x_ = 0, tiles_y_ = 0;
  std::vector<std::uint32_t> tile_index_;  // 0: no tile; k: tiles_[k - 1]
  std::vector<Tile> tiles_;                // tiles_[0 .. used_.size()) are live
  std::vector<std::uint32_t> used_;        // tile_index_ slots in use, for clear()
  std::vector<Stored> stored_;
  std::size_t bare_count_ = 0;
  std::vector<std::uint32_t> unplaced_;  // obstacles with non-finite coordinates: always tested
};

// What ObstacleGrid::patch() takes of a grid: its tiles in use (with their slots, in the order
// they were first marked), its obstacles and the grid's square and cells.
class ObstacleGrid::Patch {
 public:
  std::size_t tiles() const { return slots_.size(); }
  std::size_t size() const { return stored_.size(); }

 private:
  friend class ObstacleGrid;
  float x_min_ = 0.0f, y_min_ = 0.0f, cell_ = 0.0f;
  int nx_ = 0;
  std::vector<std::uint32_t> slots_;
  std::vector<Tile> tiles_;  // one per slot
  std::vector<Stored> stored_;
  std::size_t bare_count_ = 0;
  std::vector<std::uint32_t> unplaced_;
};

}  // namespace corvane
