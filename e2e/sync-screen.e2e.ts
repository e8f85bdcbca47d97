// The PC's Sync screen against two real processes on loopback: this PC in Chromium through its
// browser shell, and a `--edition phone` process driven through its bridge. Pairing with the
// code the screen shows, syncing, the phone's change appearing here through the `sync` event,
// the hold while a dialog is open, a conflict switched back, the choice after a restore, and
// unpairing.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { launchBrowser, startServe, testingBinary, type ServedApp } from './harness';
import { call, execute, freePortBase, select, toast, tripSql } from './support';

describe('the Sync screen with a real phone process', () => {
  let browser: BrowserContext;
  let pc: ServedApp | undefined;
  let phone: ServedApp | undefined;
  let page: Page | undefined;
  let base = 0;

  beforeAll(async () => {
    browser = await launchBrowser();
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

  async function startBoth(phoneEnv: Record<string, string> = {}): Promise<Page> {
    base = await freePortBase();
    const sync = ['--sync-port-base', String(base), '--discovery-targets', '127.0.0.1'];
    pc = await startServe({ args: sync, env: { COMPUTERNAME: 'DeskPC' } });
    // A phone whose clock is set off runs the test build, the only one that reads the offset.
    const binary = Object.keys(phoneEnv).length > 0 ? testingBinary() : undefined;
    phone = await startServe({ args: [...sync, '--edition', 'phone'], env: { COMPUTERNAME: 'Pixel', ...phoneEnv }, ...(binary ? { binary } : {}) });
    const p = await browser.newPage();
    await p.goto(pc.url);
    await p.getByRole('navigation', { name: 'Main' }).waitFor();
    await p.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings' }).click();
    await p.getByRole('tab', { name: 'Sync' }).click();
    await p.getByText('No phone is paired yet.').waitFor();
    return p;
  }

  /** Pairs from the screen: the code it shows is typed on the phone. */
  async function pairFromScreen(p: Page): Promise<void> {
    await p.getByRole('button', { name: 'Pair a phone' }).click();
    const codeText = await p.locator('.pairing-code').textContent();
    expect(codeText).toMatch(/^\d{3} \d{3}$/);
    await p.getByText(/^It works for \d:\d{2} more, and only once\.$/).waitFor();
    expect(await call(phone!, 'sync_pair', { address: `127.0.0.1:${base}`, code: codeText!.replace(' ', '') })).toBe('DeskPC');
    await toast(p, 'Paired with Pixel. It syncs on its own from now on.').waitFor();
    await p.getByRole('list', { name: 'Paired phones' }).getByText('Pixel').waitFor();
    await p.getByText('Paired, not synced yet').waitFor();
    await expect(p.locator('.pairing-code').count()).resolves.toBe(0);
  }

  it('pairs, shows the phone’s synced change through the sync event, holds while a dialog is open, and unpairs', async () => {
    page = await startBoth();

    // A code that is cancelled stops working.
    await page.getByRole('button', { name: 'Pair a phone' }).click();
    await page.locator('.pairing-code').waitFor();
    await expectAccessible(page, 'Sync, pairing');
    const cancelled = ((await page.locator('.pairing-code').textContent()) ?? '').replace(' ', '');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Pair a phone' }).waitFor();
    expect((await call(pc!, 'sync_info') as { pairing: unknown }).pairing).toBeNull();
    expect((await phone!.call('sync_pair', { address: `127.0.0.1:${base}`, code: cancelled })).status).toBe(422);

    await pairFromScreen(page);
    await page.getByRole('button', { name: 'Pair another phone' }).waitFor();

    // The phone adds a trip and syncs; the PC's interface shows it without being reloaded.
    await execute(phone!, tripSql('f1', 'Hampi from the phone'));
    await call(phone!, 'sync_now', { mode: 'merge', auto: false });
    await page.getByText('Synced just now').waitFor();
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' }).click();
    await page.getByText('Hampi from the phone').first().waitFor();

    // While a dialog is open the PC answers the phone "busy"; once closed, the sync goes through.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('tab', { name: 'Sync' }).click();
    await page.getByRole('button', { name: 'Unpair Pixel' }).click();
    const ask = page.getByRole('dialog', { name: 'Unpair Pixel?' });
    await ask.getByText('It stops syncing with this PC. Your trips stay on both. To sync again, pair them again.').waitFor();
    await expect.poll(async () => (await phone!.call('sync_now', { mode: null, auto: false })).body, { timeout: 10_000 }).toBe('busy');
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await ask.waitFor({ state: 'detached' });
    await expect.poll(async () => (await phone!.call('sync_now', { mode: null, auto: false })).status, { timeout: 10_000 }).toBe(200);

    await expectAccessible(page, 'Sync, paired');
    await page.getByRole('button', { name: 'Unpair Pixel' }).click();
    await page.getByRole('dialog', { name: 'Unpair Pixel?' }).getByRole('button', { name: 'Unpair' }).click();
    await page.getByText('No phone is paired yet.').waitFor();
    expect(await select(pc!, 'SELECT id FROM sync_peer')).toEqual([]);
  }, 240_000);

  it('shows a conflict kept from the phone and switches it back to this PC’s value', async () => {
    page = await startBoth();
    await execute(pc!, tripSql('t1', 'Goa'));
    await pairFromScreen(page);
    await call(phone!, 'sync_now', { mode: 'merge', auto: false });
    await page.getByText('Synced just now').waitFor();

    // Both change the name; the phone's change is the later one, so it is kept.
    await execute(pc!, "UPDATE trip SET name = 'Goa, PC', updated_at = '2026-03-01T09:00:00.000Z' WHERE id = 't1'");
    await execute(phone!, "UPDATE trip SET name = 'Goa, phone', updated_at = '2026-03-01T10:00:00.000Z' WHERE id = 't1'");
    await call(phone!, 'sync_now', { mode: null, auto: false });
    const note = '“Goa, phone”: kept the phone’s name Goa, phone (the PC had Goa, PC)';
    await toast(page, `Synced. ${note}.`).waitFor();
    const notes = page.getByRole('region', { name: 'Changed on both at the last sync' });
    await notes.getByText(note).waitFor();
    await expectAccessible(page, 'Sync, conflict notes');

    await notes.getByRole('button', { name: `Undo: ${note}` }).click();
    await notes.getByText('Switched to the other value').waitFor();
    await expect.poll(async () => (await select(pc!, "SELECT name FROM trip WHERE id = 't1'"))[0]!['name'], { timeout: 10_000 }).toBe('Goa, PC');
    await page.getByText('Took the PC’s value').first().waitFor();
    await expect(notes.getByRole('button', { name: /^Undo:/ }).count()).resolves.toBe(0);

    // The next sync takes the PC's value to the phone.
    await expect.poll(async () => {
      await phone!.call('sync_now', { mode: null, auto: false });
      return (await select(phone!, "SELECT name FROM trip WHERE id = 't1'"))[0]!['name'];
    }, { timeout: 15_000 }).toBe('Goa, PC');
  });

  it('after a restore, waits for the choice: merge both, then says so', async () => {
    page = await startBoth();
    await pairFromScreen(page);
    await call(phone!, 'sync_now', { mode: 'merge', auto: false });
    await page.getByText('Synced just now').waitFor();

    await page.getByRole('tab', { name: /Backups and key/ }).click();
    await page.getByRole('button', { name: 'Back up now' }).click();
    await page.getByRole('button', { name: /^Restore Daily/ }).click();
    await page.getByRole('dialog', { name: 'Restore this backup?' }).getByRole('button', { name: 'Restore' }).click();
    await toast(page, 'Restored. Your data now matches the backup. Syncing is paused until you choose how to go on, in Settings, Sync.').waitFor();

    await page.getByRole('tab', { name: 'Sync' }).click();
    await page.getByText('This PC’s data was restored from a backup, so syncing with Pixel is paused.').waitFor();
    await page.getByRole('button', { name: 'Make Pixel match this PC' }).click();
    const ask = page.getByRole('dialog', { name: 'Make Pixel match this PC?' });
    await ask.getByText('Everything on Pixel is replaced by what’s on this PC, as restored. The phone saves a copy of its data first, under Backups.').waitFor();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Merge both' }).click();
    await toast(page, 'Pixel and this PC will merge at the next sync.').waitFor();
    await page.getByText('Open Trekmoor on the phone if it doesn’t happen within a few minutes.', { exact: false }).waitFor();
    expect(await select(pc!, 'SELECT next_mode, restored FROM sync_peer')).toEqual([{ next_mode: 'merge', restored: 1 }]);
  });

  it('shows the trouble the host reports: a phone clock seven and a half minutes ahead', async () => {
    page = await startBoth({ TREKMOOR_SYNC_CLOCK_OFFSET_MS: '450000' });
    await expect(page.getByRole('region', { name: 'Sync problems' }).count()).resolves.toBe(0);
    await pairFromScreen(page);
    await call(phone!, 'sync_now', { mode: 'merge', auto: false });
    const trouble = page.getByRole('region', { name: 'Sync problems' });
    await trouble
      .getByText('The phone’s clock is 7 minutes ahead of this one. Syncs still work, but when the same thing is changed on both, the later change is judged by the clocks: set both to the right time.')
      .waitFor();
  });
});
