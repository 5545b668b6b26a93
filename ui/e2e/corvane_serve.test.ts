// The interface end to end against the real back end, `corvane serve`, in headless Chromium:
// open a demonstration board, step, start, pause, the settings round trip, the statistics after
// a run, and a saved session that the shared checker accepts. Skipped, with the reason, while
// the program or its `serve` subcommand is missing.
//
// Then what a user sees when something goes wrong: a refused setting at its field, a tab
// reloaded during a run, a run stopped halfway and its routed part saved as a partial session,
// the failed connections of a run that cannot finish drawn on the board, and the board page in a
// small HiDPI window.
//
// CORVANE_BIN overrides the program (default: build/default/corvane of the repository, which
// embeds the interface the build made from ui/).
// UPDATE_README_SHOT=1 also writes the board page's screenshot to docs/board-page.png.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { PNG } from 'pngjs';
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
    env: process.env,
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

    // The written session was read back and judged.
    expect(await page.getByTestId('session-check').textContent()).toBe('Session check: valid');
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

  test('a setting the back end refuses is shown at its field, which keeps the typed value', async () => {
    const { page, errors } = await s.open_interface(browser, serve.url);
    await page.waitForURL(/#\/pcb$/); // a new tab shows the board opened before
    await s.menu(page, 'Settings', 'Settings');
    const stride = page.getByLabel('A* Stride');
    await expect.poll(() => stride.isEnabled(), { timeout: 10_000 }).toBe(true);
    const via = page.getByLabel('Via Cost (mm)');
    const via_before = await via.inputValue();
    await stride.fill('0');
    await via.fill('4.5');
    await s.button(page, 'Back to PCB').click();
    const message = page.locator('#setting-astar_stride-error');
    await message.waitFor();
    expect(await message.textContent()).toBe('astar_stride must be a number between 0.0000305 and 16384 (got 0)');
    expect(page.url()).toMatch(/#\/settings$/);
    expect(await stride.inputValue()).toBe('0');
    expect(await stride.getAttribute('aria-invalid')).toBe('true');
    // Corrected, the settings go through and the page returns to the board.
    await stride.fill('1');
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    await s.menu(page, 'Settings', 'Settings');
    await expect.poll(() => via.inputValue()).toBe('4.5');
    await via.fill(via_before);
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a tab reloaded during a run shows its buttons, hint and progress, then follows it', async () => {
    const session = await s.open_interface(browser, serve.url);
    const { page } = session;
    await page.waitForURL(/#\/pcb$/);
    await s.open_demo(page, 'digistump.dsn');
    await s.button(page, 'Start').click();
    await s.button(page, 'Pause').waitFor();
    await page.reload();
    await s.button(page, 'Pause').waitFor({ timeout: 10_000 });
    expect(page.url()).toMatch(/#\/pcb$/);
    expect(await s.button(page, 'Step Out').isDisabled()).toBe(true);
    expect(await s.button(page, 'Step In').isEnabled()).toBe(true);
    await page.getByRole('region', { name: 'Run progress' }).waitFor();
    await expect.poll(() => s.board_green_share(page)).toBeGreaterThan(0.05);
    // A new tab, too, and both see the run end.
    const other = await s.open_interface(browser, serve.url);
    await s.button(other.page, 'Pause').waitFor({ timeout: 10_000 });
    await s.expect_hint(page, 'PCB problem solved successfully', 180_000);
    await s.expect_hint(other.page, 'PCB problem solved successfully', 10_000);
    expect([...session.errors, ...other.errors]).toEqual([]);
    await other.page.close();
    await page.close();
  });

  test('Stop ends a run halfway; Save Result downloads its routed part as a partial session', async () => {
    const { page, errors } = await s.open_interface(browser, serve.url);
    await s.open_demo(page, 'digistump.dsn');
    // A search of 30 expansions cannot route every connection of the board (a routing of it all
    // would end the run solved, even when stopped): what Stop leaves is partial on any machine.
    await s.menu(page, 'Settings', 'Settings');
    const expansions = page.getByLabel('A* Max Expansions');
    await expect.poll(() => expansions.isEnabled(), { timeout: 10_000 }).toBe(true);
    await expansions.fill('30');
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    // Started, then paused at its next display point and stepped on until the router has said
    // it fixed a connection (the picture alone may show traces before that).
    await s.button(page, 'Start').click();
    await s.button(page, 'Pause').click();
    await s.button(page, 'Start').waitFor();
    const progress = page.getByRole('region', { name: 'Run progress' });
    const budget = progress.getByTestId('progress-budget');
    const fixed = async () => Number(/fixed: (\d+) \//.exec((await page.getByTestId('progress-fixed').textContent()) ?? '')?.[1] ?? 0);
    const told = async () => (await fixed()) > 0 && (await budget.count()) > 0;
    for (let i = 0; i < 100 && !(await told()); i++) {
      await s.button(page, 'Step Over').click();
      await page.waitForTimeout(100);
    }
    if (!(await told())) {
      // Paused before the search's first round ended (the Pause met the run early on a busy
      // machine): it runs on until the router tells a fixed connection.
      await s.button(page, 'Start').click();
      await expect.poll(told, { timeout: 120_000 }).toBe(true);
    }
    expect(await fixed()).toBeGreaterThan(0);
    // The progress box shows the share of the work budget used, as the command line does.
    expect(await budget.textContent()).toMatch(/^\d+ % of budget$/);
    await s.button(page, 'Stop').click();
    // The router meets the stop at its next check (a busy machine may take a while); a run that
    // solved the board first would say so here.
    const hint = page.getByRole('alert').getByText(/^(Failed to solve PCB problem|PCB problem solved successfully)$/);
    await hint.waitFor({ timeout: 60_000 });
    expect(await hint.textContent()).toBe('Failed to solve PCB problem');
    await progress.getByText('Stopped', { exact: true }).waitFor();
    expect(await s.button(page, 'Stop').isDisabled()).toBe(true);
    // The routed part was read back and judged like any session.
    await expect.poll(() => page.getByTestId('session-check').textContent()).toBe('Session check: valid');

    const download = page.waitForEvent('download');
    await s.button(page, 'Save Result').click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe('digistump-partial.ses');
    const text = await readFile(await saved.path(), 'utf8');
    expect(text.startsWith('(session')).toBe(true);
    expect(text).toMatch(/\(wire\b/);
    await expect.poll(() => page.getByRole('alert').textContent())
      .toMatch(/Saved partial session \(\d+ of \d+ connections routed\); not routed: \S/);
    // The statistics page says the same of it.
    await s.button(page, 'View Stats').click();
    const check = page.getByTestId('session-check');
    await check.waitFor();
    expect(await check.textContent()).toBe('Session Check (partial session)valid');
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    await s.menu(page, 'Settings', 'Settings');
    await expect.poll(() => expansions.isEnabled(), { timeout: 10_000 }).toBe(true);
    await expansions.fill('3000');
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a run that cannot finish shows its failed connections on the board', async () => {
    const { page, errors } = await s.open_interface(browser, serve.url);
    await page.waitForURL(/#\/pcb$/);
    await s.menu(page, 'Settings', 'Settings');
    const expansions = page.getByLabel('A* Max Expansions');
    await expect.poll(() => expansions.isEnabled(), { timeout: 10_000 }).toBe(true);
    await expansions.fill('0');
    await page.getByLabel('Rip-up and Reroute Stage').uncheck();
    await page.getByLabel('Pad Escape Stage').uncheck();
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    await s.open_demo(page, 'echo.dsn');  // its SMD pads lie on the top layer only
    await s.button(page, 'Start').click();
    await s.expect_hint(page, 'Failed to solve PCB problem', 60_000);
    const progress = page.getByRole('region', { name: 'Run progress' });
    await progress.getByText('Failed', { exact: true }).waitFor();
    const legend = page.getByRole('region', { name: 'Layers' });
    await legend.getByText(/^Failed connections \(\d+\)$/).waitFor();
    await expect.poll(() => warning_share(page)).toBeGreaterThan(0.001);
    mkdirSync(join(UI, 'test-results'), { recursive: true });
    writeFileSync(join(UI, 'test-results/failed-connections.png'), await page.screenshot());
    // The legend hides the dashes, and a layer's copper.
    const with_dashes = await warning_share(page);
    await legend.getByLabel(/^Failed connections/).uncheck();
    await expect.poll(async () => with_dashes - (await warning_share(page))).toBeGreaterThan(0.001);
    const before = await s.board_green_share(page);
    await legend.getByLabel('Top').uncheck();
    await expect.poll(async () => (await s.board_green_share(page)) > before).toBe(true);
    await legend.getByLabel('Top').check();

    await s.menu(page, 'Settings', 'Settings');
    await expect.poll(() => expansions.isEnabled(), { timeout: 10_000 }).toBe(true);
    await expansions.fill('3000');
    await page.getByLabel('Rip-up and Reroute Stage').check();
    await page.getByLabel('Pad Escape Stage').check();
    await s.button(page, 'Back to PCB').click();
    await page.waitForURL(/#\/pcb$/);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the board page fits an 800 x 600 window and draws in device pixels', async () => {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor: 2 });
    await page.goto(serve.url);
    await s.open_demo(page, 'ping.dsn');
    const canvas = page.locator('#my-canvas');
    // Twice the CSS size, give or take the rounding of a fractional content box.
    const excess = (c: HTMLCanvasElement) => Math.max(Math.abs(c.width - c.clientWidth * 2), Math.abs(c.height - c.clientHeight * 2));
    await expect.poll(() => canvas.evaluate(excess)).toBeLessThanOrEqual(2);
    const overflow = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight,
    }));
    expect(overflow.width).toBeLessThanOrEqual(800);
    expect(overflow.height).toBeLessThanOrEqual(600);
    const save = await s.button(page, 'Save Result').boundingBox();
    expect(save!.x + save!.width).toBeLessThanOrEqual(800);
    expect(save!.y + save!.height).toBeLessThanOrEqual(600);
    await page.close();
  });
});

/** Share of the board view's pixels in the failed connections' warning colour (255, 140, 0). */
async function warning_share(page: import('playwright-core').Page): Promise<number> {
  const png = PNG.sync.read(await page.locator('#my-canvas').screenshot());
  let warning = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    if (png.data[i] > 230 && Math.abs(png.data[i + 1] - 140) < 20 && png.data[i + 2] < 40) warning++;
  }
  return warning / (png.width * png.height);
}
