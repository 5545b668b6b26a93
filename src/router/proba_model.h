// The probabilistic trace model of the Bayesian search: for every connection that is not fixed, a
// set of candidate traces, each with a probability of belonging to the final routing.
//
// A model is built for the fixed traces of one search node. Building it alternates sampling —
// routing each net with A* in a randomly drawn world of one candidate (or none) per connection of
// the other nets — with the posterior update (posterior.h), which scores every candidate by its
// length and by the probability mass of the rival candidates of other nets that collide with it.
// The node then ranks the candidates by probability; only the candidates outlive the model.
//
// Every container iterates in a fixed order (ids ascending, nets in problem order), and the random
// source is reseeded with 42 for every sampling call, so the same board always samples the same
// candidates.
//
// Thread-safety: single-threaded (the router's worker). Candidates are shared records whose
// posterior fields are changed through the shared reference by the update, on that thread only.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/render_model.h"
#include "model/solution.h"
#include "model/trace_path.h"
#include "router/route_error.h"
#include "router/shared_fixed_traces.h"

namespace corvane {

// A candidate's identifier, unique within one model (0, 1, 2, …). Prints as ProbaTraceID(3).
class ProbaTraceID {
 public:
  constexpr ProbaTraceID() = default;
  constexpr explicit ProbaTraceID(std::size_t value) : value_(value) {}
  constexpr std::size_t value() const { return value_; }
  friend constexpr bool operator==(ProbaTraceID, ProbaTraceID) = default;
  friend constexpr std::strong_ordering operator<=>(ProbaTraceID, ProbaTraceID) = default;

 private:
  std::size_t value_ = 0;
};

std::string to_string(ProbaTraceID id);  // "ProbaTraceID(3)"

// The prior of a candidate of sampling iteration `iteration`: first_iteration_prior_probability
// for 1, second_iteration_prior_probability for 2 (read from `settings` at each call). Any other iteration
// throws InvariantError "assertion failed: self.iteration == NonZeroUsize::new(1).unwrap() ||\n
// self.iteration == NonZeroUsize::new(2).unwrap()".
double prior_probability(std::size_t iteration, const Settings& settings);

// One candidate trace. Everything but the two probability fields is fixed at creation.
struct ProbaTrace {
  NetName net_name;
  TracePath trace_path;
  std::size_t iteration = 1;  // the sampling iteration that produced it: 1 or 2
  ConnectionID connection_id;
  ProbaTraceID proba_trace_id;
  // The probability after the last posterior update (none before the first), and the new value
  // while an update is under way. Changed through shared references by the update only.
  mutable std::optional<double> posterior;
  mutable std::optional<double> pending_posterior;

  // The posterior if there is one, else the prior of the iteration.
  double probability(const Settings& settings) const;
};

using ProbaTraceRef = std::shared_ptr<const ProbaTrace>;
using ProbaTraces = std::map<ProbaTraceID, ProbaTraceRef>;

// A connection of the model: fixed by the node, or open with its candidates (possibly none).
using ConnectionState = std::variant<FixedTrace, ProbaTraces>;

struct ProbaModel {
  std::vector<ConnectionID> fix_sequence;  // the node's fixing order, handed back to it
  std::size_t next_trace_id = 0;           // the id generator: next ProbaTraceID to hand out
  std::map<ConnectionID, ConnectionState> connection_to_traces;  // every connection of the problem
  // For each candidate, the candidates of other nets whose traces collide with it.
  std::map<ProbaTraceID, std::set<ProbaTraceID>> collision_adjacency;
  std::size_t next_iteration = 1;  // the next sampling iteration; only 1 and 2 are supported

  // Builds the model around `fixed_traces`: every connection of the problem gets its state, then
  // sample_iterations sampling iterations run, each followed by ten posterior updates. Prints its
  // progress lines and shows the model at levels 2 (after creation, each sampling, each ten
  // updates) and 1 (each update).
  // Returns "Stop requested" (after printing "Stop requested, not creating ProbaModel\n") when
  // the stop flag is set at the start, and (after "Stop requested, not finishing ProbaModel\n")
  // when a stop leaves a round with no candidate to keep. A stop, or the search's share of the
  // work budget running out, after a round that kept candidates ends the sampling there: the
  // model is finished with the candidates it has (ten posterior updates, no displays) so that the
  // search can still fix them.
  static RouteResult<ProbaModel> create(const PcbProblem& problem, const SharedFixedTraces& fixed_traces,
                                        std::vector<ConnectionID> fix_sequence,
                                        KnownTraces& known_traces, const Hooks& hooks);

  // How a sampling iteration ended.
  enum class SamplingEnd {
    Complete,  // every net searched; all its candidates taken in
    Cut,       // cut short; the candidates it may keep taken in (see sample_new_traces)
    Stopped,   // stopped before anything could be kept: the model is as it was
  };

  // One sampling iteration: new candidates for the open connections of every net, then the
  // collision adjacency rebuilt from scratch, then next_iteration + 1. Appends every path it takes
  // to known_traces; counts each A* call in num_bayesian_path_finding_calls.
  // The search's share of the work budget may run out inside it: the nets' searches are counted
  // in net order, and the nets whose summed work fits what the share had left at the start are
  // kept (candidates, known traces, lines and counts); the rest of the round is dropped and the
  // share counted as spent. Which nets are kept does not depend on the threads or their timing.
  // A stop request (the caller's or the time limit's) keeps every candidate found before it.
  SamplingEnd sample_new_traces(const PcbProblem& problem, KnownTraces& known_traces, const Hooks& hooks);

  // The collision adjacency from scratch: candidates of different nets whose traces collide.
  void rebuild_collision_adjacency(const PcbProblem& problem);

  // Every candidate of the model by id.
  ProbaTraces all_candidates() const;

  // The display rule at `level` (never no_block) with the model's picture (posterior.h).
  void display(std::uint8_t level, const PcbProblem& problem, const Hooks& hooks) const;
};

}  // namespace corvane

template <>
struct fmt::formatter<corvane::ProbaTraceID> : fmt::formatter<std::string_view> {
  auto format(corvane::ProbaTraceID id, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(id), ctx);
  }
};
