// One state of the Bayesian backtracking search: the traces fixed so far, the order in which they
// were fixed, and the candidate traces of every other connection ranked by probability.
//
// A node is made from scratch (a fresh probabilistic model around its fixed traces, whose
// candidates it ranks) or from a parent (fixing the parent's best candidate that does not collide
// with the parent's fixed traces). Candidates are shared references and the fixed traces a shared
// persistent set, so copying a node copies an array of references and one pointer.
//
// Invariants: fix_sequence and fixed_traces hold the same connections; no ranked candidate belongs
// to a fixed connection. Single-threaded (the router's worker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/hooks.h"
#include "model/pcb_problem.h"
#include "model/solution.h"
#include "router/proba_model.h"
#include "router/route_error.h"
#include "router/shared_fixed_traces.h"

namespace corvane {

struct RankedCandidate {
  ProbaTraceRef trace;
  double probability = 0.0;
};

// An array-backed binary max-heap of candidates ordered by probability alone. The discipline
// decides the order of equal probabilities: push climbs while strictly greater than the parent;
// pop moves the last entry into the root's place, sinks that hole to the bottom along the larger
// child (the right one on a tie) and lets the entry climb back while strictly greater.
// A NaN in a comparison throws InvariantError "partial_cmp failed for non-NaN value".
class CandidateHeap {
 public:
  void push(RankedCandidate entry);
  std::optional<RankedCandidate> pop();

  // The entries in array order (index 0 is the best).
  const std::vector<RankedCandidate>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  void sift_up(std::size_t pos);

  std::vector<RankedCandidate> entries_;
};

class BacktrackNode {
 public:
  CandidateHeap ranked_candidates;
  std::vector<ConnectionID> fix_sequence;
  // Shared with the node it came from (router/shared_fixed_traces.h): a child adds one trace.
  SharedFixedTraces fixed_traces;
  // True while ranked_candidates come straight from a freshly built model.
  bool proba_model_up_to_date = false;

  // Builds a model around `fixed_traces` (ProbaModel::create) and ranks its candidates by
  // probability (posterior, else prior); the model's fixed connections become the node's fixed
  // traces. Returns "Stop requested" (after printing "Stop requested, not creating BacktrackNode
  // from fixed traces\n") when the stop flag is set, and the model's errors unchanged.
  // Fatal: "Probability must be non-NaN".
  static RouteResult<BacktrackNode> from_fixed_traces(const PcbProblem& problem,
                                                      const SharedFixedTraces& fixed_traces,
                                                      std::vector<ConnectionID> fix_sequence,
                                                      KnownTraces& known_traces, const Hooks& hooks);

  // Fixes `trace` for `connection_id` (replacing an earlier entry), appends the connection to
  // fix_sequence and drops its remaining candidates; the model is no longer up to date.
  void fix_trace(ConnectionID connection_id, FixedTrace trace);

  // True iff every connection of every net of `problem` is fixed.
  bool is_solution(const PcbProblem& problem) const;

  // Replaces this node by one built from a fresh model around its fixed traces. Errors (node left
  // unchanged): "Stop requested" (Stopped), "Probabilistic model is already up to date"
  // (NoSolution), the model's errors.
  RouteResult<void> update_proba_model(const PcbProblem& problem, KnownTraces& known_traces,
                                       const Hooks& hooks);

  // Pops up to k best candidates, one per trial, and returns a child with the first one that
  // collides with no fixed trace of another net. Each colliding candidate prints its "Trial" lines
  // and is shown fixed in a discarded trial node (level 3). The examined candidates are gone from
  // this node afterwards. None after k trials or when the heap runs empty.
  std::optional<BacktrackNode> try_fix_top_k_ranked_trace(const PcbProblem& problem, const Hooks& hooks,
                                                          std::size_t k);

  // Fixes, best first, every remaining candidate whose connection is still open and that collides
  // with no fixed trace of another net: the state the search reaches from here without sampling
  // again (what is left to it once its share of the work is spent or the run is stopped). Shows
  // nothing, prints nothing. Returns how many traces it fixed; the heap is empty afterwards.
  std::size_t fix_fitting_candidates();

  // The display rule with the search-state picture of the fixed traces.
  void display(const PcbProblem& problem, std::uint8_t level, bool no_block, const Hooks& hooks) const;
};

}  // namespace corvane
