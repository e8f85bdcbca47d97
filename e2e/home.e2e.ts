// A trip's Home tab against the real host (`--serve`) in Chromium: readiness and what to do
// next with a jump to the Plan tab, the share text on the clipboard, the print view with its
// print style sheet, the calendar file, and the wrap-up after a trip. Records are put into the
// data file through the host's bridge; the user then works with the keyboard.
import { readFileSync } from 'node:fs';

import ICAL from '../ui/node_modules/ical.js/dist/ical.js';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const DAY = 86_400_000;
const STAMP = '2026-01-01T00:00:00.000Z';
const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);

type Value = string | number | null;
type Row = Record<string, Value>;
const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

const city = (id: string, name: string, lat: number, lon: number): Row => ({ id, name, country: 'IN', tz: 'Asia/Kolkata', lat, lon, ...stamps });

function trip(id: string, name: string, start: string, end: string, extra: Row = {}): Row {
  return { id, name, start_date: start, end_date: end, home_currency: 'INR', main_currency: 'INR', color: '#0B7A75', ...stamps, ...extra };
}

function item(id: string, tripId: string, type: string, title: string, start: string, end: string, extra: Row = {}): Row {
  return {
    id, trip_id: tripId, type, title, start_local: start, start_tz: 'Asia/Kolkata', end_local: end, end_tz: 'Asia/Kolkata', ...stamps, ...extra,
  };
}

async function call(app: ServedApp, command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const res = await app.call(command, args);
  if (res.status !== 200) throw new Error(`${command}: ${String(res.body)}`);
  return res.body;
}

async function insert(app: ServedApp, rows: Array<[table: string, row: Row]>): Promise<void> {
  const statements = rows.map(([table, row]) => {
    const columns = Object.keys(row);
    return { sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`, params: columns.map((c) => row[c]) };
  });
  await call(app, 'db_execute', { statements });
}

async function select(app: ServedApp, sql: string): Promise<Row[]> {
  const { columns, rows } = (await call(app, 'db_select_rows', { sql, params: [] })) as { columns: string[]; rows: Value[][] };
  return rows.map((r) => Object.fromEntries(columns.map((c, i) => [c, r[i] ?? null])));
}

/** Focuses a control and presses a key on it, as a keyboard user would after tabbing there. */
async function press(page: Page, locator: ReturnType<Page['locator']>, key = 'Enter'): Promise<void> {
  await locator.focus();
  await page.keyboard.press(key);
}

/** A trip ten days ahead: a booked flight in, a ride, a two-night stay, a plan in another town, a flight out still to book. */
async function seedKerala(app: ServedApp): Promise<(n: number) => string> {
  const now = Date.now();
  const d = (n: number) => ymd(now + n * DAY);
  await insert(app, [
    ['city', city('kochi', 'Kochi', 9.931, 76.267)],
    ['city', city('munnar', 'Munnar', 10.089, 77.06)],
    ['city', city('delhi', 'Delhi', 28.614, 77.209)],
    ['trip', trip('kerala', 'Kerala', d(10), d(13), { budget_minor: 5_000_000 })],
    ['item', item('fly-in', 'kerala', 'flight', 'IndiGo 6E 2134', `${d(10)}T06:00`, `${d(10)}T09:00`, { from_city_id: 'delhi', city_id: 'kochi', booking_status: 'booked', booking_ref: 'PNR7Q' })],
    ['item', item('ride-in', 'kerala', 'transfer', 'Airport taxi', `${d(10)}T09:30`, `${d(10)}T10:30`, { subtype: 'Taxi', from_city_id: 'kochi', city_id: 'kochi', booking_status: 'not_needed' })],
    ['item', item('hotel', 'kerala', 'stay', 'Fort hotel', `${d(10)}T14:00`, `${d(12)}T11:00`, { city_id: 'kochi', booking_status: 'booked', planned_minor: 900_000, planned_currency: 'INR' })],
    ['item', item('tea', 'kerala', 'activity', 'Tea estate walk', `${d(12)}T15:00`, `${d(12)}T17:00`, { city_id: 'munnar' })],
    ['item', item('fly-out', 'kerala', 'flight', 'Air India AI 512', `${d(13)}T18:00`, `${d(13)}T21:00`, { from_city_id: 'kochi', city_id: 'delhi', booking_status: 'to_book' })],
    ['checklist_item', { id: 'c1', trip_id: 'kerala', list_name: 'My list', text: 'Sunscreen', done: 1, ...stamps }],
    ['checklist_item', { id: 'c2', trip_id: 'kerala', list_name: 'My list', text: 'Hat', ...stamps }],
  ]);
  return d;
}

describe('Home tab against the real host', () => {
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

  it('shows readiness and next steps, and jumps to the plan', async () => {
    app = await startServe();
    await seedKerala(app);
    page = await browser.newPage();
    await page.goto(app.url);
    // Start-up opens the next trip on its Home tab.
    await page.getByRole('tab', { name: 'Home', selected: true }).waitFor();

    const ready = page.getByRole('heading', { name: /% ready to go$/ });
    await ready.waitFor();
    const measures = page.locator('.home-measure');
    await expect(measures.filter({ hasText: 'Nights booked' }).textContent()).resolves.toContain('1 night without a stay');
    await expect(measures.filter({ hasText: 'Checklist done' }).textContent()).resolves.toContain('1 item open');
    await expect(measures.filter({ hasText: 'Travel booked' }).textContent()).resolves.toContain('1 journey still to book');

    // Problems first, then the booking to make.
    const titles = await page.locator('.home-step-title').allTextContents();
    expect(titles[0]).toMatch(/^No way to get from Kochi to Munnar|^Nowhere to sleep/);
    expect(titles).toContain('Book “Air India AI 512”');
    expect(titles.indexOf('Book “Air India AI 512”')).toBeGreaterThan(titles.findIndex((t) => t.startsWith('Nowhere to sleep')));

    await page.getByRole('heading', { name: 'Your trip, day by day' }).waitFor();
    await expect(page.locator('.home-day').first().textContent()).resolves.toMatch(/Sunrise \d\d:\d\d, sunset \d\d:\d\d/);
    await expect(page.locator('.home-journey').textContent()).resolves.toContain('Flight · Booked');
    await expectAccessible(page, 'Home tab');

    // The booking step jumps to its day on the Plan tab.
    const book = page.locator('.home-step').filter({ hasText: 'Book “Air India AI 512”' }).getByRole('button');
    await press(page, book);
    await page.getByRole('tab', { name: 'Plan', selected: true }).waitFor();
    // The jump ends with the booking's plan taking the focus (a busy machine may draw the tab
    // before the plan): only then does the keyboard go back to Home.
    await page.waitForFunction(() => document.activeElement?.closest('[data-plan-id]')?.textContent?.includes('AI 512') ?? false);
    await press(page, page.getByRole('tab', { name: 'Home' }));
    await ready.waitFor();
  }, 300_000);

  it('copies the share text, prints the plan and saves the calendar file', async () => {
    app = await startServe();
    const d = await seedKerala(app);
    await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole('heading', { name: /% ready to go$/ }).waitFor();

    // Copy for WhatsApp, with references.
    await press(page, page.getByRole('button', { name: 'Copy for WhatsApp' }));
    const share = page.getByRole('dialog', { name: 'Share the plan' });
    await share.waitFor();
    await press(page, share.getByRole('switch', { name: 'Include booking references and drivers' }), 'Space');
    await expect(share.locator('.share-preview').textContent()).resolves.toContain('ref PNR7Q');
    await expectAccessible(page, 'Share dialog');
    await press(page, share.getByRole('button', { name: 'Copy for WhatsApp' }));
    await share.waitFor({ state: 'detached' });
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split('\n')[0]).toMatch(/^\*Kerala\* · .+ · 4 days$/);
    expect(copied).toContain('✈️ 06:00 IndiGo 6E 2134 · Delhi → Kochi · ref PNR7Q');
    expect(copied).toContain('Free day');

    // Print view: on paper only the plan shows, a day to a page.
    await press(page, page.getByRole('button', { name: 'Print or save as PDF' }));
    const printing = page.getByRole('dialog', { name: 'Print or save as PDF' });
    await printing.waitFor();
    await expect(printing.locator('.print-day').count()).resolves.toBe(4);
    await expectAccessible(page, 'Print view', { themes: ['light'] });
    await press(page, printing.getByRole('radio', { name: 'Letter' }), 'Space');
    await expect(printing.locator('.print-view').getAttribute('data-paper')).resolves.toBe('letter');
    await page.emulateMedia({ media: 'print' });
    const onPaper = await page.evaluate(() => ({
      app: getComputedStyle(document.getElementById('app')!).display,
      header: getComputedStyle(document.querySelector('.dialog-header')!).display,
      controls: getComputedStyle(document.querySelector('.print-controls')!).display,
      breaks: [...document.querySelectorAll('.print-day')].map((e) => getComputedStyle(e).breakBefore),
      page: getComputedStyle(document.querySelector('.print-view')!).getPropertyValue('page'),
    }));
    expect(onPaper).toEqual({ app: 'none', header: 'none', controls: 'none', breaks: ['auto', 'page', 'page', 'page'], page: 'letter' });
    await page.emulateMedia({ media: 'screen' });
    await page.keyboard.press('Escape');
    await printing.waitFor({ state: 'detached' });

    // Add to calendar: the .ics file, read back by a calendar parser.
    await press(page, page.getByRole('button', { name: 'Add to calendar' }));
    const cal = page.getByRole('dialog', { name: 'Add to calendar' });
    await cal.waitFor();
    await press(page, cal.getByRole('switch', { name: 'Include booking references and drivers' }), 'Space');
    await expectAccessible(page, 'Calendar dialog', { themes: ['dark'] });
    const [download] = await Promise.all([page.waitForEvent('download'), press(page, cal.getByRole('button', { name: 'Save calendar file' }))]);
    expect(download.suggestedFilename()).toBe('Kerala.ics');
    const text = readFileSync((await download.path())!, 'utf8');
    const root = new ICAL.Component(ICAL.parse(text));
    for (const vtz of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(vtz);
    const events = root.getAllSubcomponents('vevent').map((v) => new ICAL.Event(v));
    ICAL.TimezoneService.reset();
    expect(events.map((e) => e.summary).sort()).toEqual(['Air India AI 512', 'Airport taxi', 'Fort hotel', 'IndiGo 6E 2134', 'Tea estate walk']);
    const flight = events.find((e) => e.summary === 'IndiGo 6E 2134')!;
    expect(new Date(flight.startDate.toUnixTime() * 1000).toISOString()).toBe(`${d(10)}T00:30:00.000Z`);
    expect(flight.description).toContain('Booking reference: PNR7Q');
    const hotel = events.find((e) => e.summary === 'Fort hotel')!;
    expect([hotel.startDate.isDate, hotel.startDate.toString(), hotel.endDate.toString()]).toEqual([true, d(10), d(13)]);
  }, 300_000);

  it('wraps up an ended trip with a stay verdict and notes, then opens it again', async () => {
    app = await startServe();
    const now = Date.now();
    const d = (n: number) => ymd(now + n * DAY);
    await insert(app, [
      ['city', city('kochi', 'Kochi', 9.931, 76.267)],
      ['trip', trip('goa', 'Goa', d(-8), d(-3))],
      ['item', item('stay', 'goa', 'stay', 'Beach huts', `${d(-8)}T14:00`, `${d(-3)}T11:00`, { city_id: 'kochi', booking_status: 'booked' })],
    ]);
    page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await page.getByText('Goa', { exact: true }).first().click();
    await page.getByRole('heading', { name: 'Wrap up this trip' }).waitFor();
    await expectAccessible(page, 'Wrap-up');

    await press(page, page.getByRole('radio', { name: 'Stay again' }), 'Space');
    const note = page.getByRole('textbox', { name: 'Note for next time' });
    await note.waitFor();
    await note.fill('Ask for a hut near the palms');
    await note.press('Enter');
    await page.getByRole('textbox', { name: 'A note for your next trip' }).fill('Go in November, before the crowds.');
    await press(page, page.getByRole('button', { name: 'Wrap up', exact: true }));
    const today = ymd(Date.now());
    const wrapped = page.getByRole('heading', { name: /^Wrapped up / });
    await wrapped.waitFor();
    await expect.poll(() => select(app!, "SELECT wrapped_at, wrap_note FROM trip WHERE id = 'goa'")).toEqual([
      { wrapped_at: today, wrap_note: 'Go in November, before the crowds.' },
    ]);
    expect(await select(app, "SELECT stay_verdict, stay_note FROM item WHERE id = 'stay'")).toEqual([
      { stay_verdict: 'again', stay_note: 'Ask for a hut near the palms' },
    ]);

    await press(page, page.getByRole('button', { name: 'Open the wrap-up again' }));
    await page.getByRole('heading', { name: 'Wrap up this trip' }).waitFor();
    await expect.poll(() => select(app!, "SELECT wrapped_at, wrap_note FROM trip WHERE id = 'goa'")).toEqual([
      { wrapped_at: null, wrap_note: 'Go in November, before the crowds.' },
    ]);
    // Undo puts the wrap-up back.
    await page.keyboard.press('Control+z');
    await wrapped.waitFor();
  });

  it('fits the narrow layout: the sections one under the other, sharing from the page', async () => {
    app = await startServe();
    await seedKerala(app);
    page = await browser.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(app.url);
    await page.getByRole('heading', { name: /% ready to go$/ }).waitFor();
    await page.getByRole('navigation', { name: 'Trip sections' }).waitFor();
    // One column: the readiness card sits under the next steps, not beside them.
    const next = await page.getByRole('heading', { name: 'What to do next' }).boundingBox();
    const ready = await page.getByRole('heading', { name: /% ready to go$/ }).boundingBox();
    expect(ready!.y).toBeGreaterThan(next!.y);
    expect(Math.abs(ready!.x - next!.x)).toBeLessThan(40);
    await press(page, page.getByRole('button', { name: 'Print or save as PDF' }));
    await page.getByRole('dialog', { name: 'Print or save as PDF' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await expectAccessible(page, 'Home, narrow', { themes: ['light'] });
  }, 300_000);

  it('shows today’s entries during the trip', async () => {
    app = await startServe();
    const now = Date.now();
    // Today on the trip is the date where the user is: in Kochi, India's date.
    const d = (n: number) => ymd(now + 5.5 * 3_600_000 + n * DAY);
    await insert(app, [
      ['city', city('kochi', 'Kochi', 9.931, 76.267)],
      ['trip', trip('now', 'Kochi days', d(-1), d(2))],
      ['item', item('inn', 'now', 'stay', 'Harbour inn', `${d(-1)}T14:00`, `${d(2)}T11:00`, { city_id: 'kochi', booking_status: 'booked' })],
      ['item', item('walk', 'now', 'activity', 'Fort walk', `${d(0)}T09:00`, `${d(0)}T11:00`, { city_id: 'kochi', start_time_set: 0, end_time_set: 0 })],
    ]);
    page = await browser.newPage();
    await page.goto(app.url);
    const todayCard = page.locator('section', { has: page.getByRole('heading', { name: /^Today/ }) });
    await todayCard.waitFor();
    await expect(todayCard.textContent()).resolves.toContain('any time Fort walk');
    await expect(todayCard.textContent()).resolves.toContain('Tonight: Harbour inn');
    await expectAccessible(page, 'Home during the trip', { themes: ['dark'] });
  });
});
