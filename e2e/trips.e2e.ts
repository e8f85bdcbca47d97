// Trips against the real host (`--serve`) in Chromium, walked with the keyboard as a new user
// would: the first trip from the empty state, its dates moved with its plans, a duplicate of a
// trip with a booked, part-paid hotel, a past trip (refused while it has not ended), deleting
// and restoring; then the same paths in the narrow layout of a phone-sized window.
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';
import { DAY, STAMP, eventually, insert, select, ymd, type Row } from './support';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const inDays = (n: number) => ymd(Date.now() + n * DAY);

const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

/** Presses Tab until the target has the focus (it must be reachable by keyboard alone). */
async function tabTo(page: Page, target: Locator, most = 60): Promise<void> {
  for (let i = 0; i < most; i++) {
    if (await target.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${String(target)}`);
}

/** Reaches the target by Tab and activates it with Enter. */
async function keyboardPress(page: Page, target: Locator): Promise<void> {
  await tabTo(page, target);
  await page.keyboard.press('Enter');
}

async function openShell(browser: BrowserContext, app: ServedApp, size = { width: 1280, height: 860 }): Promise<Page> {
  const page = await browser.newPage();
  await page.setViewportSize(size);
  await page.goto(app.url);
  await page.locator('#main, main').first().waitFor();
  await page.getByText('Opening…').waitFor({ state: 'detached' });
  return page;
}

const toast = (page: Page, text: string) => page.locator('.toast', { hasText: text });

function tripRow(id: string, name: string, start: string, end: string, extra: Row = {}): [string, Row] {
  return [
    'trip',
    { id, name, start_date: start, end_date: end, home_currency: 'INR', main_currency: 'INR', color: '#0B7A75', status: 'planned', kind: 'personal', ...stamps, ...extra },
  ];
}

describe('trips against the real host', () => {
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
  }, 300_000);

  it('creates the first trip from the empty state and opens its Home', async () => {
    app = await startServe();
    await insert(app, [['person', { id: 'asha', name: 'Asha', kind: 'adult', weight: 1, sort: 0, ...stamps }]]);
    page = await openShell(browser, app);
    const empty = page.locator('.trips-empty');
    await empty.getByRole('heading', { name: 'Plan your first trip' }).waitFor();
    await empty.getByText('Give it a name and dates. You can add the plan, budget and checklists after.').waitFor();
    await expectAccessible(page, 'Trips, empty');

    await keyboardPress(page, empty.getByRole('button', { name: 'New trip' }));
    const dialog = page.getByRole('dialog', { name: 'New trip' });
    const name = dialog.getByLabel('Name');
    await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await dialog.getByLabel('Start date').inputValue()).toBe(inDays(30));
    expect(await dialog.getByLabel('End date').inputValue()).toBe(inDays(36));
    expect(await dialog.getByRole('radio', { name: 'Teal' }).isChecked()).toBe(true);
    expect(await dialog.getByRole('checkbox', { name: 'Asha' }).isChecked()).toBe(true);
    await expectAccessible(page, 'New trip dialog');

    // Enter on an empty name refuses, says why under the field and keeps the focus there.
    await page.keyboard.press('Enter');
    await dialog.getByText('Enter a trip name.').waitFor();
    expect(await name.evaluate((el) => el === document.activeElement)).toBe(true);

    // Moving the start keeps the week's length.
    await dialog.getByLabel('Start date').fill(inDays(40));
    expect(await dialog.getByLabel('End date').inputValue()).toBe(inDays(46));
    await name.fill('Kerala backwaters');
    await name.press('Enter');
    await toast(page, 'Created Kerala backwaters').waitFor();
    await page.getByRole('heading', { name: 'Kerala backwaters', level: 1 }).waitFor();
    await page.getByRole('tab', { name: 'Home', selected: true }).waitFor();
    await page.getByText('Starts in 40 days').waitFor();
    await eventually(
      async () => await select(app!, 'SELECT name, start_date, end_date, color, kind, status, summary_only, home_currency FROM trip'),
      [{ name: 'Kerala backwaters', start_date: inDays(40), end_date: inDays(46), color: '#0B7A75', kind: 'personal', status: 'planned', summary_only: 0, home_currency: 'INR' }],
    );
    await eventually(async () => await select(app!, "SELECT person_id, weight FROM trip_traveller"), [{ person_id: 'asha', weight: 1 }]);
    await expectAccessible(page, 'Trip screen');

    // Back on Trips the new trip is next up, with its figures.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' }).click();
    const featured = page.getByRole('region', { name: 'Next up' });
    await featured.getByText('Kerala backwaters').waitFor();
    await featured.getByText('7 days, 6 nights').waitFor();
    await featured.getByText('No places yet').waitFor();
    await featured.getByText('No costs or budget yet').waitFor();
  }, 300_000);

  it('moves the plans with the start date when asked, keeping their clock times and zones', async () => {
    app = await startServe();
    const start = inDays(60);
    const end = inDays(64);
    await insert(app, [
      tripRow('kl', 'Kerala', start, end),
      [
        'item',
        {
          id: 'walk', trip_id: 'kl', type: 'activity', title: 'Fort walk', start_local: `${start}T09:00`, start_tz: 'Asia/Kolkata',
          end_local: `${start}T11:00`, end_tz: 'Asia/Kolkata', booking_status: 'not_needed', ...stamps,
        },
      ],
    ]);
    page = await openShell(browser, app);
    // The one trip coming up opens by itself.
    await page.getByRole('heading', { name: 'Kerala', level: 1 }).waitFor();
    await keyboardPress(page, page.getByRole('button', { name: 'Edit trip' }));
    const dialog = page.getByRole('dialog', { name: 'Edit trip' });
    await dialog.getByLabel('Start date').fill(inDays(62));
    expect(await dialog.getByLabel('End date').inputValue()).toBe(inDays(66));
    const move = dialog.getByRole('checkbox', { name: 'Move the trip’s 1 plan 2 days later too, keeping their times' });
    expect(await move.isChecked()).toBe(true);
    await expectAccessible(page, 'Edit trip dialog');
    await keyboardPress(page, dialog.getByRole('button', { name: 'Save changes' }));
    await toast(page, 'Edited Kerala').waitFor();
    await eventually(
      async () => await select(app!, "SELECT start_local, start_tz, end_local FROM item WHERE id = 'walk'"),
      [{ start_local: `${inDays(62)}T09:00`, start_tz: 'Asia/Kolkata', end_local: `${inDays(62)}T11:00` }],
    );
    await eventually(async () => await select(app!, 'SELECT start_date, end_date FROM trip'), [{ start_date: inDays(62), end_date: inDays(66) }]);

    // Undo puts the trip and its plan back as one step.
    await page.keyboard.press('Control+z');
    await eventually(async () => await select(app!, "SELECT start_local FROM item WHERE id = 'walk'"), [{ start_local: `${start}T09:00` }]);

    // Unticked, only the trip moves.
    await keyboardPress(page, page.getByRole('button', { name: 'Edit trip' }));
    await dialog.getByLabel('Start date').fill(inDays(61));
    await dialog.getByRole('checkbox', { name: 'Move the trip’s 1 plan one day later too, keeping their times' }).uncheck();
    await dialog.getByLabel('Name').press('Enter');
    await eventually(async () => await select(app!, 'SELECT start_date FROM trip'), [{ start_date: inDays(61) }]);
    expect(await select(app, "SELECT start_local FROM item WHERE id = 'walk'")).toEqual([{ start_local: `${start}T09:00` }]);
  }, 300_000);

  it('duplicates a trip with a booked, part-paid hotel as a hotel still to book with nothing paid, and no expenses', async () => {
    app = await startServe();
    const start = inDays(20);
    await insert(app, [
      tripRow('goa', 'Goa', start, inDays(23), { budget_minor: 5_000_000 }),
      [
        'item',
        {
          id: 'hotel', trip_id: 'goa', type: 'stay', title: 'Sea View', start_local: `${start}T14:00`, start_tz: 'Asia/Kolkata',
          end_local: `${inDays(22)}T11:00`, end_tz: 'Asia/Kolkata', booking_status: 'booked', booking_ref: 'SV123', planned_minor: 1_200_000,
          planned_currency: 'INR', pay_by: start, paid_minor: 400_000, ...stamps,
        },
      ],
      ['expense', { id: 'lunch', trip_id: 'goa', date: start, amount_minor: 80_000, currency: 'INR', category_id: 'cat-food', method: 'cash', note: '', ...stamps }],
      ['checklist_item', { id: 'ck', trip_id: 'goa', list_name: 'Packing', grp: '', text: 'Sunscreen', qty: 1, done: 1, sort: 0, ...stamps }],
    ]);
    page = await openShell(browser, app);
    await page.getByRole('heading', { name: 'Goa', level: 1 }).waitFor();
    await keyboardPress(page, page.getByRole('button', { name: 'Duplicate' }));
    const dialog = page.getByRole('dialog', { name: 'Duplicate trip' });
    await dialog.getByText('Makes a new trip from “Goa” on new dates.', { exact: false }).waitFor();
    expect(await dialog.getByLabel('Name').inputValue()).toBe('Goa (copy)');
    expect(await dialog.getByRole('checkbox', { name: 'The plan (1 plan)' }).isChecked()).toBe(true);
    expect(await dialog.getByRole('checkbox', { name: 'Checklists, all unticked (1 item)' }).isChecked()).toBe(true);
    await expectAccessible(page, 'Duplicate dialog');
    await dialog.getByLabel('Name').fill('Goa in winter');
    await dialog.getByLabel('New start').fill(inDays(100));
    await dialog.getByLabel('Name').press('Enter');
    await toast(page, 'Duplicated Goa as Goa in winter').waitFor();
    await page.getByRole('heading', { name: 'Goa in winter', level: 1 }).waitFor();
    await eventually(
      async () =>
        await select(
          app!,
          "SELECT i.title, i.booking_status, i.booking_ref, i.paid_minor, i.pay_by, i.planned_minor, i.start_local FROM item i JOIN trip t ON t.id = i.trip_id WHERE t.name = 'Goa in winter'",
        ),
      [{ title: 'Sea View', booking_status: 'to_book', booking_ref: '', paid_minor: null, pay_by: null, planned_minor: 1_200_000, start_local: `${inDays(100)}T14:00` }],
    );
    expect(await select(app, "SELECT count(*) AS n FROM expense e JOIN trip t ON t.id = e.trip_id WHERE t.name = 'Goa in winter'")).toEqual([{ n: 0 }]);
    expect(await select(app, "SELECT c.done FROM checklist_item c JOIN trip t ON t.id = c.trip_id WHERE t.name = 'Goa in winter'")).toEqual([{ done: 0 }]);
  }, 300_000);

  it('adds a past trip only once it has ended, with its places and total', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await keyboardPress(page, page.locator('.page-head').getByRole('button', { name: 'Add a past trip' }));
    const dialog = page.getByRole('dialog', { name: 'Add a past trip' });
    await dialog.getByText('For trips you took before using Trekmoor. Just the basics, so they count in your lifetime stats.').waitFor();
    await dialog.getByLabel('Name').fill('Andaman');
    await dialog.getByLabel('First day').fill(inDays(-5));
    await dialog.getByLabel('Last day').fill(inDays(1));
    await dialog.getByLabel('Name').press('Enter');
    await dialog.getByText('A past trip must have ended. Use New trip for one that’s coming up.').waitFor();
    expect(await dialog.getByLabel('Last day').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await select(app, 'SELECT count(*) AS n FROM trip')).toEqual([{ n: 0 }]);

    await dialog.getByLabel('Last day').fill(inDays(-1));
    const places = dialog.getByRole('combobox', { name: 'Places' });
    await places.fill('Port Blair');
    await dialog.getByRole('option', { name: /Port Blair/ }).first().waitFor();
    await places.press('Enter');
    await dialog.getByRole('list', { name: 'Places' }).getByText('Port Blair').waitFor();
    await dialog.getByLabel('Approximate total cost (optional)').fill('45,000');
    await expectAccessible(page, 'Add a past trip dialog');
    await keyboardPress(page, dialog.getByRole('button', { name: 'Add past trip' }));
    await toast(page, 'Added past trip Andaman').waitFor();
    await eventually(
      async () => await select(app!, 'SELECT name, summary_only, summary_total_minor, end_date FROM trip'),
      [{ name: 'Andaman', summary_only: 1, summary_total_minor: 4_500_000, end_date: inDays(-1) }],
    );
    await eventually(
      async () => await select(app!, 'SELECT c.name, p.sort FROM trip_place p JOIN city c ON c.id = p.city_id'),
      [{ name: 'Port Blair', sort: 0 }],
    );

    // With nothing coming up, Trips asks where to next, and lists the past trip by its year.
    await page.getByText('Where to next?').waitFor();
    const past = page.getByRole('region', { name: 'Past trips' });
    await past.getByText('Andaman').waitFor();
    await past.getByText('About ₹45,000').waitFor();
    await past.getByText('Port Blair').waitFor();
  }, 300_000);

  it('deletes a trip from its screen and restores it from Recently deleted', async () => {
    app = await startServe();
    await insert(app, [tripRow('pn', 'Pune', inDays(10), inDays(12))]);
    page = await openShell(browser, app);
    await page.getByRole('heading', { name: 'Pune', level: 1 }).waitFor();
    await keyboardPress(page, page.getByRole('button', { name: 'Delete trip' }));
    const ask = page.getByRole('dialog', { name: 'Delete this trip?' });
    await ask.getByText('“Pune” and everything in it will move to Recently deleted on the Trips screen. You can restore it for 30 days.').waitFor();
    await keyboardPress(page, ask.getByRole('button', { name: 'Delete trip' }));
    await toast(page, 'Deleted Pune. You can restore it from Recently deleted for 30 days.').waitFor();
    await page.getByRole('heading', { name: 'Plan your first trip' }).waitFor();
    await eventually(async () => (await select(app!, 'SELECT deleted_at IS NOT NULL AS gone FROM trip'))[0], { gone: 1 });

    const bin = page.getByRole('button', { name: 'Recently deleted (1)' });
    await keyboardPress(page, bin);
    await page.getByText('Deleted for good in 30 days').waitFor();
    await expectAccessible(page, 'Trips with Recently deleted open');
    await keyboardPress(page, page.getByRole('button', { name: 'Restore Pune' }));
    await toast(page, 'Restored Pune.').waitFor();
    await page.getByRole('region', { name: 'Next up' }).getByText('Pune').waitFor();
    await eventually(async () => await select(app!, 'SELECT deleted_at FROM trip'), [{ deleted_at: null }]);
  }, 300_000);

  it('changes a trip’s kind from its screen as one undoable step', async () => {
    app = await startServe();
    await insert(app, [tripRow('pn', 'Pune', inDays(10), inDays(12))]);
    page = await openShell(browser, app);
    await keyboardPress(page, page.getByRole('button', { name: 'Kind: Personal' }));
    await page.getByRole('menuitemradio', { name: 'Family' }).press('Enter');
    await toast(page, 'Made “Pune” a family trip').waitFor();
    await page.getByRole('button', { name: 'Kind: Family' }).waitFor();
    await eventually(async () => await select(app!, 'SELECT kind FROM trip'), [{ kind: 'family' }]);
    await page.keyboard.press('Control+z');
    await toast(page, 'Undid: Made “Pune” a family trip').waitFor();
    await page.getByRole('button', { name: 'Kind: Personal' }).waitFor();
    await eventually(async () => await select(app!, 'SELECT kind FROM trip'), [{ kind: 'personal' }]);
  }, 300_000);

  describe('in the narrow layout', () => {
    const phone = { width: 390, height: 844 };

    it('creates a trip with the floating button, edits and deletes it from More, and restores it', async () => {
      app = await startServe();
      page = await openShell(browser, app, phone);
      await page.getByRole('heading', { name: 'Plan your first trip' }).waitFor();
      await expectAccessible(page, 'Trips, narrow, empty');
      const fab = page.locator('.fab', { hasText: 'New trip' });
      await keyboardPress(page, fab);
      const dialog = page.getByRole('dialog', { name: 'New trip' });
      await dialog.getByLabel('Name').fill('Hampi');
      await expectAccessible(page, 'New trip dialog, narrow');
      await dialog.getByLabel('Name').press('Enter');
      await toast(page, 'Created Hampi').waitFor();
      await page.locator('.narrow-title', { hasText: 'Hampi' }).waitFor();
      await page.getByRole('navigation', { name: 'Trip sections' }).waitFor();
      await expectAccessible(page, 'Trip screen, narrow');

      await keyboardPress(page, page.getByRole('button', { name: 'More' }));
      await page.getByRole('menuitem', { name: 'Edit trip' }).press('Enter');
      const edit = page.getByRole('dialog', { name: 'Edit trip' });
      await edit.getByLabel('Name').fill('Hampi ruins');
      await edit.getByLabel('Name').press('Enter');
      await toast(page, 'Edited Hampi ruins').waitFor();

      await keyboardPress(page, page.getByRole('button', { name: 'More' }));
      await page.getByRole('menuitem', { name: 'Delete this trip' }).press('Enter');
      await keyboardPress(page, page.getByRole('dialog', { name: 'Delete this trip?' }).getByRole('button', { name: 'Delete trip' }));
      await page.locator('.narrow-title', { hasText: 'Trips' }).waitFor();
      await keyboardPress(page, page.getByRole('button', { name: 'Recently deleted (1)' }));
      await keyboardPress(page, page.getByRole('button', { name: 'Restore Hampi ruins' }));
      await toast(page, 'Restored Hampi ruins.').waitFor();
      await eventually(async () => await select(app!, 'SELECT name, deleted_at FROM trip'), [{ name: 'Hampi ruins', deleted_at: null }]);
    }, 300_000);

    it('adds a past trip and duplicates a trip from More', async () => {
      app = await startServe();
      await insert(app, [tripRow('goa', 'Goa', inDays(20), inDays(23))]);
      page = await openShell(browser, app, phone);
      await page.locator('.narrow-title', { hasText: 'Goa' }).waitFor();
      await keyboardPress(page, page.getByRole('button', { name: 'More' }));
      await page.getByRole('menuitem', { name: 'Duplicate this trip' }).press('Enter');
      const dup = page.getByRole('dialog', { name: 'Duplicate trip' });
      await dup.getByLabel('Name').press('Enter');
      await toast(page, 'Duplicated Goa as Goa (copy)').waitFor();
      await page.locator('.narrow-title', { hasText: 'Goa (copy)' }).waitFor();

      await keyboardPress(page, page.getByRole('button', { name: 'All trips' }));
      await keyboardPress(page, page.locator('.page-head').getByRole('button', { name: 'Add a past trip' }));
      const past = page.getByRole('dialog', { name: 'Add a past trip' });
      await past.getByLabel('Name').fill('Ooty');
      await past.getByLabel('First day').fill(inDays(-30));
      await past.getByLabel('Last day').fill(inDays(1));
      await past.getByLabel('Name').press('Enter');
      await past.getByText('A past trip must have ended. Use New trip for one that’s coming up.').waitFor();
      await past.getByLabel('Last day').fill(inDays(-28));
      await past.getByLabel('Name').press('Enter');
      await toast(page, 'Added past trip Ooty').waitFor();
      await page.getByRole('region', { name: 'Past trips' }).getByText('Ooty').waitFor();
      await expectAccessible(page, 'Trips, narrow, with trips');
      expect(await select(app, 'SELECT name FROM trip ORDER BY name')).toEqual([{ name: 'Goa' }, { name: 'Goa (copy)' }, { name: 'Ooty' }]);
    });
  });
});
