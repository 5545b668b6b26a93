import { describe, expect, test } from 'vitest';
import type { PcbRenderModel, ShapeRenderable } from '../pcb_render_model';
import { render_model_to_submissions } from './render_model_to_submissions';
import { single_pass_plan, batch_depth, PLAN_INSTANCE_FLOATS } from './single_pass_plan';

const red: [number, number, number, number] = [1, 0, 0, 0.5];
const circle = (x: number, y: number, d: number): ShapeRenderable => ({ shape: { Circle: { position: { x, y }, diameter: d } }, color: red });
const rect = (x: number, y: number, w: number, h: number, deg: number): ShapeRenderable => ({
  shape: { Rectangle: { position: { x, y }, width: w, height: h, rotation_in_degs: deg } }, color: red,
});
const line = (x0: number, y0: number, x1: number, y1: number): ShapeRenderable => ({
  shape: { Line: { start: { x: x0, y: y0 }, end: { x: x1, y: y1 } } }, color: red,
});

function model(parts: Partial<PcbRenderModel>): PcbRenderModel {
  return { width: 10, height: 8, center: { x: 5, y: 4 }, trace_shape_renderables: [], pad_shape_renderables: [], other_shape_renderables: [], ...parts };
}
const canvas = { width: 800, height: 600 };

describe('render_model_to_submissions', () => {
  test('an empty model draws only the board', () => {
    const s = render_model_to_submissions(model({}), canvas);
    expect(s.line_batches).toEqual([]);
    expect(s.transparent_batches).toEqual([
      [{ mesh: 'square', instances: [{ rotation: [0, 0, 0, 1], color: [0, 60 / 255, 0, 1], position: [5, 4, 0], scale: [10, 8, 1] }] }],
    ]);
  });

  test('a trace batch holds its circles, then its rectangles; empty batches add nothing', () => {
    const s = render_model_to_submissions(model({ trace_shape_renderables: [[rect(1, 2, 4, 0.5, 90), circle(1, 1, 0.5), circle(3, 1, 0.6)], [], [circle(0, 0, 1)]] }), canvas);
    expect(s.transparent_batches.slice(1).map((b) => b.map((g) => [g.mesh, g.instances.length]))).toEqual([
      [['circle', 2], ['square', 1]],
      [['circle', 1]],
    ]);
    const r = s.transparent_batches[1][1].instances[0];
    expect(r.position).toEqual([1, 2, 0]);
    expect(r.scale).toEqual([4, 0.5, 1]);
    expect(r.rotation[2]).toBeCloseTo(Math.SQRT1_2); // 90 degrees about z
    expect(s.transparent_batches[1][0].instances[1].scale).toEqual([0.6, 0.6, 1]);
  });

  test('every pad and other shape is a batch of its own, lines in line batches', () => {
    const s = render_model_to_submissions(model({ pad_shape_renderables: [circle(1, 1, 1), line(0, 0, 2, 0)], other_shape_renderables: [rect(2, 2, 1, 1, 0), line(0, 0, 0, 4)] }), canvas);
    expect(s.transparent_batches.map((b) => b[0].mesh)).toEqual(['square', 'circle', 'square']);
    expect(s.line_batches).toHaveLength(2);
    const [first, second] = s.line_batches.map((b) => b[0].instances[0]);
    expect(first).toMatchObject({ position: [1, 0, 0], scale: [1, 1, 1], rotation: [0, 0, 0, 1] });
    expect(second.position).toEqual([0, 2, 0]);
    expect(second.scale).toEqual([2, 2, 1]);
    expect(second.rotation[2]).toBeCloseTo(Math.SQRT1_2); // atan2(4, 0) = 90 degrees
  });

  test('a line in a trace batch is refused', () => {
    expect(() => render_model_to_submissions(model({ trace_shape_renderables: [[line(0, 0, 1, 1)]] }), canvas)).toThrow(
      'Line shapes are not supported in trace renderables',
    );
  });
});

describe('single_pass_plan', () => {
  test('batches get decreasing depths, records their kind, rectangles the square mesh indices', () => {
    const s = render_model_to_submissions(model({ trace_shape_renderables: [[circle(1, 1, 1), rect(2, 2, 1, 1, 0)]], pad_shape_renderables: [line(0, 0, 1, 0)] }), canvas);
    const plan = single_pass_plan(s, 1000)!;
    expect(plan.filled_count).toBe(3);
    expect(plan.line_count).toBe(1);
    const depth = (r: number) => plan.filled[r * PLAN_INSTANCE_FLOATS + 20];
    const kind = (r: number) => plan.filled[r * PLAN_INSTANCE_FLOATS + 21];
    expect([depth(0), depth(1), depth(2)]).toEqual([batch_depth(0, 2), batch_depth(1, 2), batch_depth(1, 2)].map(Math.fround));
    expect(depth(0)).toBeGreaterThan(depth(1));
    expect([kind(0), kind(1), kind(2)]).toEqual([1, 0, 1]);
    // Board square (record 0): 6 indices; circle (record 1): the 93 fan indices; square (record 2).
    expect(plan.filled_indices.length).toBe(6 + 93 + 6);
    expect([...plan.filled_indices.slice(0, 6)]).toEqual([0, 1, 2, 0, 2, 3]);
    expect([...plan.filled_indices.slice(6, 9)]).toEqual([32, 33, 34]);
    expect([...plan.filled_indices.slice(6 + 90, 6 + 93)]).toEqual([32, 63, 33]);
    expect([...plan.filled_indices.slice(99)]).toEqual([64, 65, 66, 64, 66, 67]);
  });

  test('frames with more records than fit are left to one pass per batch', () => {
    const s = render_model_to_submissions(model({ pad_shape_renderables: [circle(1, 1, 1), circle(2, 2, 1)] }), canvas);
    expect(single_pass_plan(s, 2)).toBeUndefined();
  });
});
