// The Plan tab and the plan dialog against the real host (`--serve`) in Chromium: adding a
// flight across zones, a stay and an activity; a missing journey reported and fixed with the
// journey it proposes; moving plans with Alt + arrows and by dragging, and undoing; a stay's
// booking paid later with part paid; the narrow layout's day strip; accessibility in both
// themes. Trips and towns are put into the data file through the host's bridge.
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';

process.env.TZ = 'UTC';

const STAMP = '2026-01-01T00:00:00.000Z';
type Value = string | number | null;
type Row = Record<string, Value>;

// A trip of four days, Mon 1 to Thu 4 March 2027, well after today on this machine's clock.
const TRIP: Row = {
  id: 'kerala', name: 'Kerala and Dubai', start_date: '2027-03-01', end_date: '2027-03-04', home_currency: 'INR',
  main_currency: 'INR', color: '#0B7A75', created_at: STAMP, updated_at: STAMP, deleted_at: null,
};

function town(id: string, name: string, country: string, tz: string, lat: number, lon: number): Row {
  return { id, name, country, tz, geoname_id: null, lat, lon, created_at: STAMP, updated_at: STAMP, deleted_at: null };
}

const KOCHI = town('kochi', 'Kochi', 'IN', 'Asia/Kolkata', 9.931, 76.267);
const ALLEPPEY = town('alleppey', 'Alleppey', 'IN', 'Asia/Kolkata', 9.498, 76.339);
const DUBAI = town('dubai', 'Dubai', 'AE', 'Asia/Dubai', 25.205, 55.271);

function item(id: string, type: string, title: string, start: string, end: string, extra: Row = {}): Row {
  return {
    id, trip_id: 'kerala', type, title, start_local: start, end_local: end, start_tz: 'Asia/Kolkata', end_tz: 'Asia/Kolkata',
    start_time_set: 1, end_time_set: 1, booking_status: 'not_needed', created_at: STAMP, updated_at: STAMP, deleted_at: null, ...extra,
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

/** Waits until the query answers the expected rows (writes reach the host a moment after a key press). */
async function rowsBecome(app: ServedApp, sql: string, expected: Row[]): Promise<void> {
  await expect.poll(() => select(app, sql), { timeout: 10_000, interval: 50 }).toEqual(expected);
}

async function openPlanTab(browser: BrowserContext, app: ServedApp): Promise<Page> {
  const page = await browser.newPage();
  page.on('pageerror', (e) => {
    throw e;
  });
  await page.goto(app.url);
  // the coming trip opens at start-up
  const tab = page.getByRole('tab', { name: 'Plan', exact: true });
  await tab.waitFor();
  await tab.focus();
  await tab.press('Enter');
  await page.getByRole('tablist', { name: 'Days of the trip' }).waitFor();
  return page;
}

const dayTab = (page: Page, date: RegExp) => page.getByRole('tablist', { name: 'Days of the trip' }).getByRole('tab', { name: date });
const planRow = (page: Page, title: string) => page.locator('.plan-list .plan-row', { has: page.locator('.plan-title', { hasText: title }) });
const toastTexts = (page: Page) => page.locator('.toast .toast-text').allTextContents();

/** Picks a town in a picker by typing its name and pressing Enter on the first result. */
async function pickTown(dialog: Locator, label: string, name: string): Promise<void> {
  const box = dialog.getByRole('combobox', { name: label });
  await box.fill(name);
  await dialog.getByRole('option', { name: new RegExp(`^${name}`) }).first().waitFor();
  await box.press('Enter');
  await dialog.locator('.town-chosen-name', { hasText: name }).first().waitFor();
}

async function press(locator: Locator, key: string): Promise<void> {
  await locator.focus();
  await locator.press(key);
}

describe('the Plan tab against the real host', () => {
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

  it('adds a flight across zones, a stay and an activity, by keyboard', { timeout: 120_000 }, async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP], ['city', KOCHI], ['city', DUBAI]]);
    page = await openPlanTab(browser, app);
    await expect(dayTab(page, /Mon 1 Mar/).getAttribute('aria-selected')).resolves.toBe('true');
    expect(await page.getByRole('tablist', { name: 'Days of the trip' }).getByRole('tab').count()).toBe(4);
    await page.getByText('Nothing planned on this day yet.').waitFor();

    // a flight from Kochi to Dubai, landing in Dubai's zone
    await press(page.getByRole('button', { name: 'Add a plan' }), 'Enter');
    let dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await dialog.waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.closest('.field')?.querySelector('label')?.textContent)).toBe('Title');
    await press(dialog.getByRole('radio', { name: 'Flight' }), 'Space');
    await pickTown(dialog, 'From', 'Kochi');
    await pickTown(dialog, 'To', 'Dubai');
    await dialog.getByRole('textbox', { name: 'Title' }).waitFor();
    expect(await dialog.getByRole('textbox', { name: 'Title' }).getAttribute('placeholder')).toBe('Flight to Dubai');
    await dialog.getByRole('group', { name: 'Takes off' }).locator('input[type="time"]').fill('10:00');
    await dialog.getByRole('group', { name: 'Lands' }).locator('input[type="time"]').fill('12:30');
    await dialog.getByText('Asia/Dubai (UTC+4)').waitFor();
    await dialog.getByRole('textbox', { name: 'Title' }).press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => toastTexts(page!)).toContain('Added Flight to Dubai');
    await planRow(page, 'Flight to Dubai').getByText('10:00–12:30').waitFor();
    // the new plan has the focus on its day
    expect(await page.evaluate(() => document.activeElement?.closest('[data-plan-id]')?.textContent ?? '')).toContain('Flight to Dubai');
    await rowsBecome(app, "SELECT type, title, from_city_id, city_id, start_local, start_tz, end_local, end_tz, booking_status FROM item", [
      { type: 'flight', title: 'Flight to Dubai', from_city_id: 'kochi', city_id: 'dubai', start_local: '2027-03-01T10:00', start_tz: 'Asia/Kolkata', end_local: '2027-03-01T12:30', end_tz: 'Asia/Dubai', booking_status: 'to_book' },
    ]);

    // a stay in Dubai, the town of the day, for two nights
    await press(page.getByRole('button', { name: 'Add a plan' }), 'Enter');
    dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await press(dialog.getByRole('radio', { name: 'Hotel' }), 'Space');
    await dialog.locator('.town-chosen-name', { hasText: 'Dubai' }).waitFor();
    await dialog.getByRole('textbox', { name: 'Title' }).fill('Creek Hotel');
    await dialog.getByRole('group', { name: 'Check-out' }).locator('input[type="date"]').fill('2027-03-03');
    await dialog.getByRole('textbox', { name: 'Title' }).press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.plan-stays .plan-row', { hasText: 'Creek Hotel' }).getByText('Check-in · night 1 of 2 · Dubai').waitFor();

    // an activity on the next day, chosen with the arrow keys in the day strip
    await press(dayTab(page, /Mon 1 Mar/), 'ArrowRight');
    await page.getByRole('heading', { name: 'Tuesday 2 March' }).waitFor();
    await expect.poll(() => page!.evaluate(() => document.activeElement?.getAttribute('data-day'))).toBe('2027-03-02');
    await page.locator('.plan-stays').getByText('Night 2 of 2', { exact: false }).waitFor();
    await press(page.getByRole('button', { name: 'Add a plan' }), 'Enter');
    dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await dialog.getByRole('textbox', { name: 'Title' }).fill('Desert safari');
    await dialog.getByRole('group', { name: 'Starts' }).locator('input[type="time"]').fill('15:00');
    await dialog.getByRole('textbox', { name: 'Title' }).press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await planRow(page, 'Desert safari').getByText('Dubai').waitFor();
    await rowsBecome(app, "SELECT title, city_id, start_local, end_local, start_tz, start_time_set, end_time_set FROM item WHERE type <> 'flight' ORDER BY start_local", [
      { title: 'Creek Hotel', city_id: 'dubai', start_local: '2027-03-01T14:00', end_local: '2027-03-03T11:00', start_tz: 'Asia/Dubai', start_time_set: 0, end_time_set: 0 },
      { title: 'Desert safari', city_id: 'dubai', start_local: '2027-03-02T15:00', end_local: '2027-03-02T17:00', start_tz: 'Asia/Dubai', start_time_set: 1, end_time_set: 0 },
    ]);
  });

  // The accessibility checks run axe-core twice per view, which takes a while on a busy machine.
  it('reports a missing journey on its day and fixes it with the journey it proposes', { timeout: 180_000 }, async () => {
    app = await startServe();
    await insert(app, [
      ['trip', TRIP], ['city', KOCHI], ['city', ALLEPPEY],
      ['item', item('inn', 'stay', 'Kochi Inn', '2027-03-01T14:00', '2027-03-02T11:00', { city_id: 'kochi' })],
      ['item', item('cruise', 'activity', 'Backwater cruise', '2027-03-02T15:00', '2027-03-02T17:00', { city_id: 'alleppey' })],
    ]);
    page = await openPlanTab(browser, app);
    // the strip marks the day with a problem
    await dayTab(page, /Tue 2 Mar.*problem/).waitFor();
    await press(dayTab(page, /Mon 1 Mar/), 'ArrowRight');
    const issue = page.locator('.plan-issue', { hasText: 'No way to get from Kochi to Alleppey' });
    await issue.getByText('Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) between check-out from Kochi Inn (11:00) and “Backwater cruise” (15:00).').waitFor();
    // the cruise is the day's only plan: no gap yet
    expect(await page.locator('.plan-gap').count()).toBe(0);

    await press(issue.getByRole('button', { name: 'Add this journey' }), 'Enter');
    const dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await dialog.waitFor();
    expect(await dialog.getByRole('radio', { name: 'Car, bus or train' }).isChecked()).toBe(true);
    await dialog.locator('.town-chosen-name', { hasText: 'Kochi' }).waitFor();
    await dialog.locator('.town-chosen-name', { hasText: 'Alleppey' }).waitFor();
    expect(await dialog.getByRole('group', { name: 'Leaves' }).locator('input[type="time"]').inputValue()).toBe('11:00');
    expect(await dialog.getByRole('group', { name: 'Arrives' }).locator('input[type="time"]').inputValue()).toBe('12:45');
    await dialog.getByRole('textbox', { name: 'Title' }).press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => toastTexts(page!)).toContain('Added Car to Alleppey');
    await issue.waitFor({ state: 'detached' });
    await rowsBecome(app, "SELECT type, title, from_city_id, city_id, start_local, end_local FROM item WHERE type = 'transfer'", [
      { type: 'transfer', title: 'Car to Alleppey', from_city_id: 'kochi', city_id: 'alleppey', start_local: '2027-03-02T11:00', end_local: '2027-03-02T12:45' },
    ]);
    // the 2 h 15 min between arriving and the cruise is a gap now
    await page.locator('.plan-gap', { hasText: '2 h 15 min free' }).waitFor();
    await expectAccessible(page, 'Plan tab with a gap');
  });

  it('moves a plan with Alt + arrows and by dragging, each one undoable', async () => {
    app = await startServe();
    await insert(app, [
      ['trip', TRIP], ['city', KOCHI], ['city', DUBAI],
      // lands in Kochi at 10:00 on Tuesday, from abroad
      ['item', item('ek', 'flight', 'EK 530', '2027-03-02T04:30', '2027-03-02T10:00', { from_city_id: 'dubai', city_id: 'kochi', start_tz: 'Asia/Dubai' })],
      ['item', item('fort', 'activity', 'Fort walk', '2027-03-01T15:00', '2027-03-01T17:00', { city_id: 'kochi' })],
      ['item', item('market', 'activity', 'Spice market', '2027-03-03T14:00', '2027-03-03T15:00', { city_id: 'kochi' })],
    ]);
    page = await openPlanTab(browser, app);
    const fort = () => planRow(page!, 'Fort walk').locator('.plan-open');
    const fortAt = (start: string, end: string) => rowsBecome(app!, "SELECT start_local, end_local FROM item WHERE id = 'fort'", [{ start_local: start, end_local: end }]);

    // a day later, keeping its times; the tab follows it and it keeps the focus
    await press(fort(), 'Alt+ArrowRight');
    await page.getByRole('heading', { name: 'Tuesday 2 March' }).waitFor();
    await fortAt('2027-03-02T15:00', '2027-03-02T17:00');
    await expect.poll(() => page!.evaluate(() => document.activeElement?.closest('[data-plan-id]')?.getAttribute('data-plan-id'))).toBe('fort');
    // before the flight: it ends when the flight takes off (04:30 in Dubai is 06:00 in Kochi)
    await page.keyboard.press('Alt+ArrowUp');
    await fortAt('2027-03-02T04:00', '2027-03-02T06:00');
    // after the flight from abroad: an hour after landing
    await expect.poll(() => page!.evaluate(() => document.activeElement?.closest('[data-plan-id]')?.getAttribute('data-plan-id'))).toBe('fort');
    await page.keyboard.press('Alt+ArrowDown');
    await fortAt('2027-03-02T11:00', '2027-03-02T13:00');
    await planRow(page, 'Fort walk').getByText('11:00–13:00').waitFor();

    // dragged by its handle onto Wednesday in the strip
    const drag = async (from: Locator, to: Locator, dy = 0) => {
      const a = (await from.boundingBox())!;
      const b = (await to.boundingBox())!;
      await page!.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
      await page!.mouse.down();
      await page!.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2 + 10, { steps: 3 });
      await page!.mouse.move(b.x + b.width / 2, b.y + b.height / 2 + dy, { steps: 8 });
      await page!.mouse.up();
    };
    await drag(planRow(page, 'Fort walk').locator('.plan-grip'), dayTab(page, /Wed 3 Mar/));
    await page.getByRole('heading', { name: 'Wednesday 3 March' }).waitFor();
    await fortAt('2027-03-03T11:00', '2027-03-03T13:00');
    // and onto the lower half of the market: after it
    const market = planRow(page, 'Spice market');
    const box = (await market.boundingBox())!;
    await drag(planRow(page, 'Fort walk').locator('.plan-grip'), market, box.height / 4);
    await fortAt('2027-03-03T15:00', '2027-03-03T17:00');
    await expect.poll(() => toastTexts(page!)).toContain('Moved Fort walk');

    // undo steps back one move at a time
    await page.locator('body').press('Control+z');
    await fortAt('2027-03-03T11:00', '2027-03-03T13:00');
    await page.locator('body').press('Control+z');
    await fortAt('2027-03-02T11:00', '2027-03-02T13:00');
    await page.locator('body').press('Control+z');
    await fortAt('2027-03-02T04:00', '2027-03-02T06:00');
  });

  it('strikes a plan that didn’t happen, deletes one with undo, and asks before pasting a booking instead', async () => {
    app = await startServe();
    await insert(app, [
      ['trip', TRIP], ['city', KOCHI],
      ['item', item('fort', 'activity', 'Fort walk', '2027-03-01T09:00', '2027-03-01T10:00', { city_id: 'kochi' })],
      ['item', item('boat', 'activity', 'Boat ride', '2027-03-01T15:00', '2027-03-01T16:00', { city_id: 'kochi', booking_status: 'to_book' })],
    ]);
    page = await openPlanTab(browser, app);
    const boat = planRow(page, 'Boat ride');
    await boat.getByText('To book').waitFor();
    // the free time between the two is shown as a gap, with a way to fill it
    await page.locator('.plan-gap', { hasText: '5 h free' }).getByRole('button', { name: 'Add a plan at 10:00' }).waitFor();

    await press(boat.getByRole('button', { name: 'More for “Boat ride”' }), 'Enter');
    await press(page.getByRole('menuitem', { name: 'Mark as didn’t happen' }), 'Enter');
    await boat.getByText('didn’t happen').waitFor();
    expect(await boat.getAttribute('class')).toContain('is-skipped');
    expect(await boat.locator('.plan-title').evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe('line-through');
    // it no longer closes a gap
    await page.locator('.plan-gap').waitFor({ state: 'detached' });
    await rowsBecome(app, "SELECT status FROM item WHERE id = 'boat'", [{ status: 'skipped' }]);

    const fort = planRow(page, 'Fort walk');
    await press(fort.getByRole('button', { name: 'More for “Fort walk”' }), 'Enter');
    await press(page.getByRole('menuitem', { name: 'Delete' }), 'Enter');
    await fort.waitFor({ state: 'detached' });
    await rowsBecome(app, "SELECT deleted_at IS NOT NULL AS gone FROM item WHERE id = 'fort'", [{ gone: 1 }]);
    await page.locator('.toast', { hasText: 'Deleted Fort walk' }).getByRole('button', { name: 'Undo' }).click();
    await planRow(page, 'Fort walk').waitFor();
    await rowsBecome(app, "SELECT deleted_at FROM item WHERE id = 'fort'", [{ deleted_at: null }]);

    // something typed: pasting a booking instead asks first
    await press(page.getByRole('button', { name: 'Add a plan' }), 'Enter');
    const dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await dialog.getByRole('textbox', { name: 'Title' }).fill('Kathakali show');
    await press(dialog.getByRole('button', { name: 'Paste a booking' }), 'Enter');
    const confirm = page.getByRole('dialog', { name: 'Paste a booking instead?' });
    await confirm.getByText('What you’ve typed in this form won’t be kept.').waitFor();
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    expect(await dialog.getByRole('textbox', { name: 'Title' }).inputValue()).toBe('Kathakali show');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('books a stay to pay later with part paid, naming the first bad field', async () => {
    app = await startServe();
    await insert(app, [
      ['trip', TRIP], ['city', KOCHI],
      ['item', item('inn', 'stay', 'Kochi Inn', '2027-03-01T14:00', '2027-03-03T11:00', { city_id: 'kochi', booking_status: 'to_book', planned_minor: 1000000, planned_currency: 'INR', start_time_set: 0, end_time_set: 0 })],
    ]);
    page = await openPlanTab(browser, app);
    await page.locator('.plan-stays .plan-row', { hasText: 'Kochi Inn' }).getByText('To book').waitFor();
    await press(page.locator('.plan-stays .plan-row', { hasText: 'Kochi Inn' }).locator('.plan-open'), 'Enter');
    const dialog = page.getByRole('dialog', { name: 'Edit plan' });
    await dialog.waitFor();
    await press(dialog.getByRole('radio', { name: 'Booked' }), 'Space');
    await press(dialog.getByRole('radio', { name: 'Pay later' }), 'Space');
    // the balance is due by the trip's first day
    expect(await dialog.getByLabel('Pay by').inputValue()).toBe('2027-03-01');
    const paid = dialog.getByLabel('Paid so far (optional)');
    await paid.fill('10000');
    await paid.press('Enter');
    await dialog.getByText('That’s the whole cost. Choose Paid in full instead.').waitFor();
    await expect.poll(() => page!.evaluate(() => (document.activeElement as HTMLInputElement | null)?.value)).toBe('10000');
    await paid.fill('3000');
    await paid.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => toastTexts(page!)).toContain('Edited Kochi Inn');
    await rowsBecome(app, "SELECT booking_status, pay_by, paid_minor, cancel_by FROM item WHERE id = 'inn'", [
      { booking_status: 'booked', pay_by: '2027-03-01', paid_minor: 300000, cancel_by: null },
    ]);
    await page.locator('.plan-stays .plan-row', { hasText: 'Kochi Inn' }).getByText('Booked').waitFor();
  });

  it('shows the day strip in the narrow layout and adds a plan from the floating button', { timeout: 180_000 }, async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP], ['city', KOCHI], ['item', item('fort', 'activity', 'Fort walk', '2027-03-03T15:00', '2027-03-03T17:00', { city_id: 'kochi' })]]);
    page = await browser.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(app.url);
    await page.getByRole('navigation', { name: 'Trip sections' }).getByRole('button', { name: 'Plan' }).click();
    const strip = page.getByRole('tablist', { name: 'Days of the trip' });
    await strip.waitFor();
    // the strip scrolls on its own; the page never scrolls sideways
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
    await dayTab(page, /Wed 3 Mar/).click();
    await page.getByRole('heading', { name: 'Wednesday 3 March' }).waitFor();
    await planRow(page, 'Fort walk').waitFor();
    await page.getByRole('button', { name: 'Add a plan' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a plan' });
    await dialog.waitFor();
    expect(await dialog.getByRole('group', { name: 'Starts' }).locator('input[type="date"]').inputValue()).toBe('2027-03-03');
    await expectAccessible(page, 'Plan dialog, narrow');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expectAccessible(page, 'Plan tab, narrow');
  });
});
