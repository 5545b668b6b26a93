// The board renderer in a real browser: one pass per batch and the single pass give the same
// pixels, WebGL2 gives WebGPU's pixels (within a small tolerance), and the written drawing rules
// hold in the picture. Screenshots are kept in test-results/ for a look.

import { mkdirSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { chromium_missing, compare_png, pixel } from './browser';
import { draw, open_harness, type DrawSetup, type Harness } from './harness_server';

const OUT = new URL('../test-results/', import.meta.url);
let h: Harness;

beforeAll(async () => {
  const missing = chromium_missing();
  if (missing) throw new Error(missing);
  h = await open_harness();
  mkdirSync(OUT, { recursive: true });
});
afterAll(async () => h?.close());

async function shot(setup: DrawSetup): Promise<Buffer> {
  const png = await draw(h, setup);
  writeFileSync(new URL(`${setup.model}-${setup.backend}-${setup.pass_mode}.png`, OUT), png);
  return png;
}

describe.each(['webgpu', 'webgl2'] as const)('%s', (backend) => {
  test.each(['small', 'large'] as const)('the single pass draws the %s model exactly as one pass per batch', async (model) => {
    const base = { model, traces: 400, pads: 200, backend };
    const per_batch = await shot({ ...base, pass_mode: 'per-batch' });
    const single = await shot({ ...base, pass_mode: 'single-pass' });
    expect(compare_png(per_batch, single, 0)).toMatchObject({ differing: 0 });
  });
});

test.each(['small', 'large'] as const)('WebGL2 draws the %s model with the pixels of WebGPU', async (model) => {
  const base = { model, traces: 400, pads: 200, pass_mode: 'per-batch' } as const;
  const gpu = await shot({ ...base, backend: 'webgpu' });
  const gl = await shot({ ...base, backend: 'webgl2' });
  // Colours may round one or two levels apart; a hairline's pixel may sit one pixel over (the
  // two rasterise lines by slightly different rules), so pixels beyond the tolerance are few.
  const diff = compare_png(gpu, gl, 2);
  expect(diff.differing / (diff.width * diff.height)).toBeLessThan(0.0005);
});

test('the picture follows the drawing rules', async () => {
  const png = await shot({ model: 'small', backend: 'webgpu', pass_mode: 'single-pass' });
  // 40 x 30 board centred at (20, 15) on 800 x 600: 48 x 36 mm visible, 16.67 px per mm.
  const at = (x: number, y: number) => pixel(png, Math.round((x + 4) * (800 / 48)), Math.round((33 - y) * (600 / 36)));
  expect(pixel(png, 5, 5)).toEqual([173, 216, 230, 255]); // light blue around the board
  expect(at(20, 26)).toEqual([0, 60, 0, 255]); // dark green board
  // One translucent trace batch: where its joint circle overlaps its segment nothing darkens.
  expect(at(16, 6)).toEqual(at(12, 6));
  // Two translucent pad shapes are two batches: their overlap is lighter (white over white).
  const single = at(32, 8);
  const both = at(34, 8);
  expect(both[0]).toBeGreaterThan(single[0] + 20);
  // The crossing of two trace batches blends one over the other.
  expect(at(14, 6)).not.toEqual(at(14, 12));
});
