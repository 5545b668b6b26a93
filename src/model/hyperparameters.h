// The router's settings and the statistics of the last routing run: process-wide values.
//
// The router reads each setting at the moment it needs it, so a change made while a run is going
// takes effect at the router's next read. Every setting is an atomic cell (the stride a fixed
// scalar under a mutex); reads and writes are thread-safe and take no lock except the stride's.
// The named interface (get_settings / set_settings / get_stats) is in settings_registry.h, the
// value types and their JSON forms in settings_enum.h and stats_enum.h.
#pragma once

#include <cstddef>

#include "geometry/vec2.h"

namespace corvane {

// Router-side reads; defaults in parentheses.
bool use_bayesian_inference();                  // true
std::size_t astar_max_expansions();             // 3000
FixedScalar astar_stride();                     // 1.0 (raw 65536); raw always even and positive
double trace_score_halved();                    // 10.0
double opportunity_cost_halved();               // 0.5
std::size_t max_trace_generation_attempts();    // 4
double first_iteration_prior_probability();     // 0.8
double second_iteration_prior_probability();    // 0.6
std::size_t second_iteration_num_traces();      // 3
double via_cost();                              // 5.0
std::size_t num_top_ranked_to_try();            // 3
std::size_t sample_iterations();                // 2
std::size_t update_probability_skip_stride();   // 2
// Fixed, not a setting: traces wanted per connection in the first sampling iteration.
inline constexpr std::size_t first_iteration_num_traces() { return 1; }

// Puts every setting back to its default (program start, tests).
void reset_settings_to_defaults();

// Statistics. The three measurements of the last successful run, each under its own mutex.
void set_total_length(double mm);
void set_num_vias(std::size_t count);
void set_time_elapsed(double seconds);
double total_length();
std::size_t num_vias();
double time_elapsed();

// Path searches started in the current or last run (atomic counters; reset before each run).
void increment_bayesian_path_finding_calls();
void increment_naive_path_finding_calls();
std::size_t num_bayesian_path_finding_calls();
std::size_t num_naive_path_finding_calls();
void reset_path_finding_counters();

// Puts every statistic back to its program-start value (tests).
void reset_stats_to_defaults();

}  // namespace corvane
