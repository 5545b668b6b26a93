import { expect, test } from 'vitest';
import type { PcbRenderModel } from './pcb_render_model';
import {
  budget_text, elapsed_at, IDLE_PROGRESS, next_progress, partial_saved_text, read_progress_event, session_fails_check,
  type ProgressInput,
} from './progress';

const model = (traces: number): PcbRenderModel => ({
  width: 1, height: 1, center: { x: 0, y: 0 }, pad_shape_renderables: [], other_shape_renderables: [],
  trace_shape_renderables: [[], ...Array.from({ length: traces }, () => [{ shape: { Circle: { position: { x: 0, y: 0 }, diameter: 1 } }, color: [1, 1, 1, 1] as [number, number, number, number] }])],
});

const GND_CONNECTION = { net: 'GND', from: { x: 1, y: 2 }, to: { x: 3, y: 4 } };

function run(inputs: [ProgressInput, number][]) {
  return inputs.reduce((p, [input, t]) => next_progress(p, input, t), IDLE_PROGRESS);
}

test('without progress events: the clock runs from the first command to the end hint, traces are counted', () => {
  const p = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 10],
    [{ kind: 'model', model: model(0) }, 10.1],
    [{ kind: 'command' }, 12],
    [{ kind: 'model', model: model(2) }, 13],
    [{ kind: 'command' }, 13.5], // a later command does not restart the clock
    [{ kind: 'model', model: model(3) }, 14],
  ]);
  expect(p).toMatchObject({ phase: 'running', fixed: 3, total: null });
  expect(elapsed_at(p, 15)).toBeCloseTo(3);
  const done = next_progress(p, { kind: 'hint', text: 'PCB problem solved successfully' }, 16);
  expect(done.phase).toBe('solved');
  expect(elapsed_at(done, 100)).toBeCloseTo(4);
  expect(done.samples.map((s) => s.fixed)).toEqual([2, 3, 3]);
});

test('progress events take over, and a failed run keeps its failed nets', () => {
  const p = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 0],
    [{ kind: 'command' }, 1],
    [{ kind: 'progress', event: { fixed: 2, total: 5, elapsed_s: 0.5, failed_nets: [], failed_connections: [] } }, 1.5],
    [{ kind: 'model', model: model(4) }, 1.6],
    [{ kind: 'progress', event: { fixed: 3, total: 5, elapsed_s: 2, failed_nets: ['GND', 'VCC'], failed_connections: [GND_CONNECTION] } }, 3],
    [{ kind: 'hint', text: 'Failed to solve PCB problem' }, 3.25],
  ]);
  expect(p).toMatchObject({
    phase: 'failed', source: 'backend', fixed: 3, total: 5, failed_nets: ['GND', 'VCC'], failed_connections: [GND_CONNECTION],
  });
  expect(p.elapsed_s).toBeCloseTo(2.25);
});

test('opening a design again starts a new run', () => {
  const p = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 0],
    [{ kind: 'command' }, 1],
    [{ kind: 'progress', event: { fixed: 1, total: 2, elapsed_s: 1, failed_nets: ['GND'], failed_connections: [GND_CONNECTION] } }, 2],
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 3],
  ]);
  expect(p).toMatchObject({ phase: 'ready', source: 'derived', fixed: 0, total: null, samples: [], failed_connections: [] });
});

test.each([
  ['Failed to solve PCB problem', 'failed'],
  ['Failed to solve PCB problem: internal error: Layer 7 has no display colour', 'failed'],
  ['Failed to parse DSN file: unexpected end of input', 'failed'],
  ['Failed to write SES file: internal error: boom', 'failed'],
  ['Failed to save result: No SES content to save', 'running'],
  ['Saved Successfully', 'running'],
])('the hint %j leaves a running run %s', (text, phase) => {
  const running = run([[{ kind: 'hint', text: 'PCB Problem Ready' }, 0], [{ kind: 'command' }, 1]]);
  expect(next_progress(running, { kind: 'hint', text }, 2).phase).toBe(phase);
});

test.each([
  [{}, []],
  [{ failed_connections: [GND_CONNECTION] }, [GND_CONNECTION]],
  [{ failed_connections: [{ net: 'GND', from: { x: 1 }, to: { x: 3, y: 4 } }] }, undefined],
  [{ failed_connections: [{ from: { x: 1, y: 2 }, to: { x: 3, y: 4 } }] }, undefined],
  [{ failed_connections: {} }, undefined],
])('a progress event with %j has the failed connections %j', (extra, connections) => {
  const event = read_progress_event({ fixed: 1, total: 2, elapsed_s: 0.5, failed_nets: ['GND'], ...extra });
  expect(event?.failed_connections).toEqual(connections);
});

test('a back end that names the status decides the phase; the hints then only start a new run', () => {
  const partial = { partial: true, valid: true, verdict: 'valid', unconnected: 1, clearance_faults: 0, shorts: 0, outline_faults: 0, faults: [] };
  const p = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 0],
    [{ kind: 'command' }, 1],
    [{ kind: 'progress', event: { fixed: 1, total: 3, elapsed_s: 0.5, failed_nets: [], failed_connections: [], status: 'running', stage: 'rip-up and reroute', budget_used: 0.375 } }, 1.5],
    [{ kind: 'progress', event: { fixed: 1, total: 3, elapsed_s: 0.7, failed_nets: [], failed_connections: [], status: 'running' } }, 1.7],
    [{ kind: 'progress', event: {
      fixed: 2, total: 3, elapsed_s: 2, failed_nets: ['GND'], failed_connections: [], status: 'stopped', unrouted: ['GND (R1-1 to U1-4)'], session: partial,
    } }, 3],
    // The worker's failure hint (and a fault's longer one) come after the status.
    [{ kind: 'hint', text: 'Failed to solve PCB problem' }, 3.5],
    [{ kind: 'hint', text: 'PCB problem solved successfully' }, 3.6],
  ]);
  expect(p).toMatchObject({ phase: 'stopped', status_known: true, stage: '', budget_used: null, fixed: 2, unrouted: ['GND (R1-1 to U1-4)'], session: partial });
  expect(elapsed_at(p, 100)).toBeCloseTo(2);
  expect(partial_saved_text(p)).toBe('Saved partial session (2 of 3 connections routed); not routed: GND (R1-1 to U1-4)');
  expect(session_fails_check(p)).toBe(false);

  // A new run forgets the status, the session and the unrouted connections.
  const again = next_progress(p, { kind: 'hint', text: 'PCB Problem Ready' }, 5);
  expect(again).toMatchObject({ phase: 'ready', status_known: false, session: null, unrouted: [] });
  expect(next_progress(again, { kind: 'hint', text: 'Failed to solve PCB problem' }, 6).phase).toBe('failed');
});

test('the share of the work budget is kept while the run goes on and shown as the command line shows it', () => {
  const running = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 0],
    [{ kind: 'progress', event: { fixed: 1, total: 3, elapsed_s: 0.5, failed_nets: [], failed_connections: [], status: 'running', budget_used: 0.379 } }, 1],
    // An event without it (between two counts) keeps the last one.
    [{ kind: 'progress', event: { fixed: 2, total: 3, elapsed_s: 0.7, failed_nets: [], failed_connections: [], status: 'running' } }, 2],
  ]);
  expect(running.budget_used).toBe(0.379);
  expect(budget_text(running.budget_used!)).toBe('37 % of budget');
  expect(budget_text(0)).toBe('0 % of budget');
  expect(budget_text(1)).toBe('100 % of budget');
  expect(next_progress(running, { kind: 'hint', text: 'PCB Problem Ready' }, 3).budget_used).toBeNull();
});

test('a fault ends a run whose status was still running', () => {
  const p = run([
    [{ kind: 'hint', text: 'PCB Problem Ready' }, 0],
    [{ kind: 'progress', event: { fixed: 1, total: 3, elapsed_s: 0.5, failed_nets: [], failed_connections: [], status: 'running' } }, 1],
    [{ kind: 'hint', text: 'Failed to solve PCB problem: internal error: assertion failed' }, 2],
  ]);
  expect(p.phase).toBe('failed');
});

test('the session that fails its check is the one saving asks about', () => {
  const event = (session: unknown) => read_progress_event({ fixed: 3, total: 3, elapsed_s: 1, failed_nets: [], status: 'solved', session });
  const failing = event({ partial: false, valid: false, verdict: 'NOT VALID: 0 unconnected, 1 clearance faults (1 shorts), 0 outside the board',
    unconnected: 0, clearance_faults: 1, shorts: 1, outline_faults: 0, faults: ['ConnectionID(0) ...'] });
  const checked = (e: ReturnType<typeof event>) => next_progress(IDLE_PROGRESS, { kind: 'progress', event: e! }, 0);
  expect(session_fails_check(checked(failing))).toBe(true);
  expect(session_fails_check(checked(event({ partial: true })))).toBe(false); // not checked: nothing to ask
  expect(session_fails_check(checked(event(null)))).toBe(false);
});

test.each([
  ['the first shape, without a status', { fixed: 1, total: 2, elapsed_s: 0.1, failed_nets: [] }, { fixed: 1, total: 2, elapsed_s: 0.1, failed_nets: [], failed_connections: [] }],
  ['a status', { fixed: 0, total: 2, elapsed_s: 0, status: 'running' }, { fixed: 0, total: 2, elapsed_s: 0, failed_nets: [], failed_connections: [], status: 'running' }],
  ['a stage', { fixed: 0, total: 2, elapsed_s: 0, status: 'running', stage: 'Bayesian search' }, { fixed: 0, total: 2, elapsed_s: 0, failed_nets: [], failed_connections: [], status: 'running', stage: 'Bayesian search' }],
  ['a budget share', { fixed: 0, total: 2, elapsed_s: 0, status: 'running', budget_used: 0.25 }, { fixed: 0, total: 2, elapsed_s: 0, failed_nets: [], failed_connections: [], status: 'running', budget_used: 0.25 }],
  ['a budget share that is not a number', { fixed: 0, total: 2, elapsed_s: 0, status: 'running', budget_used: '25 %' }, undefined],
  ['an unknown status', { fixed: 0, total: 2, elapsed_s: 0, status: 'paused' }, undefined],
  ['unrouted that are not names', { fixed: 0, total: 2, elapsed_s: 0, status: 'failed', unrouted: [3] }, undefined],
  ['no session', { fixed: 0, total: 2, elapsed_s: 0, status: 'failed', session: null }, { fixed: 0, total: 2, elapsed_s: 0, failed_nets: [], failed_connections: [], status: 'failed', session: null }],
  ['a session without partial', { fixed: 0, total: 2, elapsed_s: 0, status: 'failed', session: { valid: true } }, undefined],
  ['a verdict without its counts', { fixed: 2, total: 2, elapsed_s: 0, status: 'solved', session: { partial: false, valid: true, verdict: 'valid' } }, undefined],
])('progress event with %s', (_, payload, expected) => {
  expect(read_progress_event(payload)).toEqual(expected);
});
