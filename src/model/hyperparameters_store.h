// The storage behind hyperparameters.h: one atomic cell per setting, the stride under a mutex,
// and the statistics each under its own mutex or as atomic counters. Used by the named settings
// interface; the router uses the accessor functions instead.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <mutex>

#include "geometry/vec2.h"

namespace corvane {

// A 64-bit float held as its bit pattern in an atomic cell.
class AtomicF64 {
 public:
  explicit AtomicF64(double v) : bits_(std::bit_cast<std::uint64_t>(v)) {}
  double load() const { return std::bit_cast<double>(bits_.load()); }
  void store(double v) { bits_.exchange(std::bit_cast<std::uint64_t>(v)); }

 private:
  std::atomic<std::uint64_t> bits_;
};

class SettingsStore {
 public:
  SettingsStore() { reset(); }
  void reset();

  FixedScalar stride() const;
  void set_stride(FixedScalar s);

  std::atomic<bool> use_bayesian_inference{true};
  std::atomic<std::size_t> astar_max_expansions{3000};
  AtomicF64 trace_score_halved{10.0};
  AtomicF64 opportunity_cost_halved{0.5};
  std::atomic<std::size_t> max_trace_generation_attempts{4};
  AtomicF64 first_iteration_prior_probability{0.8};
  AtomicF64 second_iteration_prior_probability{0.6};
  std::atomic<std::size_t> second_iteration_num_traces{3};
  AtomicF64 via_cost{5.0};
  std::atomic<std::size_t> num_top_ranked_to_try{3};
  std::atomic<std::size_t> sample_iterations{2};
  std::atomic<std::size_t> update_probability_skip_stride{2};

 private:
  mutable std::mutex stride_mutex_;
  FixedScalar stride_ = FixedScalar::from_raw(65536);
};

struct StatsStore {
  std::mutex total_length_mutex;
  double total_length = 0.0;
  std::mutex num_vias_mutex;
  std::size_t num_vias = 0;
  std::mutex time_elapsed_mutex;
  double time_elapsed = 0.0;
  std::atomic<std::size_t> bayesian_calls{0};
  std::atomic<std::size_t> naive_calls{0};
};

SettingsStore& settings_store();
StatsStore& stats_store();

}  // namespace corvane
