// The interface end to end against the real back end, `corvane serve`, in headless Chromium:
// open a demonstration board, step, start, pause, the settings round trip, the statistics after
// a run, and a saved session that the shared checker accepts. Skipped, with the reason, while
// the program or its `serve` subcommand is missing.
//
// CORVANE_BIN overrides the program (default: build/default/corvane of the repository); the
// server gets CORVANE_UI_DIR=ui/dist so that it serves the interface just built.
// UPDATE_README_SHOT=1 also writes the board page's screenshot to docs/board-page.png.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { chromium_missing, launch_chromium } from './browser';
import * as s from './scenario';

const UI = fileURLToPath(new URL('..', import.meta.url));
const REPO = join(UI, '..');
const BIN = process.env.CORVANE_BIN ?? join(REPO, 'build/default/corvane');
const CHECKER = join(REPO, '../shared/tools/check-session/check_ses.py');

function serve_unavailable(): string | undefined {
  if (!existsSync(BIN)) return `${BIN} does not exist (build the program first)`;
  const help = spawnSync(BIN, ['--help'], { encoding: 'utf8' });
  if (!/\bserve\b/.test(`${help.stdout}${help.stderr}`)) return `${BIN} has no "serve" subcommand yet`;
  return chromium_missing();
}

const skip_reason = serve_unavailable();
if (skip_reason) console.warn(`SKIPPED the end-to-end test against corvane serve: ${skip_reason}`);

/** Starts `corvane serve` and reads the interface's URL from its first line of output. */
function start_serve(): Promise<{ process: ChildProcess; url: string }> {
  const child = spawn(BIN, ['serve'], {
    cwd: REPO,
    env: { ...process.env, CORVANE_UI_DIR: join(UI, 'dist') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('corvane serve printed no URL within 20 s')), 20_000);
    child.once('exit', (code) => reject(new Error(`corvane serve exited with ${code} before printing its URL`)));
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      const url = /^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/.exec(line.trim())?.[0];
      if (url) resolve({ process: child, url });
      else reject(new Error(`corvane serve's first line is not its URL: ${line}`));
    });
  });
}

describe.skipIf(skip_reason !== undefined)('corvane serve', () => {
  let serve: { process: ChildProcess; url: string };
  let browser: Browser;

  beforeAll(async () => {
    serve = await start_serve();
    browser = await launch_chromium();
  });
  afterAll(async () => {
    await browser?.close();
    serve?.process.kill('SIGTERM');
  });

  test('a routed demonstration board, saved and checked', async () => {
    const session = await s.open_interface(browser, serve.url);
    const { page } = session;

    await s.settings_round_trip(page);

    const ping = readFileSync(join(REPO, 'data/demos/ping.dsn'), 'utf8');
    await s.upload_design(page, 'ping.dsn', ping);
    await s.button(page, 'Save Result').click();
    await s.expect_hint(page, 'Failed to save result: No SES content to save');

    await s.open_demo(page, 'ping.dsn');
    await s.run_to_solution(session, 180_000);
    await expect.poll(() => s.board_green_share(page)).toBeGreaterThan(0.05);
    const shot = await page.screenshot();
    mkdirSync(join(UI, 'test-results'), { recursive: true });
    writeFileSync(join(UI, 'test-results/board-page.png'), shot);
    if (process.env.UPDATE_README_SHOT) writeFileSync(join(UI, 'docs/board-page.png'), shot);

    const stats = await s.read_statistics(page);
    expect(Number(stats.time_elapsed)).toBeGreaterThan(0);
    expect(Number(stats.total_length)).toBeGreaterThan(0);
    expect(stats.num_vias).toMatch(/^\d+$/);

    const saved = await s.save_session(page);
    expect(saved.name).toMatch(/\.ses$/);
    expect(saved.text).toContain('(session');
    expect(session.errors).toEqual([]);

    if (!existsSync(CHECKER)) {
      console.warn(`SKIPPED the session check: ${CHECKER} not found`);
      return;
    }
    const path = join(tmpdir(), `corvane-e2e-${process.pid}.ses`);
    writeFileSync(path, saved.text);
    const check = spawnSync('/usr/bin/python3', [CHECKER, join(REPO, 'data/demos/ping.dsn'), path, '--quiet'], { encoding: 'utf8' });
    expect(check.status, check.stderr).toBe(0);
    const report = JSON.parse(check.stdout);
    expect(report.connectivity.unconnected).toBe(0);
    expect(report.clearance.violations).toBe(0);
    expect(report.outline.crossing_wires + report.outline.crossing_vias).toBe(0);
  });
});
