// Quick add and the booking reader against the real host (`--serve`) in Chromium: an expense
// and a plan typed in one line each from a trip's Plan tab, with the keyboard only; Tab into
// the full expense and plan dialogs; the toasts for a summary-only trip and for no trip at all;
// the floating button of the narrow layout; a pasted two-flight confirmation and a homestay
// voucher (from the plan dialog and from the Plan tab) added as booked plans, seen in the Plan
// tab and undone; accessibility in both themes.
// Trips are put into the data file through the host's bridge.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';
import { STAMP, insert, press, select, toastTexts, type Row } from './support';

process.env.TZ = 'UTC';

// A trip of four days, Mon 1 to Thu 4 March 2027, after today on this machine's clock, so it
// is the one start-up opens.
const TRIP: Row = {
  id: 'south', name: 'South India', start_date: '2027-03-01', end_date: '2027-03-04', home_currency: 'INR',
  main_currency: 'INR', color: '#0B7A75', created_at: STAMP, updated_at: STAMP, deleted_at: null,
};
const PAST: Row = {
  id: 'goa-2019', name: 'Goa 2019', start_date: '2019-12-20', end_date: '2019-12-27', home_currency: 'INR', main_currency: 'INR',
  color: '#7A5AC8', summary_only: 1, summary_total_minor: 4500000, status: 'closed', created_at: STAMP, updated_at: STAMP, deleted_at: null,
};

const CONNECTION = [
  'Trip ID: 5731-2209-4418',
  '',
  'Flight 1 of 2',
  'EK 567   BLR 04:35  ->  DXB 07:25',
  'Tuesday, March 2, 2027',
  '',
  'Flight 2 of 2',
  'EK 3     DXB 09:45  ->  LHR 14:05',
  'Tuesday, March 2, 2027',
  '',
  'Total fare (incl. taxes): $1,284.60',
].join('\n');

const VOUCHER = [
  'HOTEL VOUCHER',
  'Hotel Name: Misty Hills Homestay',
  'Address: Pallivasal Estate Road, Chithirapuram, Munnar, Kerala 685565',
  'Check-In: Mon, 1 Mar 2027 (14:00 hrs)',
  'Check-Out: Wed, 3 Mar 2027. Check-out time 11:00 hrs',
  'Confirmation No: 70419926',
  'Total Amount Paid (incl. GST): Rs. 9,600',
].join('\n');

/** Waits until the query answers the expected rows (writes reach the host a moment after a key press). */
async function rowsBecome(app: ServedApp, sql: string, expected: Row[]): Promise<void> {
  await expect.poll(() => select(app, sql), { timeout: 30_000, interval: 50 }).toEqual(expected);
}

async function openApp(browser: BrowserContext, app: ServedApp): Promise<Page> {
  const page = await browser.newPage();
  page.on('pageerror', (e) => {
    throw e;
  });
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(app.url);
  return page;
}

async function openPlanTab(page: Page): Promise<void> {
  await press(page.getByRole('tab', { name: 'Plan', exact: true }), 'Enter');
  await page.getByRole('tablist', { name: 'Days of the trip' }).waitFor();
}

const planRow = (page: Page, title: string) => page.locator('.plan-list .plan-row', { has: page.locator('.plan-title', { hasText: title }) });
const quickAdd = (page: Page) => page.getByRole('dialog', { name: 'Quick add' });
const lineField = (page: Page) => quickAdd(page).getByRole('textbox', { name: 'Expense or plan' });

describe('quick add and booking paste against the real host', () => {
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

  it('adds an expense and a plan from the Plan tab with the keyboard only, lists them, and keeps the introduction for the first time', async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP]]);
    page = await openApp(browser, app);
    await openPlanTab(page);

    // N opens quick add with its introduction and the focus in the field
    await page.keyboard.press('n');
    await quickAdd(page).waitFor();
    await quickAdd(page).getByText('Type an expense with its amount, or a plan with its time, in one line.', { exact: false }).waitFor();
    await expect.poll(() => page!.evaluate(() => (document.activeElement as HTMLInputElement | null)?.id)).toBe(await lineField(page).getAttribute('id'));
    await expectAccessible(page, 'Quick add');

    // the reading is shown live, then Enter adds the expense and clears the field
    await page.keyboard.type('450 thb taxi 2/3');
    await quickAdd(page).getByText('Adds THB\u00a0450 to Transport, paid in cash, on Tue 2 Mar.').waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => lineField(page!).inputValue()).toBe('');
    await quickAdd(page).getByRole('region', { name: 'Added' }).getByText('THB\u00a0450 · Transport · taxi · Tue 2 Mar').waitFor();
    await expect.poll(() => toastTexts(page!)).toContain('Added an expense');
    await rowsBecome(app, 'SELECT date, amount_minor, currency, home_minor, category_id, method, for_whom, paid_by, item_id, note FROM expense', [
      { date: '2027-03-02', amount_minor: 45000, currency: 'THB', home_minor: null, category_id: 'cat-transport', method: 'cash', for_whom: null, paid_by: null, item_id: null, note: 'taxi' },
    ]);

    // a line that reads as nothing says what to type and adds nothing
    await page.keyboard.type('taxi to the station');
    await quickAdd(page).getByText('Add an amount for an expense (450 thb taxi) or a time for a plan (dinner 8pm).').waitFor();
    await page.keyboard.press('Enter');
    expect(await lineField(page).inputValue()).toBe('taxi to the station');
    await lineField(page).fill('');

    // a plan goes on its day at the time given
    await page.keyboard.type('dinner 8pm 1/3');
    await quickAdd(page).getByText('Adds “Dinner” (Food) at 20:00 on Mon 1 Mar.').waitFor();
    await page.keyboard.press('Enter');
    await quickAdd(page).getByRole('region', { name: 'Added' }).getByText('Dinner · 20:00 · Mon 1 Mar').waitFor();
    await rowsBecome(app, 'SELECT type, title, start_local, end_local, start_tz, booking_status, start_time_set, end_time_set FROM item WHERE deleted_at IS NULL', [
      { type: 'food', title: 'Dinner', start_local: '2027-03-01T20:00', end_local: '2027-03-01T21:00', start_tz: 'Asia/Kolkata', booking_status: 'not_needed', start_time_set: 1, end_time_set: 1 },
    ]);

    // Esc closes; the first close stores that the introduction was seen, with no undo entry
    await page.keyboard.press('Escape');
    await quickAdd(page).waitFor({ state: 'detached' });
    await rowsBecome(app, "SELECT value FROM setting WHERE id = 'quickadd_intro_seen'", [{ value: '1' }]);
    await planRow(page, 'Dinner').waitFor();

    // undo takes back the newest entry, the plan
    await page.keyboard.press('Control+z');
    await planRow(page, 'Dinner').waitFor({ state: 'detached' });
    await rowsBecome(app, 'SELECT COUNT(*) AS n FROM item WHERE deleted_at IS NULL', [{ n: 0 }]);
    await rowsBecome(app, 'SELECT COUNT(*) AS n FROM expense WHERE deleted_at IS NULL', [{ n: 1 }]);

    // the next time there is no introduction
    await page.keyboard.press('n');
    await lineField(page).waitFor();
    expect(await quickAdd(page).getByText('Type an expense with its amount', { exact: false }).count()).toBe(0);

    // a click outside with text typed keeps the dialog and says how to go on
    await page.keyboard.type('lunch 600 card');
    await page.mouse.click(5, 5);
    await expect.poll(() => toastTexts(page!)).toContain('Press Enter to add it, or Esc to close without adding.');
    expect(await quickAdd(page).isVisible()).toBe(true);
  }, 300_000);

  it('opens the full expense and plan dialogs with what was typed', async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP], ['setting', { id: 'quickadd_intro_seen', value: '1', created_at: STAMP, updated_at: STAMP, deleted_at: null }]]);
    page = await openApp(browser, app);
    await openPlanTab(page);

    // an expense: Tab hands the reading to the expense dialog
    await page.keyboard.press('n');
    await lineField(page).waitFor();
    await page.keyboard.type('lunch 600 card');
    await page.keyboard.press('Tab');
    const expense = page.getByRole('dialog', { name: 'Add expense' });
    await expense.waitFor();
    await quickAdd(page).waitFor({ state: 'detached' });
    expect(await expense.getByRole('textbox', { name: 'Amount' }).inputValue()).toBe('600');
    expect(await expense.getByRole('combobox', { name: 'Category' }).inputValue()).toBe('cat-food');
    expect(await expense.getByRole('textbox', { name: 'Note' }).inputValue()).toBe('lunch');
    await expense.getByRole('textbox', { name: 'Note' }).fill('lunch by the sea');
    await press(expense.getByRole('button', { name: 'Add expense' }), 'Enter');
    await expense.waitFor({ state: 'detached' });
    await rowsBecome(app, 'SELECT amount_minor, currency, category_id, method, note FROM expense', [
      { amount_minor: 60000, currency: 'INR', category_id: 'cat-food', method: 'card', note: 'lunch by the sea' },
    ]);

    // a plan: Tab hands it to the plan dialog on its day and time
    await page.keyboard.press('n');
    await lineField(page).waitFor();
    await page.keyboard.type('museum 10:30 3/3');
    await quickAdd(page).getByText('Adds “Museum” (Activity) at 10:30 on Wed 3 Mar.').waitFor();
    await page.keyboard.press('Tab');
    const plan = page.getByRole('dialog', { name: 'Add a plan' });
    await plan.waitFor();
    expect(await plan.getByRole('textbox', { name: 'Title' }).inputValue()).toBe('Museum');
    expect(await plan.getByRole('radio', { name: 'Activity' }).isChecked()).toBe(true);
    expect(await plan.getByRole('group', { name: 'Starts' }).locator('input[type="date"]').inputValue()).toBe('2027-03-03');
    expect(await plan.getByRole('group', { name: 'Starts' }).locator('input[type="time"]').inputValue()).toBe('10:30');
    await plan.getByRole('textbox', { name: 'Title' }).press('Enter');
    await plan.waitFor({ state: 'detached' });
    await rowsBecome(app, 'SELECT type, title, start_local FROM item', [{ type: 'activity', title: 'Museum', start_local: '2027-03-03T10:30' }]);
  }, 240_000);

  it('says why it cannot open for a summary-only trip, or without any trip', async () => {
    app = await startServe();
    page = await openApp(browser, app);
    await page.getByRole('heading', { name: 'Trips', level: 1 }).waitFor();
    await page.keyboard.press('n');
    await expect.poll(() => toastTexts(page!)).toContain('Create a trip first, then quick-add expenses and plans to it.');
    expect(await quickAdd(page).count()).toBe(0);
    await page.close();

    await insert(app, [['trip', PAST]]);
    page = await openApp(browser, app);
    await press(page.getByRole('button', { name: /Goa 2019/ }), 'Enter');
    await page.getByRole('heading', { name: 'Goa 2019' }).first().waitFor();
    await page.keyboard.press('n');
    await expect.poll(() => toastTexts(page!)).toContain(
      'This past trip only keeps a summary, so it has no expenses or plans. Use Edit trip to change its total.',
    );
    expect(await quickAdd(page).count()).toBe(0);
    // the top bar's button says the same, once that toast has gone
    await expect.poll(() => page!.locator('.toast').count(), { timeout: 30_000 }).toBe(0);
    await press(page.getByRole('button', { name: 'Quick add' }), 'Enter');
    await expect.poll(() => toastTexts(page!)).toContain(
      'This past trip only keeps a summary, so it has no expenses or plans. Use Edit trip to change its total.',
    );
    expect(await quickAdd(page).count()).toBe(0);
  }, 180_000);

  it('opens from the floating button in the narrow layout', async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP]]);
    page = await openApp(browser, app);
    await page.setViewportSize({ width: 400, height: 820 });
    const fab = page.locator('.fab', { hasText: 'Quick add' });
    await fab.waitFor();
    await press(fab, 'Enter');
    await lineField(page).waitFor();
    await page.keyboard.type('200 snacks');
    await page.keyboard.press('Enter');
    await rowsBecome(app, 'SELECT amount_minor, category_id FROM expense', [{ amount_minor: 20000, category_id: 'cat-food' }]);
    await expectAccessible(page, 'Quick add, narrow', { themes: ['light'] });
  }, 180_000);

  it('turns a pasted connection and a homestay voucher into booked plans, seen in the Plan tab, and undoes them', async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP]]);
    page = await openApp(browser, app);
    await openPlanTab(page);

    // from the plan dialog's "Paste a booking"
    await press(page.getByRole('button', { name: 'Add a plan' }).first(), 'Enter');
    const planDialog = page.getByRole('dialog', { name: 'Add a plan' });
    await press(planDialog.getByRole('button', { name: 'Paste a booking' }), 'Enter');
    const paste = page.getByRole('dialog', { name: 'Paste a booking' });
    await paste.waitFor();
    await paste.getByRole('textbox', { name: 'Confirmation e-mail or message' }).fill(CONNECTION);
    const cards = paste.locator('.paste-card');
    await expect.poll(() => cards.count(), { timeout: 15_000 }).toBe(2);
    await cards.nth(0).getByText('Bengaluru (BLR) → Dubai (DXB)').waitFor();
    await cards.nth(0).getByText('Tue 2 Mar, 04:35 (UTC+5:30) → 07:25 (UTC+4)').waitFor();
    await cards.nth(1).getByText('Dubai (DXB) → London (LHR)').waitFor();
    expect(await paste.getByRole('checkbox', { name: 'Emirates EK 567' }).isChecked()).toBe(true);
    expect(await paste.getByRole('checkbox', { name: 'Emirates EK 3' }).isChecked()).toBe(true);
    await expectAccessible(page, 'Paste a booking with proposals');
    await press(paste.getByRole('button', { name: 'Add to trip' }), 'Enter');
    await paste.waitFor({ state: 'detached' });
    await expect.poll(() => toastTexts(page!)).toContain('Added 2 bookings');
    await planRow(page, 'Emirates EK 567').waitFor();
    await planRow(page, 'Emirates EK 3').waitFor();
    await rowsBecome(app, 'SELECT title, start_local, start_tz, end_local, end_tz, booking_status, booking_ref FROM item WHERE deleted_at IS NULL ORDER BY start_local', [
      { title: 'Emirates EK 567', start_local: '2027-03-02T04:35', start_tz: 'Asia/Kolkata', end_local: '2027-03-02T07:25', end_tz: 'Asia/Dubai', booking_status: 'booked', booking_ref: '5731-2209-4418' },
      { title: 'Emirates EK 3', start_local: '2027-03-02T09:45', start_tz: 'Asia/Dubai', end_local: '2027-03-02T14:05', end_tz: 'Europe/London', booking_status: 'booked', booking_ref: '5731-2209-4418' },
    ]);
    await rowsBecome(app, 'SELECT name FROM city ORDER BY name', [{ name: 'Bengaluru' }, { name: 'Dubai' }, { name: 'London' }]);

    // pasted again from the Plan tab's own button, both show as already in the plan, not chosen
    await press(page.locator('.plan-day-head').getByRole('button', { name: 'Paste a booking' }), 'Enter');
    await paste.getByRole('textbox', { name: 'Confirmation e-mail or message' }).fill(CONNECTION);
    await expect.poll(() => paste.getByText('Already in the plan').count()).toBe(2);
    expect(await paste.getByRole('checkbox', { name: 'Emirates EK 567' }).isChecked()).toBe(false);
    expect(await paste.getByRole('button', { name: 'Add to trip' }).isDisabled()).toBe(true);

    // a homestay voucher instead
    await paste.getByRole('textbox', { name: 'Confirmation e-mail or message' }).fill(VOUCHER);
    await paste.getByRole('checkbox', { name: 'Misty Hills Homestay' }).waitFor();
    await paste.getByText('Check-in Mon 1 Mar, 14:00 (UTC+5:30) · Check-out Wed 3 Mar, 11:00 (UTC+5:30)').waitFor();
    await press(paste.getByRole('button', { name: 'Add to trip' }), 'Enter');
    await paste.waitFor({ state: 'detached' });
    await expect.poll(() => toastTexts(page!)).toContain('Added Misty Hills Homestay');
    await rowsBecome(app, "SELECT title, start_local, end_local, booking_ref, planned_minor, planned_currency FROM item WHERE type = 'stay' AND deleted_at IS NULL", [
      { title: 'Misty Hills Homestay', start_local: '2027-03-01T14:00', end_local: '2027-03-03T11:00', booking_ref: '70419926', planned_minor: 960000, planned_currency: 'INR' },
    ]);

    // undo takes back the stay, then both flights at once
    await page.keyboard.press('Control+z');
    await rowsBecome(app, "SELECT COUNT(*) AS n FROM item WHERE type = 'stay' AND deleted_at IS NULL", [{ n: 0 }]);
    await page.keyboard.press('Control+z');
    await rowsBecome(app, 'SELECT COUNT(*) AS n FROM item WHERE deleted_at IS NULL', [{ n: 0 }]);
    await planRow(page, 'Emirates EK 567').waitFor({ state: 'detached' });
  }, 300_000);

  it('says when nothing was found and offers to add it by hand', async () => {
    app = await startServe();
    await insert(app, [['trip', TRIP]]);
    page = await openApp(browser, app);
    await openPlanTab(page);
    await press(page.getByRole('button', { name: 'Add a plan' }).first(), 'Enter');
    await press(page.getByRole('dialog', { name: 'Add a plan' }).getByRole('button', { name: 'Paste a booking' }), 'Enter');
    const paste = page.getByRole('dialog', { name: 'Paste a booking' });
    await paste.getByRole('textbox', { name: 'Confirmation e-mail or message' }).fill('Thanks for checking out our winter sale! Use code WINTER26 at checkout.');
    await paste.getByText('No flight or hotel booking found in this.').waitFor();
    await paste.getByText('Check you copied the whole confirmation, including the dates and airport codes. Or add it yourself.').waitFor();
    await press(paste.getByRole('button', { name: 'Add it yourself' }), 'Enter');
    await page.getByRole('dialog', { name: 'Add a plan' }).waitFor();
    await paste.waitFor({ state: 'detached' });
  }, 180_000);
});
