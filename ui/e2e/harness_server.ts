// Serves the renderer harness page (e2e/harness) with Vite's dev server and opens it in
// headless Chromium.

import { createServer, type ViteDevServer } from 'vite';
import type { Browser, Page } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { launch_chromium } from './browser';

export type Harness = { server: ViteDevServer; browser: Browser; page: Page; close(): Promise<void> };

export type DrawSetup = {
  model: 'small' | 'large';
  traces?: number;
  pads?: number;
  backend: 'webgpu' | 'webgl2';
  pass_mode: 'per-batch' | 'single-pass';
};

export async function open_harness(): Promise<Harness> {
  const server = await createServer({
    root: fileURLToPath(new URL('..', import.meta.url)),
    configFile: false,
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  await server.listen();
  const browser = await launch_chromium();
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  page.on('pageerror', (e) => console.error(`harness page error: ${e.message}`));
  await page.goto(`${server.resolvedUrls!.local[0]}e2e/harness/index.html`);
  await page.waitForSelector('body[data-ready=true]');
  return {
    server,
    browser,
    page,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

/** Draws one frame of the setup and returns the canvas's screenshot (PNG). */
export async function draw(h: Harness, setup: DrawSetup): Promise<Buffer> {
  const backend = await h.page.evaluate((s) => (window as any).harness.draw(s), setup);
  if (backend !== setup.backend) throw new Error(`Asked for ${setup.backend}, drew with ${backend}`);
  return h.page.locator('#board').screenshot();
}
