import { describe, expect, test } from 'vitest';
import { build_view_projection_matrix, frame_camera, NO_PAN_ZOOM, zoom_about } from './orthographic_camera';
import { circle_mesh } from './shape_mesh';

describe('camera framing', () => {
  test.each([
    // model w, h, centre; canvas w, h; visible w, h
    { w: 100, h: 50, cx: 0, cy: 0, cw: 800, ch: 600, vw: 120, vh: 90 },
    { w: 50, h: 100, cx: 0, cy: 0, cw: 800, ch: 600, vw: 160, vh: 120 },
    { w: 80, h: 60, cx: 10, cy: -5, cw: 800, ch: 600, vw: 96, vh: 72 }, // equal aspects: the height rules
    { w: 10, h: 10, cx: 3, cy: 4, cw: 300, ch: 900, vw: 12, vh: 36 },
  ])('$w x $h on $cw x $ch shows $vw x $vh', ({ w, h, cx, cy, cw, ch, vw, vh }) => {
    const c = frame_camera({ width: w, height: h, center: { x: cx, y: cy } }, cw, ch);
    expect(c.right - c.left).toBeCloseTo(vw);
    expect(c.top - c.bottom).toBeCloseTo(vh);
    expect((c.left + c.right) / 2).toBeCloseTo(cx);
    expect((c.bottom + c.top) / 2).toBeCloseTo(cy);
    expect([c.near, c.far]).toEqual([-10, 10]);
  });

  test('view_proj maps the visible box to -1..1 and z = 0 to depth 0.45', () => {
    const c = frame_camera({ width: 100, height: 50, center: { x: 10, y: 20 } }, 800, 600);
    const m = build_view_projection_matrix(c);
    const apply = (x: number, y: number, z: number) => [0, 1, 2, 3].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
    const a = apply(c.left, c.bottom, 0);
    const b = apply(c.right, c.top, 0);
    expect(a[0]).toBeCloseTo(-1);
    expect(a[1]).toBeCloseTo(-1);
    expect(b[0]).toBeCloseTo(1);
    expect(b[1]).toBeCloseTo(1);
    expect(a[2]).toBeCloseTo(0.45);
    expect(a[3]).toBe(1);
  });

  test('zooming keeps the board point under the pointer in place', () => {
    const model = { width: 100, height: 50, center: { x: 0, y: 0 } };
    const before = frame_camera(model, 800, 600);
    const view = zoom_about(NO_PAN_ZOOM, before, 2, 0.25, 0.75);
    const after = frame_camera(model, 800, 600, view);
    const point = (c: typeof before) => [c.left + 0.25 * (c.right - c.left), c.top - 0.75 * (c.top - c.bottom)];
    expect(point(after)[0]).toBeCloseTo(point(before)[0]);
    expect(point(after)[1]).toBeCloseTo(point(before)[1]);
    expect(after.right - after.left).toBeCloseTo(60);
  });
});

test('the circle mesh fans 32 corners from corner 0 and closes with a clockwise triangle', () => {
  const { vertices, indices } = circle_mesh(32);
  expect(vertices.length).toBe(32 * 8);
  expect(indices.length).toBe(93);
  expect([...indices.slice(0, 3)]).toEqual([0, 1, 2]);
  expect([...indices.slice(-3)]).toEqual([0, 31, 1]);
  expect([vertices[0], vertices[1]]).toEqual([0.5, 0]);
  expect(vertices[8 * 8 + 1]).toBeCloseTo(0.5); // corner 8 at 90 degrees
});
