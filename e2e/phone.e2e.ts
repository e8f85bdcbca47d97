// The phone kind in a phone-sized touch browser against `trekmoor --serve --edition phone`, the
// way a phone's web view loads it: pairing with a real PC process on loopback from the phone's
// Sync screen, the first-sync choices, syncing by hand; turning notifications on and reading the
// plan the phone edition kept; tapped notes opening what they point at; exporting and importing
// a backup.
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';

import { expectAccessible } from './axe';
import { PHONE_SCREEN, launchBrowser, startServe, tempDir, type ServedApp } from './harness';
import { STAMP, call, execute, freePortBase, openNarrowSettings as openSettings, toast, tripNames as names, tripSql, type Value } from './support';

/** A local date `days` from today, as the interface reads today. */
function dayFromToday(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** Turns a switch over from the keyboard. */
async function flip(page: Page, control: Locator): Promise<void> {
  await control.focus();
  await page.keyboard.press('Space');
}

describe('the phone kind', () => {
  let browser: BrowserContext;
  let pc: ServedApp | undefined;
  let phone: ServedApp | undefined;
  let page: Page | undefined;

  beforeAll(async () => {
    browser = await launchBrowser(PHONE_SCREEN);
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await page?.close();
    page = undefined;
    await phone?.stop();
    await pc?.stop();
    phone = undefined;
    pc = undefined;
  });

  async function openPhone(app: ServedApp): Promise<Page> {
    const p = await browser.newPage();
    await p.goto(app.url);
    await p.getByRole('button', { name: 'More' }).waitFor();
    return p;
  }

  it('pairs with the PC from the Sync screen, merges on the first sync and syncs by hand', async () => {
    const base = await freePortBase();
    const sync = ['--sync-port-base', String(base), '--discovery-targets', '127.0.0.1'];
    pc = await startServe({ args: sync, env: { COMPUTERNAME: 'DeskPC' } });
    phone = await startServe({ args: [...sync, '--edition', 'phone'], env: { COMPUTERNAME: 'Pixel' } });
    await execute(pc, tripSql('p1', 'Coorg on the PC'));
    await execute(phone, tripSql('f1', 'Hampi on the phone'));

    page = await openPhone(phone);
    await openSettings(page, 'Sync');
    await page.getByRole('heading', { name: 'Sync with your PC' }).waitFor();
    await expectAccessible(page, 'Phone sync, not paired');

    const { code } = (await call(pc, 'sync_start_pairing')) as { code: string };
    await page.getByRole('button', { name: 'Find my PC' }).click();
    // One PC found: its code form shows at once.
    const field = page.getByRole('textbox', { name: 'The code shown on DeskPC' });
    await field.waitFor();
    // A dash is refused before anything is sent: the PC's code stays open.
    await field.fill(`${code.slice(0, 3)}-${code.slice(3)}`);
    await field.press('Enter');
    await page.getByText('Type the 6 numbers shown on the PC.').waitFor();
    expect(((await call(pc, 'sync_info')) as { pairing: unknown }).pairing).not.toBeNull();
    await expectAccessible(page, 'Phone sync, code form with its error');

    await field.fill(`${code.slice(0, 3)} ${code.slice(3)}`);
    await page.getByRole('button', { name: 'Pair', exact: true }).click();
    // The phone holds a trip of its own, so the first sync asks how to treat it.
    await page.getByText('This phone already has trips of its own.').waitFor();
    await expectAccessible(page, 'Phone sync, first-sync choices');
    await page.getByRole('button', { name: 'Merge both' }).click();
    await toast(page, 'Synced with DeskPC. Both now have all your trips.').waitFor();
    await page.getByRole('button', { name: 'Sync now' }).waitFor();
    expect(await names(pc)).toEqual(['Coorg on the PC', 'Hampi on the phone']);
    expect(await names(phone)).toEqual(['Coorg on the PC', 'Hampi on the phone']);

    // A change on each side, then "Sync now" on the phone: both agree, and the phone shows the PC's trip.
    await execute(pc, tripSql('p2', 'Gokarna on the PC', '2026-04-01', '2026-04-03'));
    await page.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Trips' }).click();
    await page.getByRole('button', { name: 'New trip' }).first().click();
    await page.getByLabel('Name').fill('Ooty on the phone');
    await page.keyboard.press('Enter');
    await page.locator('.narrow-title', { hasText: 'Ooty on the phone' }).waitFor();
    await openSettings(page, 'Sync');
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect.poll(() => names(pc!), { timeout: 30_000 }).toEqual(['Coorg on the PC', 'Gokarna on the PC', 'Hampi on the phone', 'Ooty on the phone']);
    expect(await names(phone)).toEqual(await names(pc));
    await page.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Trips' }).click();
    await page.getByText('Gokarna on the PC').first().waitFor();
  }, 240_000);

  it('starts a phone with no records fresh from the PC right after pairing', async () => {
    const base = await freePortBase();
    const sync = ['--sync-port-base', String(base), '--discovery-targets', '127.0.0.1'];
    pc = await startServe({ args: sync, env: { COMPUTERNAME: 'DeskPC' } });
    phone = await startServe({ args: [...sync, '--edition', 'phone'], env: { COMPUTERNAME: 'Pixel' } });
    await execute(pc, tripSql('p1', 'Coorg on the PC'));
    page = await openPhone(phone);
    await openSettings(page, 'Sync');
    const { code } = (await call(pc, 'sync_start_pairing')) as { code: string };
    await page.getByRole('button', { name: 'Find my PC' }).click();
    await page.getByRole('textbox', { name: 'The code shown on DeskPC' }).fill(code);
    await page.getByRole('button', { name: 'Pair', exact: true }).click();
    await toast(page, 'Synced with DeskPC. This phone now has your trips.').waitFor();
    expect(await page.getByText('This phone already has trips of its own.').count()).toBe(0);
    expect(await names(phone)).toEqual(['Coorg on the PC']);
  }, 240_000);

  it('turns notifications on and hands the plan to the phone, which keeps it', async () => {
    phone = await startServe({ args: ['--edition', 'phone'] });
    // A trip 21 days ahead with a flight still to book: a note this morning.
    const start = dayFromToday(21);
    await execute(phone, tripSql('t1', 'Ladakh', start, dayFromToday(25)));
    await execute(
      phone,
      `INSERT INTO item (id, trip_id, type, title, start_local, end_local, start_tz, end_tz, start_time_set, end_time_set, booking_status, created_at, updated_at) ` +
        `VALUES ('f1', 't1', 'flight', 'IndiGo 6E 2012', '${start}T05:40', '${start}T07:05', 'Asia/Kolkata', 'Asia/Kolkata', 1, 1, 'to_book', '${STAMP}', '${STAMP}')`,
    );
    page = await openPhone(phone);
    await openSettings(page, 'Notifications');
    const toggle = page.getByRole('switch', { name: 'Notifications', exact: true });
    await toggle.waitFor();
    await expectAccessible(page, 'Notifications, off');
    await flip(page, toggle);
    await page.getByText('Before the trip').waitFor();
    await expectAccessible(page, 'Notifications, on');

    const planFile = join(phone.dataDir, 'reminders-plan.json');
    await expect.poll(() => existsSync(planFile), { timeout: 15_000 }).toBe(true);
    const plan = JSON.parse(readFileSync(planFile, 'utf8')) as { hide: boolean; notes: { key: string; lines: { text: string; open: string }[] }[] };
    expect(plan.hide).toBe(true);
    const today = plan.notes.find((n) => n.key === `${dayFromToday(0)}:m`);
    // Turned on before the morning note's time, this morning's note also asks for a first
    // backup (the phone has trips and no exported backup); after it, that waits for tomorrow.
    const tripLines = (note: typeof today) => note?.lines.filter((l) => l.open !== 'backup').map((l) => [l.text, l.open]) ?? [];
    expect(tripLines(today)).toEqual([['“IndiGo 6E 2012” is still to book for Ladakh', 'tobook:t1']]);
    const stored = (await call(phone, 'reminders_settings')) as Record<string, unknown>;
    expect(stored).toMatchObject({ enabled: true, asked: true });

    // Turning a kind off changes the plan the phone keeps.
    await flip(page, page.getByRole('switch', { name: 'Still to book' }));
    await expect
      .poll(() => tripLines((JSON.parse(readFileSync(planFile, 'utf8')) as typeof plan).notes.find((n) => n.key === `${dayFromToday(0)}:m`)), { timeout: 15_000 })
      .toEqual([]);
  }, 240_000);

  it('says so when the phone refuses notifications', async () => {
    phone = await startServe({ args: ['--edition', 'phone', '--notifications', 'denied'] });
    page = await openPhone(phone);
    await openSettings(page, 'Notifications');
    const toggle = page.getByRole('switch', { name: 'Notifications', exact: true });
    await flip(page, toggle);
    await page.getByText('Android isn’t letting Trekmoor send notifications. Allow them in Android’s settings, then turn Notifications on here.').waitFor();
    await page.getByRole('button', { name: 'Open Android settings' }).waitFor();
    expect(await toggle.isChecked()).toBe(false);
    // The phone keeps a plan without notes: nothing is shown while notifications are off.
    const planFile = join(phone.dataDir, 'reminders-plan.json');
    await expect.poll(() => existsSync(planFile), { timeout: 15_000 }).toBe(true);
    expect((JSON.parse(readFileSync(planFile, 'utf8')) as { notes: unknown[] }).notes).toEqual([]);
    expect(await call(phone, 'reminders_settings')).toMatchObject({ asked: true, enabled: false });
  }, 240_000);

  it('opens a tapped note: a to-do ticked on start, a plan when the page becomes visible', async () => {
    phone = await startServe({ args: ['--edition', 'phone'] });
    await execute(phone, tripSql('t1', 'Goa', dayFromToday(3), dayFromToday(6)));
    await execute(
      phone,
      `INSERT INTO checklist_item (id, trip_id, list_name, grp, text, qty, done, sort, created_at, updated_at) VALUES ('c1', 't1', 'To do', 'Before',  'Print tickets', 1, 0, 1, '${STAMP}', '${STAMP}')`,
    );
    const day = dayFromToday(4);
    await execute(
      phone,
      `INSERT INTO item (id, trip_id, type, title, start_local, end_local, start_tz, end_tz, start_time_set, end_time_set, booking_status, created_at, updated_at) ` +
        `VALUES ('a1', 't1', 'activity', 'Spice farm', '${day}T10:00', '${day}T13:00', 'Asia/Kolkata', 'Asia/Kolkata', 1, 1, 'booked', '${STAMP}', '${STAMP}')`,
    );
    writeFileSync(join(phone.dataDir, 'reminders-open'), 'done:c1');
    page = await openPhone(phone);
    await toast(page, 'Ticked “Print tickets”.').waitFor();
    await expect
      .poll(async () => ((await call(phone!, 'db_select_rows', { sql: "SELECT done FROM checklist_item WHERE id = 'c1'", params: [] })) as { rows: Value[][] }).rows)
      .toEqual([[1]]);
    expect(existsSync(join(phone.dataDir, 'reminders-open'))).toBe(false);

    writeFileSync(join(phone.dataDir, 'reminders-open'), 'item:a1');
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await page.locator('li.plan-row.is-focused', { hasText: 'Spice farm' }).waitFor();
    await expect.poll(() => existsSync(join(phone!.dataDir, 'reminders-open'))).toBe(false);
  }, 240_000);

  it('exports a backup, records when, and imports it back with the restore question', async () => {
    phone = await startServe({ args: ['--edition', 'phone'] });
    await execute(phone, tripSql('t1', 'Goa'));
    const outside = tempDir('phone-export');
    onTestFinished(() => rmSync(outside, { recursive: true, force: true }));
    const target = join(outside, 'copy.db');
    page = await openPhone(phone);
    await openSettings(page, 'Backups and key');
    await page.getByRole('heading', { name: 'Keep a copy off this phone' }).waitFor();
    await expectAccessible(page, 'Phone backups');

    page.once('dialog', (d) => void d.accept(target));
    await page.getByRole('button', { name: 'Export a backup' }).click();
    await toast(page, 'Exported. The copy is encrypted with this phone’s key.').waitFor();
    expect(statSync(target).size).toBeGreaterThan(0);
    await expect.poll(async () => ((await call(phone!, 'reminders_settings')) as Record<string, unknown> | null)?.['lastExportMs']).toBeGreaterThan(0);

    page.once('dialog', (d) => void d.accept(target));
    await page.getByRole('button', { name: 'Import a backup' }).click();
    await page.getByRole('dialog', { name: 'Restore this backup?' }).waitFor();
  }, 240_000);
});
