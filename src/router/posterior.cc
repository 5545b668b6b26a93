/*
 * Computes how much each candidate trace is worth and turns those values into sampling weights.
 * update_posterior reads current probabilities and writes new posteriors through the candidates'
 * pointers, so the const model does not stop the change; normalized_posteriors then only reads,
 * connection by connection. Any value outside its range ends the pass with an error.
 */
#include "router/posterior.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "model/hyperparameters.h"
#include "util/error.h"

namespace corvane {
namespace {

// Shortest round-trip digits without an exponent (1.0 → "1", 1e-7 → "0.0000001").
std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation needs at most 309 digits before the point or about 324 after it, so 400
  // characters hold any finite double.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// NaN fails both comparisons, so it is rejected as well.
bool in_unit_interval(double v) { return v >= 0.0 && v <= 1.0; }

}  // namespace

void update_posterior(const ProbaModel& model, const Settings& settings) {
  const ProbaTraces table = model.all_candidates();
  // At a mass equal to the halving setting the exponent becomes -ln 2, and exp gives 0.5.
  const double opportunity_exponent = -std::numbers::ln2 / settings.opportunity_cost_halved();
  for (const auto& [id, trace] : table) {
    // A candidate without rivals still needs an entry, an empty one; its mass is then 0 and its
    // opportunity factor 1.
    const auto adjacent = model.collision_adjacency.find(id);
    if (adjacent == model.collision_adjacency.end()) {
      invariant_failure(fmt::format("No adjacent traces for {}", id));
    }
    double mass = 0.0;
    for (ProbaTraceID rival_id : adjacent->second) {
      const auto rival = table.find(rival_id);
      if (rival == table.end()) invariant_failure(fmt::format("No {} found in proba_traces", rival_id));
      const double p = rival->second->probability(settings);
      if (!in_unit_interval(p)) invariant_failure("Posterior must be between 0 and 1, got: " + plain_decimal(p));
      mass += p;
    }
    const double score = trace->trace_path.score(settings.trace_score_halved());
    if (!in_unit_interval(score)) invariant_failure("Score must be between 0 and 1, got: " + plain_decimal(score));
    const double opportunity = std::exp(mass * opportunity_exponent);
    if (!in_unit_interval(opportunity)) {
      invariant_failure("Opportunity cost must be between 0 and 1, got: " + plain_decimal(opportunity));
    }
    const double updated = (score * opportunity) * prior_probability(trace->iteration, settings);
    if (!in_unit_interval(updated)) {
      invariant_failure("New posterior must be between 0 and 1, got: " + plain_decimal(updated));
    }
    // Storing the value in posterior here would let later candidates read a mix of old and new
    // probabilities.
    trace->pending_posterior = updated;
  }
  for (const auto& [id, trace] : table) {
    check_invariant(trace->pending_posterior.has_value(), "called `Option::unwrap()` on a `None` value");
    trace->posterior = trace->pending_posterior;
    trace->pending_posterior.reset();
  }
}

std::map<ProbaTraceID, double> normalized_posteriors(const ProbaModel& model, const Settings& settings) {
  std::map<ProbaTraceID, double> normalized;
  for (const auto& [connection, state] : model.connection_to_traces) {
    const ProbaTraces* candidates = std::get_if<ProbaTraces>(&state);
    // Connections in another state, or without candidates, get no weights.
    if (candidates == nullptr || candidates->empty()) continue;
    double sum = 0.0;
    for (const auto& [id, trace] : *candidates) sum += trace->probability(settings);
    const double n = static_cast<double>(candidates->size());
    for (const auto& [id, trace] : *candidates) {
      const double p = trace->probability(settings);
      if (std::isnan(p)) invariant_failure(fmt::format("Posterior is NaN for trace ID {}", id));
      // Posteriors of long candidates under steep settings can all underflow to zero: the
      // candidates are then equally likely, not undefined.
      const double value = sum > 0.0 ? p / (((n + 1.0) * sum) / n) : 1.0 / (n + 1.0);
      if (std::isnan(value)) invariant_failure("Normalized posterior is NaN");
      normalized.emplace(id, value);
    }
  }
  return normalized;
}

}  // namespace corvane
