// The router's settings, each declared once. Everything else is made from this list: the cells
// and their router-side reads (hyperparameters.h), the named interface get_settings /
// set_settings and its range checks (settings_registry.h), the settings page's fields and the
// fake back end's defaults (ui/src/settings_fields.ts) and the README's settings table; the last
// two are files in the tree that settings_table_test.cc compares with this list (and rewrites
// when CORVANE_WRITE_SETTINGS=1 is set).
//
// One line per setting, in the order of the settings page:
//   X(name, kind, default, range, wanted, section, label, min, step, hint, help)
// kind     Bool, Usize, Float, or Stride (a Float held as a fixed scalar with an even raw value)
// range    what set_settings accepts beyond the tag (settings_range below); NaN is never accepted
// wanted   the words of the refusal: "NAME must be WANTED (got VALUE)"
// section, label, min, step, hint   the settings page's field: its group, its label, the number
//          input's min and step attributes ("" for none) and the grey line above it. The min is the
//          least value set_settings accepts (0 for a whole number without a range; past a bound
//          that set_settings refuses, the first step above it), and the hint names the default:
//          settings_table_test.cc holds them to that
// help     what the setting does, for the README
#pragma once

#include <limits>
#include <string_view>

namespace corvane {

// The values a setting accepts: low <= v (low < v when low_open) and v <= high (v < high when
// high_open). A whole number is compared as a double, which is exact for every bound used here.
struct SettingRange {
  double low = -std::numeric_limits<double>::infinity();
  bool low_open = false;
  double high = std::numeric_limits<double>::infinity();
  bool high_open = false;

  constexpr bool accepts(double v) const {
    return (low_open ? v > low : v >= low) && (high_open ? v < high : v <= high);
  }
  constexpr bool any() const { return low == -std::numeric_limits<double>::infinity() && high == std::numeric_limits<double>::infinity(); }
};

namespace setting_range {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr SettingRange any() { return {-kInf, false, kInf, false}; }
// low <= v, and finite.
constexpr SettingRange at_least(double low) { return {low, false, kInf, true}; }
constexpr SettingRange between(double low, double high) { return {low, false, high, false}; }
// low < v <= high.
constexpr SettingRange above_up_to(double low, double high) { return {low, true, high, false}; }
}  // namespace setting_range

// Halving lengths below 0.1 (scores) and 0.01 (opportunities) make every score or opportunity
// underflow on a real board: the model then knows nothing. The stride's bounds are raw 2 (an even
// positive raw value) and raw 2^30 (16384 mm), which leaves room for a board coordinate plus a
// stride within 32 bits. The expansion factor's bound keeps the multiplied budget far from
// overflowing a count of expansions; the command line's --time-limit accepts up to 1e9 seconds too.
#define CORVANE_SETTINGS(X) \
  X(use_bayesian_inference, Bool, true, any(), "", \
    "General", "Use Bayesian Inference", "", "", "", \
    "Sample traces from the probabilistic model (Bayesian backtracking); off: naive backtracking only.") \
  X(astar_max_expansions, Usize, 3000, any(), "", \
    "General", "A* Max Expansions", "0", "", "Recommended: 3000", \
    "Node expansions one A* search may make before it gives up.") \
  X(astar_stride, Stride, 1.0, between(0.0000305, 16384), "a number between 0.0000305 and 16384", \
    "General", "A* Stride", "0.0000305", "any", "Recommended: 1", \
    "The search grid's step in mm, stored as a fixed scalar with an even raw value (reads back as raw / 65536).") \
  X(trace_score_halved, Float, 10.0, at_least(0.1), "a finite number of at least 0.1", \
    "General", "Trace Score Prob. Halved", "0.1", "0.01", "Recommended: 10", \
    "The trace length (mm) at which a trace's score halves.") \
  X(opportunity_cost_halved, Float, 0.5, at_least(0.01), "a finite number of at least 0.01", \
    "General", "Opportunity Cost Prob. Halved", "0.01", "0.01", "Recommended: 0.5", \
    "The summed probability of a trace's colliding rivals at which its opportunity halves.") \
  X(max_trace_generation_attempts, Usize, 4, any(), "", \
    "General", "Max Trace Generation Attempts", "0", "", "Recommended: 4", \
    "Attempts to sample a new trace for a connection in one round.") \
  X(first_iteration_prior_probability, Float, 0.8, above_up_to(0, 1), "a number greater than 0 and at most 1", \
    "General", "First Iteration Prior Probability", "0.01", "0.01", "Recommended: 0.8", \
    "The prior probability of a trace found in the first sampling iteration.") \
  X(second_iteration_prior_probability, Float, 0.6, above_up_to(0, 1), "a number greater than 0 and at most 1", \
    "General", "Second Iteration Prior Probability", "0.01", "0.01", "Recommended: 0.6", \
    "The prior probability of a trace found in the second sampling iteration.") \
  X(second_iteration_num_traces, Usize, 3, any(), "", \
    "General", "Second Iteration Num Traces", "0", "", "Recommended: 3", \
    "Traces wanted per connection in the second sampling iteration (the first wants one).") \
  X(via_cost, Float, 5.0, at_least(0), "a finite number of at least 0", \
    "General", "Via Cost (mm)", "0", "0.01", "Recommended: 5.0", \
    "The length in mm a via costs the search.") \
  X(num_top_ranked_to_try, Usize, 3, any(), "", \
    "Bayesian Inference Options", "Num Top Ranked to Try", "0", "", "Recommended: 3", \
    "How many of the best-ranked traces a backtracking step tries to fix.") \
  X(sample_iterations, Usize, 2, between(1, 2), "1 or 2", \
    "Bayesian Inference Options", "Sample Iterations (1 or 2)", "1", "", "Recommended: 2", \
    "Sampling iterations per round (the sampler knows two).") \
  X(update_probability_skip_stride, Usize, 2, at_least(1), "at least 1", \
    "Bayesian Inference Options", "Update Prob. Skip Stride", "1", "", "Recommended: 2", \
    "The model's probabilities are updated when the backtracking depth is a multiple of this.") \
  X(pad_escape_stage, Bool, true, any(), "", \
    "Completion Stages", "Pad Escape Stage", "", "", "", \
    "When the search gives up, naive backtracking again with pad escape stubs.") \
  X(search_work_share, Float, 0.04, above_up_to(0, 1), "a number greater than 0 and at most 1", \
    "Completion Stages", "Search Work Share", "0.01", "0.01", "Recommended: 0.04 (of the work budget)", \
    "The share of the work budget after which the search (and its pad escape stage) yields to rip-up and reroute; 1 never yields before the budget is spent.") \
  X(rip_up_stage, Bool, true, any(), "", \
    "Completion Stages", "Rip-up and Reroute Stage", "", "", "", \
    "When the search gives up or its share of the work is spent, rip-up and reroute from the largest fixed state.") \
  X(rip_up_iterations, Usize, 2000, any(), "", \
    "Completion Stages", "Rip-up Iterations", "0", "", "Recommended: 2000", \
    "Reroutes rip-up and reroute may make.") \
  X(rip_up_expansion_factor, Usize, 4, between(1, 1000), "a whole number from 1 to 1000", \
    "Completion Stages", "Rip-up Expansion Factor", "1", "", "Recommended: 4", \
    "A rip-up search that fails by the expansion budget is repeated with the budget multiplied by this (1: not repeated).") \
  X(rip_up_toll, Float, 0.0, between(0, 1e6), "a number from 0 to 1e6", \
    "Completion Stages", "Rip-up Toll", "0", "1", "0: off", \
    "What rip-up's tolled search charges, in millimetres of length, for a move into another net's trace (times the square of one more than the trace's rips), searched when the way round the pads alone crosses three traces or more; 0: no such search.") \
  X(time_limit, Float, 0.0, between(0, 1e9), "0 (no limit) or a number of seconds up to 1e9", \
    "Completion Stages", "Time Limit (s)", "0", "1", "0: no limit", \
    "The application's runs stop after this many seconds, as the command line's --time-limit stops its own; 0: no limit.") \
  X(polish_stage, Bool, true, any(), "", \
    "Completion Stages", "Polish Stage", "", "", "", \
    "After the search and rip-up, complete or not: search the routed connections again for fewer vias and shorter copper.") \
  X(polish_searches, Usize, 3, any(), "", \
    "Completion Stages", "Polish Searches", "0", "", "Recommended: 3 (per connection)", \
    "Re-searches per connection the polish stage may make (0: only the local straightening).") \
  X(polish_joins, Bool, true, any(), "", \
    "Completion Stages", "Polish Joins", "", "", "", \
    "The polish stage may end a trace on another trace of its net (a T-junction) where no other step spares its via.") \
  X(polish_moves, Bool, true, any(), "", \
    "Completion Stages", "Polish Moves", "", "", "", \
    "The polish stage may move the traces of other nets that force a trace's via, to spare it.") \
  X(work_budget, Usize, 200000, at_least(1), "at least 1", \
    "Completion Stages", "Work Budget (per connection)", "1", "", "Recommended: 200000 (raise it for a longer run)", \
    "The work a run may do, per connection of the board, in A* expansions: with no time limit, the run ends once it is spent, complete or with the largest state found.")

enum class SettingKind { Bool, Usize, Float, Stride };

// One line of the list as a value, for code that walks every setting.
struct SettingDecl {
  std::string_view name;
  SettingKind kind;
  double default_value;  // a Bool's as 0 or 1, a whole number's exactly
  SettingRange range;
  std::string_view wanted;
  std::string_view section;
  std::string_view label;
  std::string_view min;
  std::string_view step;
  std::string_view hint;
  std::string_view help;
};

#define CORVANE_SETTING_DECL(name, kind, def, range, wanted, section, label, min, step, hint, help) \
  SettingDecl{#name, SettingKind::kind, static_cast<double>(def), setting_range::range, wanted, section, label, min, step, hint, help},
inline constexpr SettingDecl kSettingDecls[] = {CORVANE_SETTINGS(CORVANE_SETTING_DECL)};
#undef CORVANE_SETTING_DECL

}  // namespace corvane
