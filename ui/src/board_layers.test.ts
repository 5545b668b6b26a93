import { describe, expect, test } from 'vitest';
import { board_view_model, dashes, FAILED_CONNECTION_COLOR, layer_names } from './board_layers';
import type { Color, PcbRenderModel, ShapeRenderable } from './pcb_render_model';

const WHITE: Color = [1, 1, 1, 1];
const dot = (x: number, layer?: number): ShapeRenderable => ({
  shape: { Circle: { position: { x, y: 0 }, diameter: 1 } }, color: WHITE, ...(layer === undefined ? {} : { layer }),
});
const model: PcbRenderModel = {
  width: 30, height: 40, center: { x: 0, y: 0 }, num_layers: 2,
  trace_shape_renderables: [[dot(1, 0), dot(2, 1), dot(3)]],
  pad_shape_renderables: [dot(4, 0), dot(5)],
  other_shape_renderables: [dot(6, 1)],
};
const xs = (batch: ShapeRenderable[]) => batch.map((r) => ('Circle' in r.shape ? r.shape.Circle.position.x : NaN));

describe('board view model', () => {
  test('a hidden layer loses its shapes; shapes of no one layer stay', () => {
    const v = board_view_model(model, new Set([0]), []);
    expect(xs(v.trace_shape_renderables[0])).toEqual([2, 3]);
    expect(xs(v.pad_shape_renderables)).toEqual([5]);
    expect(xs(v.other_shape_renderables)).toEqual([6]);
    expect(board_view_model(model, new Set([0, 1]), []).other_shape_renderables).toEqual([]);
  });

  test('nothing hidden and nothing failed is the model itself', () => {
    expect(board_view_model(model, new Set(), [])).toBe(model);
  });

  test('failed connections are one batch of dashes after the traces, in the warning colour', () => {
    const v = board_view_model(model, new Set(), [{ net: 'N', from: { x: 0, y: 0 }, to: { x: 0, y: 20 } }]);
    expect(v.trace_shape_renderables).toHaveLength(2);
    const overlay = v.trace_shape_renderables[1];
    expect(overlay.length).toBeGreaterThan(5);
    expect(overlay.every((r) => r.color === FAILED_CONNECTION_COLOR && r.layer === undefined)).toBe(true);
  });
});

describe('dashes', () => {
  const centre = (r: ShapeRenderable) => ('Rectangle' in r.shape ? r.shape.Rectangle : undefined)!;

  test('dash, gap, dash along the line, the last one cut at its end', () => {
    const d = dashes({ x: 0, y: 0 }, { x: 5, y: 0 }, 2, 0.1, WHITE);
    expect(d.map((r) => [centre(r).position.x, centre(r).width])).toEqual([[1, 2], [4.5, 1]]);
    expect(d.every((r) => centre(r).rotation_in_degs === 0 && centre(r).height === 0.1)).toBe(true);
  });

  test('a diagonal line turns its dashes; a line of no length is one square', () => {
    const [first] = dashes({ x: 0, y: 0 }, { x: 3, y: 3 }, 1, 0.1, WHITE);
    expect(centre(first).rotation_in_degs).toBeCloseTo(45);
    expect(centre(first).position.x).toBeCloseTo(Math.SQRT1_2 / 2);
    const point = dashes({ x: 2, y: 2 }, { x: 2, y: 2 }, 1, 0.1, WHITE);
    expect(point.map((r) => [centre(r).position, centre(r).width])).toEqual([[{ x: 2, y: 2 }, 0.1]]);
  });
});

test.each([
  [1, ['Top']],
  [2, ['Top', 'Bottom']],
  [4, ['Top', 'Inner 1', 'Inner 2', 'Bottom']],
])('a board of %i layers names them %j', (count, names) => {
  expect(layer_names(count)).toEqual(names);
});
