#include "router/proba_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "geometry/collider.h"
#include "router/astar.h"
#include "router/astar_model.h"
#include "router/obstacles.h"
#include "router/posterior.h"
#include "router/search_pictures.h"
#include "router/random.h"
#include "router/trace_check.h"
#include "router/work_budget.h"
#include "util/error.h"
#include "util/thread_pool.h"

namespace corvane {
namespace {

// Seeded anew for every sampling call, so that every call draws the same sequence.
constexpr std::uint64_t kSamplingSeed = 42;
// Posterior passes after each sampling iteration.
constexpr int kUpdatesPerIteration = 10;

const Pad& pad_of(const NetInfo& net, const std::string& name) {
  const Pad* pad = net.pads.find(name);
  if (pad == nullptr) invariant_failure("no entry found for key");
  return *pad;
}

// The A* input for `connection` of `net` in the obstacle world `obstacles`.
AstarModel astar_model_for(const PcbProblem& problem, const NetInfo& net, const Connection& connection,
                           ObstacleWorld obstacles) {
  const Pad& start = pad_of(net, connection.start_pad);
  const Pad& end = pad_of(net, connection.end_pad);
  AstarModel model;
  model.board_center = problem.center;
  model.board_size = problem.size;
  model.start = FixedVec2::from_float_vec2(start.position).floor_to_even();
  model.end = FixedVec2::from_float_vec2(end.position).floor_to_even();
  model.num_layers = problem.num_layers;
  model.obstacles = std::move(obstacles);
  model.width = net.trace_width;
  model.clearance = net.clearance;
  model.via_diameter = net.via_diameter;
  model.start_layers = start.layer;
  model.end_layers = end.layer;
  return model;
}

[[noreturn]] void missing_state(ConnectionID c) {
  invariant_failure(fmt::format("{} not found in connection_to_traces", c));
}

// One net's part of a sampling round: the worlds its attempts search in (drawn before any search)
// and what its searches make.
struct NetRound {
  const NetName* name = nullptr;
  const NetInfo* net = nullptr;
  ObstacleTag tag = kNoObstacleTag;
  std::size_t target = 0;  // new traces wanted per connection
  bool others = false;     // another net has a connection
  // Per attempt, the drawn candidates (indices of the round's patches); empty when nothing is drawn.
  std::vector<std::vector<std::uint32_t>> worlds;
  std::deque<std::pair<ConnectionID, TracePath>> made;  // new candidates in the order made
  std::size_t searches = 0;          // its A* calls, counted in the statistics once the round ends
  std::vector<std::string> printed;  // its lines, printed once the round ends
  // Its searches' work, counted apart from the other nets' so that the round can tell which nets
  // fit the search's share whatever the threads' timing; the run's budget is charged once the
  // round ends.
  std::unique_ptr<WorkBudget> work = std::make_unique<WorkBudget>(UINT64_MAX);
  // Set once the net cannot be among the nets the round keeps: its searches end there.
  std::shared_ptr<std::atomic<bool>> cut = std::make_shared<std::atomic<bool>>(false);
  // The sizes of its connections' known-trace lists before the round, to put back when dropped.
  std::vector<std::pair<ConnectionID, std::size_t>> known_before;
};


// One sampling round of a model, in its phases: the worlds drawn for every net, the nets'
// searches, and their candidates taken into the model.
class SamplingRound {
 public:
  SamplingRound(ProbaModel& model, const PcbProblem& problem, KnownTraces& known_traces, const Hooks& hooks)
      : model_(model), problem_(problem), known_traces_(known_traces), hooks_(hooks),
        border_(board_border_colliders(problem.center, problem.size)),
        board_(board_obstacles_for(problem, hooks.context)),
        max_attempts_(hooks.settings().max_trace_generation_attempts()),
        share_left_(hooks.context.work != nullptr ? hooks.context.work->stage_left() : UINT64_MAX) {
    collect_fixed_obstacles();
    collect_candidate_paths();
  }

  // Every world the round will search in, net by net. A net's attempts all run when another net
  // has a connection (its count of new traces never reaches the target), so the worlds, and with
  // them every random draw, are known before any search: drawn here in the order the searches
  // would draw them, they leave the searches free to run in any order. False on a stop request.
  bool draw_worlds();

  // The nets' searches, net by net on this thread, or spread over the run's threads. A net's
  // searches touch only its own connections' candidate paths and known traces, and its lines are
  // kept and printed afterwards in net order, so both ways give the same round. Searches with kept
  // lines show no pictures, so the round runs here, printing as it goes, while someone steps
  // through them. Returns how many nets, in net order, the round keeps: all of them, or those
  // whose summed work fits the search's share (what it had left when the round began); a net past
  // them stops at its next search. The count is the same on every run and thread count: a net is
  // cut only when the work already counted for it and the nets before it is more than the share,
  // and that work only grows, so no net of the kept ones is ever cut. After a stop request every
  // net is kept with what it found.
  std::size_t search();

  // The new candidates of the first `kept` nets, in the order a single thread makes them (net by
  // net, attempt by attempt), with the model's next ids. Returns how many it took in.
  std::size_t adopt_candidates(std::size_t kept);

  // The known traces the nets from `kept` on added, taken out again.
  void drop_nets_from(std::size_t kept);

 private:
  // The fixed traces, each tagged with its net: every net's searches leave out their own.
  void collect_fixed_obstacles();
  // Paths of each open connection's candidates, old and made during this round (a net's searches
  // add to its own connections' lists only).
  void collect_candidate_paths();
  // One candidate or none for every open connection of nets other than `net`, in id order.
  void draw_world(const NetInfo& net, const std::map<ProbaTraceID, double>& normalized,
                  std::vector<std::uint32_t>& world);
  // The index of `path`'s patch among the round's, made when first drawn.
  std::uint32_t patch_of(const TracePath& path);
  // The searches of one net, in its drawn worlds.
  void search_net(NetRound& round, const Hooks& net_hooks);
  // The hooks of one net's searches: its own work count and cut flag; with `keep_lines`, its
  // lines kept in the net's record and no pictures.
  Hooks hooks_for(NetRound& round, bool keep_lines) const;
  // True when the work counted so far for the nets up to `round` (in net order) is more than the
  // share: that net cannot be among the nets the round keeps.
  bool past_share(const NetRound& round) const;
  // A path of `c` that fits `fits`: one of its candidates (nothing to add), one found before and
  // kept in the known traces, or a new search's. Nothing when its search fails. The fits are
  // tested with the net's own collision scratch (nets run on several threads).
  void search_connection(NetRound& round, const Hooks& net_hooks, ConnectionID c, const Connection& connection,
                         const ObstacleWorld& world_obstacles, std::set<ConnectionID>& failed_connections,
                         std::map<ConnectionID, std::size_t>& own_generated, CollisionScratch& collision);

  ProbaModel& model_;
  const PcbProblem& problem_;
  KnownTraces& known_traces_;
  const Hooks& hooks_;
  const std::array<Collider, 4> border_;
  const std::shared_ptr<const BoardObstacles> board_;
  const std::size_t max_attempts_;
  // What the search's share of the work had left when the round began (UINT64_MAX: no budget).
  const std::uint64_t share_left_;
  std::shared_ptr<ObstacleLayers> fixed_obstacles_;
  std::map<ConnectionID, std::vector<const TracePath*>> candidate_paths_;
  // The drawn candidates, each indexed once (untagged, as a sampled world holds them) and added to
  // the worlds of every net and attempt that draws it; patch_index_ is for look-ups only.
  std::vector<TracePatch> patches_;
  std::unordered_map<const TracePath*, std::uint32_t> patch_index_;
  std::unique_ptr<ObstacleLayers> patch_space_;
  std::vector<NetRound> rounds_;
  ChaCha12Rng rng_ = ChaCha12Rng::seed_from_u64(kSamplingSeed);
};

void SamplingRound::collect_fixed_obstacles() {
  for (const auto& [id, state] : model_.connection_to_traces) {
    if (const FixedTrace* fixed = std::get_if<FixedTrace>(&state)) {
      if (!fixed_obstacles_) fixed_obstacles_ = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_));
      fixed_obstacles_->add_trace(fixed->trace_path, board_->tag_of(fixed->net_name));
    }
  }
}

void SamplingRound::collect_candidate_paths() {
  for (const auto& [id, state] : model_.connection_to_traces) {
    if (const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state)) {
      std::vector<const TracePath*>& paths = candidate_paths_[id];
      for (const auto& [trace_id, trace] : *candidates) paths.push_back(&trace->trace_path);
    }
  }
}

bool SamplingRound::draw_worlds() {
  const std::map<ProbaTraceID, double> normalized = normalized_posteriors(model_, hooks_.settings());
  rounds_.reserve(problem_.nets.size());
  for (const auto& [net_name, net] : problem_.nets) {
    if (hooks_.stop_requested()) return false;
    if (model_.next_iteration != 1 && model_.next_iteration != 2) {
      invariant_failure(
          "assertion failed: self.next_iteration == NonZeroUsize::new(1).unwrap() ||\n"
          "    self.next_iteration == NonZeroUsize::new(2).unwrap()");
    }
    NetRound& round = rounds_.emplace_back();
    round.name = &net_name;
    round.net = &net;
    round.tag = board_->tag_of(net_name);
    round.target = model_.next_iteration == 1 ? Settings::first_iteration_num_traces()
                                              : hooks_.settings().second_iteration_num_traces();
    for (const auto& [c, state] : model_.connection_to_traces) {
      if (!net.connections.contains(c)) round.others = true;
    }
    if (round.target == 0 || !round.others) continue;  // no attempt, or no world to draw
    round.worlds.resize(max_attempts_);
    for (std::vector<std::uint32_t>& world : round.worlds) draw_world(net, normalized, world);
  }
  return true;
}

void SamplingRound::draw_world(const NetInfo& net, const std::map<ProbaTraceID, double>& normalized,
                               std::vector<std::uint32_t>& world) {
  std::vector<double> weights;
  for (const auto& [c, state] : model_.connection_to_traces) {
    if (net.connections.contains(c)) continue;
    const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state);
    if (candidates == nullptr) continue;
    weights.clear();
    double sum = 0.0;
    for (const auto& [trace_id, trace] : *candidates) {
      const auto weight = normalized.find(trace_id);
      if (weight == normalized.end()) invariant_failure("no entry found for key");
      weights.push_back(weight->second);
      sum += weight->second;
    }
    weights.push_back(1.0 - sum);
    const std::size_t index = weighted_choice(weights, rng_);
    if (index < candidates->size()) world.push_back(patch_of(std::next(candidates->begin(), index)->second->trace_path));
  }
}

std::uint32_t SamplingRound::patch_of(const TracePath& path) {
  const auto [it, added] = patch_index_.emplace(&path, static_cast<std::uint32_t>(patches_.size()));
  if (added) {
    if (!patch_space_) patch_space_ = std::make_unique<ObstacleLayers>(ObstacleLayers::empty(problem_));
    patches_.push_back(patch_space_->patch_trace(path));
  }
  return it->second;
}

void SamplingRound::search_net(NetRound& round, const Hooks& net_hooks) {
  const NetInfo& net = *round.net;
  std::map<ConnectionID, std::size_t> own_generated;
  for (const auto& [c, connection] : net.connections) own_generated.emplace(c, 0);
  // Some connection of the model still lacks new traces (the other nets' never get any here).
  const auto unsatisfied = [&] {
    if (round.target == 0) return false;
    if (round.others) return true;
    return std::any_of(own_generated.begin(), own_generated.end(),
                       [&](const auto& entry) { return entry.second < round.target; });
  };
  const auto sampled = std::make_shared<ObstacleLayers>(ObstacleLayers::empty(problem_));
  static const std::vector<std::uint32_t> kNoWorld;
  CollisionScratch collision;
  for (const auto& [c, connection] : net.connections) {
    const auto known = known_traces_.find(c);
    if (known != known_traces_.end()) round.known_before.emplace_back(c, known->second.size());
  }

  // Room in the sampled set for the largest world of each layer: the attempts' worlds then cost no
  // storage growth, and the net's attempts reuse it.
  for (std::size_t layer = 0; layer < problem_.num_layers; ++layer) {
    std::size_t tiles = 0, obstacles = 0;
    for (const std::vector<std::uint32_t>& world : round.worlds) {
      std::size_t world_tiles = 0, world_obstacles = 0;
      for (std::uint32_t patch : world) {
        world_tiles += patches_[patch].grids[layer].tiles();
        world_obstacles += patches_[patch].grids[layer].size();
      }
      tiles = std::max(tiles, world_tiles);
      obstacles = std::max(obstacles, world_obstacles);
    }
    sampled->grids[layer].reserve(tiles, obstacles);
  }

  std::size_t attempts = 0;
  // After a stop request, or once the net is cut, every search would fail at once: the remaining
  // attempts are not worth their checks.
  while (attempts < max_attempts_ && unsatisfied() && !net_hooks.stop_requested()) {
    const std::vector<std::uint32_t>& world = round.worlds.empty() ? kNoWorld : round.worlds[attempts];
    ++attempts;
    std::set<ConnectionID> failed_connections;

    // The board's pads and the fixed traces of the other nets, built once, and the sampled
    // candidates with their vias (a via left out here is a via the candidate search may run
    // into), added for this attempt only.
    ObstacleWorld world_obstacles;
    world_obstacles.add(board_->layers(), round.tag);
    if (fixed_obstacles_) world_obstacles.add(fixed_obstacles_, round.tag);
    sampled->clear();
    for (std::uint32_t patch : world) sampled->add_patch(patches_[patch]);
    if (!world.empty()) world_obstacles.add(sampled);

    for (const auto& [c, connection] : net.connections) {
      search_connection(round, net_hooks, c, *connection, world_obstacles, failed_connections, own_generated,
                        collision);
    }
  }
}

void SamplingRound::search_connection(NetRound& round, const Hooks& net_hooks, ConnectionID c,
                                      const Connection& connection, const ObstacleWorld& world_obstacles,
                                      std::set<ConnectionID>& failed_connections,
                                      std::map<ConnectionID, std::size_t>& own_generated,
                                      CollisionScratch& collision) {
  const auto state = model_.connection_to_traces.find(c);
  if (state == model_.connection_to_traces.end()) missing_state(c);
  if (!std::holds_alternative<ProbaTraces>(state->second)) return;
  if (failed_connections.contains(c)) {
    net_hooks.diag(fmt::format("{} already failed, skipping\n", c));
    return;
  }
  if (own_generated[c] >= round.target) return;
  const auto fits = [&](const TracePath& path) {
    return AstarCheckStruct{path, border_, world_obstacles, problem_.num_layers}.check(collision,
                                                                                      net_hooks.context.diagnostics);
  };
  std::vector<const TracePath*>& paths = candidate_paths_.find(c)->second;
  if (std::any_of(paths.begin(), paths.end(), [&](const TracePath* p) { return fits(*p); })) return;

  const auto known = known_traces_.find(c);
  if (known == known_traces_.end()) invariant_failure("no entry found for key");
  std::optional<TracePath> taken;
  bool known_already = false;
  for (const TracePath& path : known->second) {
    if (fits(path)) {
      taken = path;
      known_already = true;
      break;
    }
  }
  if (!taken) {
    // The search's share may run out inside a round: a net that can no longer be kept ends here.
    if (past_share(round)) {
      round.cut->store(true);
      return;
    }
    ++round.searches;
    auto routed = astar(astar_model_for(problem_, *round.net, connection, world_obstacles), net_hooks);
    if (!routed) {
      net_hooks.diag(fmt::format("A* algorithm failed: {}\n", routed.error().message));
      failed_connections.insert(c);
      return;
    }
    taken = std::move(*routed);
  }
  // A trace taken from the known ones stays there once: a second copy behind the first would
  // never be taken before it.
  if (!known_already) known->second.push_back(*taken);
  round.made.emplace_back(c, std::move(*taken));
  paths.push_back(&round.made.back().second);
  ++own_generated[c];
}

Hooks SamplingRound::hooks_for(NetRound& round, bool keep_lines) const {
  Hooks net_hooks = hooks_;
  net_hooks.context.work = round.work.get();
  net_hooks.yield_flag = round.cut;
  if (keep_lines) {
    net_hooks.submit_render_model = nullptr;
    net_hooks.context.diagnostics = [&round](std::string_view text) { round.printed.emplace_back(text); };
  }
  return net_hooks;
}

bool SamplingRound::past_share(const NetRound& round) const {
  if (share_left_ == UINT64_MAX) return false;
  std::uint64_t sum = 0;
  for (const NetRound& earlier : rounds_) {
    sum += earlier.work->used();
    if (sum > share_left_) return true;
    if (&earlier == &round) break;
  }
  return false;
}

std::size_t SamplingRound::search() {
  ThreadPool* pool = hooks_.context.workers;
  const bool watched_closely = hooks_.submit_render_model && hooks_.context.get_command_level() < 4;
  if (watched_closely) {
    for (NetRound& round : rounds_) search_net(round, hooks_for(round, false));
  } else if (pool == nullptr || pool->threads() < 2 || rounds_.size() < 2) {
    for (NetRound& round : rounds_) search_net(round, hooks_for(round, true));
  } else {
    pool->run(rounds_.size(), [&](std::size_t i) { search_net(rounds_[i], hooks_for(rounds_[i], true)); });
  }
  // The nets kept: after a stop request all of them (the run ends on what they found); else the
  // first ones whose summed work fits the share.
  std::size_t kept = rounds_.size();
  std::uint64_t kept_work = 0;
  const bool stopped = hooks_.stop_requested();
  for (std::size_t i = 0; i < rounds_.size(); ++i) {
    const std::uint64_t work = rounds_[i].work->used();
    if (!stopped && kept_work + work > share_left_) {
      kept = i;
      break;
    }
    kept_work += work;
  }
  WorkBudget* budget = hooks_.context.work;
  if (budget != nullptr) {
    budget->charge(kept_work);
    if (kept < rounds_.size()) budget->spend_stage();
  }
  for (std::size_t i = 0; i < kept; ++i) {
    for (const std::string& line : rounds_[i].printed) hooks_.diag(line);
    for (std::size_t n = 0; n < rounds_[i].searches; ++n) hooks_.statistics().increment_bayesian_path_finding_calls();
  }
  if (kept < rounds_.size()) hooks_.diag("Sampling stopped: the search used its share of the work budget\n");
  return kept;
}

void SamplingRound::drop_nets_from(std::size_t kept) {
  for (std::size_t i = kept; i < rounds_.size(); ++i) {
    for (const auto& [c, size] : rounds_[i].known_before) {
      std::vector<TracePath>& known = known_traces_.find(c)->second;
      known.erase(known.begin() + static_cast<std::ptrdiff_t>(size), known.end());
    }
  }
}

std::size_t SamplingRound::adopt_candidates(std::size_t kept) {
  std::size_t adopted = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    NetRound& round = rounds_[i];
    adopted += round.made.size();
    for (auto& [c, path] : round.made) {
      auto candidate = std::make_shared<ProbaTrace>(ProbaTrace{
          .net_name = *round.name,
          .trace_path = std::move(path),
          .iteration = model_.next_iteration,
          .connection_id = c,
          .proba_trace_id = ProbaTraceID(model_.next_trace_id++),
          .posterior = std::nullopt,
          .pending_posterior = std::nullopt,
      });
      const auto state = model_.connection_to_traces.find(c);
      if (state == model_.connection_to_traces.end()) missing_state(c);
      ProbaTraces* candidates = std::get_if<ProbaTraces>(&state->second);
      if (candidates == nullptr) {
        invariant_failure(fmt::format("{} has fixed traces, cannot add probabilistic trace", c));
      }
      const ProbaTraceID id = candidate->proba_trace_id;
      if (!candidates->emplace(id, std::move(candidate)).second) {
        invariant_failure(fmt::format("{} already exists for {}", id, c));
      }
    }
  }
  return adopted;
}

}  // namespace

std::string to_string(ProbaTraceID id) { return fmt::format("ProbaTraceID({})", id.value()); }

double prior_probability(std::size_t iteration, const Settings& settings) {
  if (iteration == 1) return settings.first_iteration_prior_probability();
  if (iteration == 2) return settings.second_iteration_prior_probability();
  invariant_failure(
      "assertion failed: self.iteration == NonZeroUsize::new(1).unwrap() ||\n"
      "    self.iteration == NonZeroUsize::new(2).unwrap()");
}

double ProbaTrace::probability(const Settings& settings) const {
  return posterior ? *posterior : prior_probability(iteration, settings);
}

RouteResult<ProbaModel> ProbaModel::create(const PcbProblem& problem,
                                           const SharedFixedTraces& fixed_traces,
                                           std::vector<ConnectionID> fix_sequence,
                                           KnownTraces& known_traces, const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not creating ProbaModel\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }
  ProbaModel model;
  model.fix_sequence = std::move(fix_sequence);
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (const FixedTrace* fixed = fixed_traces.find(id)) {
        model.connection_to_traces.insert_or_assign(id, ConnectionState{*fixed});
      } else {
        model.connection_to_traces.insert_or_assign(id, ConnectionState{ProbaTraces{}});
      }
    }
  }

  hooks.diag("Before displaying proba model\n");
  model.display(2, problem, hooks);
  hooks.diag("After displaying proba model\n");

  const std::size_t iterations = hooks.settings().sample_iterations();
  for (std::size_t i = 1; i <= iterations; ++i) {
    hooks.diag(fmt::format("Sampling new traces for iteration {}\n", i));
    const SamplingEnd end = model.sample_new_traces(problem, known_traces, hooks);
    // A round ends with every search joined: the count the budget sees here is the same on every
    // run and thread count.
    work_checkpoint(hooks);
    // Stopped before the first round kept anything: there is no model to speak of.
    if (end == SamplingEnd::Stopped && i == 1) {
      hooks.diag("Stop requested, not finishing ProbaModel\n");
      return route_error(RouteErrorKind::Stopped, "Stop requested");
    }
    // The search's share is spent, or the run is stopped: the candidates found so far are still
    // worth fixing (the search does so without sampling again), so the model is finished with
    // them rather than thrown away; nothing is shown.
    if (end != SamplingEnd::Complete || hooks.stop_requested()) {
      if (end != SamplingEnd::Stopped) {
        for (int pass = 0; pass < kUpdatesPerIteration; ++pass) update_posterior(model, hooks.settings());
      }
      hooks.diag("Sampling ended early: the model keeps the candidates found so far\n");
      return model;
    }
    hooks.diag("Done sampling new traces\n");
    model.display(2, problem, hooks);
    for (int pass = 0; pass < kUpdatesPerIteration; ++pass) {
      update_posterior(model, hooks.settings());
      model.display(1, problem, hooks);
    }
    hooks.diag("Updated posterior\n");
    model.display(2, problem, hooks);
  }
  return model;
}

ProbaModel::SamplingEnd ProbaModel::sample_new_traces(const PcbProblem& problem, KnownTraces& known_traces,
                                                      const Hooks& hooks) {
  SamplingRound round(*this, problem, known_traces, hooks);
  if (!round.draw_worlds()) return SamplingEnd::Stopped;
  const std::size_t kept = round.search();
  round.drop_nets_from(kept);
  const bool whole = kept == problem.nets.size() && !hooks.stop_requested();
  if (round.adopt_candidates(kept) == 0 && !whole) return SamplingEnd::Stopped;
  rebuild_collision_adjacency(problem);
  ++next_iteration;
  return whole ? SamplingEnd::Complete : SamplingEnd::Cut;
}

void ProbaModel::rebuild_collision_adjacency(const PcbProblem& problem) {
  // Candidates of different nets whose traces collide.
  collision_adjacency.clear();
  std::map<ConnectionID, std::size_t> connection_id_to_net_id;
  std::size_t net_index = 0;
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) connection_id_to_net_id.emplace(id, net_index);
    ++net_index;
  }
  std::vector<std::vector<const ProbaTrace*>> net_to_proba_traces(problem.nets.size());
  for (const auto& [c, state] : connection_to_traces) {
    const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state);
    if (candidates == nullptr) continue;
    const auto net_id = connection_id_to_net_id.find(c);
    if (net_id == connection_id_to_net_id.end()) {
      invariant_failure(fmt::format("{} not found in connection_id_to_net_id", c));
    }
    for (const auto& [id, trace] : *candidates) {
      collision_adjacency.emplace(id, std::set<ProbaTraceID>{});
      net_to_proba_traces[net_id->second].push_back(trace.get());
    }
  }
  for (std::size_t i = 0; i < net_to_proba_traces.size(); ++i) {
    for (std::size_t j = i + 1; j < net_to_proba_traces.size(); ++j) {
      for (const ProbaTrace* a : net_to_proba_traces[i]) {
        for (const ProbaTrace* b : net_to_proba_traces[j]) {
          if (a->trace_path.collides_with(b->trace_path)) {
            collision_adjacency[a->proba_trace_id].insert(b->proba_trace_id);
            collision_adjacency[b->proba_trace_id].insert(a->proba_trace_id);
          }
        }
      }
    }
  }
}

ProbaTraces ProbaModel::all_candidates() const {
  ProbaTraces all;
  for (const auto& [c, state] : connection_to_traces) {
    if (const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state)) {
      all.insert(candidates->begin(), candidates->end());
    }
  }
  return all;
}

void ProbaModel::display(std::uint8_t level, const PcbProblem& problem, const Hooks& hooks) const {
  corvane::display(level, false, "Stop requested, not displaying ProbaModel\n",
                   [&] { return proba_model_picture(problem, *this, hooks.settings()); }, hooks);
}

}  // namespace corvane
