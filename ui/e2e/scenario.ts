// What a person does with the interface, step by step, against any back end that speaks the
// HTTP contract: the steps are shared by the run against the fake back end and the run against
// `corvane serve`.

import { expect } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { PNG } from 'pngjs';

export type Session = { page: Page; console_lines: string[]; errors: string[] };

export async function open_interface(browser: Browser, url: string): Promise<Session> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const session: Session = { page, console_lines: [], errors: [] };
  page.on('console', (m) => session.console_lines.push(m.text()));
  page.on('pageerror', (e) => session.errors.push(e.message));
  await page.goto(url);
  // The home page, or the page the back end shows now (a board already opened).
  await page.locator('#root').waitFor();
  return session;
}

export async function menu(page: Page, menu_label: string, item: string): Promise<void> {
  await page.getByRole('menubar').getByRole('button', { name: menu_label, exact: true }).click();
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

export async function expect_hint(page: Page, text: string, timeout = 15_000): Promise<void> {
  await page.getByRole('alert').getByText(text, { exact: true }).waitFor({ timeout });
}

export const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

/** The settings page loads the back end's values; an edited stride comes back rounded to even raw units. */
export async function settings_round_trip(page: Page): Promise<void> {
  await menu(page, 'Settings', 'Settings');
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  const stride = page.getByLabel('A* Stride');
  await expect.poll(() => stride.inputValue()).toBe('1');
  expect(await page.getByLabel('A* Max Expansions').inputValue()).toBe('3000');
  expect(await page.getByLabel('Use Bayesian Inference').isChecked()).toBe(true);
  await stride.fill('1.27');
  await button(page, 'Back to PCB').click();
  await page.waitForURL(/#\/pcb$/);
  await menu(page, 'Settings', 'Settings');
  await expect.poll(() => page.getByLabel('A* Stride').inputValue()).toBe(String(83232 / 65536));
  await page.getByLabel('A* Stride').fill('1');
  await button(page, 'Back to PCB').click();
  await page.waitForURL(/#\/pcb$/);
}

/** "Open File" uploads the picked design; the board page shows it ready. */
export async function upload_design(page: Page, name: string, text: string): Promise<void> {
  await page.goto(page.url().replace(/#.*$/, '#/'));
  const chooser = page.waitForEvent('filechooser');
  await button(page, 'Open File').click();
  await (await chooser).setFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.waitForURL(/#\/pcb$/);
  await expect_hint(page, 'PCB Problem Ready');
}

/** Opens a demonstration board from the menu and checks the paused button states. */
export async function open_demo(page: Page, file: string): Promise<void> {
  await menu(page, 'File', file);
  await page.waitForURL(/#\/pcb$/);
  await expect_hint(page, 'PCB Problem Ready');
  expect(await button(page, 'Step In').isDisabled()).toBe(true);
  expect(await button(page, 'Step Over').isEnabled()).toBe(true);
  expect(await button(page, 'Step Out').isEnabled()).toBe(true);
  expect(await button(page, 'Start').isVisible()).toBe(true);
}

/** Step in, start, pause, start again, and wait for the solution. */
export async function run_to_solution(s: Session, timeout: number): Promise<void> {
  const { page } = s;
  await button(page, 'Step In').click({ force: true }); // disabled at level 0: the click does nothing
  await button(page, 'Step Over').click();
  await expect.poll(() => s.console_lines.includes('Step Over command executed successfully')).toBe(true);
  await button(page, 'Step Out').click();
  await expect.poll(() => button(page, 'Step In').isEnabled()).toBe(true);
  await button(page, 'Step In').click();
  await expect.poll(() => s.console_lines.includes('Step In command executed successfully')).toBe(true);
  await expect.poll(() => button(page, 'Step In').isDisabled()).toBe(true);
  await button(page, 'Start').click();
  await button(page, 'Pause').waitFor();
  await button(page, 'Pause').click();
  await button(page, 'Start').waitFor();
  await button(page, 'Start').click();
  await button(page, 'Pause').waitFor();
  await expect_hint(page, 'PCB problem solved successfully', timeout);
  await expect.poll(() => s.console_lines.filter((l) => l === 'Received PCB render model').length).toBeGreaterThan(1);
}

/** Share of the board view's pixels in the board's dark green: the view shows the board. */
export async function board_green_share(page: Page): Promise<number> {
  const png = PNG.sync.read(await page.locator('#my-canvas').screenshot());
  let green = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    if (png.data[i] === 0 && png.data[i + 1] === 60 && png.data[i + 2] === 0) green++;
  }
  return green / (png.width * png.height);
}

/** The statistics page after a run: five cards with numbers, and the progress plot. */
export async function read_statistics(page: Page): Promise<Record<string, string>> {
  await button(page, 'View Stats').click();
  await page.getByRole('heading', { name: 'Statistics' }).waitFor();
  await expect.poll(() => page.locator('[data-stat=time_elapsed] .text-2xl').textContent()).not.toBe('0');
  const stats: Record<string, string> = {};
  for (const stat of ['total_length', 'num_vias', 'time_elapsed', 'num_bayesian_path_finding_calls', 'num_naive_path_finding_calls']) {
    stats[stat] = (await page.locator(`[data-stat=${stat}] .text-2xl`).textContent()) ?? '';
  }
  await page.getByRole('img', { name: /over time/ }).waitFor();
  await button(page, 'Back to PCB').click();
  await page.waitForURL(/#\/pcb$/);
  return stats;
}

/** "Save Result" downloads the session text. */
export async function save_session(page: Page): Promise<{ name: string; text: string }> {
  const download = page.waitForEvent('download');
  await button(page, 'Save Result').click();
  const d = await download;
  await expect_hint(page, 'Saved Successfully');
  const path = await d.path();
  const { readFile } = await import('node:fs/promises');
  return { name: d.suggestedFilename(), text: await readFile(path, 'utf8') };
}
