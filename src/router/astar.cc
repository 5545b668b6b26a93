#include "router/astar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "router/astar_open_set.h"
#include "router/astar_scratch.h"
#include "router/grid_geometry.h"
#include "router/obstacles.h"
#include "router/post_process.h"
#include "router/search_pictures.h"
#include "router/trace_check.h"
#include "router/work_budget.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr std::string_view kStopMessage = "A* search stopped by user\n";
// How far beyond the trace's reach the short steps of an expansion go (millimetres): more than
// their 2 √2 raw units.
constexpr float kShortStepSlack = 1e-4f;

// The fixed-point length of a step (truncated to 16 fractional bits), as FixedVec2::length()
// computes it, but with the sum of squares in 64 bits: FixedVec2::length() gives up on vectors
// longer than about 181 mm, and a direct move to the end can be that long on a large board.
double step_length(FixedVec2 step) {
  const auto square = [](std::int32_t raw) {
    const std::int64_t v = raw;
    return static_cast<std::uint64_t>(v * v) >> 16;
  };
  const std::uint64_t target = (square(step.x.raw()) + square(step.y.raw())) << 16;
  // Largest r with r * r <= target, digit by digit.
  std::uint64_t remainder = target;
  std::uint64_t root = 0;
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > remainder) bit >>= 2;
  while (bit != 0) {
    if (remainder >= root + bit) {
      remainder -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<double>(root) / 65536.0;
}

bool is_grid_point(FixedVec2 position, FixedScalar stride) {
  return position.x.raw() % stride.raw() == 0 && position.y.raw() % stride.raw() == 0;
}

Direction required_direction(FixedVec2 from, FixedVec2 to, const char* message) {
  auto d = Direction::from_points(from, to);
  if (!d) invariant_failure(d.error());
  if (!d->has_value()) invariant_failure(message);
  return **d;
}

class Search {
 public:
  Search(const AstarModel& model, const Hooks& hooks, FixedScalar stride, AstarScratch& scratch)
      : model_(model), hooks_(hooks), stride_(stride), nodes_(scratch.nodes), open_(scratch.open),
        closed_(scratch.closed), collision_(scratch.collision) {}

  RouteResult<TracePath> run();
  std::size_t expansions() const { return expansions_; }

 private:
  enum class Step { Continue, Found };

  // Expands node `current`; Found with `found_` set when the direct move reached the end.
  Step expand(std::uint32_t current);
  // The phases of an expansion, in order. The straight move to the end when it is in sight and
  // free (true, with `found_` set; sets end_in_sight_ either way).
  bool reach_end_directly(std::uint32_t current, FixedVec2 position, std::size_t layer);
  // A via to every other layer, from a grid point free on every layer.
  void add_vias(std::uint32_t current, FixedVec2 position, std::size_t layer);
  // Moves toward the grid points in sight; whether there were any.
  bool add_grid_moves(std::uint32_t current, FixedVec2 position, const GridMoves& grid_moves);
  // Moves along the obstacles around the position; whether any direction runs along one.
  bool add_obstacle_following_moves(std::uint32_t current, FixedVec2 position, std::size_t layer);
  // For a floating position with nowhere else to go: the first free grid step, else the farthest
  // free point in the direction it was reached by or another one.
  void add_floating_move(std::uint32_t current, FixedVec2 position, std::size_t layer, AstarNodeDirection reached_by);
  std::optional<std::uint32_t> add_node(std::uint32_t from, AstarNodeDirection direction, FixedVec2 position,
                                        std::size_t layer);
  // A planar move from `current` to the farthest free point toward `target`, and, unless the end
  // is in sight from `current`, to the point of that move from which the end is in line.
  // Answers whether a point was found.
  bool add_move_toward(std::uint32_t current, Direction d, FixedVec2 target, bool check_approach_direction);

  // What a move (or a via, at `to`) pays for the tolled traces it runs into (model.tolled).
  double toll_of(FixedVec2 from, FixedVec2 to, std::size_t layer, bool vertical) const;

  bool collides(FixedVec2 from, FixedVec2 to, std::size_t layer) const {
    return segment_collides(model_, from, to, model_.width, model_.clearance, layer, collision_);
  }

  TracePath path_from_nodes(std::uint32_t end_node) const;
  RouteResult<TracePath> finish(std::uint32_t end_node);

  void show_search_state(std::uint8_t level) {
    // One pointer captured: the callable fits std::function's inline storage, so a display point
    // allocates nothing unless a picture is built.
    display(
        level, false, kStopMessage, [this] { return astar_search_picture(model_, open_.entries(), nodes_); }, hooks_);
  }
  void show_path(const TracePath& path) {
    const std::pair<const Search*, const TracePath*> context{this, &path};
    display(1, false, kStopMessage, [&context] { return astar_path_picture(context.first->model_, *context.second); },
            hooks_);
  }

  const AstarModel& model_;
  const Hooks& hooks_;
  FixedScalar stride_;
  std::vector<AstarNode>& nodes_;
  AstarOpenSet& open_;
  ClosedSet& closed_;
  CollisionScratch& collision_;
  std::size_t expansions_ = 0;
  // direction_to_end of the node being expanded: computed once, used by every move of it.
  std::optional<Direction> end_in_sight_;
  std::uint32_t found_ = kNoAstarNode;
};

RouteResult<TracePath> Search::run() {
  check_invariant(model_.start.is_sum_even(), "assertion failed: self.start.is_sum_even()");
  check_invariant(model_.end.is_sum_even(), "assertion failed: self.end.is_sum_even()");
  check_invariant(!model_.start.is_x_odd_y_odd(), "assertion failed: !self.start.is_x_odd_y_odd()");
  check_invariant(!model_.end.is_x_odd_y_odd(), "assertion failed: !self.end.is_x_odd_y_odd()");

  const double h0 = octile_distance(model_.start, model_.end);
  for (std::size_t layer = 0; layer < model_.num_layers; ++layer) {
    if (!pad_layer_contains(model_.start_layers, layer, model_.num_layers)) continue;
    check_invariant(!std::isnan(h0), "Total cost should not be NaN");
    nodes_.push_back(AstarNode{AstarNodeDirection::none(), model_.start, layer, 0.0, 0.0, h0, h0, kNoAstarNode});
    open_.push(static_cast<std::uint32_t>(nodes_.size() - 1), h0);
  }
  show_search_state(1);

  while (true) {
    const std::optional<AstarOpenSet::Entry> popped = open_.pop();
    if (!popped) return route_error(RouteErrorKind::NoSolution, "No path found");
    // Estimates never overstate what a node's path still costs, and nodes leave the open set in
    // order of estimate: once one exceeds the bound, so does every path the search could find.
    if (popped->priority > model_.cost_bound) return route_error(RouteErrorKind::NoSolution, "No path within the cost bound");
    const std::uint32_t current = popped->node;
    const AstarNode& node = nodes_[current];
    // The end must be reached on a layer of the end pad: a move that lands on the end position on
    // another layer is expanded like any other node (its via to an end layer then ends the search).
    if ((node.position == model_.end && pad_layer_contains(model_.end_layers, node.layer, model_.num_layers)) ||
        (!model_.goal_segments.empty() && model_.on_goal_segment(node.position, node.layer))) {
      open_.push(current, popped->priority);
      show_search_state(1);
      return finish(current);
    }
    if (closed_.contains(node.position, node.layer)) continue;
    ++expansions_;
    if (expansions_ > hooks_.settings().astar_max_expansions()) {
      return route_error(RouteErrorKind::BudgetExceeded, "A* search exceeded maximum trials");
    }
    closed_.insert(node.position, node.layer);
    if (expand(current) == Step::Found) {
      show_search_state(1);
      return finish(found_);
    }
    show_search_state(0);
  }
}

Search::Step Search::expand(std::uint32_t current) {
  // Copies: adding nodes may move the arena.
  const FixedVec2 position = nodes_[current].position;
  const std::size_t layer = nodes_[current].layer;
  const AstarNodeDirection reached_by = nodes_[current].direction;

  const GridMoves grid_moves = directions_to_grid_points(position, stride_);
  if (position.is_x_odd_y_odd() && grid_moves.empty()) {
    invariant_failure("The current position should not be an odd-odd point if there are no directions to grid points");
  }
  if (reach_end_directly(current, position, layer)) return Step::Found;
  add_vias(current, position, layer);
  const bool had_grid_moves = add_grid_moves(current, position, grid_moves);
  const bool had_candidates = add_obstacle_following_moves(current, position, layer);
  if (!had_grid_moves && !had_candidates) add_floating_move(current, position, layer, reached_by);
  return Step::Continue;
}

bool Search::reach_end_directly(std::uint32_t current, FixedVec2 position, std::size_t layer) {
  const std::optional<Direction> to_end = direction_to_end(model_, position, layer);
  end_in_sight_ = to_end;
  if (!to_end) return false;
  if (position == model_.end) invariant_failure("assert 3");
  if (collides(position, model_.end, layer)) return false;
  if (!model_.tolled.empty() && toll_of(position, model_.end, layer, false) > 0.0) {
    // A dearer way in: one of the other moves may reach the end for less.
    add_node(current, AstarNodeDirection::planar(*to_end), model_.end, layer);
    return false;
  }
  hooks_.diag("Directly succeed\n");
  if (required_direction(position, model_.end, "assert 4") != *to_end) {
    invariant_failure("assertion failed: direction == direction_to_end");
  }
  const std::optional<std::uint32_t> end_node = add_node(current, AstarNodeDirection::planar(*to_end), model_.end, layer);
  if (!end_node) invariant_failure("The end node should be added");
  found_ = *end_node;
  return true;
}

void Search::add_vias(std::uint32_t current, FixedVec2 position, std::size_t layer) {
  // From grid points only. A via is a through via (the session writes every via with its
  // all-layer padstack), so it must be free on every layer, not only on those the trace joins.
  if (!is_grid_point(position, stride_) || via_collides(model_, position, model_.via_diameter, model_.clearance, layer, collision_)) {
    return;
  }
  for (std::size_t j = 0; j < model_.num_layers; ++j) {
    if (j != layer && via_collides(model_, position, model_.via_diameter, model_.clearance, j, collision_)) return;
  }
  for (std::size_t j = layer; j-- > 0;) add_node(current, AstarNodeDirection::vertical(layer), position, j);
  for (std::size_t j = layer + 1; j < model_.num_layers; ++j) {
    add_node(current, AstarNodeDirection::vertical(layer), position, j);
  }
}

bool Search::add_grid_moves(std::uint32_t current, FixedVec2 position, const GridMoves& grid_moves) {
  if (grid_moves.size() == 8 && !is_grid_point(position, stride_)) {
    invariant_failure("There should not be 8 directions to grid points if the current position is not a grid point");
  }
  for (const auto& [d, grid_point] : grid_moves) {
    if (grid_point == position) invariant_failure("assert 5");
    if (required_direction(position, grid_point, "assert 5") != d) invariant_failure("assert 5");
    add_move_toward(current, d, grid_point, true);
  }
  return !grid_moves.empty();
}

bool Search::add_obstacle_following_moves(std::uint32_t current, FixedVec2 position, std::size_t layer) {
  // Free directions that run along a blocked side.
  std::array<bool, 8> blocked{};
  const FixedScalar short_step = FixedScalar::from_raw(2);
  {
    // The eight short steps stay within three raw units of the position: one lookup for all.
    const StepSweep around(model_, position, position, layer, collision_, kShortStepSlack);
    for (Direction d : Direction::all()) {
      const FixedVec2 next = position + d * short_step;
      if (next == position) invariant_failure("assert 1");
      blocked[d.index()] = around.collides(position, next);
    }
  }
  bool had_candidates = false;
  for (Direction d : Direction::all()) {
    if (blocked[d.index()]) continue;
    const bool along_ccw_side = blocked[d.rotate_90_ccw().index()] && blocked[d.rotate_45_ccw().index()];
    const bool along_cw_side = blocked[d.rotate_90_cw().index()] && blocked[d.rotate_45_cw().index()];
    if (!along_ccw_side && !along_cw_side) continue;
    had_candidates = true;
    check_invariant(position.is_sum_even(), "assertion failed: current_node.position.is_sum_even()");
    if (!d.is_diagonal() && position.is_x_odd_y_odd()) continue;
    const FixedVec2 grid_point = next_grid_point(position, d, stride_);
    if (grid_point == position) invariant_failure("assert 6");
    add_move_toward(current, d, grid_point, false);
  }
  return had_candidates;
}

void Search::add_floating_move(std::uint32_t current, FixedVec2 position, std::size_t layer,
                               AstarNodeDirection reached_by) {
  for (Direction d : Direction::all()) {
    check_invariant(!position.is_x_odd_y_odd(), "assertion failed: !current_node.position.is_x_odd_y_odd()");
    const FixedVec2 grid_point = next_grid_point(position, d, stride_);
    if (grid_point == position) invariant_failure("assert 7");
    if (!collides(position, grid_point, layer)) {
      add_node(current, AstarNodeDirection::planar(d), grid_point, layer);
      return;
    }
  }
  const Direction d0 =
      reached_by.kind == AstarNodeDirection::Kind::Planar ? reached_by.direction : Direction{Direction::Up};
  auto try_direction = [&](Direction d) {
    const FixedVec2 grid_point = next_grid_point(position, d, stride_);
    const std::optional<FixedVec2> p = farthest_free_point(model_, position, grid_point, layer, collision_);
    if (!p) return false;
    add_node(current, AstarNodeDirection::planar(d), *p, layer);
    return true;
  };
  if (try_direction(d0)) return;
  for (Direction d : Direction::all()) {
    if (d == d0 || d == d0.opposite()) continue;
    if (try_direction(d)) return;
  }
  hooks_.diag(fmt::format("Warning: No valid point found for floating position {}\n", position));
}

bool Search::add_move_toward(std::uint32_t current, Direction d, FixedVec2 target, bool check_approach_direction) {
  const FixedVec2 position = nodes_[current].position;
  const std::size_t layer = nodes_[current].layer;
  const std::optional<FixedVec2> p = farthest_free_point(model_, position, target, layer, collision_);
  if (!p) return false;
  if (required_direction(position, *p, "The farthest free point should lie in the direction of the move") != d) {
    invariant_failure("The farthest free point should lie in the direction of the move");
  }
  add_node(current, AstarNodeDirection::planar(d), *p, layer);
  if (!end_in_sight_) {
    const std::optional<FixedVec2> q = end_approach_point(model_, position, *p, layer);
    if (q) {
      if (check_approach_direction &&
          required_direction(position, *q, "The end approach point should lie in the direction of the move") != d) {
        invariant_failure("The end approach point should lie in the direction of the move");
      }
      add_node(current, AstarNodeDirection::planar(d), *q, layer);
    }
  }
  return true;
}

std::optional<std::uint32_t> Search::add_node(std::uint32_t from, AstarNodeDirection direction, FixedVec2 position,
                                              std::size_t layer) {
  if (direction.kind == AstarNodeDirection::Kind::None) invariant_failure("Direction should not be None");
  if (position.is_x_odd_y_odd() && directions_to_grid_points(position, stride_).empty()) {
    invariant_failure("The end position should not be an odd-odd point if there are no directions to grid points");
  }
  if (((static_cast<std::int64_t>(position.x.raw()) - position.y.raw()) & 1) != 0) {
    invariant_failure(fmt::format("The difference between x and y should be even, x:{}, y:{}, direction: {}",
                                  position.x, position.y, to_string(direction)));
  }
  if (closed_.contains(position, layer)) return std::nullopt;

  const AstarNode& prev = nodes_[from];
  const bool vertical = direction.kind == AstarNodeDirection::Kind::Vertical;
  const double step = vertical ? 0.0 : step_length(position - prev.position);
  const double via = vertical ? hooks_.settings().via_cost() : 0.0;
  AstarNode node;
  node.direction = direction;
  node.position = position;
  node.layer = layer;
  const double toll = model_.tolled.empty() ? 0.0 : toll_of(prev.position, position, layer, vertical);
  node.actual_cost = prev.actual_cost + step + via + toll;
  node.actual_length = prev.actual_length + step;
  node.estimated_cost = octile_distance(position, model_.end);
  node.total_cost = node.estimated_cost + node.actual_cost;
  node.prev_node = from;
  check_invariant(!std::isnan(node.total_cost), "Total cost should not be NaN");
  check_invariant(nodes_.size() < kNoAstarNode, "Too many search nodes");
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(node);
  open_.push(index, node.total_cost);
  return index;
}

double Search::toll_of(FixedVec2 from, FixedVec2 to, std::size_t layer, bool vertical) const {
  // A planar move of several strides (the straight move to the end) may cross as many traces.
  const double strides = vertical ? 1.0 : std::max(1.0, std::floor(step_length(to - from) / stride_.to_f64()));
  double toll = 0.0;
  for (const AstarModel::TolledTraces& set : model_.tolled) {
    bool hit = false;
    for (std::size_t j = 0; vertical && !hit && j < model_.num_layers; ++j) {
      hit = via_collides(set.traces, model_.border_colliders(), to, model_.via_diameter, model_.clearance, j, collision_);
    }
    if (!vertical) {
      hit = segment_collides(set.traces, model_.border_colliders(), from, to, model_.width, model_.clearance, layer, collision_);
    }
    if (hit) toll += set.toll * strides;
  }
  return toll;
}

TracePath Search::path_from_nodes(std::uint32_t end_node) const {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t i = end_node; i != kNoAstarNode; i = nodes_[i].prev_node) chain.push_back(i);
  std::reverse(chain.begin(), chain.end());

  check_invariant(is_direction_and_displacement_invariant(nodes_[chain.front()], nullptr, hooks_.context.diagnostics),
                  "assertion failed: Self::is_direction_and_displacement_invariant(next_node, None)");
  for (std::size_t k = 1; k < chain.size(); ++k) {
    check_invariant(is_direction_and_displacement_invariant(nodes_[chain[k]], &nodes_[chain[k - 1]],
                                                            hooks_.context.diagnostics),
                    "assertion failed: Self::is_direction_and_displacement_invariant(next_node.clone(),\n"
                    "    Some(node.clone()))");
  }

  TracePath path;
  for (std::uint32_t i : chain) {
    const AstarNode& node = nodes_[i];
    if (!path.anchors.empty() && path.anchors.back().position == node.position) {
      path.anchors.back().end_layer = node.layer;
    } else {
      path.anchors.push_back(TraceAnchor{node.position, node.layer, node.layer});
    }
  }
  for (std::size_t i = 0; i + 1 < path.anchors.size(); ++i) {
    const TraceAnchor& a = path.anchors[i];
    const TraceAnchor& b = path.anchors[i + 1];
    check_invariant(a.end_layer == b.start_layer,
                    "The end layer of the start anchor should match the start layer of the end anchor");
    check_invariant(a.position != b.position, "Start and end positions should not be the same");
    path.segments.push_back(TraceSegment{a.position, b.position, a.end_layer, model_.width, model_.clearance});
    if (a.start_layer != a.end_layer) {
      path.vias.push_back(TraceVia{a.position, std::min(a.start_layer, a.end_layer),
                                   std::max(a.start_layer, a.end_layer), model_.via_diameter, model_.clearance});
    }
  }
  // A layer change on the end position (reached on another layer than the end pad's) needs its via
  // as much as any other.
  const TraceAnchor& last = path.anchors.back();
  if (last.start_layer != last.end_layer) {
    path.vias.push_back(TraceVia{last.position, std::min(last.start_layer, last.end_layer),
                                 std::max(last.start_layer, last.end_layer), model_.via_diameter, model_.clearance});
  }
  const AstarNode& end = nodes_[end_node];
  check_invariant(end.estimated_cost == 0.0 || model_.on_goal_segment(end.position, end.layer),
                  "The estimated cost should be 0.0 for the trace path");
  path.total_length = end.actual_length;
  return path;
}

RouteResult<TracePath> Search::finish(std::uint32_t end_node) {
  const TracePath raw = path_from_nodes(end_node);
  show_path(raw);
  std::optional<AstarModel> around;
  if (!model_.tolled.empty()) {
    around.emplace(model_);
    around->obstacles = model_.straighten_around;
    around->tolled.clear();
  }
  TracePath result = post_process(raw.anchors, around ? *around : model_, model_.width, model_.clearance,
                                  model_.via_diameter, collision_);
  show_path(result);
  return result;
}

}  // namespace

std::string to_string(const AstarNodeDirection& direction) {
  switch (direction.kind) {
    case AstarNodeDirection::Kind::None:
      return "None";
    case AstarNodeDirection::Kind::Planar:
      return fmt::format("Planar({})", direction.direction);
    case AstarNodeDirection::Kind::Vertical:
      return fmt::format("Vertical {{ from_layer: {} }}", direction.from_layer);
  }
  return "None";
}

bool is_direction_and_displacement_invariant(const AstarNode& node, const AstarNode* prev,
                                             const DiagnosticsSink& diagnostics) {
  switch (node.direction.kind) {
    case AstarNodeDirection::Kind::None:
      if (prev == nullptr) return true;
      emit(diagnostics, "Warning: current node has no direction, but previous node exists\n");
      return false;
    case AstarNodeDirection::Kind::Planar: {
      if (prev == nullptr) return false;
      const auto calculated = Direction::from_points(prev->position, node.position);
      const Direction expected = node.direction.direction;
      const bool direction_matches = calculated && calculated->has_value() && **calculated == expected;
      if (!direction_matches) {
        const std::string shown =
            !calculated ? calculated.error() : calculated->has_value() ? to_string(**calculated) : "None";
        emit(diagnostics, fmt::format("Warning: calculated direction {} does not match the expected direction {}\n",
                                      shown, expected));
        emit(diagnostics, fmt::format("Current position: {}, Previous position: {}\n", node.position, prev->position));
      }
      const bool same_layer = node.layer == prev->layer;
      if (!same_layer) {
        emit(diagnostics, fmt::format("Warning: current node layer {} does not match previous node layer {}\n",
                                      node.layer, prev->layer));
      }
      return direction_matches && same_layer;
    }
    case AstarNodeDirection::Kind::Vertical:
      return prev != nullptr && prev->layer == node.direction.from_layer &&
             node.layer != node.direction.from_layer && prev->position == node.position;
  }
  return false;
}

RouteResult<TracePath> astar(const AstarModel& model, const Hooks& hooks, AstarStats* stats) {
  if (stats) *stats = AstarStats{};
  if (hooks.stop_requested()) return route_error(RouteErrorKind::Stopped, "A* search stopped by user");
  const FixedScalar stride = hooks.settings().astar_stride();
  // The run's scratch, or for a search outside a run, memory of its own.
  AstarScratchPool own;
  AstarScratchPool::Lease scratch = scratch_pool(hooks.context, own).borrow();
  Search search(model, hooks, stride, scratch.get());
  RouteResult<TracePath> result = search.run();
  if (stats) stats->expansions = search.expansions();
  charge_search(hooks, search.expansions());
  return result;
}

}  // namespace corvane
