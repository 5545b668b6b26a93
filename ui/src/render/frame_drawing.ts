// What both drawing back ends (WebGPU and WebGL2) take from one place, so that they draw the same
// frame: the clear colour, the circle's corners the single pass's vertex stage reads, the packing
// of a group's instances into `ModelInstanceRaw` records, and the order of the per-batch drawing.
//
// Per batch: the transparent batches first, the first of them clearing the colour, then the line
// batches; each batch starts with fresh depth and draws its groups in order.

import type { InstanceGroup, RenderSubmissions } from './render_model_to_submissions';
import { INSTANCE_RAW_FLOATS, to_raw, type ShapeInstance } from './shape_instance';
import { mesh_data, VERTEX_FLOATS } from './shape_mesh';
import { CORNERS_PER_RECORD } from './single_pass_plan';

/** The board view's background, light blue, as RGBA in 0..1. */
export const CLEAR_RGBA: readonly [number, number, number, number] = [173 / 255, 216 / 255, 230 / 255, 1];

/** The circle mesh's corners, each as a vec4 (x, y, z, 0): the single pass's uniform array. */
export function circle_corners(): Float32Array {
  const { vertices } = mesh_data('circle');
  const corners = new Float32Array(CORNERS_PER_RECORD * 4);
  for (let i = 0; i < CORNERS_PER_RECORD; i++) {
    corners.set(vertices.subarray(i * VERTEX_FLOATS, i * VERTEX_FLOATS + 3), i * 4);
  }
  return corners;
}

/** The instances' records, one after the other. */
export function pack_instances(instances: readonly ShapeInstance[]): Float32Array {
  const raw = new Float32Array(instances.length * INSTANCE_RAW_FLOATS);
  instances.forEach((instance, k) => to_raw(instance, raw, k * INSTANCE_RAW_FLOATS));
  return raw;
}

export type BatchKind = 'filled' | 'lines';

/** A back end's part of the per-batch drawing. */
export type BatchDrawer = {
  /** A batch begins: fresh depth, and a cleared colour when `clear_color`. */
  begin_batch(kind: BatchKind, clear_color: boolean): void;
  /** One group of the batch: `records` holds `group.instances.length` packed records. */
  draw_group(kind: BatchKind, group: InstanceGroup, records: Float32Array): void;
  end_batch(kind: BatchKind): void;
};

/** Draws the frame one batch at a time, in the order every back end keeps. */
export function draw_per_batch(s: RenderSubmissions, drawer: BatchDrawer): void {
  const draw = (kind: BatchKind, batches: readonly InstanceGroup[][], first_clears: boolean) => {
    batches.forEach((batch, i) => {
      drawer.begin_batch(kind, first_clears && i === 0);
      for (const group of batch) drawer.draw_group(kind, group, pack_instances(group.instances));
      drawer.end_batch(kind);
    });
  };
  draw('filled', s.transparent_batches, true);
  draw('lines', s.line_batches, false);
}
