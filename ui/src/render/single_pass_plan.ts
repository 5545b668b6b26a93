// Draws every batch in one pass with the same pixels as one pass per batch.
//
// With one pass per batch and fresh depth (cleared to 1.0) in each, all shapes at one depth and
// the test "less", a pixel keeps the first shape of its batch and batches blend in order. The
// same holds in one pass when batch k gets its own depth d_k, strictly decreasing in k:
// a later shape of the same batch meets an equal depth and fails, a shape of a later batch is
// nearer and passes, and draw order keeps the blend order. Lines come last, ignoring depth, as
// each line had a pass of its own with fresh depth.
//
// Software rasterisers treat every instance of an instanced draw almost as a draw of its own,
// so the single pass draws without instancing: one indexed draw of all filled shapes, whose
// vertex stage reads index i as corner i % 32 of record i / 32. A circle's indices are the
// circle mesh's fan (0, i-1, i for i = 2..31, then 0, 31, 1), a rectangle's those of the square
// mesh (0 1 2, 0 2 3), its corners taken from the square. Lines: one plain draw of two vertices
// per line record.
//
// An instance record is the 20 floats of `to_raw`, then the batch depth, the mesh kind (0 circle
// or line, 1 square) and two floats of padding: 96 bytes, aligned for a storage buffer.

import { INSTANCE_RAW_FLOATS, to_raw } from './shape_instance';
import { circle_mesh, square_mesh } from './shape_mesh';
import type { RenderSubmissions } from './render_model_to_submissions';

export const PLAN_INSTANCE_FLOATS = INSTANCE_RAW_FLOATS + 4;
/** Index space per filled record: corner k of record r is index r * CORNERS_PER_RECORD + k. */
export const CORNERS_PER_RECORD = 32;
export const LINE_VERTICES = 2;

/** Batches beyond this many would need depth steps finer than a 24-bit depth buffer keeps apart. */
export const MAX_SINGLE_PASS_BATCHES = 1 << 20;

export type SinglePassPlan = {
  filled: Float32Array;
  filled_count: number;
  filled_indices: Uint32Array;
  lines: Float32Array;
  line_count: number;
};

/** Depth of transparent batch k of n: in (0, 1), decreasing with k. */
export function batch_depth(k: number, n: number): number {
  return (n - k) / (n + 1);
}

/**
 * The single pass's records, or undefined when the frame has more batches than depth steps or
 * more records of one kind than `max_records` (such a frame is drawn one pass per batch).
 */
export function single_pass_plan(s: RenderSubmissions, max_records: number): SinglePassPlan | undefined {
  const n = s.transparent_batches.length;
  let filled_count = 0;
  for (const b of s.transparent_batches) for (const g of b) filled_count += g.instances.length;
  let line_count = 0;
  for (const b of s.line_batches) for (const g of b) line_count += g.instances.length;
  if (n > MAX_SINGLE_PASS_BATCHES || Math.max(filled_count, line_count) > max_records) return undefined;

  const circle = circle_mesh(CORNERS_PER_RECORD).indices;
  const square = square_mesh().indices;
  let index_count = 0;
  for (const b of s.transparent_batches) {
    for (const g of b) index_count += g.instances.length * (g.mesh === 'square' ? square.length : circle.length);
  }
  const filled_indices = new Uint32Array(index_count);
  const filled = new Float32Array(filled_count * PLAN_INSTANCE_FLOATS);
  let at = 0;
  let record = 0;
  let index_at = 0;
  s.transparent_batches.forEach((batch, k) => {
    const depth = batch_depth(k, n);
    for (const group of batch) {
      const kind = group.mesh === 'square' ? 1 : 0;
      for (const instance of group.instances) {
        to_raw(instance, filled, at);
        filled[at + INSTANCE_RAW_FLOATS] = depth;
        filled[at + INSTANCE_RAW_FLOATS + 1] = kind;
        at += PLAN_INSTANCE_FLOATS;
        const base = record++ * CORNERS_PER_RECORD;
        for (const i of kind ? square : circle) filled_indices[index_at++] = base + i;
      }
    }
  });

  const lines = new Float32Array(line_count * PLAN_INSTANCE_FLOATS);
  at = 0;
  for (const batch of s.line_batches) {
    for (const group of batch) {
      for (const instance of group.instances) {
        to_raw(instance, lines, at);
        at += PLAN_INSTANCE_FLOATS;
      }
    }
  }
  return { filled, filled_count, filled_indices, lines, line_count };
}
