// Shared helpers for the browser tests (harness.ts starts the host and the browser):
//
//   await call(app, 'app_info');                       // the bridge's result; throws unless 200
//   await execute(app, 'UPDATE …', [params]);          // one statement through db_execute
//   await insert(app, [['trip', trip('t1', 'Goa', '2026-02-01', '2026-02-05')]]);  // one batch
//   const rows = await select(app, 'SELECT …');        // rows as { column: value } objects
//   await eventually(() => select(app, sql), [...]);   // polls until equal (writes arrive late)
//   const page = await openShell(browser, app);        // the shell page, main navigation drawn
//   toast(page, 'Saved').waitFor();                    // a toast's text; toastBox for the whole toast
//   const base = await freePortBase();                 // loopback ports for two sync processes
//
// Records use STAMP for their created/updated times so seeded rows are alike in every test.
import { createSocket } from 'node:dgram';
import { createServer } from 'node:net';

import type { BrowserContext, Locator, Page } from 'playwright-core';
import { expect } from 'vitest';

import type { ServedApp } from './harness';

export const STAMP = '2026-01-01T00:00:00.000Z';
export const DAY = 86_400_000;
/** The UTC date of a moment, as YYYY-MM-DD. */
export const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export type Value = string | number | null;
export type Row = Record<string, Value>;

/** Calls a bridge command and answers its result; any status but 200 is an error. */
export async function call(app: ServedApp, command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const res = await app.call(command, args);
  if (res.status !== 200) throw new Error(`${command}: ${String(res.body)}`);
  return res.body;
}

/** Runs one statement in the data file. */
export async function execute(app: ServedApp, sql: string, params: Value[] = []): Promise<void> {
  await call(app, 'db_execute', { statements: [{ sql, params }] });
}

/** Puts rows into the data file through the bridge, in one batch. */
export async function insert(app: ServedApp, rows: Array<[table: string, row: Row]>): Promise<void> {
  const statements = rows.map(([table, row]) => {
    const columns = Object.keys(row);
    return {
      sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
      params: columns.map((c) => row[c]),
    };
  });
  await call(app, 'db_execute', { statements });
}

/** The rows of a query, as objects keyed by column. */
export async function select(app: ServedApp, sql: string): Promise<Row[]> {
  const { columns, rows } = (await call(app, 'db_select_rows', { sql, params: [] })) as { columns: string[]; rows: Value[][] };
  return rows.map((r) => Object.fromEntries(columns.map((c, i) => [c, r[i] ?? null])));
}

/** Waits until a read gives the expected value (writes reach the host a moment after a click). */
export async function eventually<T>(read: () => Promise<T>, expected: T, ms = 10_000): Promise<void> {
  await expect.poll(read, { timeout: ms, interval: 50 }).toEqual(expected);
}

/** A trip row in rupees; `extra` adds or overrides columns. */
export function trip(id: string, name: string, start: string, end: string, extra: Row = {}): Row {
  return {
    id, name, start_date: start, end_date: end, home_currency: 'INR', main_currency: 'INR', color: '#0B7A75',
    created_at: STAMP, updated_at: STAMP, deleted_at: null, ...extra,
  };
}

/** The statement that inserts a trip in rupees, for `execute`. */
export function tripSql(id: string, name: string, start = '2026-02-01', end = '2026-02-05', updated = STAMP): string {
  return (
    `INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, updated_at) ` +
    `VALUES ('${id}', '${name}', '${start}', '${end}', 'INR', 'INR', '#0B7A75', '${STAMP}', '${updated}')`
  );
}

/** Opens the shell in a new page and waits for its main navigation. */
export async function openShell(browser: BrowserContext, app: ServedApp): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(app.url);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return page;
}

/** Moves the focus to a control and presses a key, as a keyboard user would after tabbing there. */
export async function press(target: Locator, key = 'Enter'): Promise<void> {
  await target.focus();
  await target.press(key);
}

/** The text of a toast saying `text`. */
export const toast = (page: Page, text: string) => page.locator('.toast .toast-text', { hasText: text });
/** The whole toast saying `text`, with its buttons (Undo). */
export const toastBox = (page: Page, text: string) => page.locator('.toast', { hasText: text });
/** The texts of every toast shown now. */
export const toastTexts = (page: Page) => page.locator('.toast .toast-text').allTextContents();

/** Whether a TCP port can be bound on loopback now. */
export function tcpFree(port: number): Promise<boolean> {
  return new Promise((done) => {
    const server = createServer();
    server.once('error', () => done(false));
    server.listen(port, '127.0.0.1', () => server.close(() => done(true)));
  });
}

/** Whether a UDP port can be bound on loopback now. */
export function udpFree(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = createSocket('udp4');
    socket.once('error', () => {
      socket.close();
      done(false);
    });
    socket.bind(port, '127.0.0.1', () => socket.close(() => done(true)));
  });
}

/** A base port N with TCP N and UDP N+1, N+2 free (the sync ports of a PC and a phone process). */
export async function freePortBase(): Promise<number> {
  for (let tries = 0; tries < 50; tries++) {
    const base = 20_000 + Math.floor(Math.random() * 30_000);
    if ((await tcpFree(base)) && (await udpFree(base + 1)) && (await udpFree(base + 2))) return base;
  }
  throw new Error('no free ports');
}

/** The names of the live trips, sorted. */
export async function tripNames(app: ServedApp): Promise<string[]> {
  const rows = await select(app, 'SELECT name FROM trip WHERE deleted_at IS NULL ORDER BY name');
  return rows.map((r) => String(r['name']));
}

/** Opens a Settings section in the narrow layout: the More menu, then along the tabs by keyboard (they scroll sideways on a phone). */
export async function openNarrowSettings(page: Page, tab: string): Promise<void> {
  await page.getByRole('button', { name: 'More' }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const wanted = page.getByRole('tab', { name: tab });
  await page.getByRole('tab', { selected: true }).focus();
  for (let i = 0; i < 6 && (await wanted.getAttribute('aria-selected')) !== 'true'; i++) {
    await page.keyboard.press('ArrowRight');
  }
  expect(await wanted.getAttribute('aria-selected')).toBe('true');
}
