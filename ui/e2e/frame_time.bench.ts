// Frame time of the board renderer on a large generated model, per backend and pass mode.
// A measurement, not a test: run with `npm run bench:frame` and read the table.

import { afterAll, beforeAll, test } from 'vitest';
import { open_harness, type Harness } from './harness_server';

const TRACES = Number(process.env.TRACES ?? 3000);
const PADS = Number(process.env.PADS ?? 1000);
let h: Harness;

beforeAll(async () => {
  h = await open_harness();
});
afterAll(async () => h?.close());

test(`frame time with ${TRACES} traces and ${PADS} pads`, async () => {
  const rows = [];
  for (const backend of ['webgpu', 'webgl2']) {
    for (const pass_mode of ['per-batch', 'single-pass']) {
      const frames = pass_mode === 'per-batch' ? 3 : 10;
      const setup = { model: 'large', traces: TRACES, pads: PADS, backend, pass_mode, frames };
      rows.push({ backend, pass_mode, ...(await h.page.evaluate((s) => (window as any).harness.time(s), setup)) });
    }
  }
  console.table(rows);
});
