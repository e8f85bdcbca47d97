// A trip's Before you go tab and the Templates screen against the real host (`--serve`) in
// Chromium, walked with the keyboard as a new user would: a template added to a trip, ticking
// and unticking with undo, items with a due date and with a weight, a bag over its limit, a list
// saved as a template and used on another trip, suggestions from the plan, and the templates
// screen. Trips are put into the data file through the host's bridge.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';
import { DAY, STAMP, eventually, insert, openShell, press, select, toastBox as toast, trip, ymd, type Row } from './support';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const SHORT_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** "Tue 10 Mar", as the lists show a day. */
const dayText = (ms: number) => {
  const d = new Date(ms);
  return `${SHORT_DAYS[d.getUTCDay()]} ${d.getUTCDate()} ${SHORT_MONTHS[d.getUTCMonth()]}`;
};

function checklistItem(id: string, tripId: string, list: string, text: string, sort: number, extra: Row = {}): Row {
  return {
    id, trip_id: tripId, list_name: list, grp: '', text, qty: 1, due_days: null, done: 0, sort, bag: '', weight_g: null,
    created_at: STAMP, updated_at: STAMP, deleted_at: null, ...extra,
  };
}

function flight(id: string, tripId: string, title: string, date: string): Row {
  return {
    id, trip_id: tripId, type: 'flight', title, start_local: `${date}T09:00`, start_tz: 'Asia/Kolkata',
    end_local: `${date}T11:00`, end_tz: 'Asia/Kolkata', created_at: STAMP, updated_at: STAMP, deleted_at: null,
  };
}

/** From the trip's Home tab, across the tabs with the arrow keys to Before you go. */
async function openChecklists(page: Page): Promise<void> {
  await page.getByRole('tab', { name: 'Home', selected: true }).focus();
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.getByRole('tab', { name: 'Before you go', selected: true }).waitFor();
}

describe('Before you go against the real host', () => {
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

  it('adds a template, ticks with undo, adds items with a due date and a weight, and overfills a bag', async () => {
    app = await startServe();
    const now = Date.now();
    const start = now + 20 * DAY;
    await insert(app, [
      ['trip', trip('goa', 'Goa', ymd(start), ymd(start + 5 * DAY))],
      ['trip', trip('ooty', 'Ooty', ymd(now + 60 * DAY), ymd(now + 63 * DAY))],
    ]);
    page = await openShell(browser, app);
    await openChecklists(page);
    await page.getByText('Nothing on this trip’s lists yet.', { exact: false }).waitFor();

    // A template: the first one starts chosen; the arrow key moves to the beach template.
    await press(page.getByRole('button', { name: 'Use a template' }));
    const dialog = page.getByRole('dialog', { name: 'Use a checklist template' });
    await dialog.getByRole('radio', { name: /International trip/ }).waitFor();
    expect(await dialog.getByRole('radio', { checked: true }).getAttribute('value')).toBe('tpl-international');
    await dialog.getByRole('radio', { name: /International trip/ }).focus();
    await page.keyboard.press('ArrowDown');
    await dialog.getByRole('radio', { name: /Beach trip/, checked: true }).waitFor();
    await dialog.getByText('Swimwear ×2').waitFor();
    await press(dialog.getByRole('button', { name: 'Add 8 items' }));
    await toast(page, 'Added 8 items from “Beach trip”.').waitFor();
    await page.getByText('0 of 8 done').waitFor();
    await eventually(async () => (await select(app!, "SELECT count(*) AS n FROM checklist_item WHERE trip_id = 'goa' AND list_name = 'Beach trip'"))[0], { n: 8 });

    // Tick with Space, undo with Ctrl+Z; tick again, untick, and undo that from its toast.
    const sunscreen = page.getByRole('checkbox', { name: 'Sunscreen' });
    await press(sunscreen, 'Space');
    await toast(page, 'Ticked Sunscreen').waitFor();
    await page.getByText('1 of 8 done').waitFor();
    await eventually(async () => await select(app!, "SELECT done FROM checklist_item WHERE text = 'Sunscreen'"), [{ done: 1 }]);
    await page.keyboard.press('Control+z');
    await toast(page, 'Undid: Ticked Sunscreen').waitFor();
    expect(await sunscreen.isChecked()).toBe(false);
    await eventually(async () => await select(app!, "SELECT done FROM checklist_item WHERE text = 'Sunscreen'"), [{ done: 0 }]);
    await press(sunscreen, 'Space');
    await press(sunscreen, 'Space');
    await toast(page, 'Unticked Sunscreen').waitFor();
    await press(toast(page, 'Unticked Sunscreen').getByRole('button', { name: 'Undo' }));
    await page.getByText('1 of 8 done').waitFor();
    expect(await sunscreen.isChecked()).toBe(true);
    await eventually(async () => await select(app!, "SELECT done FROM checklist_item WHERE text = 'Sunscreen'"), [{ done: 1 }]);

    // A to-do with a due date: the editor checks it first, then it is due ten days before.
    await press(page.getByRole('button', { name: 'Add an item', exact: true }).first());
    let editor = page.getByRole('dialog', { name: 'Add an item' });
    await page.keyboard.type('Renew the travel insurance');
    await editor.getByLabel('Due (days, optional)').fill('400');
    await editor.getByLabel('Due (days, optional)').press('Enter');
    await editor.getByText('Due days must be a whole number from 0 to 365.').waitFor();
    await editor.getByLabel('Due (days, optional)').fill('10');
    await editor.getByText('Due 10 days before').waitFor();
    await editor.getByLabel('Due (days, optional)').press('Enter');
    await editor.waitFor({ state: 'hidden' });
    await page.getByText(`Due ${dayText(start - 10 * DAY)}`).waitFor();

    // Packing items with weights, in the cabin bag.
    for (const [text, weight, unit] of [['Camera', '1,2', 'kg'], ['Laptop', '2000', 'g']] as const) {
      await press(page.getByRole('button', { name: 'Add an item', exact: true }).first());
      editor = page.getByRole('dialog', { name: 'Add an item' });
      await page.keyboard.type(text);
      await editor.getByLabel('Bag (optional)').fill('Cabin');
      await editor.getByLabel('Weight of one (optional)').fill(weight);
      await editor.getByLabel('Unit').selectOption(unit);
      await editor.getByLabel('Weight of one (optional)').press('Enter');
      await editor.waitFor({ state: 'hidden' });
    }
    await eventually(
      async () => await select(app!, "SELECT text, due_days, bag, weight_g, list_name FROM checklist_item WHERE trip_id = 'goa' AND template_id IS NULL ORDER BY sort"),
      [
        { text: 'Renew the travel insurance', due_days: 10, bag: '', weight_g: null, list_name: 'Beach trip' },
        { text: 'Camera', due_days: null, bag: 'Cabin', weight_g: 1200, list_name: 'Beach trip' },
        { text: 'Laptop', due_days: null, bag: 'Cabin', weight_g: 2000, list_name: 'Beach trip' },
      ],
    );

    // A limit of 3 kg: 3.2 kg in the bag is over it.
    const bags = page.getByRole('region', { name: 'Bags' });
    const cabin = bags.getByRole('listitem').filter({ hasText: 'Cabin' });
    await cabin.getByText('3.2 kg').waitFor();
    const limit = cabin.getByRole('textbox', { name: 'Limit for Cabin' });
    await limit.fill('101');
    await limit.press('Enter');
    await cabin.getByText('Enter the limit in kg, like 15 or 7.5 (up to 100).').waitFor();
    await limit.fill('3');
    await limit.press('Enter');
    await toast(page, 'Set a weight limit for Cabin').waitFor();
    await cabin.getByText('Over the limit').waitFor();
    expect(await cabin.locator('.bag-weight').textContent()).toContain('3.2 kg of 3 kg');
    await eventually(async () => await select(app!, "SELECT value FROM setting WHERE id = 'bag_limits:goa'"), [{ value: '{"Cabin":3000}' }]);

    // Only what goes in the cabin bag, then everything again.
    await page.getByLabel('Bag', { exact: true }).selectOption({ label: 'Cabin' });
    await expect.poll(() => page!.getByRole('checkbox').count()).toBe(2);
    await page.getByLabel('Bag', { exact: true }).selectOption({ label: 'All bags' });
    await expect.poll(() => page!.getByRole('checkbox').count()).toBe(11);

    await expectAccessible(page, 'Before you go with a bag over its limit');
  }, 150_000);

  it('saves a list as a template and uses it on another trip', async () => {
    app = await startServe();
    const now = Date.now();
    await insert(app, [
      ['trip', trip('goa', 'Goa', ymd(now + 20 * DAY), ymd(now + 25 * DAY))],
      ['trip', trip('ooty', 'Ooty', ymd(now + 60 * DAY), ymd(now + 63 * DAY))],
      ['template', { id: 'tpl-mine', name: 'Beach trip (2)', sort: 9, created_at: STAMP, updated_at: STAMP, deleted_at: null }],
      ['checklist_item', checklistItem('a', 'goa', 'Beach trip', 'Sunscreen', 1, { done: 1 })],
      ['checklist_item', checklistItem('b', 'goa', 'Beach trip', 'Renew the travel insurance', 2, { due_days: 10 })],
      ['checklist_item', checklistItem('c', 'goa', 'Beach trip', 'Camera', 3, { bag: 'Cabin', weight_g: 1200, grp: 'Gadgets', qty: 2 })],
      ['checklist_item', checklistItem('d', 'goa', 'Beach trip', 'Gone', 4, { deleted_at: STAMP })],
    ]);
    page = await openShell(browser, app);
    await openChecklists(page);

    // A live template already has the list's name and the next one too: this is “Beach trip (3)”.
    await press(page.getByRole('button', { name: 'More for “Beach trip”' }));
    await press(page.getByRole('menuitem', { name: 'Save as a template' }));
    await toast(page, 'Saved “Beach trip (3)” as a template for your next trips.').waitFor();
    await eventually(
      async () =>
        await select(app!, "SELECT grp, text, qty, due_days, sort FROM template_item WHERE template_id IN (SELECT id FROM template WHERE name = 'Beach trip (3)') ORDER BY sort"),
      [
        { grp: '', text: 'Sunscreen', qty: 1, due_days: null, sort: 1 },
        { grp: '', text: 'Renew the travel insurance', qty: 1, due_days: 10, sort: 2 },
        { grp: 'Gadgets', text: 'Camera', qty: 2, due_days: null, sort: 3 },
      ],
    );

    // ... used on another trip: unticked, its to-do keeps its due days, nothing in a bag yet.
    await press(page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' }));
    await press(page.getByRole('button', { name: /Ooty/ }).first());
    await openChecklists(page);
    await press(page.getByRole('button', { name: 'Use a template' }));
    const dialog = page.getByRole('dialog', { name: 'Use a checklist template' });
    await dialog.getByRole('radio', { name: /Beach trip \(3\)/ }).check();
    await dialog.getByText('Camera ×2').waitFor();
    await press(dialog.getByRole('button', { name: 'Add 3 items' }));
    await toast(page, 'Added 3 items from “Beach trip (3)”.').waitFor();
    await eventually(
      async () => await select(app!, "SELECT list_name, grp, text, qty, due_days, done, bag, weight_g FROM checklist_item WHERE trip_id = 'ooty' ORDER BY sort"),
      [
        { list_name: 'Beach trip (3)', grp: '', text: 'Sunscreen', qty: 1, due_days: null, done: 0, bag: '', weight_g: null },
        { list_name: 'Beach trip (3)', grp: '', text: 'Renew the travel insurance', qty: 1, due_days: 10, done: 0, bag: '', weight_g: null },
        { list_name: 'Beach trip (3)', grp: 'Gadgets', text: 'Camera', qty: 2, due_days: null, done: 0, bag: '', weight_g: null },
      ],
    );
    await page.getByRole('heading', { name: 'Gadgets', level: 4 }).waitFor();
  }, 150_000);

  it('suggests web check-in for a later flight, due the day before it, and keeps that date through the editor', async () => {
    app = await startServe();
    const start = Date.now() + 10 * DAY;
    const back = start + 6 * DAY;
    await insert(app, [
      ['trip', trip('kl', 'Kerala', ymd(start), ymd(back))],
      ['item', flight('out', 'kl', 'Flight to Kochi', ymd(start))],
      ['item', flight('back', 'kl', 'Flight home', ymd(back))],
    ]);
    page = await openShell(browser, app);
    await openChecklists(page);
    const suggested = page.getByRole('region', { name: 'Suggested from your plan · nothing is added until you press Add' });
    await suggested.getByText('Web check-in for Flight to Kochi').waitFor();
    await suggested.getByText(`Because your flight on ${dayText(back)}`).waitFor();

    await press(suggested.getByRole('button', { name: 'Don’t suggest “Web check-in for Flight to Kochi”' }));
    await toast(page, 'Dismissed a suggestion').waitFor();
    await eventually(async () => await select(app!, "SELECT value FROM setting WHERE id = 'dismissed_suggestions:kl'"), [{ value: '["checkin:out"]' }]);

    await press(suggested.getByRole('button', { name: 'Add “Web check-in for Flight home”' }));
    await toast(page, 'Added a checklist item').waitFor();
    await page.getByText(`Due ${dayText(back - DAY)}`).waitFor();
    // once a to-do mentions web check-in, nothing more is suggested about it
    await suggested.waitFor({ state: 'hidden' });
    await eventually(async () => await select(app!, "SELECT due_days FROM checklist_item WHERE trip_id = 'kl'"), [{ due_days: -5 }]);

    // Its editor shows five days after departure day and saves it back as it was.
    await press(page.getByRole('button', { name: 'Edit “Web check-in for Flight home”' }));
    const editor = page.getByRole('dialog', { name: 'Edit item' });
    expect(await editor.getByLabel('Due (days, optional)').inputValue()).toBe('5');
    expect(await editor.getByLabel('Counted').inputValue()).toBe('after');
    await editor.getByText('Due 5 days after departure day').waitFor();
    await expectAccessible(page, 'Item editor');
    await press(editor.getByRole('button', { name: 'Save changes' }));
    await editor.waitFor({ state: 'hidden' });
    await page.getByText(`Due ${dayText(back - DAY)}`).waitFor();
    await eventually(async () => await select(app!, "SELECT due_days FROM checklist_item WHERE trip_id = 'kl'"), [{ due_days: -5 }]);
  }, 150_000);

  it('edits templates on the Templates screen: new, renamed, an item, deleted and restored with undo', async () => {
    app = await startServe();
    page = await openShell(browser, app);
    await press(page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Templates' }));
    await page.getByRole('heading', { name: 'Checklist templates', level: 1 }).waitFor();
    await page.getByText('Reusable packing lists and to-dos. Add one to a trip from its Before you go tab; changes here don’t alter trips that already use it.').waitFor();
    const nav = page.getByRole('navigation', { name: 'Templates' });
    expect(await nav.getByRole('button').allTextContents()).toEqual(['International trip14 items', 'Beach trip8 items', 'Travelling with a toddler15 items']);
    await page.getByText('45 days before').waitFor();

    await press(page.getByRole('button', { name: 'New template' }));
    await toast(page, 'Created New template').waitFor();
    await page.getByRole('heading', { name: 'New template', level: 2 }).waitFor();
    await page.getByText('“New template” has no items yet.').waitFor();

    const name = page.getByLabel('Name', { exact: true });
    await name.fill('   ');
    await name.press('Enter');
    await page.getByText('Enter a name.').waitFor();
    await name.fill('Trek');
    await name.press('Enter');
    await toast(page, 'Renamed a template').waitFor();
    await page.getByRole('heading', { name: 'Trek', level: 2 }).waitFor();

    await press(page.getByRole('button', { name: 'Add an item' }));
    const editor = page.getByRole('dialog', { name: 'Add a template item' });
    await page.keyboard.type('Book the trek permits');
    await editor.getByLabel('Group (optional)').fill('Permits');
    await editor.getByLabel('Due (days, optional)').fill('3');
    await editor.getByLabel('Due (days, optional)').press('Enter');
    await editor.waitFor({ state: 'hidden' });
    await page.getByRole('heading', { name: 'Permits', level: 3 }).waitFor();
    await page.getByText('3 days before').waitFor();
    await expectAccessible(page, 'Templates screen');

    await press(page.getByRole('button', { name: 'Delete template' }));
    const confirm = page.getByRole('dialog', { name: 'Delete this template?' });
    await confirm.getByText('“Trek” will be deleted. Checklists you already made from it on trips are kept.').waitFor();
    await press(confirm.getByRole('button', { name: 'Delete template' }));
    await toast(page, 'Deleted the template “Trek”. Trip checklists made from it are kept.').waitFor();
    await eventually(async () => (await select(app!, "SELECT deleted_at IS NOT NULL AS gone FROM template WHERE name = 'Trek'"))[0], { gone: 1 });
    expect(await nav.getByRole('button').count()).toBe(3);

    await page.locator('body').press('Control+z');
    await nav.getByRole('button', { name: /Trek/ }).waitFor();
    await eventually(
      async () => await select(app!, "SELECT t.deleted_at AS t, i.deleted_at AS i FROM template t JOIN template_item i ON i.template_id = t.id WHERE t.name = 'Trek'"),
      [{ t: null, i: null }],
    );
  }, 150_000);

  it('splits Pack into Packing, To-do and Travellers in the narrow layout, and says where an item went', async () => {
    app = await startServe();
    const start = Date.now() + 20 * DAY;
    await insert(app, [['trip', trip('goa', 'Goa', ymd(start), ymd(start + 5 * DAY))]]);
    page = await browser.newPage();
    await page.setViewportSize({ width: 420, height: 860 });
    await page.goto(app.url);
    await press(page.getByRole('navigation', { name: 'Trip sections' }).getByRole('button', { name: 'Pack' }));
    const segments = page.getByRole('tablist', { name: 'Pack' });
    await press(segments.getByRole('tab', { name: 'To-do' }));
    await segments.getByRole('tab', { name: 'To-do', selected: true }).waitFor();

    // Added under To-do without a due date: it is a packing item, and the page says so.
    await press(page.locator('.fab', { hasText: 'Add an item' }));
    let editor = page.getByRole('dialog', { name: 'Add an item' });
    await page.keyboard.type('Sunglasses');
    await page.keyboard.press('Enter');
    await toast(page, '“Sunglasses” has no due date, so it’s under Packing.').waitFor();
    expect(await page.getByRole('checkbox', { name: 'Sunglasses' }).count()).toBe(0);
    await press(segments.getByRole('tab', { name: 'Packing' }));
    await page.getByRole('checkbox', { name: 'Sunglasses' }).waitFor();

    // Added under Packing with a due date: it is a to-do.
    await press(page.locator('.fab', { hasText: 'Add an item' }));
    editor = page.getByRole('dialog', { name: 'Add an item' });
    await page.keyboard.type('Book the airport cab');
    await editor.getByLabel('Due (days, optional)').fill('2');
    await editor.getByLabel('Due (days, optional)').press('Enter');
    await toast(page, '“Book the airport cab” has a due date, so it’s under To-do.').waitFor();
    await press(segments.getByRole('tab', { name: 'To-do' }));
    await page.getByRole('checkbox', { name: 'Book the airport cab' }).waitFor();
    expect(await page.getByRole('checkbox', { name: 'Sunglasses' }).count()).toBe(0);

    await press(segments.getByRole('tab', { name: 'Travellers' }));
    await page.getByRole('region', { name: 'Who’s going' }).waitFor();
    await expectAccessible(page, 'Pack, narrow layout');
  }, 150_000);
});
