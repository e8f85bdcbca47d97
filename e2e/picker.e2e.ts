// Browser test of the town picker and the world map in Debian's Chromium, on the development
// gallery page (ui/src/components/TownPickerGallery.html) served by a Vite dev server on
// 127.0.0.1 at a port of the system's choosing. Part of the end-to-end suite (npm run e2e).
// Leaves screenshots of the map in test-results/world-map*.png.

import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { AddressInfo } from 'node:net';
import type { BrowserContext, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, it } from 'vitest';
import assert from 'node:assert/strict';

import { launchBrowser, repoRoot } from './harness';

const ui = join(repoRoot, 'ui');
const uiRequire = createRequire(join(ui, 'package.json'));

let server: ViteDevServer | undefined;
let context: BrowserContext | undefined;
let base = '';

beforeAll(async () => {
  // The reference data the page loads (built when missing or out of date).
  const { buildData } = (await import(pathToFileURL(join(ui, 'scripts', 'lib', 'data.ts')).href)) as typeof import('../ui/scripts/lib/data');
  buildData();
  const vite = (await import(pathToFileURL(uiRequire.resolve('vite')).href)) as typeof import('vite');
  server = await vite.createServer({
    root: ui,
    configFile: join(ui, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: true, hmr: false },
  });
  await server.listen();
  const address = server.httpServer!.address() as AddressInfo;
  base = `http://127.0.0.1:${address.port}`;
  context = await launchBrowser();
}, 180_000);

afterAll(async () => {
  await context?.close();
  await server?.close();
});

async function open(query = ''): Promise<Page> {
  const page = await context!.newPage();
  // Everything comes from the dev server on loopback; anything else would be a fault.
  await page.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await page.goto(`${base}/src/components/TownPickerGallery.html${query}`);
  await page.locator('input[role=combobox]').waitFor();
  return page;
}

const picked = async (page: Page) => JSON.parse((await page.locator('#picked').textContent()) || 'null') as Record<string, unknown> | null;
const activeOption = (page: Page) => page.locator('[role=option][aria-selected=true]');

describe('town picker and world map in the browser', { timeout: 180_000 }, () => {
  it('typing shows "Loading places…" until the list is in, then results; arrows and Enter pick', async () => {
    const page = await open('?hold=1');
    try {
      const input = page.locator('input[role=combobox]');
      assert.equal(await input.getAttribute('placeholder'), 'Search for a city');
      await input.click();
      await input.pressSequentially('koch');
      await page.getByRole('status').filter({ hasText: 'Loading places…' }).waitFor();
      assert.equal(await page.locator('[role=option]').count(), 1); // only "Add … by hand"
      await page.evaluate(() => window.releaseTowns?.());
      await page.getByRole('option', { name: /^Kochi\s*India$/ }).waitFor();
      assert.equal(await page.getByText('Loading places…').count(), 0);
      await input.pressSequentially('i');
      await page.getByRole('option', { name: 'Add “kochi” by hand' }).waitFor();
      const names = await page.locator('.town-result-name').allTextContents();
      assert.equal(names[0], 'Kochi');
      assert.equal(names[names.length - 1], 'Add “kochi” by hand');
      assert.match((await activeOption(page).textContent()) ?? '', /^Kochi/);
      await input.press('ArrowDown');
      await page.locator('[role=option]:nth-child(2)[aria-selected=true]').waitFor();
      assert.equal(await activeOption(page).locator('.town-result-name').textContent(), names[1]);
      await input.press('ArrowUp');
      await page.locator('[role=option]:nth-child(1)[aria-selected=true]').waitFor();
      await input.press('Enter');
      await page.locator('#picked', { hasText: 'Kochi' }).waitFor();
      const town = await picked(page);
      assert.equal(town?.['name'], 'Kochi');
      assert.equal(town?.['geonameId'], 1273874);
      assert.equal(await page.locator('.town-chosen-meta').textContent(), 'India · UTC+5:30');

      // Changing it: "cochin" finds the same town; Zürich without its accent.
      await page.getByRole('button', { name: 'Change' }).click();
      await page.locator('input[role=combobox]').pressSequentially('cochin');
      await page.getByRole('option', { name: 'Add “cochin” by hand' }).waitFor();
      assert.equal(await page.locator('.town-result-name').first().textContent(), 'Kochi');
      await page.locator('input[role=combobox]').fill('zurich');
      await page.getByRole('option', { name: 'Add “zurich” by hand' }).waitFor();
      assert.equal(await page.locator('.town-result-name').first().textContent(), 'Zürich');
      await page.keyboard.press('Escape');
      await page.locator('[role=listbox]').waitFor({ state: 'detached' });
    } finally {
      await page.close();
    }
  });

  it('adding a place by hand offers its country’s zones first', async () => {
    const page = await open();
    try {
      const input = page.locator('input[role=combobox]');
      await input.click();
      await input.pressSequentially('Kumarakom');
      await page.getByRole('option', { name: 'Add “Kumarakom” by hand' }).waitFor();
      await input.press('ArrowUp'); // from the first row round to the last: the add row
      await page.locator('[role=option][aria-selected=true]', { hasText: 'Add “Kumarakom” by hand' }).waitFor();
      await input.press('Enter');
      assert.equal(await page.getByLabel('Place name').inputValue(), 'Kumarakom');
      const country = page.getByLabel('Country');
      // The list may still be on its way: the country choice waits for it.
      await page.locator('.town-add-form select:enabled').first().waitFor();
      assert.equal(await country.locator('option').first().textContent(), 'Choose a country');
      assert.equal(await page.getByRole('button', { name: 'Use this place' }).isDisabled(), true);
      await country.selectOption({ label: 'United States' });
      const zone = page.getByLabel('Time zone');
      await zone.locator('optgroup[label="United States"]').waitFor({ state: 'attached' });
      const first = await zone.locator('optgroup').first().locator('option').evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value));
      assert.ok(first.length > 5, 'the country has its zones');
      assert.ok(first.slice(0, 2).includes('America/New_York') && first.slice(0, 3).includes('America/Chicago'));
      assert.equal(await zone.inputValue(), first[0]);
      await country.selectOption({ label: 'India' });
      await zone.locator('optgroup[label="India"]').waitFor({ state: 'attached' });
      assert.equal(await zone.inputValue(), 'Asia/Kolkata');
      await page.getByRole('button', { name: 'Use this place' }).click();
      await page.locator('#picked', { hasText: 'Kumarakom' }).waitFor();
      assert.deepEqual(await picked(page), {
        key: 'new:Kumarakom',
        name: 'Kumarakom',
        country: 'IN',
        tz: 'Asia/Kolkata',
        geonameId: null,
        cityId: null,
        population: null,
        lat: null,
        lon: null,
      });
    } finally {
      await page.close();
    }
  });

  it('narrow layout: "Used lately" on an empty query', async () => {
    const page = await open('?narrow=1');
    try {
      await page.locator('input[role=combobox]').click();
      await page.getByText('Used lately').waitFor();
      assert.deepEqual(await page.locator('.town-result-name').allTextContents(), ['Pune']);
    } finally {
      await page.close();
    }
  });

  it('the world map renders, with hover texts', async () => {
    const page = await open();
    try {
      const map = page.locator('svg.world-map-svg');
      await map.waitFor();
      assert.ok((await page.locator('path.map-country').count()) > 200);
      assert.equal(await page.locator('path.map-country.visited').count(), 4); // IN, TH, NP, CH
      assert.equal(await page.locator('circle.map-dot').count(), 7);
      assert.equal(await map.getAttribute('aria-label'), 'Map of the 4 countries and 7 places you’ve been to');
      assert.equal(await page.locator('.world-map-caption span').first().textContent(), '4 countries, 7 places on the map');
      await page.locator('circle.map-dot.home').hover();
      assert.equal(await page.getByRole('tooltip').textContent(), 'Pune, India (home)');
      const box = await map.boundingBox();
      assert.ok(box && box.width > 500 && box.height > 250);
      mkdirSync(join(repoRoot, 'test-results'), { recursive: true });
      await page.locator('.world-map').screenshot({ path: join(repoRoot, 'test-results', 'world-map-places.png') });
      await page.getByRole('button', { name: 'World' }).click();
      await page.locator('svg.world-map-svg[viewBox="-437.7 -228.6 875.4 457.2"]').waitFor();
      await page.locator('.world-map').screenshot({ path: join(repoRoot, 'test-results', 'world-map.png') });
    } finally {
      await page.close();
    }
  });
});
