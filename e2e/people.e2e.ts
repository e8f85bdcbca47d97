// Travellers and their documents against the real host (`--serve`) in Chromium, with the keyboard:
// someone added to a trip abroad, their passport running out during the trip found beside them
// and on the trip's Home, and the people and documents editors under Settings with their checks.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, type ServedApp } from './harness';
import { DAY, STAMP, eventually, insert, openShell, press, select, toastBox as toast, ymd } from './support';

// Dates in these tests are UTC dates; the browser's local day is the same day.
process.env.TZ = 'UTC';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** "5 Mar 2027", as the document checks write a date. */
const dateText = (ms: number) => {
  const d = new Date(ms);
  return `${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
};

const stamps = { created_at: STAMP, updated_at: STAMP, deleted_at: null };

/** A trip from Kochi to Bangkok, starting in 30 days for a week. */
async function seedTripAbroad(app: ServedApp): Promise<{ start: number; end: number }> {
  const start = Date.now() + 30 * DAY;
  const end = start + 7 * DAY;
  await insert(app, [
    ['city', { id: 'kochi', name: 'Kochi', country: 'IN', tz: 'Asia/Kolkata', ...stamps }],
    ['city', { id: 'bkk', name: 'Bangkok', country: 'TH', tz: 'Asia/Bangkok', ...stamps }],
    [
      'trip',
      { id: 'th', name: 'Thailand', start_date: ymd(start), end_date: ymd(end), home_currency: 'INR', main_currency: 'INR', color: '#0B7A75', ...stamps },
    ],
    [
      'item',
      {
        id: 'fly', trip_id: 'th', type: 'flight', title: 'Kochi to Bangkok', from_city_id: 'kochi', city_id: 'bkk',
        start_local: `${ymd(start)}T09:00`, start_tz: 'Asia/Kolkata', end_local: `${ymd(start)}T14:00`, end_tz: 'Asia/Bangkok', ...stamps,
      },
    ],
  ]);
  return { start, end };
}

describe('travellers and documents against the real host', () => {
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

  it('adds someone to a trip abroad, finds their passport running out during the trip, beside them and on Home', async () => {
    app = await startServe();
    const { start } = await seedTripAbroad(app);
    page = await openShell(browser, app);
    await page.getByRole('tab', { name: 'Home', selected: true }).focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    const going = page.getByRole('region', { name: 'Who’s going' });
    await going.getByText('Nobody is on this trip yet. Add the people going to split costs and check their documents.').waitFor();

    await press(going.getByRole('button', { name: 'Add someone to this trip' }));
    const add = page.getByRole('dialog', { name: 'Add someone to this trip' });
    await add.getByText('Or someone new').waitFor();
    await press(add.getByRole('button', { name: 'Add to the trip' }));
    await add.getByText('Enter a name.').waitFor();
    await add.getByLabel('Name').fill('Asha Rao');
    await add.getByLabel('Name').press('Enter');
    await toast(page, 'Added Asha Rao to the trip').waitFor();
    await going.getByText('No passport saved for Asha Rao').waitFor();
    await eventually(
      async () => await select(app!, "SELECT p.name, p.kind, t.weight FROM person p JOIN trip_traveller t ON t.person_id = p.id WHERE t.trip_id = 'th'"),
      [{ name: 'Asha Rao', kind: 'adult', weight: 1 }],
    );

    // A passport that runs out on the trip's third day.
    const expires = start + 2 * DAY;
    await press(going.locator('summary', { hasText: 'Asha Rao’s documents' }));
    await press(going.getByRole('button', { name: 'Add a document for Asha Rao' }));
    const editor = page.getByRole('dialog', { name: 'Add a document for Asha Rao' });
    await editor.getByText('Only the type and expiry date are kept, never the document number.').waitFor();
    expect(await editor.getByLabel('Type').inputValue()).toBe('passport');
    await editor.getByLabel('Expires').fill(ymd(expires));
    await press(editor.getByRole('button', { name: 'Add document' }));
    await toast(page, 'Added Asha Rao’s passport').waitFor();
    const finding = `Asha Rao’s passport expires on ${dateText(expires)}, before the trip ends.`;
    await going.getByText(finding).waitFor();
    await eventually(async () => await select(app!, 'SELECT kind, expires FROM document'), [{ kind: 'passport', expires: ymd(expires) }]);
    await expectAccessible(page, 'Who’s going with a document problem');

    // Home's readiness counts her among the travellers with a document problem.
    await press(page.getByRole('tab', { name: 'Home' }));
    await page.getByText('Documents valid').waitFor();
    await page.getByText('1 traveller with a document problem').waitFor();
  }, 150_000);

  it('edits people and their documents under Settings, with the editors’ checks', async () => {
    app = await startServe();
    await seedTripAbroad(app);
    page = await openShell(browser, app);
    await press(page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings' }));
    const section = page.getByRole('region', { name: 'Travellers' });
    await section.getByText('The people you travel with, and their passports, visas and IDs (expiry dates only).').waitFor();

    // A person: the type follows the date of birth, and the share follows the type.
    await press(section.getByRole('button', { name: 'Add a person' }));
    let dialog = page.getByRole('dialog', { name: 'Add a person' });
    await page.keyboard.type('Kabir');
    await dialog.getByLabel('Date of birth', { exact: true }).fill('31/02/2019');
    await dialog.getByLabel('Date of birth', { exact: true }).press('Enter');
    await dialog.getByText('Enter the date day first, for example 14/11/1985, or pick it on the calendar.').waitFor();
    // The field takes the focus once the message is drawn.
    await expect.poll(() => page!.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe('31/02/2019');
    await dialog.getByLabel('Date of birth', { exact: true }).fill('4.1.2019');
    await dialog.getByText('Worked out from the date of birth').waitFor();
    expect(await dialog.getByLabel('Type').inputValue()).toBe('child');
    expect(await dialog.getByLabel('Cost share').inputValue()).toBe('0');
    await dialog.getByLabel('Cost share').fill('0.555');
    await dialog.getByLabel('Cost share').press('Enter');
    await dialog.getByText('Use a cost share from 0 to 10, with at most 2 decimal places (for example 0.5).').waitFor();
    await dialog.getByLabel('Cost share').fill('0.5');
    await dialog.getByLabel('Cost share').press('Enter');
    await toast(page, 'Added Kabir').waitFor();
    await eventually(async () => await select(app!, 'SELECT name, kind, weight, birth_date FROM person'), [{ name: 'Kabir', kind: 'child', weight: 0.5, birth_date: '2019-01-04' }]);
    await section.getByText(/^Child, \d+, cost share 0\.5$/).waitFor();

    // A policy named by its years is fine; a number is refused and takes the focus.
    await press(section.getByRole('button', { name: 'Add a document for Kabir' }));
    dialog = page.getByRole('dialog', { name: 'Add a document for Kabir' });
    await dialog.getByLabel('Type').selectOption('insurance');
    expect(await dialog.getByLabel('Name').getAttribute('placeholder')).toBe('e.g. the insurer');
    await dialog.getByLabel('Name').fill('K1234567');
    await press(dialog.getByRole('button', { name: 'Add document' }));
    await dialog.getByText('This looks like a document number. Trekmoor only keeps expiry dates, so leave the number out.').waitFor();
    // The field takes the focus once the message is drawn.
    await expect.poll(() => page!.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe('K1234567');
    await dialog.getByLabel('Name').fill('HDFC Ergo 2024-25');
    await press(dialog.getByRole('button', { name: 'Add document' }));
    await toast(page, 'Added Kabir’s travel insurance (HDFC Ergo 2024-25)').waitFor();
    await section.getByText('Travel insurance (HDFC Ergo 2024-25)').waitFor();
    await section.getByText('No expiry').waitFor();

    // A visa needs its country.
    await press(section.getByRole('button', { name: 'Add a document for Kabir' }));
    dialog = page.getByRole('dialog', { name: 'Add a document for Kabir' });
    await dialog.getByLabel('Type').selectOption('visa');
    await press(dialog.getByRole('button', { name: 'Add document' }));
    await dialog.getByText('Choose the country the visa is for.').waitFor();
    await dialog.getByLabel('For').selectOption('TH');
    await dialog.getByLabel('Expires').fill('2020-01-01');
    await press(dialog.getByRole('button', { name: 'Add document' }));
    await section.getByText('Visa for Thailand').waitFor();
    await section.getByText('Expired 1 Jan 2020').waitFor();
    await expectAccessible(page, 'People and documents');

    // A document goes at once, and its toast brings it back.
    await press(section.getByRole('button', { name: 'Remove Visa for Thailand' }));
    await toast(page, 'Removed Kabir’s visa for Thailand').waitFor();
    await eventually(async () => (await select(app!, 'SELECT count(*) AS n FROM document WHERE deleted_at IS NULL'))[0], { n: 1 });
    await press(toast(page, 'Removed Kabir’s visa for Thailand').getByRole('button', { name: 'Undo' }));
    await section.getByText('Visa for Thailand').waitFor();
    await eventually(async () => (await select(app!, 'SELECT count(*) AS n FROM document WHERE deleted_at IS NULL'))[0], { n: 2 });

    // Removing Kabir takes his documents along, in one step that undo brings back.
    await press(section.getByRole('button', { name: 'Remove Kabir' }));
    const confirm = page.getByRole('dialog', { name: 'Remove Kabir?' });
    await confirm.getByText('Kabir won’t be offered for new trips. Trips they went on keep their record.').waitFor();
    await press(confirm.getByRole('button', { name: 'Remove' }));
    await toast(page, 'Removed Kabir. Past trips keep their record.').waitFor();
    await eventually(
      async () => await select(app!, 'SELECT (SELECT count(*) FROM person WHERE deleted_at IS NULL) AS people, (SELECT count(*) FROM document WHERE deleted_at IS NULL) AS docs'),
      [{ people: 0, docs: 0 }],
    );
    await page.locator('body').press('Control+z');
    await section.getByRole('heading', { name: 'Kabir', level: 3 }).waitFor();
    await eventually(async () => (await select(app!, 'SELECT count(*) AS n FROM document WHERE deleted_at IS NULL'))[0], { n: 2 });
  }, 150_000);
});
