// The arithmetic of the probabilistic model: the posterior update that scores every candidate and
// the normalization that turns a connection's probabilities into sampling weights.
//
// A candidate is worth more the shorter its trace (score: halves every trace_score_halved of
// length) and the less probability its colliding rivals of other nets carry (opportunity cost:
// halves every opportunity_cost_halved of rival mass); the prior of its sampling iteration scales
// the result. The settings come from the run context. Each pass recomputes every posterior from the rivals' current probabilities and the
// candidate's own prior, never from its previous posterior.
//
// Every check guards an invariant of the arithmetic; a violation throws InvariantError with the
// message given. Single-threaded (the router's worker).
#pragma once

#include <map>

#include "model/pcb_problem.h"
#include "model/hyperparameters.h"
#include "router/proba_model.h"

namespace corvane {

// One update pass over every candidate: first every new value is computed from the current
// probabilities into pending_posterior, then all are stored into posterior, so the result does
// not depend on the order of the candidates. Reads trace_score_halved, opportunity_cost_halved and
// the priors. Fatal texts: "No adjacent traces for ProbaTraceID {id}", "No ProbaTraceID {id} found
// in proba_traces", "Posterior must be between 0 and 1, got: {p}", "Score must be between 0 and 1,
// got: {s}", "Opportunity cost must be between 0 and 1, got: {o}", "New posterior must be between
// 0 and 1, got: {n}".
void update_posterior(const ProbaModel& model, const Settings& settings);

// The sampling weight of every candidate of every open connection with n ≥ 1 candidates:
// p / (((n + 1) × S) / n), S the sum of the connection's probabilities. A connection's weights add
// up to n / (n + 1); the remaining 1 / (n + 1) is the weight of drawing no candidate.
// Fatal: "Posterior is NaN for trace ID {id}", "Normalized posterior is NaN" (S = 0).
std::map<ProbaTraceID, double> normalized_posteriors(const ProbaModel& model, const Settings& settings);

}  // namespace corvane
