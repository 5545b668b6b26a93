import { expect, test } from 'vitest';
import { parse_float_field, parse_usize_field, SETTINGS_TABLE, to_settings_enum } from './settings_table';
import { format_shortest } from './format_number';
import { my_result_debug } from './my_result';

test('the settings are loaded and sent in table order', () => {
  expect(SETTINGS_TABLE.map((r) => r.setting)).toEqual([
    'use_bayesian_inference', 'astar_max_expansions', 'astar_stride', 'trace_score_halved', 'opportunity_cost_halved',
    'max_trace_generation_attempts', 'first_iteration_prior_probability', 'second_iteration_prior_probability',
    'second_iteration_num_traces', 'via_cost', 'num_top_ranked_to_try', 'sample_iterations', 'update_probability_skip_stride',
    'pad_escape_stage', 'search_work_share', 'rip_up_stage', 'rip_up_iterations', 'rip_up_expansion_factor',
    'rip_up_toll', 'time_limit',
    'polish_stage', 'polish_searches', 'polish_joins', 'polish_moves',
    'work_budget',
  ]);
  expect(SETTINGS_TABLE.filter((r) => r.section === 'Bayesian Inference Options').map((r) => r.label)).toEqual([
    'Num Top Ranked to Try', 'Sample Iterations (1 or 2)', 'Update Prob. Skip Stride',
  ]);
});

test.each([
  ['3000', 3000], ['+7', 7], ['0', 0], ['', 0], ['12.5', 0], ['-3', 0], [' 5', 0], ['1e3', 0],
  ['18446744073709551615', 18446744073709551615], ['18446744073709551616', 0],
])('whole number field %j is %d', (text, value) => {
  expect(parse_usize_field(text)).toBe(value);
});

test.each([
  ['1.27', 1.27], ['', 0], ['-0.5', -0.5], ['.5', 0.5], ['5.', 5], ['1e-2', 0.01], ['+2', 2],
  ['abc', 0], ['1.2.3', 0], ['inf', 0], ['1e999', 0], [' 1', 0],
])('decimal field %j is %d', (text, value) => {
  expect(parse_float_field(text)).toBe(value);
});

test('a cleared A* Stride is sent as Float 0.0', () => {
  expect(JSON.stringify(to_settings_enum('Float', parse_float_field('')))).toBe('{"Float":0}');
  expect(to_settings_enum('Bool', true)).toEqual({ Bool: true });
  expect(to_settings_enum('Usize', 4)).toEqual({ Usize: 4 });
});

test.each([
  [0, '0'], [2.5, '2.5'], [1.27001953125, '1.27001953125'], [1e21, '1000000000000000000000'],
  [1.5e-7, '0.00000015'], [-2.5e-8, '-0.000000025'], [123456789.125, '123456789.125'], [1.2345e22, '12345000000000000000000'],
])('statistic %d reads %s', (value, text) => {
  expect(format_shortest(value)).toBe(text);
});

test('command answers log as Ok(()) or Err("text")', () => {
  expect(my_result_debug({ Ok: null })).toBe('Ok(())');
  expect(my_result_debug({ Err: 'Invalid value type' })).toBe('Err("Invalid value type")');
  expect(my_result_debug({ Err: 'say "hi"\n' })).toBe('Err("say \\"hi\\"\\n")');
});
