// Headless Debian Chromium through playwright-core, with WebGPU drawing into canvases on the
// SwiftShader Vulkan device and WebGL2 on ANGLE's SwiftShader, plus PNG comparison.

import { existsSync } from 'node:fs';
import { chromium, type Browser } from 'playwright-core';
import { PNG } from 'pngjs';

export const CHROMIUM = process.env.CORVANE_CHROMIUM ?? '/usr/bin/chromium';

export function chromium_missing(): string | undefined {
  return existsSync(CHROMIUM) ? undefined : `${CHROMIUM} not found (apt package chromium; scripts/setup installs it)`;
}

export function launch_chromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--enable-unsafe-webgpu',
      '--enable-features=Vulkan',
      '--use-vulkan=swiftshader',
      '--use-angle=swiftshader',
      '--no-sandbox',
      '--force-device-scale-factor=1',
    ],
  });
}

export type ImageDiff = { width: number; height: number; differing: number; max_channel_diff: number };

/** Pixels whose largest channel difference exceeds `tolerance` (0..255), and the largest difference. */
export function compare_png(a: Buffer, b: Buffer, tolerance: number): ImageDiff {
  const pa = PNG.sync.read(a);
  const pb = PNG.sync.read(b);
  if (pa.width !== pb.width || pa.height !== pb.height) {
    throw new Error(`Sizes differ: ${pa.width}x${pa.height} and ${pb.width}x${pb.height}`);
  }
  let differing = 0;
  let max_channel_diff = 0;
  for (let i = 0; i < pa.data.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(pa.data[i + c] - pb.data[i + c]));
    max_channel_diff = Math.max(max_channel_diff, d);
    if (d > tolerance) differing++;
  }
  return { width: pa.width, height: pa.height, differing, max_channel_diff };
}

/** The RGBA colour of pixel (x, y) of a PNG. */
export function pixel(png: Buffer, x: number, y: number): [number, number, number, number] {
  const p = PNG.sync.read(png);
  const i = (y * p.width + x) * 4;
  return [p.data[i], p.data[i + 1], p.data[i + 2], p.data[i + 3]];
}
