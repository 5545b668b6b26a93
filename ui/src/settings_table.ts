// The settings page's fields: which setting each one edits, in the order they are loaded and
// sent, and how a field's text becomes a value.

import type { SettingsEnum } from './settings_enum';

export type SettingKind = 'Bool' | 'Usize' | 'Float';
export type SettingRow = {
  section: 'General' | 'Bayesian Inference Options' | 'Completion Stages';
  label: string;
  setting: string;
  kind: SettingKind;
  min?: string;
  step?: string;
  hint?: string;
};

const G = 'General' as const;
const B = 'Bayesian Inference Options' as const;
const C = 'Completion Stages' as const;

export const SETTINGS_TABLE: readonly SettingRow[] = [
  { section: G, label: 'Use Bayesian Inference', setting: 'use_bayesian_inference', kind: 'Bool' },
  { section: G, label: 'A* Max Expansions', setting: 'astar_max_expansions', kind: 'Usize', min: '1', hint: 'Recommended: 3000' },
  { section: G, label: 'A* Stride', setting: 'astar_stride', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 1.27' },
  { section: G, label: 'Trace Score Prob. Halved', setting: 'trace_score_halved', kind: 'Float', min: '0.1', step: '0.01', hint: 'Recommended: 10' },
  { section: G, label: 'Opportunity Cost Prob. Halved', setting: 'opportunity_cost_halved', kind: 'Float', min: '0.1', step: '0.01', hint: 'Recommended: 0.5' },
  { section: G, label: 'Max Trace Generation Attempts', setting: 'max_trace_generation_attempts', kind: 'Usize', min: '1', hint: 'Recommended: 4' },
  { section: G, label: 'First Iteration Prior Probability', setting: 'first_iteration_prior_probability', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.5' },
  { section: G, label: 'Second Iteration Prior Probability', setting: 'second_iteration_prior_probability', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.4' },
  { section: G, label: 'Second Iteration Num Traces', setting: 'second_iteration_num_traces', kind: 'Usize', min: '1', hint: 'Recommended: 3' },
  { section: G, label: 'Via Cost (mm)', setting: 'via_cost', kind: 'Float', min: '0.0', step: '0.01', hint: 'Recommended: 5.0' },
  { section: B, label: 'Num Top Ranked to Try', setting: 'num_top_ranked_to_try', kind: 'Usize', min: '1', hint: 'Recommended: 3' },
  { section: B, label: 'Sample Iterations (1 or 2)', setting: 'sample_iterations', kind: 'Usize', min: '1', hint: 'Recommended: 2' },
  { section: B, label: 'Update Prob. Skip Stride', setting: 'update_probability_skip_stride', kind: 'Usize', min: '1', hint: 'Recommended: 2' },
  // The stages that run where the search gives up or has used its share of the work budget, and
  // the budget itself: every run ends once it is spent.
  { section: C, label: 'Pad Escape Stage', setting: 'pad_escape_stage', kind: 'Bool' },
  { section: C, label: 'Search Work Share', setting: 'search_work_share', kind: 'Float', min: '0.01', step: '0.01', hint: 'Recommended: 0.04 (of the work budget)' },
  { section: C, label: 'Rip-up and Reroute Stage', setting: 'rip_up_stage', kind: 'Bool' },
  { section: C, label: 'Rip-up Iterations', setting: 'rip_up_iterations', kind: 'Usize', min: '0', hint: 'Recommended: 2000' },
  { section: C, label: 'Rip-up Expansion Factor', setting: 'rip_up_expansion_factor', kind: 'Usize', min: '1', hint: 'Recommended: 4' },
  { section: C, label: 'Time Limit (s)', setting: 'time_limit', kind: 'Float', min: '0', step: '1', hint: '0: no limit' },
  // After a routing is found (complete or not): fewer vias and shorter copper.
  { section: C, label: 'Polish Stage', setting: 'polish_stage', kind: 'Bool' },
  { section: C, label: 'Polish Searches', setting: 'polish_searches', kind: 'Usize', min: '0', hint: 'Recommended: 3 (per connection)' },
  { section: C, label: 'Work Budget (per connection)', setting: 'work_budget', kind: 'Usize', min: '1', hint: 'Recommended: 200000 (raise it for a longer run)' },
];

const USIZE_MAX = 2n ** 64n - 1n;

/**
 * A whole number as the back end reads an unsigned machine word: digits with an optional '+',
 * nothing else (no sign '-', no spaces, no fraction), at most 2^64 - 1. Anything else is 0.
 */
export function parse_usize_field(text: string): number {
  if (!/^\+?[0-9]+$/.test(text)) return 0;
  const value = BigInt(text.replace('+', ''));
  return value <= USIZE_MAX ? Number(value) : 0;
}

/**
 * A decimal number: optional sign, digits with an optional point, optional exponent. Text that
 * does not parse, and values that are not finite (the JSON form cannot carry them), are 0.
 */
export function parse_float_field(text: string): number {
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text)) return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export type SettingValue = boolean | number;

export function to_settings_enum(kind: SettingKind, value: SettingValue): SettingsEnum {
  switch (kind) {
    case 'Bool': return { Bool: value === true };
    case 'Usize': return { Usize: Number(value) };
    case 'Float': return { Float: Number(value) };
  }
}

/** The value shown in a field before the page has loaded the setting. */
export function initial_value(kind: SettingKind): SettingValue {
  return kind === 'Bool' ? false : 0;
}
