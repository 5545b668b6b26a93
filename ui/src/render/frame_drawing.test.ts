import { expect, test } from 'vitest';
import { circle_corners, draw_per_batch, pack_instances } from './frame_drawing';
import { render_model_to_submissions } from './render_model_to_submissions';
import { INSTANCE_RAW_FLOATS, to_raw, type ShapeInstance } from './shape_instance';
import { mesh_data, VERTEX_FLOATS } from './shape_mesh';

const red: [number, number, number, number] = [1, 0, 0, 0.5];
const instance = (x: number): ShapeInstance => ({ rotation: [0, 0, 0, 1], color: red, position: [x, 0, 0], scale: [1, 1, 1] });

test('batches are drawn filled first, the first one clearing the colour, then the lines, each group with its records', () => {
  const camera = render_model_to_submissions(
    { width: 10, height: 8, center: { x: 5, y: 4 }, trace_shape_renderables: [], pad_shape_renderables: [], other_shape_renderables: [] },
    { width: 800, height: 600 },
  ).camera;
  const s = {
    camera,
    transparent_batches: [[{ mesh: 'square' as const, instances: [instance(0)] }],
      [{ mesh: 'circle' as const, instances: [instance(1), instance(2)] }, { mesh: 'square' as const, instances: [instance(3)] }]],
    line_batches: [[{ mesh: 'line' as const, instances: [instance(4)] }]],
  };
  const calls: string[] = [];
  draw_per_batch(s, {
    begin_batch: (kind, clear) => calls.push(`begin ${kind}${clear ? ' clear' : ''}`),
    draw_group: (kind, group, records) => {
      expect(records.length).toBe(group.instances.length * INSTANCE_RAW_FLOATS);
      calls.push(`draw ${kind} ${group.mesh} x${group.instances.length}`);
    },
    end_batch: (kind) => calls.push(`end ${kind}`),
  });
  expect(calls).toEqual([
    'begin filled clear', 'draw filled square x1', 'end filled',
    'begin filled', 'draw filled circle x2', 'draw filled square x1', 'end filled',
    'begin lines', 'draw lines line x1', 'end lines',
  ]);
});

test('instances pack one record after the other; the circle corners are the mesh vertices with w = 0', () => {
  const a = instance(1);
  const b = instance(2);
  const expected = new Float32Array(2 * INSTANCE_RAW_FLOATS);
  to_raw(a, expected, 0);
  to_raw(b, expected, INSTANCE_RAW_FLOATS);
  expect(pack_instances([a, b])).toEqual(expected);
  expect(pack_instances([])).toEqual(new Float32Array(0));

  const corners = circle_corners();
  const { vertices } = mesh_data('circle');
  expect(corners.length).toBe(32 * 4);
  for (const i of [0, 1, 31]) {
    expect([...corners.subarray(i * 4, i * 4 + 4)]).toEqual([...vertices.subarray(i * VERTEX_FLOATS, i * VERTEX_FLOATS + 3), 0]);
  }
});
