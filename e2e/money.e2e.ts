// The Money and Stats tabs against the real host (`--serve`) in Chromium, walked as a user
// would: forex and expenses in two currencies, paying a booking in parts, splitting and who
// owes whom, budgets, the category filter, the stats tab, CSV export and import, delete with
// undo, the keyboard alone and axe-core in both themes. Trips and travellers are put into the
// data file through the host's bridge; everything else is done through the screens.
import { readFileSync } from 'node:fs';

import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const DAY = 86_400_000;
// Each test walks several dialogs on a machine shared with other work.
const SLOW = 180_000;
const STAMP = '2026-01-01T00:00:00.000Z';
const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const TODAY = ymd(Date.now());
const day = (n: number) => ymd(Date.now() + n * DAY);

type Value = string | number | null;
type Row = Record<string, Value>;

const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

function trip(id: string, name: string, extra: Row = {}): Row {
  return { id, name, start_date: day(-2), end_date: day(4), home_currency: 'INR', main_currency: 'INR', color: '#0B7A75', ...stamps, ...extra };
}

function person(id: string, name: string, sort: number): Row {
  return { id, name, kind: 'adult', weight: 1, sort, ...stamps };
}

function traveller(tripId: string, personId: string): Row {
  return { id: `${tripId}-${personId}`, trip_id: tripId, person_id: personId, weight: 1, ...stamps };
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

/** Waits until the data file holds what the screen shows (writes reach the host a moment after a click). */
async function stored(app: ServedApp, sql: string, expected: Row[]): Promise<void> {
  await expect.poll(() => select(app, sql), { timeout: 10_000 }).toEqual(expected);
}

let app: ServedApp;
let browser: BrowserContext;
let page: Page;

beforeAll(async () => {
  app = await startServe();
  browser = await launchBrowser();
  await insert(app, [
    ['person', person('alice', 'Alice', 1)],
    ['person', person('bob', 'Bob', 2)],
    ['person', person('carol', 'Carol', 3)],
    ['trip', trip('t-forex', 'Bangkok', { main_currency: 'THB' })],
    ['trip', trip('t-pay', 'Goa')],
    ['item', {
      id: 'hotel', trip_id: 't-pay', type: 'stay', title: 'Sea View', start_local: `${day(-2)}T14:00`, start_tz: 'Asia/Kolkata',
      end_local: `${day(1)}T11:00`, end_tz: 'Asia/Kolkata', planned_minor: 1_000_000, planned_currency: 'INR', booking_status: 'booked',
      pay_by: day(3), paid_minor: 300_000, ...stamps,
    }],
    ['trip', trip('t-split', 'Coorg')],
    ['trip_traveller', traveller('t-split', 'alice')],
    ['trip_traveller', traveller('t-split', 'bob')],
    ['trip_traveller', traveller('t-split', 'carol')],
    ['trip', trip('t-budget', 'Munnar')],
    ['trip', trip('t-csv', 'Kyoto 京都')],
    ['trip_traveller', traveller('t-csv', 'alice')],
    ['trip_traveller', traveller('t-csv', 'bob')],
    ['trip', trip('t-into', 'Osaka')],
    ['trip_traveller', traveller('t-into', 'alice')],
    ['trip_traveller', traveller('t-into', 'bob')],
  ]);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
});

afterEach(async () => {
  await page?.close();
});

/** Opens a trip's tab from the Trips screen. */
async function openTab(name: string, tab: 'Money' | 'Stats' = 'Money'): Promise<void> {
  page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 1000 });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(app.url);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Trips' }).or(page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' })).first().click();
  await page.getByRole('button', { name: new RegExp(name) }).first().click();
  await page.getByRole('tab', { name: tab }).click();
  await page.getByRole('tab', { name: tab, selected: true }).waitFor();
}

const figure = (label: string) => page.locator('.money-figure', { has: page.locator('dt', { hasText: new RegExp(`^${label}$`) }) }).locator('.money-figure-value');

/** Presses Tab until the focused element has this accessible name (keyboard only). */
async function tabTo(name: string | RegExp, limit = 200): Promise<void> {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const label = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      if (!el) return '';
      const labelled = el.getAttribute('aria-label');
      if (labelled) return labelled;
      const id = el.id;
      const forLabel = id ? document.querySelector(`label[for="${id}"]`)?.textContent : null;
      return (forLabel ?? el.textContent ?? '').trim();
    });
    if (typeof name === 'string' ? label === name : name.test(label)) return;
  }
  throw new Error(`Tab never reached ${String(name)}`);
}

describe('the Money tab', () => {
  it('records forex and expenses in two currencies with the keyboard alone, and shows the balance', async () => {
    await openTab('Bangkok');
    await tabTo('Forex bought');
    await page.keyboard.press('Enter');
    const forex = page.getByRole('dialog', { name: 'Forex bought' });
    await forex.waitFor();
    // The first field is the form (cash); move on to what was received.
    await tabTo('You received');
    await page.keyboard.type('10,000');
    await tabTo('You paid, including fees');
    await page.keyboard.type('25000');
    await expect.poll(() => forex.getByText('That’s 2.5 INR for 1 THB.').count()).toBe(1);
    await page.keyboard.press('Enter');
    await forex.waitFor({ state: 'detached' });

    await tabTo('Add expense');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Add expense' });
    await dialog.waitFor();
    // The currency comes first (the trip's main currency), then the amount.
    await tabTo('Amount');
    await page.keyboard.type('1,200');
    await expect.poll(() => dialog.getByText('About ₹3,000 at your rate').count()).toBe(1);
    await tabTo('Note');
    await page.keyboard.type('Street food');
    await tabTo('Add expense');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });

    // An expense in rupees, and one in dollars that has no rate yet.
    for (const [currency, amount, note] of [['INR', '500', 'Sim card'], ['USD', '20', 'Visa on arrival']]) {
      await tabTo('Add expense');
      await page.keyboard.press('Enter');
      await dialog.waitFor();
      await tabTo('Amount');
      await page.keyboard.type(amount!);
      await page.keyboard.press('Shift+Tab');
      await page.locator(':focus').selectOption(currency!);
      if (currency === 'USD') await dialog.getByText('Add the amount in INR below, or record the USD you bought on Money (Cash and forex), so it’s counted.').waitFor();
      await tabTo('Note');
      await page.keyboard.type(note!);
      await tabTo('Add expense');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
    }

    await expect.poll(() => figure('Spent').textContent()).toBe('₹3,500');
    await page.getByText('THB · Cash: THB 8,800 left').waitFor();
    await page.getByText('1 expense in USD isn’t counted: it has no amount in INR.').waitFor();
    await expect(page.locator('.money-expense', { hasText: 'Visa on arrival' }).getByText('Not counted').count()).resolves.toBe(1);
    await stored(app, "SELECT currency, amount_minor, home_minor, note FROM expense WHERE trip_id = 't-forex' ORDER BY amount_minor", [
      { currency: 'USD', amount_minor: 2000, home_minor: null, note: 'Visa on arrival' },
      { currency: 'INR', amount_minor: 50000, home_minor: null, note: 'Sim card' },
      { currency: 'THB', amount_minor: 120000, home_minor: null, note: 'Street food' },
    ]);
    await stored(app, "SELECT currency, foreign_minor, home_minor, form FROM forex WHERE trip_id = 't-forex'", [
      { currency: 'THB', foreign_minor: 1_000_000, home_minor: 2_500_000, form: 'cash' },
    ]);
    await expectAccessible(page, 'Money tab with forex and expenses');
  }, SLOW);

  it('deletes an expense with undo', async () => {
    await openTab('Bangkok');
    const row = page.locator('.money-expense', { hasText: 'Sim card' });
    await row.getByRole('button', { name: /^Delete Sim card/ }).click();
    await row.waitFor({ state: 'detached' });
    await stored(app, "SELECT count(*) AS n FROM expense WHERE trip_id = 't-forex' AND deleted_at IS NULL", [{ n: 2 }]);
    await page.getByText('Deleted the expense.').waitFor();
    await page.getByRole('button', { name: 'Undo', exact: true }).first().click();
    await page.locator('.money-expense', { hasText: 'Sim card' }).waitFor();
    await stored(app, "SELECT count(*) AS n FROM expense WHERE trip_id = 't-forex' AND deleted_at IS NULL", [{ n: 3 }]);
  }, SLOW);

  it('pays part of a booking later, refuses more than is left, then pays it in full', async () => {
    await openTab('Goa');
    const entry = page.locator('.money-topay', { hasText: 'Sea View' });
    await entry.getByText(/^Booked · ₹3,000 of ₹10,000 paid · rest by /).waitFor();
    await expect.poll(() => figure('To pay').textContent()).toBe('₹7,000');

    await entry.getByRole('button', { name: 'Record a payment' }).click();
    let dialog = page.getByRole('dialog', { name: 'Record a payment for “Sea View”' });
    await dialog.getByLabel('You paid').fill('8000');
    await dialog.getByRole('button', { name: 'Record payment' }).click();
    await dialog.getByText('Only ₹7,000 is left to pay.').waitFor();
    await dialog.getByLabel('You paid').fill('2,000');
    await dialog.getByLabel('You paid').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await entry.getByText(/^Booked · ₹5,000 of ₹10,000 paid/).waitFor();
    await stored(app, "SELECT paid_minor, pay_by IS NULL AS cleared FROM item WHERE id = 'hotel'", [{ paid_minor: 500_000, cleared: 0 }]);

    await entry.getByRole('button', { name: 'Record a payment' }).click();
    dialog = page.getByRole('dialog', { name: 'Record a payment for “Sea View”' });
    await dialog.getByLabel('You paid').fill('5000');
    await dialog.getByLabel('You paid').press('Enter');
    await entry.waitFor({ state: 'detached' });
    await page.getByText('Marked “Sea View” as paid').first().waitFor();
    await expect.poll(() => figure('Paid').textContent()).toBe('₹10,000');
    await stored(app, "SELECT paid_minor, pay_by, booking_status FROM item WHERE id = 'hotel'", [{ paid_minor: null, pay_by: null, booking_status: 'booked' }]);
  }, SLOW);

  it('splits expenses among some travellers and settles who owes whom', async () => {
    await openTab('Coorg');
    await page.getByText('Choose who paid on an expense or booking to see who owes whom.').waitFor();
    const add = async (amount: string, payer: string, forWhom: string[] | 'everyone', note: string) => {
      await page.getByRole('button', { name: 'Add expense' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add expense' });
      await dialog.getByLabel('Amount', { exact: true }).fill(amount);
      await dialog.getByLabel('Who paid').selectOption({ label: payer });
      if (forWhom !== 'everyone') {
        await dialog.getByLabel('Everyone').uncheck();
        for (const name of forWhom) await dialog.getByRole('checkbox', { name, exact: true }).check();
      }
      await dialog.getByLabel('Note').fill(note);
      await dialog.getByRole('button', { name: 'Add expense' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
    const owes = page.locator('section', { has: page.getByRole('heading', { name: 'Who owes whom' }) }).locator('.money-plain-list li');

    await add('900', 'Alice', 'everyone', 'Jeep safari');
    await expect.poll(() => owes.allTextContents()).toEqual(['Bob owes Alice ₹300', 'Carol owes Alice ₹300']);
    await add('600', 'Bob', ['Bob', 'Carol'], 'Coffee estate');
    await expect.poll(() => owes.allTextContents()).toEqual(['Carol owes Alice ₹600']);
    await page.getByText('Who owes whom counts money already paid with a payer chosen (₹1,500), split by cost share: plans among everyone, an expense among the people it was for.').waitFor();
    // A refusal: no one chosen.
    await page.getByRole('button', { name: 'Add expense' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add expense' });
    await dialog.getByLabel('Amount', { exact: true }).fill('10');
    await dialog.getByLabel('Everyone').uncheck();
    await dialog.getByRole('button', { name: 'Add expense' }).click();
    await dialog.getByText('Choose at least one person, or Everyone.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await add('600', 'Carol', ['Alice'], 'Paid Alice back');
    await expect.poll(() => owes.allTextContents()).toEqual(['All square so far.']);
    await stored(app, "SELECT paid_by, for_whom FROM expense WHERE trip_id = 't-split' ORDER BY created_at", [
      { paid_by: 'alice', for_whom: null },
      { paid_by: 'bob', for_whom: '["bob","carol"]' },
      { paid_by: 'carol', for_whom: '["alice"]' },
    ]);
    await page.getByRole('button', { name: 'How is this worked out?' }).click();
    await page.getByText('3 = Alice 1 + Bob 1 + Carol 1').waitFor();
  }, SLOW);

  it('sets budgets, refuses a negative one, and shows going over a category budget', async () => {
    await openTab('Munnar');
    await page.getByRole('button', { name: 'Set a budget' }).click();
    let dialog = page.getByRole('dialog', { name: 'Trip budget' });
    await dialog.getByLabel('Budget in INR').fill('-5');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('A budget can’t be negative.').waitFor();
    await dialog.getByLabel('Budget in INR').fill('5,000');
    await dialog.getByLabel('Budget in INR').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Budget ₹5,000').waitFor();

    await page.getByRole('button', { name: 'More money actions' }).click();
    await page.getByRole('menuitem', { name: 'Category budgets' }).click();
    dialog = page.getByRole('dialog', { name: 'Category budgets' });
    await dialog.getByLabel('Food').fill('1000');
    await dialog.getByLabel('Transport').fill('-1');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('Can’t be negative.').waitFor();
    await dialog.getByLabel('Transport').fill('');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await stored(app, "SELECT category_id, amount_minor FROM budget WHERE trip_id = 't-budget' AND deleted_at IS NULL", [{ category_id: 'cat-food', amount_minor: 100_000 }]);

    await page.getByRole('button', { name: 'Add expense' }).first().click();
    const add = page.getByRole('dialog', { name: 'Add expense' });
    await add.getByLabel('Amount', { exact: true }).fill('1500');
    await add.getByLabel('Category').selectOption({ label: 'Food' });
    await add.getByRole('button', { name: 'Add expense' }).click();
    await add.waitFor({ state: 'detached' });
    await page.locator('.money-cat', { hasText: 'Food' }).getByText('₹500 over its budget').waitFor();
    await page.getByText('₹3,500 left').waitFor();
    await expectAccessible(page, 'Money tab with budgets');
  }, SLOW);

  it('filters the expense list by category, and by expenses before the trip', async () => {
    await openTab('Munnar');
    for (const [amount, category, note, date] of [['120', 'Transport', 'Auto', TODAY], ['80', 'Food', 'Tea', TODAY], ['40', 'Food', 'Snacks at the airport', day(-5)]]) {
      await page.getByRole('button', { name: 'Add expense' }).first().click();
      const add = page.getByRole('dialog', { name: 'Add expense' });
      await add.getByLabel('Amount', { exact: true }).fill(amount!);
      await add.getByLabel('Category').selectOption({ label: category! });
      await add.getByLabel('Date').fill(date!);
      await add.getByLabel('Note').fill(note!);
      await add.getByRole('button', { name: 'Add expense' }).click();
      await add.waitFor({ state: 'detached' });
    }
    const titles = () => page.locator('.money-expense-title').allTextContents();
    await expect.poll(titles).toEqual(['Tea', 'Auto', 'Food', 'Snacks at the airport']);
    await page.getByRole('button', { name: /^Show expenses in Transport/ }).click();
    await expect.poll(titles).toEqual(['Auto']);
    await expect(page.getByRole('button', { name: /^Show expenses in Transport/ }).getAttribute('aria-pressed')).resolves.toBe('true');
    await page.getByLabel('Show', { exact: true }).selectOption({ label: 'Paid before the trip' });
    await expect.poll(titles).toEqual(['Snacks at the airport']);
    await page.getByLabel('Show', { exact: true }).selectOption({ label: 'All expenses' });
    await expect.poll(titles).toEqual(['Tea', 'Auto', 'Food', 'Snacks at the airport']);
  }, SLOW);

  it('shows the stats tab with charts and their tables', async () => {
    await openTab('Munnar', 'Stats');
    await page.getByRole('heading', { name: 'Spending' }).waitFor();
    const byCategory = page.getByRole('figure', { name: 'By category' });
    await byCategory.locator('svg').waitFor();
    // The table is always there for screen readers, and shown on request.
    await expect(byCategory.getByRole('row', { name: /Food/ }).count()).resolves.toBe(1);
    await byCategory.getByRole('button', { name: 'Show as a table' }).click();
    await byCategory.getByRole('columnheader', { name: 'Share' }).waitFor();
    await expect(byCategory.getByRole('row', { name: /Food ₹1,620/ }).isVisible()).resolves.toBe(true);
    await page.getByRole('figure', { name: 'Cost by day' }).locator('svg').waitFor();
    await page.getByRole('figure', { name: 'Running total' }).waitFor();
    await page.getByRole('figure', { name: 'By how it was paid' }).getByText('Share of spending by how it was paid.').waitFor();
    await expect(figureText('During the trip')).resolves.toBe('₹1,700');
    await expect(figureText('Before the trip')).resolves.toBe('₹40');
    await expectAccessible(page, 'Stats tab');
    await byCategory.getByRole('button', { name: 'Show as a chart' }).click();
    await page.getByRole('button', { name: 'Show these expenses on the Money tab: Food' }).click();
    await page.getByRole('tab', { name: 'Money', selected: true }).waitFor();
    await expect.poll(() => page.locator('.money-expense-title').allTextContents()).toEqual(['Tea', 'Food', 'Snacks at the airport']);
  }, SLOW);

  it('exports a trip’s expenses as CSV and imports them into another trip', async () => {
    await openTab('Kyoto');
    const add = async (amount: string, currency: string, note: string, payer: string) => {
      await page.getByRole('button', { name: 'Add expense' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add expense' });
      await dialog.getByRole('combobox', { name: 'Currency' }).selectOption(currency);
      await dialog.getByLabel('Amount', { exact: true }).fill(amount);
      await dialog.getByLabel('Who paid').selectOption({ label: payer });
      await dialog.getByLabel('Note').fill(note);
      await dialog.getByRole('button', { name: 'Add expense' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
    await add('1500', 'INR', 'Ramen, gyoza and “beer”', 'Alice');
    await add('-200', 'INR', 'Refund: 寺 entry', 'Bob');
    await add('3000', 'JPY', 'Temple\nticket', 'Bob');

    await page.getByRole('button', { name: 'More money actions' }).click();
    const download = page.waitForEvent('download');
    await page.getByRole('menuitem', { name: 'Export expenses (CSV)' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('Kyoto 京都 expenses.csv');
    const path = await file.path();
    const text = readFileSync(path, 'utf8');
    expect(text.startsWith('\uFEFFDate,Description,Category,Cost,Currency,Amount in INR,Method,Paid by,Split among\r\n')).toBe(true);
    expect(text).toContain(`${TODAY},"Ramen, gyoza and “beer”",Other,1500,INR,1500,Cash,Alice,Everyone`);
    expect(text).toContain(`${TODAY},"Temple\nticket",Other,3000,JPY,,Cash,Bob,Everyone`);
    expect(text).toContain(`${TODAY},Refund: 寺 entry,Other,-200,INR,-200,Cash,Bob,Everyone`);
    await page.close();

    // Into another trip, with one row that can't be read.
    await openTab('Osaka');
    await page.getByRole('button', { name: 'More money actions' }).click();
    await page.getByRole('menuitem', { name: 'Import expenses (CSV)' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import expenses' });
    const bad = `${text.trimEnd()}\r\nsoon,Mystery,Other,12,INR,12,Cash,Dave,Everyone\r\n`;
    await dialog.getByLabel('CSV file').setInputFiles({ name: 'kyoto.csv', mimeType: 'text/csv', buffer: Buffer.from(bad, 'utf8') });
    await dialog.getByText('3 expenses can be added.').waitFor();
    await dialog.getByText('Row 5: “soon” isn’t a date like 2026-03-31.').waitFor();
    await expect(dialog.getByRole('button', { name: 'Add 3 expenses' }).isDisabled()).resolves.toBe(true);
    await expectAccessible(page, 'Import dialog', { themes: ['light'] });
    await dialog.getByRole('button', { name: 'Add only the 3 rows that can be read' }).click();
    // Found by its text: the confirmation's title id can repeat an id inside the dialog under it.
    const confirm = page.getByRole('dialog').filter({ has: page.getByRole('heading', { name: 'Add only the rows that can be read?' }) });
    await confirm.getByRole('button', { name: 'Add only the 3 rows that can be read' }).click();
    await dialog.waitFor({ state: 'detached' });
    await stored(app, "SELECT amount_minor, currency, home_minor, paid_by, note FROM expense WHERE trip_id = 't-into' AND deleted_at IS NULL ORDER BY amount_minor", [
      { amount_minor: -20_000, currency: 'INR', home_minor: null, paid_by: 'bob', note: 'Refund: 寺 entry' },
      { amount_minor: 3000, currency: 'JPY', home_minor: null, paid_by: 'bob', note: 'Temple\nticket' },
      { amount_minor: 150_000, currency: 'INR', home_minor: null, paid_by: 'alice', note: 'Ramen, gyoza and “beer”' },
    ]);
    await page.getByText('1 expense in JPY isn’t counted: it has no amount in INR.').waitFor();
    // One undo takes the whole import back.
    await page.getByRole('button', { name: 'Undo', exact: true }).first().click();
    await stored(app, "SELECT count(*) AS n FROM expense WHERE trip_id = 't-into' AND deleted_at IS NULL", [{ n: 0 }]);
  }, SLOW);

  it('passes axe-core with the expense dialog open, in both themes', async () => {
    await openTab('Coorg');
    await page.getByRole('button', { name: 'Add expense' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add expense' });
    await dialog.getByRole('button', { name: 'Add expense' }).click();
    await dialog.getByText('Enter an amount (not zero).').waitFor();
    await expectAccessible(page, 'Expense dialog with a refusal');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }, SLOW);
});

async function figureText(label: string): Promise<string | null> {
  return page.locator('.money-figure', { has: page.locator('dt', { hasText: new RegExp(`^${label}$`) }) }).locator('.money-figure-value').textContent();
}
