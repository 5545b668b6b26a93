// The built interface in headless Chromium against the fake back end over HTTP: transport,
// pages, navigation, upload and download, with no corvane needed.

import { fileURLToPath } from 'node:url';
import { existsSync, mkdirSync } from 'node:fs';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { chromium_missing, launch_chromium } from './browser';
import { start_fake_server, type FakeServer } from './fake_server';
import * as s from './scenario';

const DIST = fileURLToPath(new URL('../dist/', import.meta.url));
let server: FakeServer;
let browser: Browser;

beforeAll(async () => {
  const missing = chromium_missing();
  if (missing) throw new Error(missing);
  if (!existsSync(`${DIST}index.html`)) throw new Error('Build the interface first (npm run build)');
  server = await start_fake_server(DIST, { connections: 5, progress_events: true });
  browser = await launch_chromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

test('a whole session: settings, upload, a stepped run, statistics, save', async () => {
  const session = await s.open_interface(browser, server.url);
  const { page } = session;
  expect(await page.getByText('This is a hint message').isVisible()).toBe(true);

  await s.settings_round_trip(page);
  expect(server.backend.settings.astar_stride).toEqual({ Float: 1 });

  await s.upload_design(page, 'board.dsn', '(pcb board)');
  expect(server.backend.commands.at(-1)?.command).not.toBe('open_file'); // uploads go to /api/open
  await s.button(page, 'Save Result').click();
  await s.expect_hint(page, 'Failed to save result: No SES content to save');

  await s.open_demo(page, 'ping.dsn');
  await s.run_to_solution(session, 15_000);
  expect(await page.getByTestId('progress-fixed').textContent()).toBe('Connections fixed: 5 / 5');
  await expect.poll(() => s.board_green_share(page)).toBeGreaterThan(0.2);
  mkdirSync(new URL('../test-results/', import.meta.url), { recursive: true });
  await page.screenshot({ path: fileURLToPath(new URL('../test-results/board-page-fake.png', import.meta.url)) });

  const stats = await s.read_statistics(page);
  expect(stats).toMatchObject({ total_length: '62.5', num_vias: '2', num_bayesian_path_finding_calls: '15', num_naive_path_finding_calls: '0' });
  expect(Number(stats.time_elapsed)).toBeGreaterThan(0);

  const saved = await s.save_session(page);
  expect(saved).toEqual({ name: 'ping.ses', text: server.backend.session });

  expect(session.errors).toEqual([]);
  expect(session.console_lines).toContain('Navigating to PCB page');
  expect(session.console_lines).toContain('Setting hint message: PCB Problem Ready');
});

test('Stop ends the run; Save Result then writes the routed part and names what is missing', async () => {
  const session = await s.open_interface(browser, server.url);
  const { page } = session;
  await s.open_demo(page, 'echo.dsn');
  await s.button(page, 'Step Over').click(); // one connection fixed, then paused
  await expect.poll(() => page.getByTestId('progress-fixed').textContent()).toBe('Connections fixed: 1 / 5');
  expect(await page.getByTestId('progress-budget').textContent()).toBe('10 % of budget');
  await s.button(page, 'Stop').click();
  await s.expect_hint(page, 'Failed to solve PCB problem');
  await page.getByText('Stopped', { exact: true }).waitFor();
  expect(await s.button(page, 'Stop').isDisabled()).toBe(true);
  expect(await page.getByTestId('session-check').textContent()).toBe('Session check: valid');

  const download = page.waitForEvent('download');
  await s.button(page, 'Save Result').click();
  expect(await (await download).path()).toBeTruthy();
  await s.expect_hint(page, 'Saved partial session (1 of 5 connections routed); not routed: ' +
    'N1 (P1-1 to P1-2), N2 (P2-1 to P2-2), N3 (P3-1 to P3-2), N4 (P4-1 to P4-2)');
  expect(server.backend.commands.map((c) => c.command)).toContain('stop_run');
  expect(session.errors).toEqual([]);
  await page.close();
});

test('an unknown navigation value is logged and the page stays', async () => {
  const session = await s.open_interface(browser, server.url);
  server.backend.emit('string-event', ['navigate', 'nowhere']);
  await expect.poll(() => session.console_lines).toContain('Unknown navigation event: navigate, nowhere');
  expect(session.page.url()).toMatch(/\/\?token=fake-token(#\/)?$/);
  await session.page.close();
});
