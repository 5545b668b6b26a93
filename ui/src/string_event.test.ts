import { expect, test } from 'vitest';
import { read_string_event, string_event_action } from './string_event';

test.each([
  ['navigate', 'home', { kind: 'navigate', path: '/' }, 'Navigating to Home page'],
  ['navigate', 'pcb', { kind: 'navigate', path: '/pcb' }, 'Navigating to PCB page'],
  ['navigate', 'settings', { kind: 'navigate', path: '/settings' }, 'Navigating to Settings page'],
  ['navigate', 'stats', { kind: 'navigate', path: '/stats' }, 'Navigating to View Stats page'],
  ['navigate', 'toString', { kind: 'none' }, 'Unknown navigation event: navigate, toString'],
  ['disable', 'step-in', { kind: 'button', button: 'step-in', disabled: true }, 'Stepping in'],
  ['enable', 'step-out', { kind: 'button', button: 'step-out', disabled: false }, 'Stepping out'],
  ['disable', 'step-over', { kind: 'button', button: 'step-over', disabled: true }, 'Stepping over'],
  ['enable', 'view-stats', { kind: 'button', button: 'view-stats', disabled: false }, 'Viewing stats'],
  ['disable', 'save-result', { kind: 'button', button: 'save-result', disabled: true }, 'Saving result'],
  ['disable', 'quit', { kind: 'none' }, undefined],
  ['start-pause', 'start', { kind: 'start_pause_str', label: 'Pause' }, 'Starting algorithm'],
  ['start-pause', 'pause', { kind: 'start_pause_str', label: 'Start' }, 'Pausing algorithm'],
  ['start-pause', 'stop', { kind: 'none' }, undefined],
  ['hint-message', 'PCB Problem Ready', { kind: 'hint', text: 'PCB Problem Ready' }, 'Setting hint message: PCB Problem Ready'],
  ['unknown', 'x', { kind: 'none' }, undefined],
])('[%s, %s]', (kind, value, effect, line) => {
  const action = string_event_action(kind, value);
  expect(action.effect).toEqual(effect);
  expect(action.console).toBe(line);
});

test('the start/pause label change is also written to standard output', () => {
  expect(string_event_action('start-pause', 'start').stdout).toBe('Setting start_pause_str to Pause');
  expect(string_event_action('start-pause', 'pause').stdout).toBe('Setting start_pause_str to Start');
});

test('a payload is exactly two texts', () => {
  expect(read_string_event(['navigate', 'pcb'])).toEqual(['navigate', 'pcb']);
  for (const bad of [['navigate'], ['a', 'b', 'c'], ['a', 1], 'navigate', null]) expect(read_string_event(bad)).toBeUndefined();
});
