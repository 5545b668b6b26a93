#include "router/proba_model.h"

#include <algorithm>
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
#include "util/error.h"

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
                           std::shared_ptr<const ObstacleLayers> obstacles) {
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

std::expected<ProbaModel, std::string> ProbaModel::create(const PcbProblem& problem, const FixedTraces& fixed_traces,
                                                          std::vector<ConnectionID> fix_sequence,
                                                          KnownTraces& known_traces, const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not creating ProbaModel\n");
    return std::unexpected("Stop requested");
  }
  ProbaModel model;
  model.fix_sequence = std::move(fix_sequence);
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      const auto fixed = fixed_traces.find(id);
      if (fixed != fixed_traces.end()) {
        model.connection_to_traces.insert_or_assign(id, ConnectionState{fixed->second});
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
    model.sample_new_traces(problem, known_traces, hooks);
    // A stop during sampling leaves the model half made: answer at once rather than carry on
    // with every later step of a model nobody will use.
    if (hooks.stop_requested()) {
      hooks.diag("Stop requested, not finishing ProbaModel\n");
      return std::unexpected("Stop requested");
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

void ProbaModel::sample_new_traces(const PcbProblem& problem, KnownTraces& known_traces, const Hooks& hooks) {
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(kSamplingSeed);
  const auto border = board_border_colliders(problem.center, problem.size);

  // Paths of each connection's candidates, old and made during this call. The new candidates are
  // allocated as they are made, so the pointers stay valid until the end of the call.
  std::map<ConnectionID, std::vector<const TracePath*>> candidate_paths;
  for (const auto& [id, state] : connection_to_traces) {
    if (const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state)) {
      for (const auto& [trace_id, trace] : *candidates) candidate_paths[id].push_back(&trace->trace_path);
    }
  }
  const std::map<ProbaTraceID, double> normalized = normalized_posteriors(*this, hooks.settings());

  std::vector<std::shared_ptr<ProbaTrace>> new_candidates;
  std::vector<double> weights;
  for (const auto& [net_name, net] : problem.nets) {
    if (hooks.stop_requested()) return;  // the caller sees the stop and drops the model
    const ObstacleLayers static_obstacles = build_obstacles(problem, net_name, FixedTraces{});
    std::set<ConnectionID> other_connections;
    for (const auto& [other_name, other] : problem.nets) {
      if (other_name == net_name) continue;
      for (const auto& [id, connection] : other.connections) other_connections.insert(id);
    }
    if (next_iteration != 1 && next_iteration != 2) {
      invariant_failure(
          "assertion failed: self.next_iteration == NonZeroUsize::new(1).unwrap() ||\n"
          "    self.next_iteration == NonZeroUsize::new(2).unwrap()");
    }
    const std::size_t target = next_iteration == 1 ? Settings::first_iteration_num_traces() : hooks.settings().second_iteration_num_traces();
    std::map<ConnectionID, std::size_t> num_generated_traces;
    for (const auto& [id, state] : connection_to_traces) num_generated_traces.emplace(id, 0);
    const auto unsatisfied = [&] {
      return std::any_of(num_generated_traces.begin(), num_generated_traces.end(),
                         [target](const auto& entry) { return entry.second < target; });
    };

    std::size_t attempts = 0;
    while (attempts < hooks.settings().max_trace_generation_attempts() && unsatisfied()) {
      ++attempts;
      std::set<ConnectionID> failed_connections;

      // The world: one candidate or none for every open connection of the other nets.
      std::vector<const TracePath*> world;
      for (ConnectionID c : other_connections) {
        const auto state = connection_to_traces.find(c);
        if (state == connection_to_traces.end()) missing_state(c);
        const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state->second);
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
        const std::size_t index = weighted_choice(weights, rng);
        if (index < candidates->size()) world.push_back(&std::next(candidates->begin(), index)->second->trace_path);
      }

      auto obstacles = std::make_shared<ObstacleLayers>(static_obstacles);
      for (ConnectionID c : other_connections) {
        if (const FixedTrace* fixed = std::get_if<FixedTrace>(&connection_to_traces.find(c)->second)) {
          obstacles->add_trace(fixed->trace_path);
        }
      }
      // The sampled candidates with their vias: a via left out here is a via the candidate
      // search may run into.
      for (const TracePath* path : world) obstacles->add_trace(*path);
      const std::shared_ptr<const ObstacleLayers> world_obstacles = std::move(obstacles);
      const auto fits = [&](const TracePath& path) {
        return AstarCheckStruct{path, border, *world_obstacles, problem.num_layers}.check(hooks.context.diagnostics);
      };

      for (const auto& [c, connection] : net.connections) {
        const auto state = connection_to_traces.find(c);
        if (state == connection_to_traces.end()) missing_state(c);
        if (!std::holds_alternative<ProbaTraces>(state->second)) continue;
        if (failed_connections.contains(c)) {
          hooks.diag(fmt::format("{} already failed, skipping\n", c));
          continue;
        }
        if (num_generated_traces[c] >= target) continue;
        std::vector<const TracePath*>& paths = candidate_paths[c];
        if (std::any_of(paths.begin(), paths.end(), [&](const TracePath* p) { return fits(*p); })) continue;

        const auto known = known_traces.find(c);
        if (known == known_traces.end()) invariant_failure("no entry found for key");
        std::optional<TracePath> taken;
        for (const TracePath& path : known->second) {
          if (fits(path)) {
            taken = path;
            break;
          }
        }
        if (!taken) {
          hooks.statistics().increment_bayesian_path_finding_calls();
          auto routed = astar(astar_model_for(problem, net, *connection, world_obstacles), hooks);
          if (!routed) {
            hooks.diag(fmt::format("A* algorithm failed: {}\n", routed.error()));
            failed_connections.insert(c);
            continue;
          }
          taken = std::move(*routed);
        }
        known->second.push_back(*taken);
        auto candidate = std::make_shared<ProbaTrace>(ProbaTrace{
            .net_name = net_name,
            .trace_path = std::move(*taken),
            .iteration = next_iteration,
            .connection_id = c,
            .proba_trace_id = ProbaTraceID(next_trace_id++),
            .posterior = std::nullopt,
            .pending_posterior = std::nullopt,
        });
        paths.push_back(&candidate->trace_path);
        new_candidates.push_back(std::move(candidate));
        ++num_generated_traces[c];
      }
    }
  }

  for (std::shared_ptr<ProbaTrace>& candidate : new_candidates) {
    const ConnectionID c = candidate->connection_id;
    const auto state = connection_to_traces.find(c);
    if (state == connection_to_traces.end()) missing_state(c);
    ProbaTraces* candidates = std::get_if<ProbaTraces>(&state->second);
    if (candidates == nullptr) {
      invariant_failure(fmt::format("{} has fixed traces, cannot add probabilistic trace", c));
    }
    const ProbaTraceID id = candidate->proba_trace_id;
    if (!candidates->emplace(id, std::move(candidate)).second) {
      invariant_failure(fmt::format("{} already exists for {}", id, c));
    }
  }

  // Collision adjacency from scratch: candidates of different nets whose traces collide.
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

  ++next_iteration;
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
