#include "router/polish.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/settings_registry.h"
#include "router/astar.h"
#include "router/naive_backtrack.h"
#include "router/obstacles.h"
#include "router/post_process.h"
#include "router/search_pictures.h"
#include "router/trace_check.h"
#include "router/work_budget.h"
#include "util/disjoint_sets.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr std::string_view kPhase = "polish";
// A trace counts as shorter only by more than this (millimetres): float noise is no gain, and a
// round that gains nothing ends the stage.
constexpr double kLengthGain = 1e-3;
// The share of their length by which the traces the move pass moves must get shorter when their
// vias stay as many: it moves traces of other nets, and a trace moved for a hair is churn.
constexpr double kMoveLengthShare = 0.05;
// A trace without vias longer than this many times its pads' distance is worth moving others for.
constexpr double kDetourToReroute = 1.2;
// A trace with no more vias than its pads need and no longer than this many times their distance
// is not searched again: what a search could gain on it is not worth the allowance.
constexpr double kDetourToSearch = 1.02;
// The other pairs of pads a connection is searched between, at most, each time it may gain.
constexpr std::size_t kRepairTries = 2;
// A search for a better trace than one of cost C (length, a via at the raised via cost) gives up
// once every path left would cost more than kBoundSlack * C + kBoundMargin millimetres: most of
// the stage's searches find nothing better, and without a bound each spends its whole expansion
// limit. The slack leaves room for what the straightening takes off a raw path.
constexpr double kBoundSlack = 1.05;
constexpr double kBoundMargin = 0.5;

const Connection& connection_of(const PcbProblem& problem, const NetName& net, ConnectionID id) {
  const NetInfo* info = problem.nets.find(net);
  check_invariant(info != nullptr, "no entry found for key");
  auto it = info->connections.find(id);
  check_invariant(it != info->connections.end(), "no entry found for key");
  return *it->second;
}

// The centres of a connection's two pads.
std::pair<FloatVec2, FloatVec2> pads_of(const PcbProblem& problem, const Connection& connection) {
  const NetInfo* net = problem.nets.find(connection.net_name);
  check_invariant(net != nullptr, "no entry found for key");
  const Pad* a = net->pads.find(connection.start_pad);
  const Pad* b = net->pads.find(connection.end_pad);
  check_invariant(a != nullptr && b != nullptr, "no entry found for key");
  return {a->position, b->position};
}

double octilinear_distance(FloatVec2 a, FloatVec2 b) {
  const double dx = std::abs(static_cast<double>(a.x) - b.x);
  const double dy = std::abs(static_cast<double>(a.y) - b.y);
  return std::max(dx, dy) + (std::sqrt(2.0) - 1.0) * std::min(dx, dy);
}

// Whether `candidate` is a better trace than `current`: fewer vias, or as many and shorter.
bool better(const TracePath& candidate, const TracePath& current) {
  if (candidate.vias.size() != current.vias.size()) return candidate.vias.size() < current.vias.size();
  return candidate.segment_length_sum() < current.segment_length_sum() - kLengthGain;
}

// Whether `candidate` costs less than `current`, a via counted as `via_worth` millimetres: a trace
// between other pads may drop a via only by a longer way, and a way much longer is no gain.
bool cheaper(const TracePath& candidate, const TracePath& current, double via_worth) {
  const auto cost = [&](const TracePath& p) {
    return p.segment_length_sum() + via_worth * static_cast<double>(p.vias.size());
  };
  return cost(candidate) < cost(current) - kLengthGain;
}

// The point of the octilinear segment `from`-`to` nearest `target` (octile distance) that a search
// may end on (an even coordinate sum, not both coordinates odd), ties toward `from`; nothing for a
// segment that is not octilinear or has no such point. The point lies exactly on the segment: it is
// `from` plus a whole number of unit steps along it, so a diagonal segment's point need not be on
// the grid.
std::optional<FixedVec2> nearest_end_point_on(FixedVec2 from, FixedVec2 to, FixedVec2 target) {
  const std::int64_t dx = static_cast<std::int64_t>(to.x.raw()) - from.x.raw();
  const std::int64_t dy = static_cast<std::int64_t>(to.y.raw()) - from.y.raw();
  if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) return std::nullopt;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  const std::int64_t ux = (dx > 0) - (dx < 0), uy = (dy > 0) - (dy < 0);
  const std::int64_t qx = static_cast<std::int64_t>(target.x.raw()) - from.x.raw();
  const std::int64_t qy = static_cast<std::int64_t>(target.y.raw()) - from.y.raw();
  // The octile distance along the segment is convex and piecewise linear, bent where the segment
  // crosses the target's vertical, horizontal or diagonal lines: its least is at one of those or
  // at an end.
  std::vector<std::int64_t> steps{0, n};
  if (ux != 0) steps.push_back(qx * ux);
  if (uy != 0) steps.push_back(qy * uy);
  if (ux != uy) steps.push_back((qx - qy) / (ux - uy));
  if (ux != -uy) steps.push_back((qx + qy) / (ux + uy));
  std::optional<FixedVec2> best;
  double best_distance = 0.0;
  std::int64_t best_step = 0;
  for (const std::int64_t around : steps) {
    for (std::int64_t k = around - 2; k <= around + 2; ++k) {
      if (k < 0 || k > n) continue;
      const FixedVec2 p = FixedVec2::from_raw(static_cast<std::int32_t>(from.x.raw() + k * ux),
                                              static_cast<std::int32_t>(from.y.raw() + k * uy));
      if (!p.is_sum_even() || p.is_x_odd_y_odd()) continue;
      const double d = octile_distance(p, target);
      if (!best || d < best_distance || (d == best_distance && k < best_step)) {
        best = p;
        best_distance = d;
        best_step = k;
      }
    }
  }
  return best;
}

// An axis-aligned box in board millimetres.
struct Box {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;

  static Box around(FloatVec2 a, FloatVec2 b) {
    return {std::min<double>(a.x, b.x), std::min<double>(a.y, b.y), std::max<double>(a.x, b.x),
            std::max<double>(a.y, b.y)};
  }
  void include(const Box& o) {
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
  }
  Box grown(double margin) const { return {x0 - margin, y0 - margin, x1 + margin, y1 + margin}; }
  bool meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// The box of a trace's anchors, grown by its copper and clearance.
Box box_of(const TracePath& path) {
  check_invariant(!path.anchors.empty(), "a fixed trace without anchors");
  const FloatVec2 first = path.anchors.front().position.to_float_vec2();
  Box box = Box::around(first, first);
  for (const TraceAnchor& a : path.anchors) {
    const FloatVec2 p = a.position.to_float_vec2();
    box.include(Box::around(p, p));
  }
  double reach = 0.0;
  for (const TraceSegment& s : path.segments) reach = std::max(reach, 0.5 * s.width + s.clearance);
  for (const TraceVia& v : path.vias) reach = std::max(reach, 0.5 * v.diameter + v.clearance);
  return box.grown(reach);
}

// Puts back on layer L each stretch that leaves L through a via and returns to it through the next
// one, when every segment of the stretch is free on L: both vias go. Returns whether it changed
// anything.
bool drop_layer_excursions(std::vector<TraceAnchor>& anchors, const SegmentChecker& checker) {
  bool changed = false;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (anchors[i].start_layer == anchors[i].end_layer) continue;
    const LayerIndex home = anchors[i].start_layer;
    std::size_t j = i + 1;
    while (j < anchors.size() && anchors[j].start_layer == anchors[j].end_layer) ++j;
    if (j == anchors.size() || anchors[j].end_layer != home) continue;
    bool free = true;
    for (std::size_t k = i; k < j && free; ++k) {
      free = !checker.collides(anchors[k].position, anchors[k + 1].position, home);
    }
    if (!free) continue;
    anchors[i].end_layer = home;
    for (std::size_t k = i + 1; k < j; ++k) anchors[k].start_layer = anchors[k].end_layer = home;
    anchors[j].start_layer = home;
    changed = true;
  }
  return changed;
}

// Puts the whole trace on one layer both its pads have, the first (front, then back) on which
// every segment is free, when it changes layer anywhere: every via goes. Returns whether it
// changed anything.
bool onto_one_layer(std::vector<TraceAnchor>& anchors, const AstarModel& model, const SegmentChecker& checker) {
  const bool vias = std::any_of(anchors.begin(), anchors.end(),
                                [](const TraceAnchor& a) { return a.start_layer != a.end_layer; });
  if (!vias || model.num_layers == 0) return false;
  for (const std::size_t layer : {std::size_t{0}, model.num_layers - 1}) {
    if (!pad_layer_contains(model.start_layers, layer, model.num_layers) ||
        !pad_layer_contains(model.end_layers, layer, model.num_layers)) {
      continue;
    }
    bool free = true;
    for (std::size_t k = 0; k + 1 < anchors.size() && free; ++k) {
      if (anchors[k].position == anchors[k + 1].position) continue;
      free = !checker.collides(anchors[k].position, anchors[k + 1].position, layer);
    }
    if (!free) continue;
    const auto on = static_cast<LayerIndex>(layer);
    for (TraceAnchor& a : anchors) a.start_layer = a.end_layer = on;
    return true;
  }
  return false;
}

class PolishStage {
 public:
  PolishStage(const PcbProblem& problem, FixedTraces& traces, std::size_t max_searches, const Hooks& hooks)
      : problem_(problem),
        traces_(traces),
        hooks_(hooks),
        board_(board_obstacles_for(problem, hooks.context)),
        max_searches_(max_searches),
        patch_space_(ObstacleLayers::empty(problem)),
        joins_(hooks.settings().polish_joins()),
        moves_(hooks.settings().polish_moves()) {
    if (std::any_of(traces.begin(), traces.end(), [](const auto& entry) { return entry.second.exact_pads; })) {
      exact_board_ = std::make_shared<const BoardObstacles>(problem, PadOutline::Exact);
    }
    copy_settings(hooks.settings(), via_settings_);
    via_settings_.cells.via_cost.store(hooks.settings().via_cost() * kPolishViaCostFactor);
    via_hooks_ = hooks;
    via_hooks_.context.settings = &via_settings_;
    copy_settings(hooks.settings(), flat_settings_);
    flat_settings_.cells.via_cost.store(hooks.settings().via_cost() * kFlatViaCostFactor);
    flat_hooks_ = hooks;
    flat_hooks_.context.settings = &flat_settings_;
    // The move pass's searches go round more: a trace searched around the pads alone, or a moved
    // one around a trace laid across its old way, often runs far from the straight line.
    const std::size_t expansions = hooks.settings().astar_max_expansions() * kMoveExpansionFactor;
    copy_settings(via_settings_, move_via_settings_);
    move_via_settings_.cells.astar_max_expansions.store(expansions);
    move_via_hooks_ = hooks;
    move_via_hooks_.context.settings = &move_via_settings_;
    copy_settings(flat_settings_, move_flat_settings_);
    move_flat_settings_.cells.astar_max_expansions.store(expansions);
    move_flat_hooks_ = hooks;
    move_flat_hooks_.context.settings = &move_flat_settings_;
  }

  PolishReport run() {
    for (const auto& [id, trace] : traces_) {
      report_.vias_before += trace.trace_path.vias.size();
      report_.length_before += trace.trace_path.segment_length_sum();
    }
    const std::size_t total = count_connections();
    hooks_.report_progress(kPhase, traces_, total);
    bool gained = true;
    while (gained && !hooks_.stop_requested()) {
      gained = false;
      ++report_.rounds;
      begin_round();
      for (ConnectionID id : order()) {
        if (hooks_.stop_requested()) break;
        // Pads on opposite sides: only other pads can spare the via, and first, before the searches
        // between these pads spend the allowance (on a small board, a handful of searches).
        bool changed = !spent() && !share_a_layer(connection_of(problem_, traces_.at(id).net_name, id)) && repair(id);
        // Once the allowance is spent, each trace is still tidied where it lies (no search).
        if (polish_one(id)) changed = true;
        // What re-searching one trace at a time cannot do: a via or a detour that stays because
        // other traces stand on the way it would take. Right after the trace's own search, so
        // that the traces with the most vias get both before the allowance runs out.
        if (!spent() && worth_rerouting(id) && reroute_through_blockers(id)) changed = true;
        // What no search between the same two pads can do: a via the pads themselves call for, or
        // a way round that a nearer pad of the net would spare.
        if (!spent() && repair(id)) changed = true;
        if (changed) {
          gained = true;
          hooks_.report_progress(kPhase, traces_, total);
        }
      }
    }
    if (joins_ && !hooks_.stop_requested()) join_pass(total);
    if (moves_ && !hooks_.stop_requested()) move_pass(total);
    for (const auto& [id, trace] : traces_) {
      report_.vias_after += trace.trace_path.vias.size();
      report_.length_after += trace.trace_path.segment_length_sum();
      const auto [a, b] = pads_of(problem_, connection_of(problem_, trace.net_name, id));
      report_.pad_span += octilinear_distance(a, b);
      if (!share_a_layer(connection_of(problem_, trace.net_name, id))) ++report_.vias_needed;
    }
    if (report_.improved > 0) {
      display(
          4, true, "Stop requested, not displaying the polished state\n",
          [&] { return search_state_picture(problem_, traces_); }, hooks_);
    }
    return report_;
  }

 private:
  std::size_t count_connections() const {
    std::size_t n = 0;
    for (const auto& [name, net] : problem_.nets) n += net.connections.size();
    return n;
  }

  // Most vias first, then the longest detour over the pads' distance, ties by id.
  std::vector<ConnectionID> order() const {
    std::vector<std::tuple<std::size_t, double, ConnectionID>> keyed;
    for (const auto& [id, trace] : traces_) {
      const auto [a, b] = pads_of(problem_, connection_of(problem_, trace.net_name, id));
      const double span = std::max(octilinear_distance(a, b), 1e-6);
      keyed.emplace_back(trace.trace_path.vias.size(), trace.trace_path.segment_length_sum() / span, id);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
      if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) > std::get<0>(y);
      if (std::get<1>(x) != std::get<1>(y)) return std::get<1>(x) > std::get<1>(y);
      return std::get<2>(x) < std::get<2>(y);
    });
    std::vector<ConnectionID> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed) out.push_back(std::get<2>(k));
    return out;
  }

  // The traces of the round's start as one set tagged by net, and an empty set for the traces
  // changed during the round. A changed trace's old copper stays in the first set until the next
  // round: an obstacle that is no longer there only takes room, so every search stays clean.
  void begin_round() {
    round_traces_ = traces_except(std::nullopt, {});
    changed_traces_ = nullptr;
    changed_traces_ = blank_set();
  }

  // The index of the trace of `id` as it is now, tagged by its net: made once per trace, it builds
  // every set of traces the stage needs (traces_except, the changed traces) for the cost of
  // copying it.
  const TracePatch& patch_of(ConnectionID id) {
    const auto it = patches_.find(id);
    if (it != patches_.end()) return it->second;
    const FixedTrace& trace = traces_.at(id);
    return patches_.emplace(id, patch_space_.patch_trace(trace.trace_path, board_->tag_of(trace.net_name)))
        .first->second;
  }

  // The traces other than `id` and those of `left_out`, as one set tagged by net: the same set, in
  // the same order, as adding each trace in turn.
  std::shared_ptr<ObstacleLayers> traces_except(std::optional<ConnectionID> id,
                                                const std::vector<ConnectionID>& left_out) {
    std::shared_ptr<ObstacleLayers> set = blank_set();
    for (const auto& [other, trace] : traces_) {
      if (other == id || std::find(left_out.begin(), left_out.end(), other) != left_out.end()) continue;
      set->add_patch(patch_of(other));
    }
    return set;
  }

  // An empty set of obstacles to fill: a spare one that no world holds any more, cleared (its
  // memory kept: the stage fills a set of every trace many times), else a new one.
  std::shared_ptr<ObstacleLayers> blank_set() {
    for (const std::shared_ptr<ObstacleLayers>& set : sets_) {
      if (set.use_count() == 1) {
        set->clear();
        return set;
      }
    }
    return sets_.emplace_back(std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_)));
  }

  AstarModel model_for(ConnectionID id, const NetName& net) const {
    const auto trace = traces_.find(id);
    ObstacleWorld world = board_of(trace != traces_.end() && trace->second.exact_pads).world_for(net, nullptr);
    const ObstacleTag tag = board_->tag_of(net);
    world.add(round_traces_, tag);
    world.add(changed_traces_, tag);
    return connection_search_model(problem_, id, std::move(world));
  }

  // The board's obstacles as a search or check of `exact` connection sees them: with the pads'
  // exact outlines for one that rip-up routed around them (FixedTrace::exact_pads).
  const BoardObstacles& board_of(bool exact) const { return exact ? *exact_board_ : *board_; }
  // The board's world of `trace`'s connection, without its net's pads.
  ObstacleWorld board_world(const FixedTrace& trace) const {
    return board_of(trace.exact_pads).world_for(trace.net_name, nullptr);
  }

  bool clean(const TracePath& path, const AstarModel& model) const {
    const AstarCheckStruct check{path, model.border_colliders(), model.obstacles, model.num_layers};
    return check.check(collision_);
  }

  // Whether a search for `id` may find more than its last one: never searched, or a trace changed
  // since within the reach of any trace that costs less than the current one.
  bool worth_searching(ConnectionID id) const { return changed_near(searched_at_, id); }

  // Whether `id` has no entry in `tried_at` (changes_.size() at its last try), or a trace changed
  // since within the reach of any trace of `id` that costs less than its current one.
  bool changed_near(const std::map<ConnectionID, std::size_t>& tried_at, ConnectionID id) const {
    const auto last = tried_at.find(id);
    if (last == tried_at.end()) return true;
    const FixedTrace& current = traces_.at(id);
    const auto [a, b] = pads_of(problem_, connection_of(problem_, current.net_name, id));
    const double cost = current.trace_path.segment_length_sum() +
                        via_settings_.via_cost() * static_cast<double>(current.trace_path.vias.size());
    const Box reach = Box::around(a, b).grown(std::max(0.0, 0.5 * (cost - octilinear_distance(a, b))) + 1.0);
    for (std::size_t c = last->second; c < changes_.size(); ++c) {
      if (changes_[c].meets(reach)) return true;
    }
    return false;
  }

  // Tidies the trace of `id` where it lies, then searches it again if the allowance lasts; keeps
  // the best clean trace. Returns whether the trace changed.
  bool polish_one(ConnectionID id) {
    const FixedTrace& current = traces_.at(id);
    const AstarModel model = model_for(id, current.net_name);
    TracePath best = current.trace_path;

    std::vector<TraceAnchor> anchors = best.anchors;
    const SegmentChecker checker{model, model.width, model.clearance, collision_};
    if (!onto_one_layer(anchors, model, checker)) drop_layer_excursions(anchors, checker);
    shortcut_bends(anchors, checker, kLengthGain);
    TracePath tidy = post_process(anchors, model, model.width, model.clearance, model.via_diameter, collision_);
    if (better(tidy, best) && clean(tidy, model)) best = std::move(tidy);

    if (report_.searches < max_searches_ && !spent() && may_gain(id, best) && worth_searching(id)) {
      searched_at_[id] = changes_.size();
      // A via the pads do not need: first the trace without vias around everything, which the
      // search at the raised cost often does not find (a hop over a trace is cheaper than a detour).
      if (!best.vias.empty() && share_a_layer(connection_of(problem_, current.net_name, id))) {
        std::optional<TracePath> flat = search(model, flat_hooks_, cost_of(best));
        if (flat && better(*flat, best) && clean(*flat, model)) best = std::move(*flat);
      }
      if (may_gain(id, best)) {
        std::optional<TracePath> found = search(model, via_hooks_, cost_of(best));
        if (found && better(*found, best) && clean(*found, model)) best = std::move(*found);
      }
    }
    if (best == current.trace_path) return false;
    replace(id, std::move(best));
    return true;
  }

  // Whether a search could find a better trace than `path`: it has more vias than its pads need
  // or runs longer than kDetourToSearch times their distance. The others are left alone, so that
  // the allowance goes to the traces that can gain.
  bool may_gain(ConnectionID id, const TracePath& path) const {
    const std::size_t needed = share_a_layer(connection_of(problem_, traces_.at(id).net_name, id)) ? 0 : 1;
    return path.vias.size() > needed || path.segment_length_sum() > span_of(id) * kDetourToSearch + kLengthGain;
  }

  // Whether the stage's share of the run's work is used up (never, in a run without a budget).
  bool spent() const {
    if (hooks_.context.work == nullptr) return false;
    return in_pass_ ? hooks_.context.work->used() >= pass_end_ : hooks_.context.work->stage_spent();
  }

  // An index of the other traces costs one unit per segment and per via on each layer, about what
  // an expansion costs: on a board of a thousand traces it costs more than the searches it serves.
  void charge_index_of_traces() const {
    if (hooks_.context.work == nullptr) return;
    std::uint64_t units = 0;
    for (const auto& [other, trace] : traces_) {
      units += trace.trace_path.segments.size() + trace.trace_path.vias.size() * problem_.num_layers;
    }
    hooks_.context.work->charge(units);
  }

  // Fixes `path` as the trace of `id`, noting where it changed for the next searches.
  void replace(ConnectionID id, TracePath path) {
    FixedTrace& fixed = traces_.at(id);
    Box changed = box_of(fixed.trace_path);
    changed.include(box_of(path));
    changes_.push_back(changed);
    TracePatch patch = patch_space_.patch_trace(path, board_->tag_of(fixed.net_name));
    changed_traces_->add_patch(patch);
    patches_.insert_or_assign(id, std::move(patch));
    ++report_.improved;
    fixed.trace_path = std::move(path);
  }

  // What `path` costs a search at the raised via cost.
  double cost_of(const TracePath& path) const {
    return path.segment_length_sum() + via_settings_.via_cost() * static_cast<double>(path.vias.size());
  }

  // Counts one search against the stage's allowance; false, counting nothing, when it is used up.
  bool take_search() {
    if (spent() || hooks_.stop_requested()) return false;
    if (in_pass_) {
      if (pass_searches_left_ == 0) return false;
      --pass_searches_left_;
    } else if (report_.searches >= max_searches_) {
      return false;
    }
    ++report_.searches;
    hooks_.statistics().increment_naive_path_finding_calls();
    return true;
  }

  // One A* search of `model`, counted already (take_search): the trace it finds and the
  // expansions it made (charged to the run's work by the search). With `beat`, the cost of the
  // trace it must improve on, it gives up on paths that cannot (kBoundSlack).
  std::pair<std::optional<TracePath>, std::size_t> run_search(const AstarModel& model, const Hooks& hooks,
                                                              std::optional<double> beat) {
    std::optional<AstarModel> bounded;
    if (beat) {
      bounded = model;
      bounded->cost_bound = kBoundSlack * *beat + kBoundMargin;
    }
    AstarStats stats;
    auto found = astar(bounded ? *bounded : model, hooks, &stats);
    if (!found) {
      ++report_.failed;
      return {std::nullopt, stats.expansions};
    }
    return {std::move(*found), stats.expansions};
  }

  // One search counted against the stage's allowance; nothing when it is used up.
  std::optional<TracePath> search(const AstarModel& model, const Hooks& hooks,
                                  std::optional<double> beat = std::nullopt) {
    if (!take_search()) return std::nullopt;
    return run_search(model, hooks, beat).first;
  }

  // search() of `model`, whose world is the board alone (no trace): such a search finds the same
  // whatever the traces do, and the rounds and the move pass ask it again each time something
  // else moved. Made once per settings, board, ends, net, copper and bound, then answered from memory,
  // counted and charged as the search it stands for: the stage decides as if it had searched.
  std::optional<TracePath> search_alone(const AstarModel& model, const Hooks& hooks, double beat) {
    check_invariant(model.obstacles.sources().size() == 1 && model.goal_segments.empty(),
                    "a search of the board alone with traces or copper to end on");
    if (!take_search()) return std::nullopt;
    const SearchKey key{&hooks.settings(),
                        model.obstacles.sources().front().layers.get(),
                        model.start.x.raw(),
                        model.start.y.raw(),
                        model.end.x.raw(),
                        model.end.y.raw(),
                        static_cast<int>(model.start_layers),
                        static_cast<int>(model.end_layers),
                        model.obstacles.sources().front().left_out,
                        model.width,
                        model.clearance,
                        model.via_diameter,
                        beat};
    if (const auto known = alone_.find(key); known != alone_.end()) {
      charge_search(hooks, known->second.expansions);
      if (!known->second.found) ++report_.failed;
      return known->second.found;
    }
    auto [found, expansions] = run_search(model, hooks, beat);
    // A search a stop request cut short found nothing to remember.
    if (!hooks_.stop_requested()) alone_.emplace(key, Alone{found, expansions});
    return std::move(found);
  }

  // The other nets' traces that `path` (of `net`) runs into, in id order.
  std::vector<ConnectionID> blockers_of(const TracePath& path, const NetName& net, const AstarModel& model) {
    std::shared_ptr<ObstacleLayers> own = blank_set();
    own->add_trace(path);
    const ObstacleWorld world(std::move(own));
    const Box reach = box_of(path);
    std::vector<ConnectionID> out;
    for (const auto& [other, trace] : traces_) {
      if (trace.net_name == net || !box_of(trace.trace_path).meets(reach)) continue;
      const AstarCheckStruct check{trace.trace_path, model.border_colliders(), world, model.num_layers};
      if (!check.check(collision_)) out.push_back(other);
    }
    // The collision tests went over every trace once.
    if (hooks_.context.work != nullptr) hooks_.context.work->charge(traces_.size());
    return out;
  }

  // Searches `id` around the pads only, vias priced out (one via at the raised cost for pads on
  // opposite sides); when that trace is better (fewer vias, or as many and shorter) and runs into
  // at most kMaxBlockers other traces, lifts them, fixes the new trace and searches them again
  // around it. Keeps the whole change when every trace is found and clean and the vias of
  // the traces involved fall (or stay and their length falls); else puts everything back.
  bool reroute_through_blockers(ConnectionID id) {
    const FixedTrace current = traces_.at(id);
    const auto last = rerouted_at_.find(id);
    if (last != rerouted_at_.end() && last->second == changes_.size()) return false;  // nothing moved since
    rerouted_at_[id] = changes_.size();
    ++report_.reroutes;

    // Pads on opposite sides need one via: priced out, the search would spend its expansion limit.
    const bool flat = share_a_layer(connection_of(problem_, current.net_name, id));
    const Reroute way{flat ? flat_hooks_ : via_hooks_, flat_hooks_, via_hooks_, 0.0, std::nullopt};
    const AstarModel bare = connection_search_model(problem_, id, board_world(current));
    // Without vias, the trace on each side its pads have: the side the search would take by itself
    // may be the one where the other traces cannot make way.
    for (const std::optional<PadLayer>& side : sides_of(bare, flat)) {
      if (spent() || hooks_.stop_requested()) break;
      if (reroute_on(id, current, bare, side, way)) {
        ++report_.reroutes_kept;
        return true;
      }
    }
    return false;
  }

  // The sides (front, back) both pads of `model` have, when `flat` and there are two of them;
  // else one entry for whichever side the search takes.
  static std::vector<std::optional<PadLayer>> sides_of(const AstarModel& model, bool flat) {
    std::vector<std::optional<PadLayer>> sides;
    if (flat && model.num_layers > 1) {
      for (const PadLayer side : {PadLayer::Front, PadLayer::Back}) {
        const std::size_t layer = side == PadLayer::Front ? 0 : model.num_layers - 1;
        if (pad_layer_contains(model.start_layers, layer, model.num_layers) &&
            pad_layer_contains(model.end_layers, layer, model.num_layers)) {
          sides.emplace_back(side);
        }
      }
    }
    if (sides.size() < 2) return {std::nullopt};
    return sides;
  }

  // `model` with both ends on `side` when one is given.
  static AstarModel on_side(AstarModel model, std::optional<PadLayer> side) {
    if (side) model.start_layers = model.end_layers = *side;
    return model;
  }

  // How a reroute through blockers searches: the wanted trace with `wanting`, a lifted one first
  // with `flat` (vias priced out), then with `raised`; and what the traces involved must gain.
  struct Reroute {
    const Hooks& wanting;
    const Hooks& flat;
    const Hooks& raised;
    double length_share;              // as many vias: shorter by kLengthGain and this share of their length
    std::optional<double> via_worth;  // fewer vias: longer by less than this (mm) per via spared
  };

  // One reroute of `id` through the traces in its way, its new trace ending on `side` (any when
  // none): around the pads alone, then around every trace but the ones that first path ran into
  // (the second path runs into a subset of them, often fewer).
  bool reroute_on(ConnectionID id, const FixedTrace& current, const AstarModel& bare, std::optional<PadLayer> side,
                  const Reroute& way) {
    const double beat = cost_of(current.trace_path);
    std::optional<TracePath> wanted = search_alone(on_side(bare, side), way.wanting, beat);
    if (!wanted || !better(*wanted, current.trace_path)) return false;
    std::vector<ConnectionID> blockers = blockers_of(*wanted, current.net_name, bare);
    if (blockers.size() > kMaxBlockers) {
      std::shared_ptr<const ObstacleLayers> rest = traces_except(id, blockers);
      charge_index_of_traces();
      ObstacleWorld world = board_world(current);
      world.add(rest, board_->tag_of(current.net_name));
      const AstarModel narrower = on_side(connection_search_model(problem_, id, std::move(world)), side);
      std::optional<TracePath> other = search(narrower, way.wanting, beat);
      if (!other || !better(*other, current.trace_path)) return false;
      std::vector<ConnectionID> fewer = blockers_of(*other, current.net_name, bare);
      if (fewer.size() > kMaxBlockers) return false;
      wanted = std::move(other);
      blockers = std::move(fewer);
    }
    // A trace another ends on, or that ends on another, stays where it is (join).
    if (std::any_of(blockers.begin(), blockers.end(), [&](ConnectionID b) { return frozen(b); })) return false;
    const std::size_t vias_now = current.trace_path.vias.size();

    // The trial: the new trace first, then each lifted trace, shortest span first, around all.
    std::stable_sort(blockers.begin(), blockers.end(), [&](ConnectionID x, ConnectionID y) {
      return span_of(x) < span_of(y);
    });
    const std::shared_ptr<ObstacleLayers> fixed = traces_except(id, blockers);
    charge_index_of_traces();
    std::size_t vias_before = vias_now;
    double length_before = current.trace_path.segment_length_sum();
    std::size_t vias_after = wanted->vias.size();
    double length_after = wanted->segment_length_sum();
    {
      // The wanted trace was searched around the pads only: it must clear every trace that stays.
      ObstacleWorld world = board_world(current);
      world.add(fixed, board_->tag_of(current.net_name));
      const AstarModel model = connection_search_model(problem_, id, std::move(world));
      if (!clean(*wanted, model)) return false;
    }
    fixed->add_trace(*wanted, board_->tag_of(current.net_name));
    // With a worth of a via, a change is kept only when the traces involved cost less in all
    // (length, and that worth per via): what the lifted traces may still cost, less the least
    // each later one costs (its pads' distance), bounds each search.
    std::optional<double> room;
    if (way.via_worth) {
      const auto cost = [&](const TracePath& p) {
        return p.segment_length_sum() + *way.via_worth * static_cast<double>(p.vias.size());
      };
      room = cost(current.trace_path) - cost(*wanted);
      for (ConnectionID b : blockers) *room += cost(traces_.at(b).trace_path) - span_of(b);
    }
    std::vector<std::pair<ConnectionID, TracePath>> moved;
    for (ConnectionID b : blockers) {
      const FixedTrace& old = traces_.at(b);
      std::optional<double> beat;
      if (room) {
        beat = *room + span_of(b);
        if (*beat <= 0.0) return false;
      }
      vias_before += old.trace_path.vias.size();
      length_before += old.trace_path.segment_length_sum();
      ObstacleWorld world = board_world(old);
      world.add(fixed, board_->tag_of(old.net_name));
      const AstarModel model = connection_search_model(problem_, b, std::move(world));
      // Pads that share a layer: first without vias, so that a lifted trace can take the other
      // side instead of hopping over the new one.
      std::optional<TracePath> found;
      if (share_a_layer(connection_of(problem_, old.net_name, b))) found = search(model, way.flat, beat);
      if (!found || !found->vias.empty()) {
        std::optional<TracePath> raised = search(model, way.raised, beat);
        if (raised && (!found || better(*raised, *found))) found = std::move(raised);
      }
      if (!found || !clean(*found, model)) return false;
      if (room) {
        *room -= found->segment_length_sum() + *way.via_worth * static_cast<double>(found->vias.size()) - span_of(b);
      }
      vias_after += found->vias.size();
      length_after += found->segment_length_sum();
      fixed->add_trace(*found, board_->tag_of(old.net_name));
      moved.emplace_back(b, std::move(*found));
    }
    const bool gains =
        (vias_after < vias_before &&
         (!way.via_worth || length_after - length_before < *way.via_worth * static_cast<double>(vias_before - vias_after))) ||
        (vias_after == vias_before && length_after < length_before - kLengthGain - way.length_share * length_before);
    if (!gains) return false;
    report_.blockers_moved += moved.size();
    replace(id, std::move(*wanted));
    for (auto& [b, path] : moved) replace(b, std::move(path));
    return true;
  }

  // The two pads the copper of `id` (whose connection is `connection`) joins: its connection's, or
  // for a trace that ends on another trace (join), the pad it starts from and a pad the other
  // trace's copper reaches.
  std::pair<const std::string&, const std::string&> pads_joined_by(ConnectionID id, const Connection& connection) const {
    const auto joined = joined_pads_.find(id);
    if (joined != joined_pads_.end()) return {joined->second.first, joined->second.second};
    return {connection.start_pad, connection.end_pad};
  }

  // The pads of `id`'s net that its net's other traces join to its start pad, and those they join
  // to its end pad (pre-routed copper aside: a pad it alone joins is in neither), in the net's
  // pad order: what the copper joins (pads_joined_by), not the connections' names, since a trace
  // that ends on another joins its pad to that one's. With `routed_only`, only the connections
  // with a trace join pads: the copper there is.
  std::pair<std::vector<std::string>, std::vector<std::string>> sides_apart(ConnectionID id,
                                                                            bool routed_only = false) const {
    const NetInfo* net = problem_.nets.find(traces_.at(id).net_name);
    check_invariant(net != nullptr, "no entry found for key");
    std::map<std::string_view, std::size_t> index;  // a pad's place in the net's pad order
    for (const auto& [name, pad] : net->pads) index.emplace(name, index.size());
    const auto index_of = [&](const std::string& pad) {
      const auto it = index.find(pad);
      check_invariant(it != index.end(), "no entry found for key");
      return it->second;
    };
    DisjointSets sets(index.size());
    for (const auto& [other, connection] : net->connections) {
      if (other == id || (routed_only && !traces_.contains(other))) continue;
      const auto [a, b] = pads_joined_by(other, *connection);
      sets.join(index_of(a), index_of(b));
    }
    const Connection& connection = connection_of(problem_, net->net_name, id);
    const std::size_t start = sets.find(index_of(connection.start_pad));
    const std::size_t end = sets.find(index_of(connection.end_pad));
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    if (start == end) return out;  // not a tree: leave its pairs alone
    std::size_t k = 0;
    for (const auto& [name, pad] : net->pads) {
      const std::size_t r = sets.find(k++);
      if (r == start) out.first.push_back(name);
      if (r == end) out.second.push_back(name);
    }
    return out;
  }

  // Joins `id` to another pair of its net's pads, one on each side of it (the net stays one tree):
  // the pairs whose least cost (their distance, and a via when they share no layer, at the raised
  // via cost) is below the trace's, fewest needed vias first, then nearest, at most kRepairTries
  // of them. A pair is kept when its trace has no more vias and costs less than the current one
  // (cheaper) and is clean.
  bool repair(ConnectionID id) {
    const auto last = repaired_at_.find(id);
    if (last != repaired_at_.end() && last->second == changes_.size()) return false;  // nothing moved since
    repaired_at_[id] = changes_.size();
    const FixedTrace current = traces_.at(id);
    const std::size_t vias = current.trace_path.vias.size();
    const double length = current.trace_path.segment_length_sum();
    if (vias == 0 && length <= kDetourToSearch * span_of(id) + kLengthGain) return false;
    NetInfo* net = problem_.nets.find(current.net_name);
    check_invariant(net != nullptr, "no entry found for key");
    const auto [near, far] = sides_apart(id);
    if (near.size() + far.size() < 3) return false;
    const std::shared_ptr<const Connection> given = net->connections.at(id);
    const double worth = via_settings_.via_cost();

    struct Pair {
      std::size_t vias;
      double distance;
      const std::string* a;
      const std::string* b;
    };
    std::vector<Pair> pairs;
    for (const std::string& a : near) {
      for (const std::string& b : far) {
        if ((a == given->start_pad && b == given->end_pad) || (a == given->end_pad && b == given->start_pad)) continue;
        const Pad& pa = *net->pads.find(a);
        const Pad& pb = *net->pads.find(b);
        const std::size_t needed = pads_share_a_layer(pa, pb) ? 0 : 1;
        const double distance = octilinear_distance(pa.position, pb.position);
        // The pair's least cost (its distance and the vias its pads call for) must beat the trace's.
        if (needed <= vias && distance + worth * static_cast<double>(needed) + kLengthGain < length + worth * static_cast<double>(vias)) {
          pairs.push_back({needed, distance, &a, &b});
        }
      }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      return x.vias != y.vias ? x.vias < y.vias : x.distance < y.distance;
    });
    if (pairs.size() > kRepairTries) pairs.resize(kRepairTries);
    for (const Pair& pair : pairs) {
      if (spent() || hooks_.stop_requested()) break;
      net->connections[id] = std::make_shared<const Connection>(Connection{current.net_name, *pair.a, *pair.b, id});
      const AstarModel model = model_for(id, current.net_name);
      std::optional<TracePath> found = search(model, pair.vias == 0 ? flat_hooks_ : via_hooks_, cost_of(current.trace_path));
      // Never a via more: a shorter way through one is not what the stage is for.
      if (found && found->vias.size() <= vias && cheaper(*found, current.trace_path, worth) && clean(*found, model)) {
        ++report_.repairs_kept;
        replace(id, std::move(*found));
        return true;
      }
    }
    net->connections[id] = given;
    return false;
  }

  // Starts a last pass of the stage on an allowance of its own: `units` of work (within what the
  // run's total has left) and `searches` searches.
  void begin_own_pass(std::uint64_t units, std::size_t searches) {
    in_pass_ = true;
    if (hooks_.context.work != nullptr) {
      const WorkBudget& work = *hooks_.context.work;
      pass_end_ = work.used() + std::min<std::uint64_t>(work.remaining(), units);
    }
    pass_searches_left_ = searches;
  }

  // The vias its pads need: one when they share no layer.
  std::size_t vias_needed(ConnectionID id) const {
    return share_a_layer(connection_of(problem_, traces_.at(id).net_name, id)) ? 0 : 1;
  }

  // The last pass of the stage (setting polish_moves): each trace with a via its pads do not need,
  // in the stage's order, may have the traces that force it moved (move_others). After the joins,
  // so that it starts from the state the joins leave and only ever spares a via more, and on an
  // allowance of its own (kMoveWorkPerTrace and kMoveSearchesPerTrace for each such trace, within
  // what the run's total has left). Rounds repeat while one gains; a trace is tried again only
  // when something moved since its last try. A joined trace neither moves nor is moved.
  void move_pass(std::size_t total) {
    std::vector<ConnectionID> candidates;
    for (ConnectionID id : order()) {
      if (!frozen(id) && traces_.at(id).trace_path.vias.size() > vias_needed(id)) candidates.push_back(id);
    }
    if (candidates.empty()) return;
    begin_own_pass(kMoveWorkPerTrace * candidates.size(), kMoveSearchesPerTrace * candidates.size());
    bool gained = true;
    while (gained && !spent() && !hooks_.stop_requested()) {
      gained = false;
      for (ConnectionID id : order()) {
        if (spent() || hooks_.stop_requested()) break;
        if (frozen(id) || traces_.at(id).trace_path.vias.size() <= vias_needed(id)) continue;
        if (!changed_near(moved_at_, id)) continue;
        moved_at_[id] = changes_.size();
        if (move_others(id)) {
          gained = true;
          hooks_.report_progress(kPhase, traces_, total);
        }
      }
    }
    in_pass_ = false;
  }

  // Searches `id` around the pads, keepouts, outline and pre-routed copper alone (other nets'
  // traces ignored), on each side both pads have, with the move pass's larger expansion limit;
  // lifts the at most kMaxBlockers traces that trace runs into, fixes it and searches them again
  // around it (they may take vias). Keeps the change when every trace is found and clean and the
  // traces involved have fewer vias, at most the raised via cost longer per via spared, or as
  // many vias and kMoveLengthShare less length; else leaves everything as it was.
  bool move_others(ConnectionID id) {
    const FixedTrace current = traces_.at(id);
    if (current.trace_path.vias.size() <= vias_needed(id)) return false;
    const bool flat = vias_needed(id) == 0;
    const Reroute way{flat ? move_flat_hooks_ : move_via_hooks_, move_flat_hooks_, move_via_hooks_, kMoveLengthShare,
                      via_settings_.via_cost()};
    const AstarModel bare = connection_search_model(problem_, id, board_world(current));
    for (const std::optional<PadLayer>& side : sides_of(bare, flat)) {
      if (spent() || hooks_.stop_requested()) break;
      if (reroute_on(id, current, bare, side, way)) {
        ++report_.moves_kept;
        return true;
      }
    }
    return false;
  }

  // The last pass of the stage: each trace that still has a via, in the stage's order, may end on
  // its net's copper instead (join). After the rounds, so that no join keeps a trace from a later
  // gain of the other steps, and on an allowance of its own (kJoinWorkPerTrace for each trace with
  // a via, within what the run's total has left), so that the joins take none of the other steps'.
  void join_pass(std::size_t total) {
    std::vector<ConnectionID> candidates;
    for (ConnectionID id : order()) {
      if (!traces_.at(id).trace_path.vias.empty()) candidates.push_back(id);
    }
    if (candidates.empty()) return;
    begin_own_pass(kJoinWorkPerTrace * candidates.size(), kJoinSearchesPerTrace * candidates.size());
    for (ConnectionID id : candidates) {
      if (spent() || hooks_.stop_requested()) break;
      if (join(id)) hooks_.report_progress(kPhase, traces_, total);
    }
    in_pass_ = false;
  }

  // Whether the trace of `id` ends on another trace or another ends on it: it must not move.
  bool frozen(ConnectionID id) const { return joined_pads_.contains(id) || joined_by_.contains(id); }

  // Ends the trace of `id` on its net's other copper instead of on one of its pads: from its start
  // pad on the traces (a segment, on the segment's layer, or a via) that its net's copper joins to
  // its end pad, or from its end pad on those joined to its start pad (sides_apart), so that the
  // net stays one tree. Each search may end on any point of that copper (AstarModel::goal_segments),
  // led toward the point nearest the pad; it is made when that point's distance (and a via at the
  // raised cost when the search may change layer) is below the trace's cost: without vias onto
  // the copper on the pad's layers from the start pad, then from the end pad, then at the raised
  // via cost onto every layer from the side whose copper is nearer. The first trace with fewer
  // vias, a lower cost and a clean check is kept (only a trace with a via tries). The joined trace
  // and the joining one are not moved again (frozen): what ends on a trace would be left hanging.
  bool join(ConnectionID id) {
    if (frozen(id)) return false;
    const FixedTrace current = traces_.at(id);
    const std::size_t vias = current.trace_path.vias.size();
    const double length = current.trace_path.segment_length_sum();
    // Only a via spared is worth it: the joined trace stays where it is from then on, which a
    // shorter way alone does not pay for.
    if (vias == 0) return false;
    // A partial state may miss a connection of the net: only routed copper joins the sides.
    const auto [near, far] = sides_apart(id, /*routed_only=*/true);
    if (near.empty() || far.empty()) return false;
    const NetInfo* net = problem_.nets.find(current.net_name);
    check_invariant(net != nullptr, "no entry found for key");
    const AstarModel pads = model_for(id, current.net_name);
    const double worth = via_settings_.via_cost();
    const std::size_t last_layer = pads.num_layers - 1;

    // From each pad onto the copper of the other side: the searches end on any point of it, led
    // toward the point nearest the pad. First without vias onto the copper on the pad's layers
    // (and the vias), from the start pad, then from the end pad; then, for a trace with vias,
    // at the raised via cost onto every layer's copper from the side with the nearer copper.
    struct Goal {
      bool from_end;
      bool flat;
      AstarModel model;
      double distance;
    };
    std::vector<Goal> goals;
    for (const bool flat : {true, false}) {
      if (!flat && vias < 2) break;  // one via at the raised cost spares none
      std::optional<Goal> nearest_side;
      for (const bool from_end : {false, true}) {
        const std::vector<std::string>& other_side = from_end ? near : far;
        AstarModel model = pads;
        if (from_end) {
          model.start = pads.end;
          model.start_layers = pads.end_layers;
        }
        std::optional<double> best;
        for (const auto& [other, connection] : net->connections) {
          if (other == id || !on_side(other, *connection, other_side)) continue;
          const auto trace = traces_.find(other);
          if (trace == traces_.end()) continue;
          for (const TraceSegment& s : trace->second.trace_path.segments) {
            if (flat && !pad_layer_contains(model.start_layers, s.layer, pads.num_layers)) continue;
            model.goal_segments.push_back({s.start, s.end, s.layer});
            // The estimates lead to the nearest point of the copper that a search may end on as
            // it ends on a pad (on an outer layer).
            if (s.layer != 0 && s.layer != last_layer) continue;
            const std::optional<FixedVec2> at = nearest_end_point_on(s.start, s.end, model.start);
            if (!at || *at == model.start) continue;
            const double d = octile_distance(model.start, *at);
            if (!best || d < *best) {
              best = d;
              model.end = *at;
              model.end_layers = s.layer == 0 ? PadLayer::Front : PadLayer::Back;
            }
          }
          for (const TraceVia& v : trace->second.trace_path.vias) {
            // A via's copper is on every layer (the session writes through vias).
            for (std::size_t l = 0; l < pads.num_layers; ++l) model.goal_segments.push_back({v.position, v.position, l});
            if (v.position == model.start) continue;
            const double d = octile_distance(model.start, v.position);
            if (!best || d < *best) {
              best = d;
              model.end = v.position;
              model.end_layers = PadLayer::Both;
            }
          }
        }
        const std::size_t needed = flat ? 0 : 1;
        if (!best || *best + worth * static_cast<double>(needed) + kLengthGain >= length + worth * static_cast<double>(vias)) {
          continue;
        }
        Goal goal{from_end, flat, std::move(model), *best};
        if (flat) {
          goals.push_back(std::move(goal));
        } else if (!nearest_side || goal.distance < nearest_side->distance) {
          nearest_side = std::move(goal);
        }
      }
      if (nearest_side) goals.push_back(std::move(*nearest_side));
    }
    for (const Goal& goal : goals) {
      if (spent() || hooks_.stop_requested()) break;
      std::optional<TracePath> found = search(goal.model, goal.flat ? flat_hooks_ : via_hooks_, cost_of(current.trace_path));
      if (!found || found->segments.empty() || found->vias.size() >= vias || !cheaper(*found, current.trace_path, worth) ||
          !clean(*found, goal.model)) {
        continue;
      }
      const std::optional<ConnectionID> onto =
          copper_at(found->anchors.back().position, found->segments.back().layer, goal.from_end ? near : far, id, *net);
      if (!onto) continue;
      ++report_.joins_kept;
      const Connection& connection = connection_of(problem_, current.net_name, id);
      const std::string& from = goal.from_end ? connection.end_pad : connection.start_pad;
      joined_pads_.emplace(id, std::pair{from, pads_joined_by(*onto, *net->connections.at(*onto)).first});
      joined_by_.insert(*onto);
      replace(id, std::move(*found));
      return true;
    }
    return false;
  }

  // Whether the copper of `id` (whose connection is `connection`) lies on `side`, pads of one
  // side of sides_apart: the pads it joins are both there or neither.
  bool on_side(ConnectionID id, const Connection& connection, const std::vector<std::string>& side) const {
    return std::find(side.begin(), side.end(), pads_joined_by(id, connection).first) != side.end();
  }

  // The first connection of `net` other than `id` whose copper lies on `side` and that the point
  // `at` on `layer` lies on: a segment on that layer, or a via.
  std::optional<ConnectionID> copper_at(FixedVec2 at, std::size_t layer, const std::vector<std::string>& side,
                                        ConnectionID id, const NetInfo& net) const {
    for (const auto& [other, connection] : net.connections) {
      if (other == id || !on_side(other, *connection, side)) continue;
      const auto trace = traces_.find(other);
      if (trace == traces_.end()) continue;
      const TracePath& path = trace->second.trace_path;
      if (std::any_of(path.vias.begin(), path.vias.end(), [&](const TraceVia& v) { return v.position == at; }) ||
          std::any_of(path.segments.begin(), path.segments.end(),
                      [&](const TraceSegment& s) { return s.layer == layer && on_segment(at, s.start, s.end); })) {
        return other;
      }
    }
    return std::nullopt;
  }

  // A trace with a via its pads do not need (a search without vias would spend its expansion
  // limit on pads on opposite sides), or a detour of more than kDetourToReroute.
  bool worth_rerouting(ConnectionID id) const {
    const FixedTrace& trace = traces_.at(id);
    const Connection& connection = connection_of(problem_, trace.net_name, id);
    if (!share_a_layer(connection)) return trace.trace_path.vias.size() > 1;
    if (!trace.trace_path.vias.empty()) return true;
    const auto [a, b] = pads_of(problem_, connection);
    return trace.trace_path.segment_length_sum() > kDetourToReroute * std::max(octilinear_distance(a, b), 1e-6);
  }

  bool share_a_layer(const Connection& connection) const {
    const NetInfo* net = problem_.nets.find(connection.net_name);
    check_invariant(net != nullptr, "no entry found for key");
    const Pad* a = net->pads.find(connection.start_pad);
    const Pad* b = net->pads.find(connection.end_pad);
    check_invariant(a != nullptr && b != nullptr, "no entry found for key");
    return pads_share_a_layer(*a, *b);
  }

  static bool pads_share_a_layer(const Pad& a, const Pad& b) {
    return a.layer == PadLayer::Both || b.layer == PadLayer::Both || a.layer == b.layer;
  }

  double span_of(ConnectionID id) const {
    const auto [a, b] = pads_of(problem_, connection_of(problem_, traces_.at(id).net_name, id));
    return octilinear_distance(a, b);
  }

  // The problem as given, but for the connections re-paired so far (repair): the stage's searches
  // and measures use the pads each connection joins now.
  PcbProblem problem_;
  FixedTraces& traces_;
  const Hooks& hooks_;
  std::shared_ptr<const BoardObstacles> board_;
  std::shared_ptr<const BoardObstacles> exact_board_;  // with the pads' exact outlines, when a trace needs them
  std::size_t max_searches_;
  Settings via_settings_;
  Hooks via_hooks_;
  Settings flat_settings_;  // vias priced out: the trace a connection would take without one
  Hooks flat_hooks_;
  Settings move_via_settings_;  // the move pass's: as via_settings_ and flat_settings_, more expansions
  Hooks move_via_hooks_;
  Settings move_flat_settings_;
  Hooks move_flat_hooks_;
  ObstacleLayers patch_space_;                        // where patch_of indexes a trace
  std::map<ConnectionID, TracePatch> patches_;       // patch_of's, of the traces as they are now
  std::vector<std::shared_ptr<ObstacleLayers>> sets_;  // every set blank_set made, for reuse
  // What a search of the board alone (search_alone) is told: the settings it runs with (by
  // address: the stage's own), the board (by address: its square or exact pad outlines), its ends,
  // the net it leaves out, its copper and the cost to beat.
  using SearchKey = std::tuple<const Settings*, const ObstacleLayers*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, int, int,
                               ObstacleTag, float, float, float, double>;
  struct Alone {
    std::optional<TracePath> found;
    std::size_t expansions = 0;
  };
  std::map<SearchKey, Alone> alone_;
  std::shared_ptr<ObstacleLayers> round_traces_;
  std::shared_ptr<ObstacleLayers> changed_traces_;
  std::vector<Box> changes_;                        // the region of every change, in order
  std::map<ConnectionID, std::size_t> searched_at_;  // changes_.size() at a connection's last search
  std::map<ConnectionID, std::size_t> rerouted_at_;  // likewise at its last reroute through blockers
  std::map<ConnectionID, std::size_t> repaired_at_;  // likewise at its last try of other pads
  std::map<ConnectionID, std::size_t> moved_at_;     // likewise at its last try of the move pass
  bool joins_ = true;                                // whether a trace may end on its net's copper
  bool moves_ = false;                               // whether other nets' traces may move to spare a via
  bool in_pass_ = false;                             // in a last pass (moves, joins): its allowance counts
  std::uint64_t pass_end_ = 0;                       // the work count at which that pass ends
  std::size_t pass_searches_left_ = 0;
  // A trace that ends on another: the pad it starts from and a pad the other's copper reaches.
  std::map<ConnectionID, std::pair<std::string, std::string>> joined_pads_;
  std::set<ConnectionID> joined_by_;  // the traces others end on
  PolishReport report_;
  mutable CollisionScratch collision_;  // the memory of the stage's own collision tests (one thread)
};

}  // namespace

PolishReport polish_traces(const PcbProblem& problem, FixedTraces& traces, std::size_t max_searches,
                           const Hooks& hooks) {
  PolishStage stage(problem, traces, max_searches, hooks);
  return stage.run();
}

std::size_t retry_missing(const PcbProblem& problem, FixedTraces& traces, const Hooks& hooks) {
  struct Missing {
    double span;
    ConnectionID id;
    NetName net;
  };
  std::vector<Missing> missing;
  std::size_t total = 0;
  for (const auto& [name, info] : problem.nets) {
    for (const auto& [id, connection] : info.connections) {
      ++total;
      if (traces.contains(id)) continue;
      const auto [a, b] = pads_of(problem, *connection);
      missing.push_back(Missing{octilinear_distance(a, b), id, name});
    }
  }
  std::stable_sort(missing.begin(), missing.end(), [](const Missing& x, const Missing& y) { return x.span < y.span; });
  std::size_t fixed = 0;
  WorkBudget* const work = hooks.context.work;
  const auto spent = [&] { return work != nullptr && work->stage_spent(); };
  // Each search builds its world from every fixed trace of the other nets.
  const auto charge_world = [&] {
    if (work != nullptr) work->charge(traces.size());
  };
  bool first = true;
  for (const auto& [span, id, net] : missing) {
    if (hooks.stop_requested() || (!first && spent())) break;
    first = false;
    KnownTraces known;
    known[id];
    charge_world();
    auto path = route_connection(problem, known, traces, id, hooks);
    if (!path && hooks.settings().pad_escape_stage() && !hooks.stop_requested() && !spent()) {
      charge_world();
      path = route_connection(problem, known, traces, id, hooks, /*pad_escape=*/true);
    }
    if (!path) continue;
    traces.insert_or_assign(id, FixedTrace{net, std::move(*path), id});
    ++fixed;
    hooks.report_progress(kPhase, traces, total);
  }
  return fixed;
}

}  // namespace corvane
