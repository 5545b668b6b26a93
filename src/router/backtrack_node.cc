/*
 * Holds one state of the routing search and moves it forward. Building a node ranks the candidate
 * traces of a fresh probabilistic model in a binary max-heap; popping that heap then either yields
 * a child with one more fixed trace or fills this node with whatever still fits. Fixing a trace
 * clears proba_model_up_to_date, and update_proba_model refuses to rebuild while that flag is set.
 * A stop request comes back as an error, a NaN probability is fatal.
 */
#include "router/backtrack_node.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "router/search_pictures.h"
#include "util/error.h"

namespace corvane {
namespace {

// a < b on probabilities; a NaN on either side is a broken invariant.
bool less(const RankedCandidate& a, const RankedCandidate& b) {
  // Comparisons with NaN are false, so without this check a NaN would quietly disturb the heap
  // order. A lone entry is not compared and gets past it.
  if (std::isnan(a.probability) || std::isnan(b.probability)) {
    invariant_failure("partial_cmp failed for non-NaN value");
  }
  return a.probability < b.probability;
}

}  // namespace

void CandidateHeap::sift_up(std::size_t pos) {
  RankedCandidate entry = std::move(entries_[pos]);
  while (pos > 0) {
    const std::size_t parent = (pos - 1) / 2;
    if (!less(entries_[parent], entry)) break;
    entries_[pos] = std::move(entries_[parent]);
    pos = parent;
  }
  entries_[pos] = std::move(entry);
}

void CandidateHeap::push(RankedCandidate entry) {
  entries_.push_back(std::move(entry));
  sift_up(entries_.size() - 1);
}

std::optional<RankedCandidate> CandidateHeap::pop() {
  if (entries_.empty()) return std::nullopt;
  // If removing the last entry empties the heap, it was also the root; otherwise the swap below
  // exchanges it for the root.
  RankedCandidate result = std::move(entries_.back());
  entries_.pop_back();
  if (entries_.empty()) return result;
  std::swap(result, entries_[0]);

  // Sink the hole at the root to the bottom along the larger child, then let the entry climb.
  const std::size_t end = entries_.size();
  RankedCandidate entry = std::move(entries_[0]);
  std::size_t hole = 0;
  std::size_t child = 1;
  // Runs while the hole has two children. The test on end comes first because end - 2 would wrap
  // around for a single entry.
  while (end >= 2 && child <= end - 2) {
    if (!less(entries_[child + 1], entries_[child])) ++child;  // right child on a tie
    entries_[hole] = std::move(entries_[child]);
    hole = child;
    child = 2 * hole + 1;
  }
  // An even count leaves the last parent with a left child alone: with end = 2 the loop is skipped
  // and child 1 moves up to the root.
  if (child == end - 1) {
    entries_[hole] = std::move(entries_[child]);
    hole = child;
  }
  entries_[hole] = std::move(entry);
  // The sink ignored the entry's own value, so it may now lie below a smaller one: from [e 0.3, a
  // 0.1] a moves to the root, e lands at index 1 and climbs back.
  sift_up(hole);
  return result;
}

RouteResult<BacktrackNode> BacktrackNode::from_fixed_traces(const PcbProblem& problem,
                                                            const SharedFixedTraces& fixed_traces,
                                                            std::vector<ConnectionID> fix_sequence,
                                                            KnownTraces& known_traces,
                                                            const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not creating BacktrackNode from fixed traces\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }
  auto model = ProbaModel::create(problem, fixed_traces, std::move(fix_sequence), known_traces, hooks);
  if (!model) return std::unexpected(std::move(model.error()));

  // The model's fixed connections are those of `fixed_traces` that the problem has: the node
  // shares the given set when that is all of it.
  BacktrackNode node;
  std::size_t fixed_in_problem = 0;
  for (const auto& [c, state] : model->connection_to_traces) {
    if (std::holds_alternative<FixedTrace>(state)) ++fixed_in_problem;
  }
  // Six given traces of which the problem has five give 5 != 6, so the node collects its own five;
  // with 6 == 6 it takes the given set.
  const bool share = fixed_in_problem == fixed_traces.size();
  if (share) node.fixed_traces = fixed_traces;
  for (const auto& [c, state] : model->connection_to_traces) {
    if (const FixedTrace* fixed = std::get_if<FixedTrace>(&state)) {
      if (!share) node.fixed_traces.insert_or_assign(c, *fixed);
      continue;
    }
    for (const auto& [id, trace] : std::get<ProbaTraces>(state)) {
      const double p = trace->probability(hooks.settings());
      // Checked here as well, because the heap compares nothing when it holds a single candidate.
      if (std::isnan(p)) invariant_failure("Probability must be non-NaN");
      node.ranked_candidates.push({trace, p});
    }
  }
  node.fix_sequence = std::move(model->fix_sequence);
  node.proba_model_up_to_date = true;
  return node;
}

void BacktrackNode::fix_trace(ConnectionID connection_id, FixedTrace trace) {
  fixed_traces.insert_or_assign(connection_id, std::move(trace));
  fix_sequence.push_back(connection_id);
  // Dropping entries gives others new parents, so the rest is pushed into a new heap. When nothing
  // is dropped, the array comes out in the same order.
  CandidateHeap remaining;
  for (const RankedCandidate& entry : ranked_candidates.entries()) {
    if (entry.trace->connection_id != connection_id) remaining.push(entry);
  }
  ranked_candidates = std::move(remaining);
  proba_model_up_to_date = false;
}

// Looks at connection ids alone, not at paths or collisions. A problem without connections counts
// as solved.
bool BacktrackNode::is_solution(const PcbProblem& problem) const {
  for (const auto& [name, net] : problem.nets) {
    for (const auto& [id, connection] : net.connections) {
      if (!fixed_traces.contains(id)) return false;
    }
  }
  return true;
}

RouteResult<void> BacktrackNode::update_proba_model(const PcbProblem& problem,
                                                    KnownTraces& known_traces, const Hooks& hooks) {
  if (hooks.stop_requested()) {
    hooks.diag("Stop requested, not updating ProbaModel\n");
    return route_error(RouteErrorKind::Stopped, "Stop requested");
  }
  // Not a board's failure but a caller's: nothing new to rebuild from, so no way on from here.
  if (proba_model_up_to_date) {
    return route_error(RouteErrorKind::NoSolution, "Probabilistic model is already up to date");
  }
  // Built beside this node and moved in on success; fix_sequence goes in as a copy, so an error
  // leaves the node intact.
  auto rebuilt = from_fixed_traces(problem, fixed_traces, fix_sequence, known_traces, hooks);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  *this = std::move(*rebuilt);
  return {};
}

std::optional<BacktrackNode> BacktrackNode::try_fix_top_k_ranked_trace(const PcbProblem& problem,
                                                                        const Hooks& hooks, std::size_t k) {
  // Each trial uses up one candidate. A rejected one is not pushed back: this node's fixed traces
  // stay, so it would collide again.
  for (std::size_t trial = 0; trial < k; ++trial) {
    std::optional<RankedCandidate> best = ranked_candidates.pop();
    if (!best) {
      hooks.diag("In try fix top k ranekd trace: No more trace candidates to fix\n");
      return std::nullopt;
    }
    const ProbaTrace& candidate = *best->trace;
    const FixedTrace* blocking = nullptr;
    for (const auto& [id, fixed] : fixed_traces) {
      if (fixed.net_name == candidate.net_name) continue;  // traces of one net may touch
      if (candidate.trace_path.collides_with(fixed.trace_path)) {
        blocking = &fixed;
        break;
      }
    }
    if (blocking == nullptr) {
      // Copied after the pop, so the child also lacks the candidates rejected in earlier trials.
      // This node's fixed traces do not change.
      BacktrackNode next = *this;
      next.fix_trace(candidate.connection_id,
                     FixedTrace{candidate.net_name, candidate.trace_path, candidate.connection_id});
      return next;
    }

    hooks.diag("In try fix k top ranked trace:\n");
    hooks.diag(fmt::format("Trial {}: Top ranked trace {} collides with a fixed trace {}, cannot fix it\n", trial,
                     candidate.net_name.str(), blocking->net_name.str()));
    // Shows where the rejected candidate would have gone (the trial state is built only when shown).
    corvane::display(3, false, "Stop requested, not displaying node\n", [&] {
      FixedTraces trial_traces = fixed_traces.to_map();
      trial_traces.insert_or_assign(candidate.connection_id,
                                    FixedTrace{candidate.net_name, candidate.trace_path, candidate.connection_id});
      return search_state_picture(problem, trial_traces);
    }, hooks);
  }
  return std::nullopt;
}

std::size_t BacktrackNode::fix_fitting_candidates() {
  std::size_t fixed_now = 0;
  while (std::optional<RankedCandidate> best = ranked_candidates.pop()) {
    const ProbaTrace& candidate = *best->trace;
    // Unlike fix_trace, the fixing below leaves the connection's other candidates in the heap.
    // Without this check a less likely one could replace the trace already fixed.
    if (fixed_traces.contains(candidate.connection_id)) continue;
    bool fits = true;
    // Covers traces fixed earlier in this loop too, so a likelier candidate can shut out a later
    // one of another net.
    for (const auto& [id, fixed] : fixed_traces) {
      if (fixed.net_name != candidate.net_name && candidate.trace_path.collides_with(fixed.trace_path)) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    fixed_traces.insert_or_assign(candidate.connection_id,
                                  FixedTrace{candidate.net_name, candidate.trace_path, candidate.connection_id});
    fix_sequence.push_back(candidate.connection_id);
    ++fixed_now;
  }
  if (fixed_now > 0) proba_model_up_to_date = false;
  return fixed_now;
}

void BacktrackNode::display(const PcbProblem& problem, std::uint8_t level, bool no_block, const Hooks& hooks) const {
  corvane::display(level, no_block, "Stop requested, not displaying node\n",
                   [&] { return search_state_picture(problem, fixed_traces.to_map()); }, hooks);
}

}  // namespace corvane
