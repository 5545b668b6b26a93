#include "router/rip_up_reroute.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "geometry/collider.h"
#include "model/settings_registry.h"
#include "router/astar.h"
#include "router/naive_backtrack.h"
#include "router/obstacles.h"
#include "router/pad_escape.h"
#include "router/trace_check.h"
#include "router/work_budget.h"
#include "util/error.h"

namespace corvane {
namespace {

constexpr std::string_view kPhase = "rip-up and reroute";
// How many blockers of a found path are put back, one at a time, to look for a path that rips up
// fewer traces.
constexpr std::size_t kShrinkTries = 4;
// How many times the traces ripped up most often are made walls for a path that rips up others.
constexpr std::size_t kWallRounds = 3;
// The share of the stage's allowance after which a stage that has not fixed more connections at
// once than its best so far ends: the rips then only trade connections for others.
constexpr double kStallShare = 0.25;
// ... and at least the work of this many searches at the larger expansion budget: on a small
// allowance a quarter of it is spent by a few searches, before the rips could pay off.
constexpr std::uint64_t kStallSearches = 20;
// How many traces an index of fixed traces may lack for a small second index of them to complete
// it, rather than an index built whole.
constexpr std::size_t kFewPutBack = 8;
// Once rip-up has stalled, the cycle-breaking phase that follows it (break_cycles):
// how many links of a connection's chain of rippers (the one that ripped it, the one that ripped
// that one, ...) its reroute keeps as walls: a connection that rips its own ripper back, or the
// ripper of that one, only turns a chain of rips into a cycle that trades the same connections.
constexpr std::size_t kTabuDepth = 4;
// The most traces a connection routed beside its ripper may rip up (with the ripper): a pair that
// needs more gives up more connections than it wins, and they seldom all find a way again.
constexpr std::size_t kMaxRipsForPair = 6;
// How far below the largest state the phase may drift (at least kMinDrift connections, or this
// share of them) before it goes back to that state, keeping its history of rips.
constexpr std::size_t kMinDrift = 10;
constexpr double kDriftShare = 0.1;
// The share of what is left of the stage's allowance, when rip-up stalls, that the phase may use.
constexpr double kCycleShare = 1.0;

// The retry of the connections the larger budget could not route even alone (retry_outgrown):
// their search alone gets this many times the larger budget (opendous_Upconverter's two long
// connections need 41 499 and 23 150 expansions with nothing else in their way, past the larger
// budget of 12 000) ...
constexpr std::size_t kAloneExpansionFactor = 4;
// ... and rip-up's rounds after it this share of rip-up's allowance (at least those searches and
// kStallSearches at the larger budget).
constexpr double kRetryShare = 0.25;

// The tolled search (search_tolled) that make_room tries beside the way round the pads alone: a
// move into a fixed trace of another net pays the setting rip_up_toll times the square of one
// more than the trace's rips (what ripping it up costs, cost()), the traces ripped
// kTollTiers - 1 times or more all paying the last tier's toll ...
constexpr std::size_t kTollTiers = 4;
// ... made for a connection whose way round the pads alone would rip up this many traces or more.
constexpr std::size_t kTollFrom = 3;

// The octilinear distance between a connection's pads.
double span_of(const NetInfo& net, const Connection& connection) {
  const Pad* a = net.pads.find(connection.start_pad);
  const Pad* b = net.pads.find(connection.end_pad);
  check_invariant(a != nullptr && b != nullptr, "no entry found for key");
  const double dx = std::abs(static_cast<double>(a->position.x) - b->position.x);
  const double dy = std::abs(static_cast<double>(a->position.y) - b->position.y);
  return std::max(dx, dy) + (std::sqrt(2.0) - 1.0) * std::min(dx, dy);
}

class RipUpStage {
 public:
  RipUpStage(const PcbProblem& problem, const FixedTraces& start, const Hooks& hooks)
      : problem_(problem),
        hooks_(hooks),
        board_(board_obstacles_for(problem, hooks.context)),
        border_(board_border_colliders(problem.center, problem.size)),
        fixed_(start) {
    std::vector<std::pair<double, ConnectionID>> by_span;
    for (const auto& [name, net] : problem.nets) {
      if (!net.connections.empty() && (narrow_width_ == 0.0f || net.trace_width < narrow_width_)) {
        narrow_width_ = net.trace_width;
      }
      for (const auto& [id, connection] : net.connections) {
        by_span.emplace_back(span_of(net, *connection), id);
        net_of_.emplace(id, name);
        known_.emplace(id, std::vector<TracePath>{});
      }
    }
    // Shortest first: short connections have the fewest ways round, long ones the most.
    std::stable_sort(by_span.begin(), by_span.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [span, id] : by_span) order_.push_back(id);
    drift_ = std::max(kMinDrift, static_cast<std::size_t>(std::floor(static_cast<double>(order_.size()) * kDriftShare)));
    // The larger budget, for searches that fail by the budget alone: the run's settings with
    // astar_max_expansions multiplied.
    copy_settings(hooks.settings(), boosted_settings_);
    boosted_settings_.cells.astar_max_expansions.store(hooks.settings().astar_max_expansions() *
                                                       std::max<std::size_t>(1, hooks.settings().rip_up_expansion_factor()));
    boosted_hooks_ = hooks;
    boosted_hooks_.context.settings = &boosted_settings_;
    uncounted_hooks_ = hooks;
    uncounted_hooks_.context.work = nullptr;
    uncounted_boosted_hooks_ = boosted_hooks_;
    uncounted_boosted_hooks_.context.work = nullptr;
  }

  RouteResult<PcbSolution> run() {
    if (const WorkBudget* work = hooks_.context.work; work != nullptr && work->stage_left() != UINT64_MAX - work->used()) {
      allowance_ = work->stage_left();
      const std::uint64_t search = boosted_settings_.astar_max_expansions() + WorkBudget::kSearchWork;
      stall_units_ = std::max(static_cast<std::uint64_t>(std::floor(static_cast<double>(allowance_) * kStallShare)),
                              kStallSearches * search);
    }
    note_best();
    hooks_.report_progress(kPhase, fixed_, order_.size());
    if (!route_missing()) return stopped();
    if (fixed_.size() < order_.size() && !retry_outgrown()) return stopped();

    if (fixed_.size() < order_.size()) {
      return route_error(RouteErrorKind::Incomplete, rip_up_left_message(order_.size() - fixed_.size(), order_.size()));
    }
    hooks_.diag("Rip-up and reroute routed every connection\n");
    return PcbSolution{fixed_, problem_.scale};
  }

 private:
  struct Reroute {
    TracePath path;
    std::vector<ConnectionID> blockers;
    // A blocker routed again at once, on the path given (route_beside_ripper).
    std::optional<std::pair<ConnectionID, TracePath>> rival = std::nullopt;
  };

  // Rip-up's rounds from the current state: first every missing connection as it is, then the
  // ones that need room made, for at most rip_up_iterations reroutes; a stall short of every
  // connection goes on to break_cycles. False on a stop request.
  bool route_missing() {
    std::deque<ConnectionID> queue;
    bool stalled = false;
    for (ConnectionID id : order_) {
      if (fixed_.contains(id)) continue;
      if (hooks_.stop_requested()) return false;
      if (out_of_work()) {
        stalled = !hooks_.context.work->stage_spent();
        break;
      }
      auto path = search_among_fixed(id);
      if (path) {
        fix(id, std::move(*path));
      } else {
        queue.push_back(id);
      }
    }

    const std::size_t budget = hooks_.settings().rip_up_iterations();
    std::size_t iterations = 0;
    while (!queue.empty()) {
      if (hooks_.stop_requested()) return false;
      if (iterations++ == budget) {
        hooks_.diag(fmt::format("Rip-up and reroute reached its budget of {} reroutes\n", budget));
        break;
      }
      if (out_of_work()) {
        stalled = !hooks_.context.work->stage_spent();
        break;
      }
      const ConnectionID id = queue.front();
      queue.pop_front();
      if (fixed_.contains(id)) continue;
      if (auto direct = search_among_fixed(id)) {
        fix(id, std::move(*direct));
        continue;
      }
      std::optional<Reroute> reroute = make_room(id, {});
      if (!reroute) {
        if (hooks_.stop_requested()) return false;
        hooks_.diag(fmt::format("Rip-up and reroute finds no path for connection {}\n", id));
        continue;
      }
      apply(id, std::move(*reroute), queue);
    }
    if (stalled && fixed_.size() < order_.size()) return break_cycles(budget - std::min(budget, iterations));
    return true;
  }

  // Rips `reroute`'s blockers up for `id`, queues them again (but a rival routed at once) and
  // fixes `id`'s path.
  void apply(ConnectionID id, Reroute reroute, std::deque<ConnectionID>& queue) {
    rip(id, reroute.blockers);
    for (ConnectionID blocker : reroute.blockers) {
      if (!reroute.rival || blocker != reroute.rival->first) queue.push_back(blocker);
    }
    hooks_.diag(fmt::format("Rip-up and reroute: connection {} rips up {} trace(s)\n", id, reroute.blockers.size()));
    hooks_.diag(fmt::format("Rip-up and reroute: ripped for connection {}: {}\n", id, fmt::join(reroute.blockers, ", ")));
    if (reroute.rival) {
      hooks_.diag(fmt::format("Rip-up and reroute: connection {} routed again beside connection {}\n",
                              reroute.rival->first, id));
      fix(reroute.rival->first, std::move(reroute.rival->second));
    }
    fix(id, std::move(reroute.path));
  }

  // The phase that follows once rip-up has stalled: its rips only traded connections for others,
  // a few connections taking each other's place in turn. From the largest state, with the history
  // of rips the stalled rounds left, a connection's reroute keeps its chain of rippers as walls
  // when it would rip one of them back; one that cannot pass its ripper is routed beside it (both
  // fixed at once); the phase goes back to the largest state after drifting drift_ connections
  // below it, and at the end of each round of its queue. It may use
  // kCycleShare of what is left of the stage's allowance, and ends, as rip-up does, once
  // kStallShare of that has gone by without more connections fixed at once than ever before, or
  // after `iterations` reroutes. False on a stop request.
  bool break_cycles(std::size_t iterations) {
    WorkBudget& work = *hooks_.context.work;
    const std::uint64_t left = work.stage_left();
    phase_from_ = work.used();
    phase_units_ = static_cast<std::uint64_t>(std::floor(static_cast<double>(left) * kCycleShare));
    stall_units_ = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(static_cast<double>(phase_units_) * kStallShare)),
                                           kStallSearches * (boosted_settings_.astar_max_expansions() + WorkBudget::kSearchWork));
    hooks_.diag(fmt::format("Rip-up and reroute: breaking the cycles of the {} missing connection(s), with {} units of work\n",
                            order_.size() - best_, phase_units_));
    if (fixed_.size() < best_) restore_best();
    std::deque<ConnectionID> queue;
    std::size_t done = 0;
    while (true) {
      // A round ends when its queue is empty. The next begins from the largest state with the
      // missing connections' rippers forgotten: each rips its ripper up once more, and the chain
      // of rips that follows takes another course, with the walls the rounds before left (in
      // smart-meter's cycle of four connections the second round completes the board).
      if (queue.empty()) {
        if (fixed_.size() == order_.size()) break;
        if (fixed_.size() < best_) restore_best();
        for (ConnectionID missing : order_) {
          if (fixed_.contains(missing)) continue;
          if (done > 0) ripped_by_.erase(missing);
          queue.push_back(missing);
        }
        hooks_.diag(fmt::format("Rip-up and reroute: a round for {} missing connection(s)\n", queue.size()));
      }
      if (hooks_.stop_requested()) return false;
      if (done++ == iterations) {
        hooks_.diag(fmt::format("Rip-up and reroute reached its budget of reroutes\n"));
        break;
      }
      if (out_of_work()) break;
      const ConnectionID id = queue.front();
      queue.pop_front();
      // A connection not routed even around the pads alone is not routed with more in its way:
      // its searches would spend the phase's work on nothing (1Bitsy's connection 88).
      if (fixed_.contains(id) || alone_fails_.contains(id)) continue;
      if (auto direct = search_among_fixed(id)) {
        fix(id, std::move(*direct));
        continue;
      }
      // Its chain of rippers stays where it is only when the reroute would rip one of them back:
      // walls it does not meet would only lengthen its way.
      std::optional<Reroute> reroute = make_room(id, {});
      if (const std::set<ConnectionID> walls = rippers_of(id); reroute && !hooks_.stop_requested() &&
          std::ranges::any_of(reroute->blockers, [&walls](ConnectionID b) { return walls.contains(b); })) {
        reroute = make_room(id, walls);
      }
      if (!reroute && !hooks_.stop_requested()) reroute = route_beside_ripper(id);
      if (!reroute) {
        if (hooks_.stop_requested()) return false;
        hooks_.diag(fmt::format("Rip-up and reroute finds no path for connection {}\n", id));
        continue;
      }
      apply(id, std::move(*reroute), queue);
      if (fixed_.size() + drift_ < best_) {
        restore_best();
        queue.clear();
        for (ConnectionID missing : order_) {
          if (!fixed_.contains(missing)) queue.push_back(missing);
        }
      }
    }
    return true;
  }

  // The retry once rip-up (its cycle-breaking phase included) ended short of every connection,
  // for the connections it gave up because their search around the pads alone ran out of even the
  // larger budget (outgrown_): a long connection across a dense board may need several times that
  // budget with nothing else in its way. From the largest state, each is searched alone once with
  // kAloneExpansionFactor times the larger budget; a path found is the connection's way round the
  // pads alone from then on, and rip-up's rounds run again, on an allowance of their own
  // (retry_allowance), to rip up the traces in its way and route them again. Nothing before it changes: a board rip-up completes
  // never gets here, and one with no such connection ends as before. False on a stop request.
  bool retry_outgrown() {
    // Those the largest state misses (restore_best keeps it while the stage is below it).
    const FixedTraces& largest = fixed_.size() < best_ ? best_state_ : fixed_;
    std::vector<ConnectionID> outgrown;
    for (ConnectionID id : order_) {
      if (outgrown_.contains(id) && !narrow_.contains(id) && !largest.contains(id)) outgrown.push_back(id);
    }
    if (outgrown.empty()) return true;
    Settings alone_settings;
    copy_settings(boosted_settings_, alone_settings);
    alone_settings.cells.astar_max_expansions.store(boosted_settings_.astar_max_expansions() * kAloneExpansionFactor);
    Hooks alone_hooks = hooks_;
    alone_hooks.context.settings = &alone_settings;
    if (WorkBudget* work = hooks_.context.work; work != nullptr) {
      const std::uint64_t units = retry_allowance(*work, outgrown.size(), alone_settings.astar_max_expansions());
      if (units == 0) {
        hooks_.diag("Rip-up and reroute: no work left to search the connections the larger budget could not route\n");
        return true;
      }
      work->begin_stage("rip-up retry", units);
      phase_from_ = work->used();
      phase_units_ = 0;
      stall_units_ = std::max(static_cast<std::uint64_t>(std::floor(static_cast<double>(units) * kStallShare)),
                              kStallSearches * (boosted_settings_.astar_max_expansions() + WorkBudget::kSearchWork));
      hooks_.diag(fmt::format("Rip-up and reroute: searching {} connection(s) alone with {} expansions, with {} units of work\n",
                              outgrown.size(), alone_settings.astar_max_expansions(), units));
    }
    if (fixed_.size() < best_) restore_best();
    std::size_t found = 0;
    for (ConnectionID id : outgrown) {
      if (hooks_.stop_requested()) return false;
      if (out_of_work()) break;
      // Found, the path is the connection's way round the pads alone from then on (search_alone),
      // as any search's path is taken in make_room; it also joins its known traces, which the
      // searches among fixed traces try first, but is reused from there only if it passes the
      // check a known trace is reused under (on opendous_Upconverter connection 790's way out of
      // its pad does not), so it is not left to them.
      auto path = route_connection_around(problem_, known_, world_of(id, TraceSets{}), id, alone_hooks, /*pad_escape=*/false);
      if (!path) continue;
      hooks_.diag(fmt::format("Rip-up and reroute: connection {} is routed alone with the largest budget\n", id));
      retried_.insert_or_assign(id, *path);
      outgrown_.erase(id);
      alone_fails_.erase(id);
      ++found;
    }
    if (found == 0) return true;
    return route_missing();
  }

  // The retry's allowance: kRetryShare of rip-up's, and at least its searches alone and
  // kStallSearches at the larger budget; within what the run has left, less the finishing reserve
  // when the polish stage follows (the stages that finish the run keep theirs).
  std::uint64_t retry_allowance(const WorkBudget& work, std::size_t searches, std::uint64_t expansions) const {
    const std::uint64_t need = searches * (expansions + WorkBudget::kSearchWork) +
                               kStallSearches * (boosted_settings_.astar_max_expansions() + WorkBudget::kSearchWork);
    const std::uint64_t units =
        std::max(static_cast<std::uint64_t>(std::floor(static_cast<double>(allowance_) * kRetryShare)), need);
    const std::uint64_t reserve = hooks_.settings().polish_stage() ? work.finishing_reserve() : 0;
    const std::uint64_t left = work.remaining() > reserve ? work.remaining() - reserve : 0;
    return std::min(units, left);
  }

  // Work besides the searches' expansions: the stage's own collision tests and copies, one unit
  // per fixed trace they go over (about what one expansion costs), so that its allowance tracks
  // its time.
  void charge_traces(std::size_t traces) const {
    if (hooks_.context.work != nullptr) hooks_.context.work->charge(traces);
  }

  // Whether the stage has used its allowance of the run's work, or kStallShare of it since it last
  // fixed more connections at once than before (checked between reroutes, where the count is the
  // same on every run).
  bool out_of_work() const {
    const WorkBudget* work = hooks_.context.work;
    if (work == nullptr) return false;
    if (work->stage_spent()) {
      hooks_.diag("Rip-up and reroute used its share of the work budget\n");
      return true;
    }
    if (phase_units_ > 0 && work->used() - phase_from_ >= phase_units_) {
      hooks_.diag("Rip-up and reroute used its share of the work budget for breaking cycles\n");
      return true;
    }
    if (stall_units_ > 0 && work->used() - std::max(best_at_, phase_from_) >= stall_units_) {
      hooks_.diag(fmt::format("Rip-up and reroute fixed no more than {} connections at once in {} units of work\n",
                              best_, stall_units_));
      return true;
    }
    return false;
  }

  // Notes the work done when the stage fixes more connections at once than ever before.
  void note_best() {
    if (fixed_.size() <= best_ && best_at_ != kNotYet) return;
    best_saved_ = false;
    best_ = std::max(best_, fixed_.size());
    best_at_ = hooks_.context.work != nullptr ? hooks_.context.work->used() : 0;
  }

  RouteResult<PcbSolution> stopped() const {
    hooks_.diag("Stop requested, exiting rip-up and reroute\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }

  void fix(ConnectionID id, TracePath path) {
    const auto [it, added] =
        fixed_.insert_or_assign(id, FixedTrace{net_of_.at(id), std::move(path), id, exact_.contains(id)});
    patches_.erase(id);
    without_.clear();
    // A new trace joins the kept index; one that replaces another makes it stale.
    if (fixed_index_current_ && added) {
      index_trace(*fixed_index_, it->first, it->second);
    } else {
      fixed_index_current_ = false;
    }
    note_best();
    hooks_.report_progress(kPhase, fixed_, order_.size());
  }

  // Rips `blockers` up for `ripper`. The index of the traces that stay is the one the room-making
  // searches built without them, when they did. A state as large as the largest so far is kept
  // before it is left (restore_best).
  void rip(ConnectionID ripper, const std::vector<ConnectionID>& blockers) {
    if (fixed_.size() == best_ && !best_saved_) {
      best_state_ = fixed_;
      best_saved_ = true;
    }
    const std::set<ConnectionID> ripped(blockers.begin(), blockers.end());
    auto kept = without_.find(ripped);
    fixed_index_current_ = kept != without_.end() && kept->second.extra == nullptr;
    if (fixed_index_current_) fixed_index_ = kept->second.main;
    without_.clear();
    for (ConnectionID blocker : blockers) {
      fixed_.erase(blocker);
      patches_.erase(blocker);
      ++rips_[blocker];
      ripped_by_.insert_or_assign(blocker, ripper);
    }
  }

  // Goes back to the largest state: from there every connection it misses is tried again, with
  // the history of rips (walls, rippers) the stage left, so that the same trades are not made again.
  void restore_best() {
    hooks_.diag(fmt::format("Rip-up and reroute: {} connections fixed, back to the largest state ({})\n",
                            fixed_.size(), best_));
    check_invariant(best_saved_ && best_state_.size() == best_, "rip-up's largest state was not kept");
    fixed_ = best_state_;
    patches_.clear();  // a connection's trace in that state may not be the one indexed under its id
    fixed_index_current_ = false;
    without_.clear();
    hooks_.report_progress(kPhase, fixed_, order_.size());
  }

  // The fixed traces `id`'s reroute keeps as walls: its chain of rippers (kTabuDepth links).
  std::set<ConnectionID> rippers_of(ConnectionID id) const {
    std::set<ConnectionID> chain;
    std::size_t links = 0;
    for (auto it = ripped_by_.find(id); it != ripped_by_.end() && links < kTabuDepth;
         it = ripped_by_.find(it->second)) {
      ++links;
      if (it->second == id || !chain.insert(it->second).second) break;
    }
    std::erase_if(chain, [this](ConnectionID c) { return !fixed_.contains(c); });
    return chain;
  }

  // Adds `trace` (fixed under `id`) to `index`, tagged with its net, charging one unit per shape
  // pair indexed: a segment or a via, about what one expansion costs. A fixed trace goes into many
  // indexes while it stays: it is indexed once, into a patch that each adds as add_trace would.
  void index_trace(ObstacleLayers& index, ConnectionID id, const FixedTrace& trace) const {
    auto patch = patches_.find(id);
    if (patch == patches_.end()) {
      if (!patch_space_) patch_space_ = std::make_unique<ObstacleLayers>(ObstacleLayers::empty(problem_));
      patch = patches_.emplace(id,
                               patch_space_->patch_trace(trace.trace_path, board_->tag_of(trace.net_name)))
                  .first;
    }
    index.add_patch(patch->second);
    charge_traces(trace.trace_path.segments.size() + trace.trace_path.vias.size() * problem_.num_layers);
  }

  // A plain search of `id` around every fixed trace of other nets. The fixed traces are kept in
  // one index, each tagged with its net so that every net's searches leave out their own: a fixed
  // trace is added to it as it is fixed, and a rip-up takes the index the room-making searches
  // built without the ripped traces, where a world built for each search would go over every
  // fixed trace each time. The search sees the same obstacles either way.
  RouteResult<TracePath> search_among_fixed(ConnectionID id) {
    if (narrow_.contains(id)) {
      return route_narrow(id, world_of(id, TraceSets{current_index(), nullptr}),
                          needs_boost_.contains(id) ? boosted_hooks_ : hooks_, /*pad_escape=*/false);
    }
    return route_connection_around(problem_, known_, world_of(id, TraceSets{current_index(), nullptr}), id,
                                   needs_boost_.contains(id) ? boosted_hooks_ : hooks_, /*pad_escape=*/false);
  }

  // The index of every fixed trace, built again when a rip-up left it stale.
  std::shared_ptr<ObstacleLayers> current_index() {
    if (!fixed_index_current_) {
      fixed_index_ = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_));
      for (const auto& [other, trace] : fixed_) index_trace(*fixed_index_, other, trace);
      fixed_index_current_ = true;
    }
    return fixed_index_;
  }

  // Fixed traces as one or two indexes, each tagged with its net (a search leaves out its own).
  struct TraceSets {
    std::shared_ptr<ObstacleLayers> main;
    std::shared_ptr<ObstacleLayers> extra;
  };

  // The fixed traces without those in `left_out`. Kept for as long as the fixed traces stay as
  // they are (one room-making round searches the same sets again and again): a set that puts a few
  // traces back into one already built is that index and the few, unless it keeps fewer traces than
  // it leaves out; any other is built from the traces it keeps.
  TraceSets traces_without(const std::set<ConnectionID>& left_out) {
    if (left_out.empty()) return {current_index(), nullptr};
    if (auto it = without_.find(left_out); it != without_.end()) return it->second;
    const auto fresh = [this] { return std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_)); };
    const auto build_whole = [&]() -> TraceSets& {
      auto whole = fresh();
      for (const auto& [id, trace] : fixed_) {
        if (!left_out.contains(id)) index_trace(*whole, id, trace);
      }
      return without_.emplace(left_out, TraceSets{std::move(whole), nullptr}).first->second;
    };
    std::size_t out = 0;
    for (ConnectionID id : left_out) out += fixed_.contains(id) ? 1 : 0;
    // Fewer traces kept than left out: indexing them is cheaper than any index to complete.
    if (fixed_.size() - out < out) return build_whole();
    for (const auto& [built, sets] : without_) {
      if (sets.extra != nullptr || built.size() <= left_out.size() || built.size() - left_out.size() > kFewPutBack ||
          !std::includes(built.begin(), built.end(), left_out.begin(), left_out.end())) {
        continue;
      }
      auto few = fresh();
      for (ConnectionID id : built) {
        if (!left_out.contains(id) && fixed_.contains(id)) index_trace(*few, id, fixed_.at(id));
      }
      return without_.emplace(left_out, TraceSets{sets.main, std::move(few)}).first->second;
    }
    return build_whole();
  }

  // The fixed traces `walls` alone (none: the pads alone).
  TraceSets only(const std::set<ConnectionID>& walls) {
    if (walls.empty()) return TraceSets{};
    std::set<ConnectionID> others;
    for (const auto& [other, trace] : fixed_) {
      if (!walls.contains(other)) others.insert(other);
    }
    return traces_without(others);
  }

  // The world of a search for `id`: the board (with the pads' exact outlines for a connection
  // routed around them) and `sets`, all without `id`'s own net.
  ObstacleWorld world_of(ConnectionID id, const TraceSets& sets) const {
    const ObstacleTag tag = board_->tag_of(net_of_.at(id));
    ObstacleWorld world;
    world.add(exact_.contains(id) ? exact_board_->layers() : board_->layers(), tag);
    if (sets.main) world.add(sets.main, tag);
    if (sets.extra) world.add(sets.extra, tag);
    return world;
  }

  // A search of `id` with traces of the narrowest width of the board's nets, for a connection that
  // its own net's width cannot route even alone: a pad whose neighbours stand closer than that
  // width and its clearance (a wide power net on a fine-pitch part) can be left only by a thinner
  // trace, as a designer necks a trace down at such a pad. The clearance stays the net's.
  RouteResult<TracePath> route_narrow(ConnectionID id, ObstacleWorld world, const Hooks& hooks, bool pad_escape) const {
    AstarModel model = connection_search_model(problem_, id, std::move(world));
    model.width = narrow_width_;
    return pad_escape ? astar_with_pad_escape(model, hooks) : astar(model, hooks);
  }

  // How hard a search tries: plain A* (a failed search costs one search), or also again with the
  // larger budget when the budget is what failed, or also with pad escape stubs (pad_escape.h).
  enum class Effort { Plain, Boosted, Escaped };

  // A path for `id` around the pads and the traces of other nets in `obstacles`: plain A*; then,
  // unless the effort is plain, A* with the larger budget when the budget is what failed (a
  // connection found so is searched with it from then on); then, for an escaped effort, pad escape
  // stubs, which are tried only after the larger budget since each stub pair costs a search.
  RouteResult<TracePath> search(ConnectionID id, const TraceSets& obstacles, Effort effort) {
    const Hooks& plain = uncounted_ ? uncounted_hooks_ : hooks_;
    const Hooks& boosted = uncounted_ ? uncounted_boosted_hooks_ : boosted_hooks_;
    const Hooks* hooks = needs_boost_.contains(id) ? &boosted : &plain;
    const ObstacleWorld world = world_of(id, obstacles);
    if (narrow_.contains(id)) {
      auto path = route_narrow(id, world, *hooks, /*pad_escape=*/false);
      if (path || effort != Effort::Escaped || hooks_.stop_requested()) return path;
      return route_narrow(id, world, boosted, /*pad_escape=*/true);
    }
    auto path = route_connection_around(problem_, known_, world, id, *hooks, /*pad_escape=*/false);
    if (path || effort == Effort::Plain || hooks_.stop_requested()) return path;
    if (path.error().kind == RouteErrorKind::BudgetExceeded && hooks == &plain && hooks_.settings().rip_up_expansion_factor() > 1) {
      hooks_.diag(fmt::format("Searching connection {} again with a larger expansion budget\n", id));
      hooks = &boosted;
      path = route_connection_around(problem_, known_, world, id, *hooks, /*pad_escape=*/false);
      if (path) {
        needs_boost_.insert(id);
        return path;
      }
    }
    if (effort == Effort::Escaped && !hooks_.stop_requested()) {
      path = route_connection_around(problem_, known_, world, id, *hooks, /*pad_escape=*/true);
    }
    return path;
  }

  // A search of `id` around the pads' exact clearance outlines and `walls`, for a connection no
  // search finds around the square-cornered outlines even around the pads alone: the corners of two
  // rectangular pads reach out farther than their clearance, and may close a diagonal gap that a
  // trace fits through (between fine-pitch pins and a part beside them). Once found so, every
  // search of the connection goes by those outlines (world_of), and its trace says so
  // (FixedTrace::exact_pads) for the checks after the stage; the other connections keep the
  // square ones. Made once per connection, and not charged to the run's work: most connections
  // that no search finds are not closed in by corners (a long way round beyond the expansion
  // budget), and a search that finds nothing then leaves the stage's course (its allowance, its
  // stall) as it was, so such a board routes as before.
  RouteResult<TracePath> search_exact(ConnectionID id, const std::set<ConnectionID>& walls) {
    if (!exact_board_) exact_board_ = std::make_shared<const BoardObstacles>(problem_, PadOutline::Exact);
    exact_tried_.insert(id);
    exact_.insert(id);
    uncounted_ = true;
    auto path = search(id, only(walls), Effort::Escaped);
    uncounted_ = false;
    if (path) {
      hooks_.diag(fmt::format("Rip-up and reroute: connection {} is routed around the pads' exact outlines\n", id));
    } else {
      exact_.erase(id);
    }
    return path;
  }

  // A path for `id` around the pads alone: the one the retry found (retry_outgrown), else an
  // escaped search.
  RouteResult<TracePath> search_alone(ConnectionID id) {
    if (auto it = retried_.find(id); it != retried_.end()) return it->second;
    return search(id, TraceSets{}, Effort::Escaped);
  }

  // A path for `id` that crosses the other nets' fixed traces (but `walls`) at a toll rather than
  // going round them: the way round the pads alone may cross a whole bundle of traces where a
  // short detour would cross one or two. Searched with the larger budget.
  RouteResult<TracePath> search_tolled(ConnectionID id, const std::set<ConnectionID>& walls) {
    // The traces each tier's index leaves out: every fixed trace but the tier's own.
    std::array<std::set<ConnectionID>, kTollTiers> left_out;
    std::array<bool, kTollTiers> used{};
    for (const auto& [other, trace] : fixed_) {
      const std::size_t tier = walls.contains(other) ? kTollTiers : std::min(rips(other), kTollTiers - 1);
      for (std::size_t k = 0; k < kTollTiers; ++k) {
        if (k != tier) left_out[k].insert(other);
      }
      if (tier < kTollTiers && trace.net_name != net_of_.at(id)) used[tier] = true;
    }
    const ObstacleTag tag = board_->tag_of(net_of_.at(id));
    AstarModel model = connection_search_model(problem_, id, world_of(id, only(walls)));
    if (narrow_.contains(id)) model.width = narrow_width_;
    for (std::size_t k = 0; k < kTollTiers; ++k) {
      if (!used[k]) continue;
      const TraceSets sets = traces_without(left_out[k]);
      const double weight = static_cast<double>((k + 1) * (k + 1));
      AstarModel::TolledTraces tolled{ObstacleWorld{}, hooks_.settings().rip_up_toll() * weight};
      tolled.traces.add(sets.main, tag);
      if (sets.extra) tolled.traces.add(sets.extra, tag);
      model.tolled.push_back(std::move(tolled));
    }
    model.straighten_around = world_of(id, TraceSets{current_index(), nullptr});
    return astar(model, boosted_hooks_);
  }

  // The fixed traces of other nets that `path` of `id` collides with, the least often ripped
  // first (ties by id): the order in which they are put back when looking for fewer blockers is
  // the reverse.
  std::vector<ConnectionID> blockers_of(ConnectionID id, const TracePath& path) const {
    charge_traces(fixed_.size());
    ObstacleLayers layers = ObstacleLayers::empty(problem_);
    layers.add_trace(path);
    const ObstacleWorld world = borrowed_world(layers);
    const NetName& net = net_of_.at(id);
    std::vector<ConnectionID> out;
    for (const auto& [other, trace] : fixed_) {
      if (trace.net_name == net) continue;
      const AstarCheckStruct check{trace.trace_path, border_, world, problem_.num_layers};
      if (!check.check(collision_)) out.push_back(other);
    }
    std::stable_sort(out.begin(), out.end(), [this](ConnectionID a, ConnectionID b) { return rips(a) < rips(b); });
    return out;
  }

  std::size_t rips(ConnectionID id) const {
    auto it = rips_.find(id);
    return it == rips_.end() ? 0 : it->second;
  }

  // Whether `path` of `id` keeps clear of the other nets' traces that stay once `blockers` are
  // ripped up, by the check every known trace passes before it is reused (the pads are the
  // search's own business, as in the other searches).
  bool fits_after_rip(ConnectionID id, const TracePath& path, const std::vector<ConnectionID>& blockers) {
    const TraceSets stay = traces_without(std::set<ConnectionID>(blockers.begin(), blockers.end()));
    const ObstacleTag tag = board_->tag_of(net_of_.at(id));
    ObstacleWorld world;
    world.add(stay.main, tag);
    if (stay.extra) world.add(stay.extra, tag);
    const AstarCheckStruct check{path, border_, world, problem_.num_layers};
    return check.check(collision_);
  }

  // A path for `id` and the traces it needs ripped up: around the pads alone first, then around
  // everything but that path's blockers, then with the most often ripped blockers put back one by
  // one while a path is still found; `walls` (fixed traces) are never ripped up. None when the
  // connection cannot be routed even alone (with the walls).
  std::optional<Reroute> make_room(ConnectionID id, const std::set<ConnectionID>& walls) {
    auto alone = walls.empty() ? search_alone(id) : search(id, only(walls), Effort::Escaped);
    const bool outgrown = !alone && alone.error().kind == RouteErrorKind::BudgetExceeded;
    if (!alone && !hooks_.stop_requested() && !narrow_.contains(id) &&
        narrow_width_ < problem_.nets.find(net_of_.at(id))->trace_width) {
      alone = route_narrow(id, world_of(id, only(walls)), boosted_hooks_, /*pad_escape=*/true);
      if (alone) {
        hooks_.diag(fmt::format("Rip-up and reroute: connection {} is routed {} mm wide\n", id, narrow_width_));
        narrow_.insert(id);
      }
    }
    if (!alone && !exact_tried_.contains(id) && !hooks_.stop_requested()) {
      alone = search_exact(id, walls);
    }
    if (!alone) {
      if (walls.empty() && !hooks_.stop_requested()) {
        alone_fails_.insert(id);
        if (outgrown) outgrown_.insert(id);
      }
      return std::nullopt;
    }
    Reroute best{*alone, blockers_of(id, *alone)};
    // A way round the pads alone that crosses a bundle of traces: the tolled search may find one
    // that crosses a few.
    if (best.blockers.size() >= kTollFrom && hooks_.settings().rip_up_toll() > 0.0 && !hooks_.stop_requested()) {
      if (auto tolled = search_tolled(id, walls)) {
        std::vector<ConnectionID> blockers = blockers_of(id, *tolled);
        if (cost(blockers) < cost(best.blockers)) best = Reroute{std::move(*tolled), std::move(blockers)};
      }
    }

    std::set<ConnectionID> left_out(best.blockers.begin(), best.blockers.end());
    if (auto around = search(id, traces_without(left_out), Effort::Boosted)) {
      std::vector<ConnectionID> blockers = blockers_of(id, *around);
      if (blockers.size() <= best.blockers.size()) best = Reroute{std::move(*around), std::move(blockers)};
    }

    // Walls: the traces ripped up at least as often as the costliest blocker stay where they are,
    // and the path goes round them, ripping up less contested traces instead (the history that
    // keeps connections from taking each other's place in turn).
    for (std::size_t round = 0; round < kWallRounds && !hooks_.stop_requested(); ++round) {
      std::size_t most = 0;
      for (ConnectionID b : best.blockers) most = std::max(most, rips(b));
      if (most == 0) break;
      std::set<ConnectionID> cheaper;
      for (const auto& [other, trace] : fixed_) {
        if (rips(other) < most && !walls.contains(other)) cheaper.insert(other);
      }
      auto around = search(id, traces_without(cheaper), Effort::Boosted);
      if (!around) break;
      std::vector<ConnectionID> blockers = blockers_of(id, *around);
      if (cost(blockers) >= cost(best.blockers)) break;
      best = Reroute{std::move(*around), std::move(blockers)};
    }

    // Put back the most often ripped blockers one at a time while a path still goes around them.
    std::set<ConnectionID> tried;
    for (std::size_t t = 0; t < kShrinkTries && best.blockers.size() > 1 && !hooks_.stop_requested(); ++t) {
      const auto kept = std::find_if(best.blockers.rbegin(), best.blockers.rend(),
                                     [&tried](ConnectionID b) { return !tried.contains(b); });
      if (kept == best.blockers.rend()) break;
      tried.insert(*kept);
      std::set<ConnectionID> fewer(best.blockers.begin(), best.blockers.end());
      fewer.erase(*kept);
      auto around = search(id, traces_without(fewer), Effort::Plain);
      if (!around) continue;
      std::vector<ConnectionID> blockers = blockers_of(id, *around);
      if (cost(blockers) < cost(best.blockers)) best = Reroute{std::move(*around), std::move(blockers)};
    }
    // A path is fixed only if it passes the check every fixed trace passes.
    if (!fits_after_rip(id, best.path, best.blockers)) {
      hooks_.diag(fmt::format("Rip-up and reroute: the path of connection {} still collides\n", id));
      return std::nullopt;
    }
    return best;
  }

  // For a connection that cannot be routed while the connection that ripped it up stays where it
  // is (its ripper's path takes its only way out, as two neighbouring pins of a fine-pitch part
  // can): its path around the pads alone, and the ripper's path around that one. Both are fixed
  // together, the traces either crosses ripped up (the ripper among them), so that the pair
  // settles side by side instead of taking each other's place. None when the ripper finds no path
  // beside it, or when more than kMaxRipsForPair traces would go.
  std::optional<Reroute> route_beside_ripper(ConnectionID id) {
    const auto ripper = ripped_by_.find(id);
    if (ripper == ripped_by_.end() || !fixed_.contains(ripper->second)) return std::nullopt;
    const ConnectionID rival = ripper->second;
    auto path = narrow_.contains(id) ? route_narrow(id, world_of(id, TraceSets{}), boosted_hooks_, /*pad_escape=*/true)
                                     : search_alone(id);
    if (!path || hooks_.stop_requested()) return std::nullopt;
    // The path is not fixed: indexed on its own, not as the patch kept for a fixed trace.
    auto beside = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_));
    beside->add_trace(*path, board_->tag_of(net_of_.at(id)));
    charge_traces(path->segments.size() + path->vias.size() * problem_.num_layers);
    auto rival_path = search(rival, TraceSets{beside, nullptr}, Effort::Escaped);
    if (!rival_path) return std::nullopt;
    std::set<ConnectionID> both{rival};
    for (ConnectionID b : blockers_of(id, *path)) both.insert(b);
    for (ConnectionID b : blockers_of(rival, *rival_path)) both.insert(b);
    std::vector<ConnectionID> blockers(both.begin(), both.end());
    if (blockers.size() > kMaxRipsForPair || !fits_after_rip(id, *path, blockers) ||
        !fits_after_rip(rival, *rival_path, blockers)) {
      return std::nullopt;
    }
    return Reroute{std::move(*path), std::move(blockers), std::pair{rival, std::move(*rival_path)}};
  }

  // What ripping `blockers` up costs: each counts by the square of one more than its earlier
  // rips, so that one trace ripped again and again costs more than a few fresh ones.
  std::size_t cost(const std::vector<ConnectionID>& blockers) const {
    std::size_t total = 0;
    for (ConnectionID b : blockers) total += (1 + rips(b)) * (1 + rips(b));
    return total;
  }

  const PcbProblem& problem_;
  const Hooks& hooks_;
  std::shared_ptr<const BoardObstacles> board_;
  std::array<Collider, 4> border_;
  FixedTraces fixed_;
  std::vector<ConnectionID> order_;  // shortest span first, ties in problem order
  std::map<ConnectionID, NetName> net_of_;
  std::map<ConnectionID, std::size_t> rips_;
  std::map<ConnectionID, ConnectionID> ripped_by_;  // the connection each was last ripped up for
  std::set<ConnectionID> needs_boost_;
  std::set<ConnectionID> alone_fails_;  // not routed even around the pads alone (make_room)
  // Of those, the ones whose search ran out of the larger budget rather than finding no way
  // (retry_outgrown).
  std::set<ConnectionID> outgrown_;
  std::map<ConnectionID, TracePath> retried_;  // the paths the retry found around the pads alone
  std::set<ConnectionID> narrow_;  // routed at narrow_width_ (route_narrow)
  std::set<ConnectionID> exact_;        // searched around the pads' exact outlines (search_exact)
  std::set<ConnectionID> exact_tried_;  // search_exact made
  std::shared_ptr<const BoardObstacles> exact_board_;  // the board so, once needed
  // The searches of search_exact: the run's hooks and the larger budget's, charging no work.
  Hooks uncounted_hooks_;
  Hooks uncounted_boosted_hooks_;
  bool uncounted_ = false;
  float narrow_width_ = 0.0f;      // the narrowest trace width of the board's nets
  KnownTraces known_;
  // Every fixed trace, tagged with its net, while fixed_index_current_ (search_among_fixed).
  std::shared_ptr<ObstacleLayers> fixed_index_;
  bool fixed_index_current_ = false;
  // The fixed traces indexed (index_trace), while they stay fixed, and the set they are indexed in.
  mutable std::map<ConnectionID, TracePatch> patches_;
  mutable std::unique_ptr<ObstacleLayers> patch_space_;
  // The indexes built for the current fixed traces, by the set they leave out (traces_without).
  std::map<std::set<ConnectionID>, TraceSets> without_;
  Settings boosted_settings_;
  Hooks boosted_hooks_;
  // The most connections fixed at once so far, and the run's work used when that was first reached
  // (stall_units_: how much more the stage may use without fixing more; 0: no such end).
  static constexpr std::uint64_t kNotYet = UINT64_MAX;
  std::size_t best_ = 0;
  std::uint64_t best_at_ = kNotYet;
  std::uint64_t stall_units_ = 0;
  // The stage's allowance of the run's work as it began (0: none).
  std::uint64_t allowance_ = 0;
  // The cycle-breaking phase's start and allowance (break_cycles; 0: not begun).
  std::uint64_t phase_from_ = 0;
  std::uint64_t phase_units_ = 0;
  // The largest state, kept as the stage leaves it (best_saved_), and how far below it the
  // cycle-breaking phase may drift before it goes back to it.
  FixedTraces best_state_;
  bool best_saved_ = false;
  std::size_t drift_ = kMinDrift;
  mutable CollisionScratch collision_;  // the memory of the stage's own collision tests (one thread)
};

}  // namespace

RouteResult<PcbSolution> rip_up_and_reroute(const PcbProblem& problem, const FixedTraces& start,
                                            const Hooks& hooks) {
  if (hooks.stop_requested()) return route_error(RouteErrorKind::Stopped, "Stop requested");
  RipUpStage stage(problem, start, hooks);
  return stage.run();
}

std::string rip_up_left_message(std::size_t unrouted, std::size_t total) {
  return fmt::format("Rip-up and reroute left {} of {} connections unrouted", unrouted, total);
}

}  // namespace corvane
