// Settings against the real host (`--serve`) in Chromium: preferences and where they show,
// backups and restores (also of a copy made with another key), the second backup folder,
// export and import on the phone kind, the encryption key and About, walked by keyboard and
// checked with axe-core. Records are put into the data file through the host's bridge.
import { readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, tempDir, type ServedApp } from './harness';
import { DAY, STAMP, call, eventually, insert, openShell, select, toast, trip, ymd, type Value } from './support';

async function setting(app: ServedApp, key: string): Promise<Value> {
  const rows = await select(app, `SELECT value FROM setting WHERE id = '${key}' AND deleted_at IS NULL`);
  return rows[0]?.['value'] ?? null;
}

/** Opens Settings from the rail and then one of its tabs. */
async function openSettings(page: Page, tab: string): Promise<void> {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: tab }).click();
  await page.getByRole('tab', { name: tab, selected: true }).waitFor();
}

describe('settings against the real host', () => {
  let browser: BrowserContext;
  const apps: ServedApp[] = [];
  let page: Page | undefined;
  const start = async (args: string[] = []) => {
    const app = await startServe({ args });
    apps.push(app);
    return app;
  };

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await page?.close();
    page = undefined;
    for (const app of apps.splice(0)) await app.stop();
  });

  it('keeps every preference, and the trip screens use them', async () => {
    const app = await start();
    const now = Date.now();
    await insert(app, [
      ['city', { id: 'goa', name: 'Panaji', country: 'IN', tz: 'Asia/Kolkata', geoname_id: null, lat: 15.49, lon: 73.82, created_at: STAMP, updated_at: STAMP }],
      ['trip', trip('t1', 'Goa', ymd(now + 10 * DAY), ymd(now + 12 * DAY))],
      ['item', {
        id: 's1', trip_id: 't1', type: 'stay', title: 'Beach hut', city_id: 'goa',
        start_local: `${ymd(now + 10 * DAY)}T14:00`, start_tz: 'Asia/Kolkata', end_local: `${ymd(now + 12 * DAY)}T11:00`, end_tz: 'Asia/Kolkata',
        start_time_set: 1, end_time_set: 1, booking_status: 'booked', planned_minor: 123456700, planned_currency: 'INR',
        created_at: STAMP, updated_at: STAMP,
      }],
    ]);
    page = await openShell(browser, app);
    // The trip opens on its Home tab: Indian grouping and 24-hour times by default.
    await page.getByRole('tab', { name: 'Home', selected: true }).waitFor();
    await page.getByText('₹12,34,567').first().waitFor();
    await page.getByRole('tab', { name: 'Plan' }).click();
    await page.getByText('14:00').first().waitFor();

    await openSettings(page, 'Preferences');
    const prefs = page.getByRole('tabpanel');
    await prefs.getByRole('radio', { name: 'International 123,456' }).check();
    await eventually(() => setting(app, 'number_format'), 'INTL');
    await prefs.getByRole('radio', { name: '12-hour 8:30 pm' }).check();
    await eventually(() => setting(app, 'time_format'), '12h');
    await prefs.getByLabel('Home currency').selectOption('EUR');
    await eventually(() => setting(app, 'home_currency'), 'EUR');
    await prefs.getByLabel('Home time zone').selectOption({ label: 'Asia/Tokyo (UTC+9)' });
    await eventually(() => setting(app, 'home_tz'), 'Asia/Tokyo');
    await expect(prefs.getByLabel('Home time zone').locator('option', { hasText: 'America/New York (UTC' }).count()).resolves.toBe(1);
    await prefs.getByRole('radio', { name: 'Dark' }).check();
    await eventually(() => setting(app, 'theme'), 'dark');
    await expect(page.evaluate(() => document.documentElement.dataset['theme'])).resolves.toBe('dark');

    // The home town, picked from the town list, is saved with its town record in one change.
    await prefs.getByLabel('Home town').fill('Pune');
    await page.getByRole('option', { name: /^Pune/ }).first().click();
    await page.getByText('Set your home town to Pune').waitFor();
    const pune = await select(app, "SELECT id, country FROM city WHERE name = 'Pune'");
    expect(pune).toHaveLength(1);
    await eventually(() => setting(app, 'home_city'), pune[0]!['id']);

    // Back on the trip: the new formats, and the journey check now starts and ends in Pune.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' }).click();
    await page.getByText('Goa', { exact: true }).first().click();
    await page.getByText('₹1,234,567').first().waitFor();
    await page.getByText('No way home to Pune').first().waitFor();
    await page.getByRole('tab', { name: 'Plan' }).click();
    await page.getByText('2:00 pm').first().waitFor();

    // Clearing the home town is its own change, and undo brings it back.
    await openSettings(page, 'Preferences');
    await page.getByRole('button', { name: 'Clear home town' }).click();
    await eventually(() => setting(app, 'home_city'), '');
    await page.getByText('Cleared your home town').first().waitFor();
    await page.locator('body').press('Control+z');
    await eventually(() => setting(app, 'home_city'), pune[0]!['id']);
  });

  it('fills in the coordinates of a saved town that lacks them, in the background at start', async () => {
    const app = await start();
    await insert(app, [
      ['city', { id: 'pune', name: 'Pune', country: 'IN', tz: 'Asia/Kolkata', geoname_id: 1259229, lat: null, lon: null, created_at: STAMP, updated_at: STAMP }],
      ['city', { id: 'own', name: 'Our village', country: 'IN', tz: 'Asia/Kolkata', geoname_id: null, lat: null, lon: null, created_at: STAMP, updated_at: STAMP }],
    ]);
    page = await openShell(browser, app);
    await eventually(async () => select(app, 'SELECT id, lat, lon FROM city ORDER BY id'), [
      { id: 'own', lat: null, lon: null },
      { id: 'pune', lat: 18.52, lon: 73.855 },
    ]);
    // Filled in quietly: nothing to undo.
    await expect(page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).resolves.toBe('Nothing to undo');
  });

  it('adds, renames and deletes a spending category; a built-in one has no Delete', async () => {
    const app = await start();
    page = await openShell(browser, app);
    await openSettings(page, 'Preferences');
    await page.getByRole('button', { name: 'Add a category' }).click();
    const dialog = page.getByRole('dialog', { name: 'New category' });
    await dialog.getByLabel('Name').fill('food');
    await dialog.getByLabel('Name').press('Enter');
    await dialog.getByText('There’s already a category called Food.').waitFor();
    await dialog.getByLabel('Name').fill('Gifts');
    await dialog.getByRole('radio', { name: 'Purple' }).check();
    await dialog.getByLabel('Name').press('Enter');
    await page.getByText('Added Gifts').first().waitFor();
    await eventually(async () => select(app, "SELECT icon, color, builtin FROM category WHERE name = 'Gifts'"), [{ icon: 'dots', color: '#7A4DB3', builtin: 0 }]);

    await page.getByRole('button', { name: 'Rename Gifts' }).click();
    const rename = page.getByRole('dialog', { name: 'Rename category' });
    await rename.getByLabel('Name').fill('Presents');
    await rename.getByLabel('Name').press('Enter');
    await eventually(async () => (await select(app, "SELECT count(*) AS n FROM category WHERE name = 'Presents'"))[0]!['n'], 1);

    await page.getByRole('button', { name: 'Delete Presents' }).click();
    await page.getByRole('dialog', { name: 'Delete Presents?' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Deleted Presents. Expenses already in it keep it.').waitFor();
    await eventually(async () => (await select(app, "SELECT deleted_at IS NOT NULL AS gone FROM category WHERE name = 'Presents'"))[0]!['gone'], 1);
    await expect(page.getByRole('button', { name: 'Delete Food' }).count()).resolves.toBe(0);
    await expect(page.getByRole('button', { name: 'Rename Food' }).count()).resolves.toBe(1);
  });

  it('backs up now and restores an older copy: reloaded, undo cleared, the later change gone', async () => {
    const app = await start();
    await insert(app, [['trip', trip('t1', 'Kerala', '2026-02-01', '2026-02-05')]]);
    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    const panel = page.getByRole('tabpanel');
    await panel.getByText('No backup yet in this session.').waitFor();
    await panel.getByRole('button', { name: 'Back up now' }).click();
    await toast(page, 'Backed up.').waitFor();
    await panel.getByText(/^Last backup at \d{2}:\d{2}\.$/).waitFor();
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    await panel.getByText(`Daily, ${today}`).waitFor();
    await panel.getByText(/^Weekly, \d{4} week \d{2}$/).waitFor();
    const info = (await call(app, 'app_info')) as { db_path: string };
    await panel.getByText(info.db_path).waitFor();

    // A change after the backup, which the restore takes away.
    await openSettings(page, 'Preferences');
    await page.getByRole('radio', { name: '12-hour 8:30 pm' }).check();
    await eventually(() => setting(app, 'time_format'), '12h');
    await expect(page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).resolves.toBe('Undo: Changed the time format (Ctrl+Z)');

    await openSettings(page, 'Backups and key');
    await panel.getByRole('button', { name: `Restore Daily, ${today}` }).click();
    const ask = page.getByRole('dialog', { name: 'Restore this backup?' });
    await ask.getByText(`Your data will be replaced with the copy in trekmoor-daily-${today}.db. A copy of your current data is saved first, so you can switch back.`).waitFor();
    await ask.getByRole('button', { name: 'Restore' }).click();
    await toast(page, 'Restored. Your data now matches the backup.').waitFor();
    await eventually(() => setting(app, 'time_format'), null);
    await expect(page.getByRole('button', { name: 'Undo', exact: true }).first().getAttribute('title')).resolves.toBe('Nothing to undo');
    await panel.getByText('Before a restore').waitFor();
    await openSettings(page, 'Preferences');
    await expect(page.getByRole('radio', { name: '24-hour 20:30' }).isChecked()).resolves.toBe(true);
  });

  it('restores a copy made with another key once that key is typed; a wrong key says so in the dialog', async () => {
    const app = await start();
    const other = await start();
    await insert(other, [['trip', trip('o1', 'From the other PC', '2026-03-01', '2026-03-04')]]);
    const made = (await call(other, 'backup_now', { day: '2026-03-14', week: '2026-W11', secondDir: null })) as { file: string };
    const otherKey = (await call(other, 'encryption_key')) as string;
    const imported = (await call(app, 'import_backup', { uri: made.file })) as string;

    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    await page.getByRole('button', { name: 'Restore Imported' }).click();
    await page.getByRole('dialog', { name: 'Restore this backup?' }).getByRole('button', { name: 'Restore' }).click();
    const dialog = page.getByRole('dialog', { name: 'This backup uses another key' });
    await dialog.getByText('It was made on another PC. Enter that PC’s key (in its Settings, under Encryption key). Your restored data will then be saved with this PC’s key.').waitFor();
    const field = dialog.getByLabel('Key for this backup');
    await field.press('Enter');
    await dialog.getByText('Enter the key.').waitFor();
    await expectAccessible(page, 'Key for another PC’s backup');
    await field.fill((await call(app, 'encryption_key')) as string);
    await field.press('Enter');
    await dialog.getByText('That key doesn\'t open this backup. Check the key; if it\'s right, the file may be damaged.').waitFor();
    await field.fill('12345');
    await field.press('Enter');
    await dialog.getByText(/^That isn't a Trekmoor key\./).waitFor();
    expect(await select(app, 'SELECT id FROM trip')).toEqual([]);

    await field.fill(otherKey.toLowerCase().replace(/-/g, ' '));
    await field.press('Enter');
    await toast(page, 'Restored. Your data now matches the backup.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    expect(await select(app, 'SELECT id FROM trip')).toEqual([{ id: 'o1' }]);
    expect(imported.startsWith('trekmoor-imported-')).toBe(true);
    // The restored data opens with this PC's own key: a backup of it restores without asking.
    await page.getByRole('button', { name: 'Back up now' }).click();
    await toast(page, 'Backed up.').waitFor();
  }, 180_000);

  it('a restore that fails for another reason says so with its prefix', async () => {
    const app = await start();
    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    await page.getByRole('button', { name: 'Back up now' }).click();
    await page.getByRole('button', { name: /^Restore Daily/ }).waitFor();
    // The copy disappears between the list and the restore.
    const backups = join(app.dataDir, 'backups');
    for (const f of readdirSync(backups)) if (f.startsWith('trekmoor-daily-')) rmSync(join(backups, f));
    await page.getByRole('button', { name: /^Restore Daily/ }).click();
    await page.getByRole('dialog', { name: 'Restore this backup?' }).getByRole('button', { name: 'Restore' }).click();
    await toast(page, 'Restore failed: That backup file no longer exists.').waitFor();
  });

  it('a backup that fails says so with its prefix, and the screen keeps the error', async () => {
    const app = await start();
    page = await openShell(browser, app);
    // The backups folder is replaced by a plain file, so nothing can be written into it.
    const backups = join(app.dataDir, 'backups');
    rmSync(backups, { recursive: true, force: true });
    writeFileSync(backups, 'not a folder');
    await openSettings(page, 'Backups and key');
    await page.getByRole('tabpanel').getByRole('button', { name: 'Back up now' }).click();
    const failed = toast(page, 'Backup failed: ');
    await failed.waitFor();
    const message = ((await failed.textContent()) ?? '').slice('Backup failed: '.length);
    expect(message.length).toBeGreaterThan(0);
    await page.getByRole('tabpanel').getByRole('alert').getByText(message).waitFor();
    await page.getByRole('tabpanel').getByText('No backup yet in this session.').waitFor();
  });

  it('second backup folder: a missing folder still backs up and says why; a real one gets the copy; Stop using it', async () => {
    const app = await start();
    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    const panel = page.getByRole('tabpanel');
    await panel.getByText('Not set').waitFor();
    const missingParent = tempDir('missing');
    onTestFinished(() => rmSync(missingParent, { recursive: true, force: true }));
    const missing = join(missingParent, 'not-here');
    page.once('dialog', (d) => void d.accept(missing));
    await panel.getByRole('button', { name: 'Choose folder' }).click();
    await toast(page, 'Backed up.').waitFor();
    await toast(page, `The second backup folder ${missing} was not found.`).waitFor();
    await eventually(() => setting(app, 'backup_dir2'), missing);
    await panel.getByText(`The second backup folder ${missing} was not found.`).waitFor();

    const folder = tempDir('second');
    onTestFinished(() => rmSync(folder, { recursive: true, force: true }));
    page.once('dialog', (d) => void d.accept(folder));
    await panel.getByRole('button', { name: 'Choose folder' }).click();
    await eventually(() => setting(app, 'backup_dir2'), folder);
    await expect.poll(() => readdirSync(folder).some((f) => f.startsWith('trekmoor-daily-')), { timeout: 10_000 }).toBe(true);

    // A cancelled prompt changes nothing.
    page.once('dialog', (d) => void d.dismiss());
    await panel.getByRole('button', { name: 'Choose folder' }).click();
    await panel.getByText(folder).waitFor();

    await panel.getByRole('button', { name: 'Stop using it' }).click();
    await eventually(() => setting(app, 'backup_dir2'), '');
    await page.getByText('Cleared the second backup folder').first().waitFor();
    await panel.getByText('Not set').waitFor();
  });

  it('shows, copies and confirms the key; the tab’s dot goes once it is confirmed', async () => {
    const app = await start();
    await browser.grantPermissions(['clipboard-read', 'clipboard-write']);
    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    const dot = page.getByRole('tab', { name: /Backups and key/ }).getByRole('img', { name: 'Your encryption key isn’t saved yet' });
    await dot.waitFor();
    const panel = page.getByRole('tabpanel');
    const confirm = panel.getByRole('button', { name: 'I’ve saved my key' });
    await expect(confirm.isDisabled()).resolves.toBe(true);
    await expect(confirm.getAttribute('title')).resolves.toBe('Show the key first');

    await panel.getByRole('button', { name: 'Show key' }).click();
    const key = (await call(app, 'encryption_key')) as string;
    await expect(panel.locator('.key-text').textContent()).resolves.toBe(key);
    expect(key).toMatch(/^([0-9A-F]{8}-){7}[0-9A-F]{8}$/);
    await panel.getByRole('button', { name: 'Copy' }).click();
    await toast(page, 'Key copied. Paste it into your password manager, then copy something else so it isn’t left on the clipboard.').waitFor();
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(key);

    await confirm.click();
    await eventually(() => setting(app, 'key_saved'), '1');
    await panel.getByText('You’ve confirmed the key is saved.').waitFor();
    await dot.waitFor({ state: 'detached' });
    await panel.getByRole('button', { name: 'Hide' }).click();
    await expect(panel.locator('.key-text').count()).resolves.toBe(0);

    await panel.getByRole('button', { name: 'Undo' }).click();
    await eventually(() => setting(app, 'key_saved'), '');
    await page.getByText('Marked the key as not saved').first().waitFor();
    await dot.waitFor();
  });

  it('About names the version, the data folder, the data credits and the font licences', async () => {
    const app = await start();
    const info = (await call(app, 'app_info')) as { version: string; data_dir: string };
    page = await openShell(browser, app);
    await openSettings(page, 'Preferences');
    const about = page.getByRole('region', { name: 'About' });
    await about.getByText(`version ${info.version}`).waitFor();
    await about.getByText(info.data_dir).waitFor();
    await about.getByText(/GeoNames/).waitFor();
    await about.getByText(/Natural Earth/).waitFor();
    await about.getByText(/SIL Open Font License/).first().waitFor();
    await about.getByText(/^This time it was ready \d+ ms after the window started loading\.$/).waitFor();
  });

  it('phone kind: exports a backup to a typed path and imports it back, asking to restore it', async () => {
    const app = await start(['--edition', 'phone']);
    await insert(app, [['trip', trip('t1', 'Hampi', '2026-02-01', '2026-02-05')]]);
    page = await openShell(browser, app);
    await openSettings(page, 'Backups and key');
    const panel = page.getByRole('tabpanel');
    await expect(panel.getByRole('button', { name: 'Choose folder' }).count()).resolves.toBe(0);
    const folder = tempDir('export');
    onTestFinished(() => rmSync(folder, { recursive: true, force: true }));
    const target = join(folder, 'copy.db');

    // Cancelled: nothing happens.
    page.once('dialog', (d) => void d.dismiss());
    await panel.getByRole('button', { name: 'Export a backup' }).click();

    let offered = '';
    page.once('dialog', (d) => {
      offered = d.defaultValue();
      void d.accept(target);
    });
    await panel.getByRole('button', { name: 'Export a backup' }).click();
    await toast(page, 'Exported. The copy is encrypted with this phone’s key.').waitFor();
    expect(offered).toMatch(/^trekmoor-backup-\d{4}-\d{2}-\d{2}\.db$/);
    expect(statSync(target).size % 512).toBe(0);

    page.once('dialog', (d) => void d.accept(join(folder, 'no-folder', 'x', 'copy.db')));
    await panel.getByRole('button', { name: 'Export a backup' }).click();
    await toast(page, 'Export failed: Couldn').waitFor();

    // The trip is deleted after the export; importing the copy and restoring it brings it back.
    await call(app, 'db_execute', { statements: [{ sql: "DELETE FROM trip WHERE id = 't1'" }] });
    page.once('dialog', (d) => void d.accept(target));
    await panel.getByRole('button', { name: 'Import a backup' }).click();
    const ask = page.getByRole('dialog', { name: 'Restore this backup?' });
    await ask.getByText(/in trekmoor-imported-\d{12}\.db\./).waitFor();
    await ask.getByRole('button', { name: 'Restore' }).click();
    await toast(page, 'Restored. Your data now matches the backup.').waitFor();
    expect(await select(app, 'SELECT id FROM trip')).toEqual([{ id: 't1' }]);
    await panel.getByText('Imported').first().waitFor();

    const junk = join(folder, 'junk.db');
    writeFileSync(junk, Buffer.alloc(600, 1));
    page.once('dialog', (d) => void d.accept(junk));
    await panel.getByRole('button', { name: 'Import a backup' }).click();
    await toast(page, 'Import failed: That file isn\'t a Trekmoor backup.').waitFor();
  });

  it('is usable by keyboard alone: sections by arrow keys, Back up now, the restore question', async () => {
    const app = await start();
    page = await openShell(browser, app);
    await openSettings(page, 'People and documents');
    await page.getByRole('tab', { name: 'People and documents' }).focus();
    // Arrow keys, Home and End move between the sections, each drawn at once.
    await page.keyboard.press('ArrowRight');
    await page.getByRole('tab', { name: 'Preferences', selected: true }).waitFor();
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe('Preferences');
    await page.keyboard.press('ArrowRight');
    await page.getByRole('tab', { name: /Backups and key/, selected: true }).waitFor();
    await page.getByRole('button', { name: 'Back up now' }).waitFor();
    // Tab from the tab list reaches "Back up now"; Enter runs it.
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press('Tab');
      if ((await page.evaluate(() => document.activeElement?.textContent)) === 'Back up now') break;
    }
    await page.keyboard.press('Enter');
    await toast(page, 'Backed up.').waitFor();
    await page.getByRole('tab', { name: /Backups and key/ }).focus();
    await page.keyboard.press('End');
    await page.getByRole('tab', { name: 'Sync', selected: true }).waitFor();
    await page.getByText('No phone is paired yet.').waitFor();
    await page.keyboard.press('Home');
    await page.getByRole('tab', { name: 'People and documents', selected: true }).waitFor();

    // The restore question keeps the focus inside, starts on Cancel and closes with Esc.
    await page.getByRole('tab', { name: /Backups and key/ }).click();
    await page.getByRole('button', { name: /^Restore Daily/ }).focus();
    await page.keyboard.press('Enter');
    const ask = page.getByRole('dialog', { name: 'Restore this backup?' });
    await ask.waitFor();
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe('Cancel');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await expect(page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null)).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await ask.waitFor({ state: 'detached' });
  });

  it.each(['People and documents', 'Preferences', 'Backups and key', 'Sync'])('%s has no serious accessibility problem in either theme', async (tab) => {
    const app = await start();
    page = await openShell(browser, app);
    await openSettings(page, tab);
    await expectAccessible(page, tab);
  }, 240_000);
});
