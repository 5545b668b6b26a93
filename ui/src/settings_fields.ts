// The settings page's fields, in the order they are loaded and sent, and the settings' defaults
// (the fake back end's). Written from the router's settings table, src/model/settings_table.h, by
// `CORVANE_WRITE_SETTINGS=1 build/default/corvane_tests --gtest_filter='SettingsTable.*'`, which
// otherwise fails when this file differs from the table: edit the table, not this file.

import type { SettingsEnum } from './settings_enum';
import type { SettingRow } from './settings_table';

export const SETTINGS_TABLE: readonly SettingRow[] = [
  { section: 'General', label: 'Use Bayesian Inference', setting: 'use_bayesian_inference', kind: 'Bool' },
  { section: 'General', label: 'A* Max Expansions', setting: 'astar_max_expansions', kind: 'Usize', min: '0', hint: 'Recommended: 3000' },
  { section: 'General', label: 'A* Stride', setting: 'astar_stride', kind: 'Float', min: '0.0000305', step: 'any', hint: 'Recommended: 1' },
  { section: 'General', label: 'Trace Score Prob. Halved', setting: 'trace_score_halved', kind: 'Float', min: '0.1', step: '0.01', hint: 'Recommended: 10' },
  { section: 'General', label: 'Opportunity Cost Prob. Halved', setting: 'opportunity_cost_halved', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.5' },
  { section: 'General', label: 'Max Trace Generation Attempts', setting: 'max_trace_generation_attempts', kind: 'Usize', min: '0', hint: 'Recommended: 4' },
  { section: 'General', label: 'First Iteration Prior Probability', setting: 'first_iteration_prior_probability', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.8' },
  { section: 'General', label: 'Second Iteration Prior Probability', setting: 'second_iteration_prior_probability', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.6' },
  { section: 'General', label: 'Second Iteration Num Traces', setting: 'second_iteration_num_traces', kind: 'Usize', min: '0', hint: 'Recommended: 3' },
  { section: 'General', label: 'Via Cost (mm)', setting: 'via_cost', kind: 'Float', min: '0', step: '0.01', hint: 'Recommended: 5.0' },
  { section: 'Bayesian Inference Options', label: 'Num Top Ranked to Try', setting: 'num_top_ranked_to_try', kind: 'Usize', min: '0', hint: 'Recommended: 3' },
  { section: 'Bayesian Inference Options', label: 'Sample Iterations (1 or 2)', setting: 'sample_iterations', kind: 'Usize', min: '1', hint: 'Recommended: 2' },
  { section: 'Bayesian Inference Options', label: 'Update Prob. Skip Stride', setting: 'update_probability_skip_stride', kind: 'Usize', min: '1', hint: 'Recommended: 2' },
  { section: 'Completion Stages', label: 'Pad Escape Stage', setting: 'pad_escape_stage', kind: 'Bool' },
  { section: 'Completion Stages', label: 'Search Work Share', setting: 'search_work_share', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.04 (of the work budget)' },
  { section: 'Completion Stages', label: 'Rip-up and Reroute Stage', setting: 'rip_up_stage', kind: 'Bool' },
  { section: 'Completion Stages', label: 'Rip-up Iterations', setting: 'rip_up_iterations', kind: 'Usize', min: '0', hint: 'Recommended: 2000' },
  { section: 'Completion Stages', label: 'Rip-up Expansion Factor', setting: 'rip_up_expansion_factor', kind: 'Usize', min: '1', hint: 'Recommended: 4' },
  { section: 'Completion Stages', label: 'Rip-up Toll', setting: 'rip_up_toll', kind: 'Float', min: '0', step: '1', hint: '0: off' },
  { section: 'Completion Stages', label: 'Time Limit (s)', setting: 'time_limit', kind: 'Float', min: '0', step: '1', hint: '0: no limit' },
  { section: 'Completion Stages', label: 'Polish Stage', setting: 'polish_stage', kind: 'Bool' },
  { section: 'Completion Stages', label: 'Polish Searches', setting: 'polish_searches', kind: 'Usize', min: '0', hint: 'Recommended: 3 (per connection)' },
  { section: 'Completion Stages', label: 'Polish Joins', setting: 'polish_joins', kind: 'Bool' },
  { section: 'Completion Stages', label: 'Polish Moves', setting: 'polish_moves', kind: 'Bool' },
  { section: 'Completion Stages', label: 'Work Budget (per connection)', setting: 'work_budget', kind: 'Usize', min: '1', hint: 'Recommended: 200000 (raise it for a longer run)' },
];

export const SETTING_DEFAULTS: Readonly<Record<string, SettingsEnum>> = {
  use_bayesian_inference: { Bool: true },
  astar_max_expansions: { Usize: 3000 },
  astar_stride: { Float: 1 },
  trace_score_halved: { Float: 10 },
  opportunity_cost_halved: { Float: 0.5 },
  max_trace_generation_attempts: { Usize: 4 },
  first_iteration_prior_probability: { Float: 0.8 },
  second_iteration_prior_probability: { Float: 0.6 },
  second_iteration_num_traces: { Usize: 3 },
  via_cost: { Float: 5 },
  num_top_ranked_to_try: { Usize: 3 },
  sample_iterations: { Usize: 2 },
  update_probability_skip_stride: { Usize: 2 },
  pad_escape_stage: { Bool: true },
  search_work_share: { Float: 0.04 },
  rip_up_stage: { Bool: true },
  rip_up_iterations: { Usize: 2000 },
  rip_up_expansion_factor: { Usize: 4 },
  rip_up_toll: { Float: 0 },
  time_limit: { Float: 0 },
  polish_stage: { Bool: true },
  polish_searches: { Usize: 3 },
  polish_joins: { Bool: true },
  polish_moves: { Bool: true },
  work_budget: { Usize: 200000 },
};
