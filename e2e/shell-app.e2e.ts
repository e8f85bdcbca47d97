// The application shell against the real host (`--serve`) in Chromium: start-up and the purge,
// the trip it opens, shortcuts, toasts, dialogs, undo, the theme, the bin, a failed write, and
// the fatal and unlock screens. Records are put into the data file through the host's bridge.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { launchBrowser, startServe, tempDir, type ServedApp } from './harness';
import { DAY, STAMP, call, eventually, insert, openShell, select, toastTexts, trip, ymd, type Row, type Value } from './support';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const iso = (ms: number) => new Date(ms).toISOString();

function plan(id: string, tripId: string, title: string, extra: Row = {}): Row {
  return {
    id, trip_id: tripId, type: 'stay', title, start_local: '2026-01-02T14:00', start_tz: 'Asia/Kolkata',
    end_local: '2026-01-03T11:00', end_tz: 'Asia/Kolkata', created_at: STAMP, updated_at: STAMP, deleted_at: null, ...extra,
  };
}

function expense(id: string, tripId: string, itemId: string | null): Row {
  return {
    id, trip_id: tripId, date: '2026-01-02', amount_minor: 250000, currency: 'INR', category_id: 'cat-stay',
    item_id: itemId, method: 'card', created_at: STAMP, updated_at: STAMP, deleted_at: null,
  };
}

function budget(id: string, tripId: string): Row {
  return { id, trip_id: tripId, category_id: 'cat-food', amount_minor: 500000, created_at: STAMP, updated_at: STAMP, deleted_at: null };
}

async function setting(app: ServedApp, key: string): Promise<Value> {
  const rows = await select(app, `SELECT value FROM setting WHERE id = '${key}'`);
  return rows[0]?.['value'] ?? null;
}

describe('shell against the real host', () => {
  let browser: BrowserContext;
  let app: ServedApp | undefined;
  let page: Page | undefined;

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await page?.close();
    page = undefined;
    await app?.stop();
    app = undefined;
  });

  it('opens the running trip at start-up, not the one starting tomorrow nor a summary-only one', async () => {
    app = await startServe();
    const now = Date.now();
    await insert(app, [
      ['trip', trip('past', 'Andaman (summary)', ymd(now - 5 * DAY), ymd(now + 5 * DAY), { summary_only: 1 })],
      ['trip', trip('next', 'Ooty', ymd(now + DAY), ymd(now + 3 * DAY))],
      ['trip', trip('now', 'Goa with the kids', ymd(now - 2 * DAY), ymd(now + 2 * DAY))],
    ]);
    page = await openShell(browser, app);
    await page.getByRole('tab', { name: 'Home', selected: true }).waitFor();
    expect(await page.locator('.crumbs [aria-current="page"]').textContent()).toBe('Goa with the kids');
    expect(await page.locator('.rail [aria-current="page"]').textContent()).toBe('Trips');
  });

  it('stays on Trips with no trip to open', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await page.getByRole('heading', { name: 'Trips', level: 1 }).waitFor();
    await page.getByText('Plan your first trip').waitFor();
  });

  it('purges trips deleted more than 30 days ago at start-up, and keeps one deleted 29 days ago', async () => {
    app = await startServe();
    const now = Date.now();
    await insert(app, [
      ['trip', trip('recent', 'Coorg weekend', '2025-08-10', '2025-08-12', { deleted_at: iso(now - 29 * DAY) })],
      ['trip', trip('old', 'Ladakh', '2025-06-01', '2025-06-10', { deleted_at: iso(now - 31 * DAY) })],
      ['trip', trip('live', 'Pune', '2025-11-03', '2025-11-05')],
      ['item', plan('recent-stay', 'recent', 'Coorg homestay')],
      ['item', plan('old-stay', 'old', 'Leh guest house')],
      ['budget', budget('old-budget', 'old')],
      ['expense', expense('old-expense', 'old', 'old-stay')],
      ['expense', expense('elsewhere', 'live', 'old-stay')],
    ]);
    page = await openShell(browser, app);
    expect(await select(app, 'SELECT id FROM trip ORDER BY id')).toEqual([{ id: 'live' }, { id: 'recent' }]);
    expect(await select(app, 'SELECT id FROM item')).toEqual([{ id: 'recent-stay' }]);
    expect(await select(app, 'SELECT id FROM budget')).toEqual([]);
    expect(await select(app, 'SELECT id, item_id FROM expense')).toEqual([{ id: 'elsewhere', item_id: null }]);

    await page.getByRole('button', { name: 'Recently deleted (1)' }).click();
    const row = page.locator('.bin-row');
    await expect(row.textContent()).resolves.toContain('Coorg weekend');
    await expect(row.textContent()).resolves.toContain('Deleted for good in 1 day');
  });

  it('restores a trip, and deletes one forever so that undo cannot bring it back', async () => {
    app = await startServe();
    const now = Date.now();
    await insert(app, [
      ['trip', trip('a', 'Coorg weekend', '2025-08-10', '2025-08-12', { deleted_at: iso(now - 3 * DAY) })],
      ['trip', trip('b', 'Ladakh', '2025-06-01', '2025-06-10', { deleted_at: iso(now - DAY) })],
      ['trip', trip('c', 'Pune', '2025-11-03', '2025-11-05')],
      ['item', plan('b-stay', 'b', 'Leh guest house')],
      ['expense', expense('c-exp', 'c', 'b-stay')],
    ]);
    page = await openShell(browser, app);
    await page.getByRole('button', { name: 'Recently deleted (2)' }).click();
    // newest deletion first
    expect(await page.locator('.bin-row-name').allTextContents()).toEqual(['Ladakh', 'Coorg weekend']);

    await page.locator('.bin-row', { hasText: 'Coorg weekend' }).getByRole('button', { name: 'Restore' }).click();
    expect(await toastTexts(page)).toEqual(['Restored Coorg weekend.']);
    await eventually(async () => (await select(app!, "SELECT deleted_at FROM trip WHERE id = 'a'"))[0], { deleted_at: null });

    await page.locator('.bin-row', { hasText: 'Ladakh' }).getByRole('button', { name: 'Delete forever' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete “Ladakh” for good?' });
    await dialog.getByText('The trip and everything in it (plans, expenses, budgets and checklists) will be removed now. This can’t be undone. Backups taken before now still have it.').waitFor();
    // a dangerous action: Cancel has the initial focus
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
    await dialog.getByRole('button', { name: 'Delete forever' }).click();
    await page.getByText('Deleted Ladakh for good.').waitFor();
    await eventually(async () => await select(app!, "SELECT id FROM trip WHERE id = 'b'"), []);
    expect(await select(app, 'SELECT id, item_id FROM expense')).toEqual([{ id: 'c-exp', item_id: null }]);

    // Undo steps back the restore (the newest entry left), never the purged trip.
    await page.locator('body').press('Control+z');
    await page.getByText('Undid: Restored Coorg weekend').waitFor();
    await page.locator('body').press('Control+z');
    await eventually(async () => (await select(app!, 'SELECT id FROM trip ORDER BY id')).map((r) => r['id']), ['a', 'c']);
    expect(await page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).toBe('Nothing to undo');
  });

  it('answers the shortcuts: ? and its dialog, N for quick add, Esc; nothing while a dialog is open', async () => {
    app = await startServe();
    const now = Date.now();
    page = await openShell(browser, app);
    await page.locator('body').press('n');
    expect(await toastTexts(page)).toEqual(['Create a trip first, then quick-add expenses and plans to it.']);

    await page.locator('body').press('?');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await dialog.waitFor();
    expect(await dialog.locator('tbody tr td:last-child').allTextContents()).toEqual([
      'Quick-add an expense or plan',
      'Undo',
      'Redo',
      'Previous or next day (in the day strip)',
      'Move the selected plan a day earlier or later',
      'Move the selected plan before or after the next one',
      'Open the selected card or save a form',
      'Close a dialog',
      'Show these shortcuts',
    ]);
    expect(await dialog.locator('tbody tr td:first-child').allTextContents()).toEqual([
      'N', 'Ctrl Z', 'Ctrl Y', 'Left and right arrows', 'Alt + left or right', 'Alt + up or down', 'Enter', 'Esc', '?',
    ]);
    expect(await dialog.evaluate((d) => (d as HTMLElement).offsetWidth)).toBe(480); // layout width, whatever the opening animation
    await page.keyboard.press('n'); // a dialog is open: no quick add
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // focus came back to the page, and the keyboard-shortcuts button opens the same dialog
    await page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
    await dialog.waitFor();
    await page.keyboard.press('Escape');

    await insert(app, [['trip', trip('t', 'Goa', ymd(now - DAY), ymd(now + DAY))]]);
    await page.reload();
    await page.getByRole('tab', { name: 'Plan' }).click();
    await page.locator('body').press('n');
    await page.getByRole('dialog', { name: 'Quick add' }).waitFor();
  });

  it('keeps Ctrl+Z for the text field that has the focus', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    await page.getByRole('radio', { name: 'Dark', exact: true }).check();
    await eventually(() => setting(app!, 'theme'), 'dark');
    // a text field on the page (the screens' own fields behave the same way)
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'note';
      document.querySelector('#main')!.append(input);
    });
    await page.locator('#note').fill('abc');
    await page.locator('#note').press('Control+z');
    expect(await page.locator('html').getAttribute('data-theme')).toBe('dark');
    expect(await setting(app, 'theme')).toBe('dark');
    await page.locator('#note').blur();
    await page.locator('body').press('Control+z');
    await eventually(() => setting(app!, 'theme'), 'system');
    expect(await page.locator('html').getAttribute('data-theme')).toBeNull();
    await page.locator('body').press('Control+y');
    await eventually(() => setting(app!, 'theme'), 'dark');
  });

  it('replaces the keyed undo toast, and a fifth toast pushes out the oldest', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    await page.getByRole('radio', { name: 'Dark', exact: true }).check();
    await page.getByRole('radio', { name: 'Light', exact: true }).check();
    expect(await toastTexts(page)).toEqual(['Changed the theme']);
    await page.getByRole('button', { name: 'Trips' }).click();
    for (let i = 0; i < 4; i++) await page.locator('body').press('n');
    const texts = await toastTexts(page);
    expect(texts).toHaveLength(4);
    expect(texts.every((t) => t === 'Create a trip first, then quick-add expenses and plans to it.')).toBe(true);
    // info toasts are announced as status, and every toast can be dismissed
    expect(await page.locator('.toast[role="status"]').count()).toBe(4);
    await page.locator('.toast').first().getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.locator('.toast').count()).toBe(3);
  });

  it('undoes a commit through its toast', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    await page.getByRole('radio', { name: 'Dark', exact: true }).check();
    await eventually(() => setting(app!, 'theme'), 'dark');
    expect(await page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).toBe(
      'Undo: Changed the theme (Ctrl+Z)',
    );
    await page.locator('.toast', { hasText: 'Changed the theme' }).getByRole('button', { name: 'Undo' }).click();
    await page.getByText('Undid: Changed the theme').waitFor();
    await eventually(() => setting(app!, 'theme'), 'system');
    expect(await page.locator('html').getAttribute('data-theme')).toBeNull();
    expect(await page.getByRole('button', { name: 'Redo', exact: true }).first().getAttribute('title')).toBe(
      'Redo: Changed the theme (Ctrl+Y)',
    );
  });

  it('keeps an edited dialog open on a backdrop press, and closes it with Esc', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    // unchanged: the backdrop closes it
    await page.getByRole('button', { name: 'New trip' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'New trip' });
    await dialog.waitFor();
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });
    expect(await toastTexts(page)).toEqual([]);
    // changed: it stays and explains
    await page.getByRole('button', { name: 'New trip' }).first().click();
    await dialog.waitFor();
    await dialog.evaluate((d) => {
      const field = document.createElement('input');
      field.value = 'Goa';
      d.querySelector('.dialog-body')!.append(field);
    });
    await page.mouse.click(5, 5);
    expect(await toastTexts(page)).toEqual(['You have unsaved changes. Save them, or use Cancel to close without saving.']);
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('steps back in the narrow layout: overlays first, then up the routes', async () => {
    app = await startServe();
    const now = Date.now();
    await insert(app, [['trip', trip('t', 'Goa with the kids', ymd(now + 10 * DAY), ymd(now + 14 * DAY))]]);
    page = await browser.newPage();
    await page.setViewportSize({ width: 400, height: 800 });
    await page.goto(app.url);
    const sections = page.getByRole('navigation', { name: 'Trip sections' });
    await sections.waitFor(); // the coming trip opened
    // The sections can be drawn a moment before the header takes the trip's title.
    await expect.poll(() => page!.locator('.narrow-title').textContent()).toBe('Goa with the kids');
    await expect.poll(() => sections.getByRole('button').allTextContents()).toEqual(['Home', 'Plan', 'Money', 'Pack']);
    await sections.getByRole('button', { name: 'Money' }).click();

    const back = () => page!.evaluate(() => window.__trekmoorBack!());
    await page.getByRole('button', { name: 'More', exact: true }).click();
    await page.getByRole('menu').waitFor();
    expect(await back()).toBe(true); // closes the menu, stays on Money
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await expect.poll(() => sections.locator('[aria-current="page"]').textContent()).toBe('Money');
    expect(await back()).toBe(true);
    await expect.poll(() => sections.locator('[aria-current="page"]').textContent()).toBe('Home');
    expect(await back()).toBe(true);
    await page.getByRole('heading', { name: 'Trips', level: 1 }).waitFor(); // one heading: the header's
    await sections.waitFor({ state: 'detached' });
    expect(await back()).toBe(false);
    await page.getByRole('button', { name: 'New trip' }).last().waitFor(); // the floating button
  });

  it('follows the theme setting, and the system while it is `system`', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    const background = () => page!.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.emulateMedia({ colorScheme: 'light' });
    const light = await background();
    await page.emulateMedia({ colorScheme: 'dark' });
    const dark = await background();
    expect(light).not.toBe(dark);
    expect(await page.locator('html').getAttribute('data-theme')).toBeNull();

    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    await page.getByRole('radio', { name: 'Light', exact: true }).check();
    expect(await page.locator('html').getAttribute('data-theme')).toBe('light');
    expect(await background()).toBe(light); // the setting wins over the dark system
    await eventually(() => setting(app!, 'theme'), 'light');
    await page.reload();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    expect(await page.locator('html').getAttribute('data-theme')).toBe('light');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    await page.getByRole('radio', { name: 'Match the system' }).check();
    expect(await page.locator('html').getAttribute('data-theme')).toBeNull();
    expect(await background()).toBe(dark);
  });

  it('shows "Couldn\'t save the change" for a failed write, then the stored state', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Preferences' }).click();
    // Another process holds the data file's write lock, so the host's write times out.
    const locker = await holdWriteLock(join(app.dataDir, 'travel.db-shm'));
    try {
      await page.getByRole('radio', { name: 'Dark', exact: true }).check();
      expect(await page.locator('html').getAttribute('data-theme')).toBe('dark');
      await page.locator('.toast-error').waitFor({ timeout: 20_000 });
      expect(await page.locator('.toast-error .toast-text').textContent()).toBe("Couldn't save the change: database is locked");
      expect(await page.locator('.toast-error').getAttribute('role')).toBe('alert');
      // memory is reloaded from the file: the theme is back to what is stored
      await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === null);
      expect(await page.getByRole('radio', { name: 'Match the system' }).isChecked()).toBe(true);
      expect(await page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).toBe('Nothing to undo');
    } finally {
      locker.kill();
    }
    expect(await setting(app, 'theme')).toBe('system');
  });
});

describe('start-up states against the real host', () => {
  let browser: BrowserContext;
  let app: ServedApp | undefined;
  let dataDir: string | undefined;

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
    dataDir = undefined;
  });

  it('shows the fatal screen when the data file cannot be opened', async () => {
    dataDir = tempDir('fatal');
    mkdirSync(join(dataDir, 'travel.db')); // a folder where the data file should be
    app = await startServe({ dataDir });
    const info = (await call(app, 'app_info')) as { open_error: string };
    expect(info.open_error).toMatch(/^Could not read the data file: /);
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole('heading', { name: 'Trekmoor can’t open your data' }).waitFor();
    await page.getByText(info.open_error).waitFor();
    await page
      .getByText('Your trips are safe in the data folder and its backups. If this keeps happening, restart the computer and open Trekmoor again.')
      .waitFor();
    await page.close();
  });

  it('asks for the key of an encrypted data file without its key file, then opens', async () => {
    dataDir = tempDir('locked');
    app = await startServe({ dataDir });
    const key = (await call(app, 'encryption_key')) as string;
    await insert(app, [['trip', trip('t', 'Goa', ymd(Date.now() - DAY), ymd(Date.now() + DAY))]]);
    await app.stop();
    rmSync(join(dataDir, 'travel.key'));
    app = await startServe({ dataDir });

    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole('heading', { name: 'Enter your encryption key' }).waitFor();
    await page.getByText('The data file is encrypted, but this PC has no saved key for it.').waitFor();
    await page.getByText(`Nothing has been changed: your files are still in ${dataDir}.`, { exact: false }).waitFor();
    const field = page.getByRole('textbox', { name: 'Encryption key' });
    expect(await field.getAttribute('placeholder')).toBe('64 letters and digits, in 8 groups of 8');

    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByText('Enter your key.').waitFor();

    await field.fill('0'.repeat(64));
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByText("That key doesn't open this data file. Check it and try again.").waitFor();

    await field.fill(key.toLowerCase().replaceAll('-', ' '));
    await page.getByRole('button', { name: 'Unlock' }).click();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    // once ready, the shell opens the current trip
    await page.getByRole('tab', { name: 'Home', selected: true }).waitFor();
    expect(await page.locator('.crumbs [aria-current="page"]').textContent()).toBe('Goa');
    await page.close();
  });
});

/** Holds the write lock of a WAL data file from another process until killed. */
async function holdWriteLock(shm: string): Promise<ChildProcess> {
  const child = spawn(
    'python3',
    [
      '-c',
      [
        'import fcntl, os, sys, time',
        'fd = os.open(sys.argv[1], os.O_RDWR)',
        'fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 120)',
        'print("locked", flush=True)',
        'time.sleep(120)',
      ].join('\n'),
      shm,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  await new Promise<void>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => (line === 'locked' ? resolve() : reject(new Error(line))));
    child.once('exit', (code) => reject(new Error(`the lock holder ended (${code})`)));
  });
  return child;
}
