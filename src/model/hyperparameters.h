// The router's settings and the statistics of the last routing run.
//
// Settings: the router reads each one at the moment it needs it, so a change made while a run is
// going takes effect at the router's next read. Every setting is an atomic cell (the stride a
// fixed scalar under a mutex); reads and writes are thread-safe and take no lock except the
// stride's. Statistics: the three measurements of the last successful run each under its own
// mutex, the two path-search counters atomic.
//
// Both objects belong to whoever runs the router (the application state, a command-line run, a
// test) and reach the router through its run context (run_context.h). The named interface
// (get_settings / set_settings / get_stats) is in settings_registry.h.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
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

// One cell per setting, defaults as initialisers; the stride lives in Settings (under a mutex).
struct SettingsCells {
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
  std::atomic<bool> pad_escape_stage{true};
  AtomicF64 search_work_share{0.04};
  std::atomic<bool> rip_up_stage{true};
  std::atomic<std::size_t> rip_up_iterations{2000};
  std::atomic<std::size_t> rip_up_expansion_factor{4};
  AtomicF64 time_limit{0.0};
  std::atomic<bool> polish_stage{true};
  std::atomic<std::size_t> polish_searches{3};
  std::atomic<std::size_t> work_budget{200000};
};

class Settings {
 public:
  // Router-side reads; defaults in parentheses.
  bool use_bayesian_inference() const { return cells.use_bayesian_inference.load(); }              // true
  std::size_t astar_max_expansions() const { return cells.astar_max_expansions.load(); }             // 3000
  FixedScalar astar_stride() const;  // 1.0 (raw 65536); raw always even and positive
  double trace_score_halved() const { return cells.trace_score_halved.load(); }                      // 10.0
  double opportunity_cost_halved() const { return cells.opportunity_cost_halved.load(); }            // 0.5
  std::size_t max_trace_generation_attempts() const { return cells.max_trace_generation_attempts.load(); }  // 4
  double first_iteration_prior_probability() const { return cells.first_iteration_prior_probability.load(); }  // 0.8
  double second_iteration_prior_probability() const { return cells.second_iteration_prior_probability.load(); }  // 0.6
  std::size_t second_iteration_num_traces() const { return cells.second_iteration_num_traces.load(); }  // 3
  double via_cost() const { return cells.via_cost.load(); }                                            // 5.0
  std::size_t num_top_ranked_to_try() const { return cells.num_top_ranked_to_try.load(); }           // 3
  std::size_t sample_iterations() const { return cells.sample_iterations.load(); }                   // 2
  std::size_t update_probability_skip_stride() const { return cells.update_probability_skip_stride.load(); }  // 2
  // When the search gives up, naive backtracking again with pad escape stubs (router/pad_escape.h).
  bool pad_escape_stage() const { return cells.pad_escape_stage.load(); }  // true
  // The share of the run's work budget after which the search (and its pad escape stage) yields
  // to rip-up and reroute; 1 never yields before the budget is spent.
  double search_work_share() const { return cells.search_work_share.load(); }  // 0.04
  // When the search gives up or its share of the work is spent, rip-up and reroute from the largest fixed
  // state (router/rip_up_reroute.h), for at most rip_up_iterations reroutes; its searches that
  // fail by the expansion budget are repeated with the budget multiplied by
  // rip_up_expansion_factor (1: not repeated).
  bool rip_up_stage() const { return cells.rip_up_stage.load(); }                          // true
  std::size_t rip_up_iterations() const { return cells.rip_up_iterations.load(); }         // 2000
  std::size_t rip_up_expansion_factor() const { return cells.rip_up_expansion_factor.load(); }  // 4
  // The application's runs stop after this many seconds, as the command line's --time-limit
  // stops its own; 0: no limit.
  double time_limit() const { return cells.time_limit.load(); }  // 0
  // After the search and rip-up, complete or not: the polish stage (router/polish.h) searches the
  // routed connections again for fewer vias and shorter copper, with an allowance of
  // polish_searches re-searches per connection (0: only the local straightening).
  bool polish_stage() const { return cells.polish_stage.load(); }                 // true
  std::size_t polish_searches() const { return cells.polish_searches.load(); }    // 3
  // The work a run may do, per connection of the board, in A* expansions (router/work_budget.h):
  // with no time limit, the run ends once it is spent, complete or with the largest state found.
  std::size_t work_budget() const { return cells.work_budget.load(); }  // 200000
  // Fixed, not a setting: traces wanted per connection in the first sampling iteration.
  static constexpr std::size_t first_iteration_num_traces() { return 1; }

  // REQUIRES: raw value even and positive (the named interface checks the range).
  void set_astar_stride(FixedScalar stride);

  SettingsCells cells;

 private:
  mutable std::mutex stride_mutex_;
  FixedScalar stride_ = FixedScalar::from_raw(65536);
};

class Statistics {
 public:
  // The three measurements of the last successful run, each under its own mutex.
  void set_total_length(double mm);
  void set_num_vias(std::size_t count);
  void set_time_elapsed(double seconds);
  double total_length() const;
  std::size_t num_vias() const;
  double time_elapsed() const;

  // Path searches started in the current or last run (atomic counters; reset before each run).
  void increment_bayesian_path_finding_calls() { bayesian_calls_.fetch_add(1); }
  void increment_naive_path_finding_calls() { naive_calls_.fetch_add(1); }
  std::size_t num_bayesian_path_finding_calls() const { return bayesian_calls_.load(); }
  std::size_t num_naive_path_finding_calls() const { return naive_calls_.load(); }
  void reset_path_finding_counters();

 private:
  mutable std::mutex total_length_mutex_;
  double total_length_ = 0.0;
  mutable std::mutex num_vias_mutex_;
  std::size_t num_vias_ = 0;
  mutable std::mutex time_elapsed_mutex_;
  double time_elapsed_ = 0.0;
  std::atomic<std::size_t> bayesian_calls_{0};
  std::atomic<std::size_t> naive_calls_{0};
};

}  // namespace corvane
