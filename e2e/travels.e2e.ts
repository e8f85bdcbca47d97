// Your travels against the real host (`--serve`) in Chromium: the figures across trips, the
// year table with another currency apart, the map and its list, countries, and the trips
// missing information, reached from the navigation rail with the keyboard.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';

process.env.TZ = 'UTC';

const STAMP = '2026-01-01T00:00:00.000Z';
type Value = string | number | null;
type Row = Record<string, Value>;
const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

async function insert(app: ServedApp, rows: Array<[table: string, row: Row]>): Promise<void> {
  const statements = rows.map(([table, row]) => {
    const columns = Object.keys(row);
    return { sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`, params: columns.map((c) => row[c]) };
  });
  const res = await app.call('db_execute', { statements });
  if (res.status !== 200) throw new Error(String(res.body));
}

const city = (id: string, name: string, country: string, tz: string, lat: number | null, lon: number | null): Row => ({ id, name, country, tz, lat, lon, ...stamps });
const trip = (id: string, name: string, start: string, end: string, extra: Row = {}): Row => ({
  id, name, start_date: start, end_date: end, home_currency: 'INR', main_currency: 'INR', color: '#0B7A75', ...stamps, ...extra,
});
const place = (id: string, tripId: string, cityId: string, sort: number): Row => ({ id, trip_id: tripId, city_id: cityId, sort, ...stamps });

describe('Your travels against the real host', () => {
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

  it('shows trips, days away, spending per year, places, countries and trips missing information', async () => {
    app = await startServe();
    await insert(app, [
      ['city', city('kochi', 'Kochi', 'IN', 'Asia/Kolkata', 9.931, 76.267)],
      ['city', city('munnar', 'Munnar', 'IN', 'Asia/Kolkata', 10.089, 77.06)],
      ['city', city('bkk', 'Bangkok', 'TH', 'Asia/Bangkok', 13.754, 100.501)],
      ['city', city('farm', 'Hill farm', 'IN', 'Asia/Kolkata', null, null)],
      // Two overlapping past trips in 2024: 10–14 and 12–16 March are 7 days away, not 10.
      ['trip', trip('a', 'Kerala', '2024-03-10', '2024-03-14', { summary_only: 1, summary_total_minor: 4_000_000 })],
      ['trip', trip('b', 'Munnar', '2024-03-12', '2024-03-16', { summary_only: 1, summary_total_minor: 1_000_000 })],
      ['trip', trip('c', 'Bangkok', '2025-02-01', '2025-02-08', { summary_only: 1, summary_total_minor: 90_000, home_currency: 'USD' })],
      ['trip', trip('d', 'Somewhere', '2025-05-01', '2025-05-02', { summary_only: 1 })],
      ['trip_place', place('p1', 'a', 'kochi', 0)],
      ['trip_place', place('p2', 'b', 'munnar', 0)],
      ['trip_place', place('p3', 'b', 'kochi', 1)],
      ['trip_place', place('p4', 'b', 'farm', 2)],
      ['trip_place', place('p5', 'c', 'bkk', 0)],
    ]);
    page = await browser.newPage();
    await page.goto(app.url);
    const rail = page.getByRole('navigation', { name: 'Main' });
    await rail.waitFor();
    await rail.getByRole('button', { name: 'Stats' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Your travels', level: 1 }).waitFor();

    const figure = (name: string) => page!.locator('.travels-figure', { has: page!.locator('dt', { hasText: name }) }).locator('dd');
    await expect(figure('Trips').textContent()).resolves.toBe('4');
    await expect(figure('Countries').textContent()).resolves.toBe('2');
    await expect(figure('Places').textContent()).resolves.toBe('4');
    await expect(figure('Days away').textContent()).resolves.toBe(String(7 + 8 + 2));

    const years = page.getByRole('table').first();
    const rows = await years.locator('tbody tr').allTextContents();
    expect(rows).toEqual(['2025210₹0USD\u00a0900', '202427₹50,000—']);

    await expect(page.getByRole('heading', { name: 'Some trips are missing information' }).isVisible()).resolves.toBe(true);
    await expect(page.locator('.travels-quality').textContent()).resolves.toContain('No approximate total, so this trip isn’t in spending stats.');

    // The map, and the same places as a list.
    const map = page.locator('section', { has: page.getByRole('heading', { name: 'On the map' }) });
    await expect(map.textContent()).resolves.toContain('1 place added by hand has no location, so it isn’t on the map.');
    await expectAccessible(page, 'Your travels');
    await map.getByRole('button', { name: 'Show places as a list' }).focus();
    await page.keyboard.press('Enter');
    const list = await map.locator('.travels-place').allTextContents();
    expect(list).toHaveLength(4);
    expect(list.find((t) => t.startsWith('Kochi'))).toContain('first 10 Mar 2024, Kerala · 2 trips');

    const countries = await page.locator('section', { has: page.getByRole('heading', { name: 'Countries', exact: true }) }).locator('tbody tr').allTextContents();
    expect(countries).toEqual(['Thailand1 Feb 2025, Bangkok11', 'India10 Mar 2024, Kerala23']);
    await expectAccessible(page, 'Your travels as a list', { themes: ['dark'] });
  }, 300_000);

  it('says what fills it in before any trip has started', async () => {
    app = await startServe();
    await insert(app, [['trip', trip('later', 'Later', '2099-01-01', '2099-01-05')]]);
    page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole('navigation', { name: 'Main' }).getByText('Stats').click();
    await page.getByText('Your travels fill in once a trip has started.').waitFor();
    await expectAccessible(page, 'Your travels, empty');
  }, 300_000);
});
