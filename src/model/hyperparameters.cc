#include "model/hyperparameters.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>

#include "model/hyperparameters_store.h"

namespace corvane {

SettingsStore& settings_store() {
  static SettingsStore store;
  return store;
}

StatsStore& stats_store() {
  static StatsStore store;
  return store;
}

void SettingsStore::reset() {
  use_bayesian_inference.store(true);
  astar_max_expansions.store(3000);
  set_stride(FixedScalar::from_raw(65536));
  trace_score_halved.store(10.0);
  opportunity_cost_halved.store(0.5);
  max_trace_generation_attempts.store(4);
  first_iteration_prior_probability.store(0.8);
  second_iteration_prior_probability.store(0.6);
  second_iteration_num_traces.store(3);
  via_cost.store(5.0);
  num_top_ranked_to_try.store(3);
  sample_iterations.store(2);
  update_probability_skip_stride.store(2);
}

FixedScalar SettingsStore::stride() const {
  std::lock_guard lock(stride_mutex_);
  return stride_;
}

void SettingsStore::set_stride(FixedScalar s) {
  std::lock_guard lock(stride_mutex_);
  stride_ = s;
}

bool use_bayesian_inference() { return settings_store().use_bayesian_inference.load(); }
std::size_t astar_max_expansions() { return settings_store().astar_max_expansions.load(); }
FixedScalar astar_stride() { return settings_store().stride(); }
double trace_score_halved() { return settings_store().trace_score_halved.load(); }
double opportunity_cost_halved() { return settings_store().opportunity_cost_halved.load(); }
std::size_t max_trace_generation_attempts() { return settings_store().max_trace_generation_attempts.load(); }
double first_iteration_prior_probability() { return settings_store().first_iteration_prior_probability.load(); }
double second_iteration_prior_probability() { return settings_store().second_iteration_prior_probability.load(); }
std::size_t second_iteration_num_traces() { return settings_store().second_iteration_num_traces.load(); }
double via_cost() { return settings_store().via_cost.load(); }
std::size_t num_top_ranked_to_try() { return settings_store().num_top_ranked_to_try.load(); }
std::size_t sample_iterations() { return settings_store().sample_iterations.load(); }
std::size_t update_probability_skip_stride() { return settings_store().update_probability_skip_stride.load(); }

void reset_settings_to_defaults() { settings_store().reset(); }

void set_total_length(double mm) {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.total_length_mutex);
  s.total_length = mm;
}
void set_num_vias(std::size_t count) {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.num_vias_mutex);
  s.num_vias = count;
}
void set_time_elapsed(double seconds) {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.time_elapsed_mutex);
  s.time_elapsed = seconds;
}
double total_length() {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.total_length_mutex);
  return s.total_length;
}
std::size_t num_vias() {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.num_vias_mutex);
  return s.num_vias;
}
double time_elapsed() {
  StatsStore& s = stats_store();
  std::lock_guard lock(s.time_elapsed_mutex);
  return s.time_elapsed;
}

void increment_bayesian_path_finding_calls() { stats_store().bayesian_calls.fetch_add(1); }
void increment_naive_path_finding_calls() { stats_store().naive_calls.fetch_add(1); }
std::size_t num_bayesian_path_finding_calls() { return stats_store().bayesian_calls.load(); }
std::size_t num_naive_path_finding_calls() { return stats_store().naive_calls.load(); }
void reset_path_finding_counters() {
  stats_store().bayesian_calls.store(0);
  stats_store().naive_calls.store(0);
}

void reset_stats_to_defaults() {
  set_total_length(0.0);
  set_num_vias(0);
  set_time_elapsed(0.0);
  reset_path_finding_counters();
}

}  // namespace corvane
