// The obstacles a search must keep clear of.
//
// ObstacleLayers is one set of obstacles: per copper layer the bare shapes (for pictures), the
// same widened by each obstacle's own clearance, and an index of both as colliders
// (geometry/obstacle_grid.h) that answers most step tests from a few bits before the exact test.
// Every obstacle may carry a tag, the index of its net in the problem, so that one set can serve
// every net of a board and leave out the net's own copper.
//
// ObstacleWorld is what one search sees: up to three sets, each with the tag it leaves out. The
// router builds the board's unchanging obstacles once per run (BoardObstacles: the outline, the
// pads on no net, every net's pads tagged with the net) and adds, per search, only what changes —
// the fixed traces of other nets and the candidates of a sampled world.
//
// Sets are built, then shared immutable (std::shared_ptr<const ObstacleLayers>) by the searches of
// one thread or of many.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "geometry/collider.h"
#include "geometry/obstacle_grid.h"
#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "model/run_context.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "model/wiring.h"

namespace corvane {

using ObstacleTag = std::uint32_t;
inline constexpr ObstacleTag kNoObstacleTag = ObstacleGrid::kNoTag;  // untagged: counts for every search

struct TracePatch;

// How the obstacles of a rectangular pad are widened by its clearance: with square corners (what
// the searches use: the corners keep a little more than the clearance), or exactly, the corners
// rounded by the clearance (rip-up's last resort for a connection the square corners close in:
// two corners of neighbouring pads may leave a diagonal gap only the exact shapes show).
enum class PadOutline : std::uint8_t { Square, Exact };

struct ObstacleLayers {
  std::vector<std::vector<PrimShape>> shapes;            // by layer, bare (display only)
  std::vector<std::vector<PrimShape>> clearance_shapes;  // by layer, widened (display only)
  std::vector<std::vector<ObstacleTag>> shape_tags;            // one per entry of shapes
  std::vector<std::vector<ObstacleTag>> clearance_shape_tags;  // one per entry of clearance_shapes
  std::vector<ObstacleGrid> grids;  // by layer: the colliders, bare and widened by their clearance

  // Empty sets for every layer of the problem, indexed over the board box in cells of `cell`
  // millimetres: fine for the board's pads, which are built once and met by every search, coarser
  // for traces, which are added for one search or one sampled world.
  static constexpr float kPadCell = 0.1f;
  static constexpr float kTraceCell = 0.2f;
  static ObstacleLayers empty(const PcbProblem& problem, float cell = kTraceCell);

  std::size_t num_layers() const { return grids.size(); }

  // Adds a pad on its layers (Front: 0, Back: last, Both: every layer), widened as `outline` says.
  void add_pad(const Pad& pad, ObstacleTag tag = kNoObstacleTag, PadOutline outline = PadOutline::Square);
  // Adds a whole trace: its segments on their layers and its vias on every layer they span.
  void add_trace(const TracePath& path, ObstacleTag tag = kNoObstacleTag);
  // Adds only the segments of a trace (vias left out).
  void add_trace_segments(const TracePath& path, ObstacleTag tag = kNoObstacleTag);
  // Adds the edges of the board outline (a closed polygon) that do not lie on its bounding box,
  // as thin rectangles on every layer that a candidate's bare copper may not touch. Nothing for
  // a rectangular outline.
  void add_outline(const std::vector<FloatVec2>& outline);

  // Adds a keepout on its layers, bare only: a candidate's copper widened by its own clearance
  // must not meet it. Every kind of keepout bars wires and vias alike (a wire or via keepout is
  // kept by both: never less than it asks). A polygon's outline is drawn, its triangles tested.
  void add_keepout(const Keepout& keepout);
  // Adds copper laid before routing: a wire (any angle) on its layer, a via on every layer, bare
  // and widened by `clearance`.
  void add_wire(const WiringWire& wire, float clearance, ObstacleTag tag = kNoObstacleTag);
  void add_via(const WiringVia& via, float clearance, ObstacleTag tag = kNoObstacleTag);

  // Forgets every obstacle; keeps the layers, their indexes and memory for the next use.
  void clear();

  // A trace indexed once for adding to many sets of the same board and cells: add_patch of the
  // result adds to a set exactly what add_trace(path, tag) would. This set is the workspace: it is
  // cleared, and left holding the trace.
  TracePatch patch_trace(const TracePath& path, ObstacleTag tag = kNoObstacleTag);
  // REQUIRES: a patch of a set with the same layers, square and cells (InvariantError otherwise).
  void add_patch(const TracePatch& patch);
};

// A trace's obstacles with their index on every layer (ObstacleLayers::patch_trace).
struct TracePatch {
  ObstacleTag tag = kNoObstacleTag;
  std::vector<std::vector<PrimShape>> shapes;            // by layer, bare
  std::vector<std::vector<PrimShape>> clearance_shapes;  // by layer, widened
  std::vector<ObstacleGrid::Patch> grids;                // by layer
};

// One set of a world and the tag it leaves out (kNoObstacleTag: nothing left out).
struct ObstacleSource {
  std::shared_ptr<const ObstacleLayers> layers;
  ObstacleTag left_out = kNoObstacleTag;
};

class ObstacleWorld {
 public:
  static constexpr std::size_t kMaxSources = 3;

  ObstacleWorld() = default;
  // A world of one set, nothing left out.
  ObstacleWorld(std::shared_ptr<const ObstacleLayers> layers) { add(std::move(layers)); }  // NOLINT: implicit

  // REQUIRES: fewer than kMaxSources sets so far, all with the same number of layers.
  void add(std::shared_ptr<const ObstacleLayers> layers, ObstacleTag left_out = kNoObstacleTag);

  std::span<const ObstacleSource> sources() const { return {sources_.data(), count_}; }
  bool empty() const { return count_ == 0; }
  explicit operator bool() const { return count_ != 0; }
  std::size_t num_layers() const { return count_ == 0 ? 0 : sources_[0].layers->num_layers(); }

 private:
  std::array<ObstacleSource, kMaxSources> sources_{};
  std::size_t count_ = 0;
};

// How thick an outline edge collider is (millimetres): enough to be hit by copper touching the
// line, too thin to matter for routing.
inline constexpr float kOutlineEdgeThickness = 0.001f;

// The obstacles of a connection of `net`: the board outline where it is not its box, the pads on
// no net, the keepouts, the pads and pre-routed copper of every other net, plus every trace of
// `fixed_traces` whose net differs from `net`. Pads and copper of `net` itself are not obstacles.
// One untagged set, built afresh, the pads widened as `outline` says.
ObstacleLayers build_obstacles(const PcbProblem& problem, const NetName& net, const FixedTraces& fixed_traces,
                               PadOutline outline = PadOutline::Square);

// The obstacles of a board that no search changes: the outline, the pads on no net and the
// keepouts (untagged), and every net's pads and pre-routed copper tagged with the net's index in
// the problem (copper of a net the problem lacks: untagged). Built once per run.
// With PadOutline::Exact the pads are widened exactly (the same obstacles and tags otherwise).
class BoardObstacles {
 public:
  explicit BoardObstacles(const PcbProblem& problem, PadOutline outline = PadOutline::Square);

  // The problem it was built for (compared by address).
  const PcbProblem* problem() const { return problem_; }
  const std::shared_ptr<const ObstacleLayers>& layers() const { return layers_; }
  // The tag of `net`'s pads and traces. REQUIRES: a net of the problem (InvariantError "no entry
  // found for key" otherwise).
  ObstacleTag tag_of(const NetName& net) const;

  // The world of a connection of `net` as build_obstacles sees it: these obstacles without the
  // net's pads, and `others` (traces of other nets only, or nothing).
  ObstacleWorld world_for(const NetName& net, std::shared_ptr<const ObstacleLayers> others) const;

 private:
  const PcbProblem* problem_;
  std::shared_ptr<const ObstacleLayers> layers_;
  std::map<NetName, ObstacleTag> tags_;
};

// The run's board obstacles (context.board_obstacles) when they were built for `problem`, else a
// set built now.
std::shared_ptr<const BoardObstacles> board_obstacles_for(const PcbProblem& problem, const RunContext& context);

// The fixed traces of `fixed_traces` whose net is not `net`, as one untagged set (null when there
// are none).
std::shared_ptr<const ObstacleLayers> traces_of_other_nets(const PcbProblem& problem, const NetName& net,
                                                           const FixedTraces& fixed_traces);

// The layers a pad may be entered on: Front → {0}, Back → {num_layers − 1}, Both → all.
// (The same codes serve as the start and end layer sets of a search.)
bool pad_layer_contains(PadLayer layers, std::size_t layer, std::size_t num_layers);

}  // namespace corvane
