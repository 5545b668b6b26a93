import { expect, test } from 'vitest';
import type { PcbRenderModel } from './pcb_render_model';
import { elapsed_at, IDLE_PROGRESS, next_progress, read_progress_event, type ProgressInput } from './progress';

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
