// The phone's first-sync choices that replace one side's data, each confirmed first: "Start the
// phone fresh from the PC" and "Make the PC match this phone", between a PC and a phone process
// on loopback, the phone in a phone-sized touch browser.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { expectAccessible } from './axe';
import { PHONE_SCREEN, launchBrowser, startServe, type ServedApp } from './harness';
import { call, freePortBase, openNarrowSettings, toast, tripNames as names, tripSql } from './support';

describe('the phone’s first-sync choices', () => {
  let browser: BrowserContext;
  let pc: ServedApp | undefined;
  let phone: ServedApp | undefined;
  let page: Page | undefined;

  beforeAll(async () => {
    browser = await launchBrowser(PHONE_SCREEN);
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

  /** A PC and a phone with a trip each, the phone paired from its Sync screen and showing the choices. */
  async function pairedWithChoices(): Promise<Page> {
    const base = await freePortBase();
    const sync = ['--sync-port-base', String(base), '--discovery-targets', '127.0.0.1'];
    pc = await startServe({ args: sync, env: { COMPUTERNAME: 'DeskPC' } });
    phone = await startServe({ args: [...sync, '--edition', 'phone'], env: { COMPUTERNAME: 'Pixel' } });
    await call(pc, 'db_execute', { statements: [{ sql: tripSql('p1', 'Coorg on the PC'), params: [] }] });
    await call(phone, 'db_execute', { statements: [{ sql: tripSql('f1', 'Hampi on the phone'), params: [] }] });
    const p = await browser.newPage();
    await p.goto(phone.url);
    await openNarrowSettings(p, 'Sync');
    const { code } = (await call(pc, 'sync_start_pairing')) as { code: string };
    await p.getByRole('button', { name: 'Find my PC' }).click();
    const field = p.getByRole('textbox', { name: 'The code shown on DeskPC' });
    await field.fill(code);
    await field.press('Enter');
    await p.getByText('This phone already has trips of its own.').waitFor();
    return p;
  }

  it('starts the phone fresh from the PC after asking', async () => {
    page = await pairedWithChoices();
    await page.getByRole('button', { name: 'Start the phone fresh from the PC' }).click();
    const question = page.getByRole('dialog', { name: 'Start the phone fresh from the PC?' });
    await question.getByText('The trips and everything else on this phone are replaced by what’s on the PC. A copy of the phone’s data is saved first, under Backups.').waitFor();
    await expectAccessible(page, 'Start fresh question');
    await question.getByRole('button', { name: 'Start fresh' }).click();
    await toast(page, 'Synced with DeskPC. This phone now has your trips.').waitFor();
    expect(await names(phone!)).toEqual(['Coorg on the PC']);
    expect(await names(pc!)).toEqual(['Coorg on the PC']);
  }, 240_000);

  it('makes the PC match the phone after asking, and cancelling asks again next time', async () => {
    page = await pairedWithChoices();
    await page.getByRole('button', { name: 'Make the PC match this phone' }).click();
    let question = page.getByRole('dialog', { name: 'Make the PC match this phone?' });
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    expect(await names(pc!)).toEqual(['Coorg on the PC']);
    await page.getByRole('button', { name: 'Make the PC match this phone' }).click();
    question = page.getByRole('dialog', { name: 'Make the PC match this phone?' });
    await question.getByText('The trips and everything else on the PC are replaced by what’s on this phone. The PC saves a copy of its data first, under Backups.').waitFor();
    await question.getByRole('button', { name: 'Make the PC match' }).click();
    await toast(page, 'Synced with DeskPC. The PC now matches this phone.').waitFor();
    expect(await names(pc!)).toEqual(['Hampi on the phone']);
    expect(await names(phone!)).toEqual(['Hampi on the phone']);
    await page.getByRole('button', { name: 'Sync now' }).waitFor();
  }, 240_000);
});
