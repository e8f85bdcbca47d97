// Benchmark: switching to the Home tab of a trip with 400 plans, with the "lifetime" data set
// (about 50,000 records) loaded, in Chromium against the real host (the production build
// embedded in the executable). Measures the main-thread work (script, style and layout, from
// the browser's own performance counters) of switching from the trip's "Before you go" tab to
// Home: the first switch (the Home figures worked out from the records) and the median of the
// later ones (the records unchanged, so only the drawing).
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/home.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { COLUMNS, type TableName } from '../ui/src/domain/records';
import { itinerary } from '../ui/src/domain/testing/generate';
import { addDays, daysBetween } from '../ui/src/domain/time';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const SWITCHES = 15;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

interface Statement {
  sql: string;
  params: unknown[];
}

function inserts(table: TableName, rows: readonly object[]): Statement[] {
  const columns = COLUMNS[table] as readonly string[];
  return rows.map((r) => ({
    sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    params: columns.map((c) => (r as Record<string, unknown>)[c] ?? null),
  }));
}

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const work = tempDir('home-bench');
  let batches: Statement[][] = [];
  if (existsSync(tool)) {
    const file = join(work, 'lifetime.json');
    execFileSync(tool, [file, '1', '50000', '5000']);
    batches = JSON.parse(readFileSync(file, 'utf8')) as Statement[][];
  } else {
    console.log(`no lifetime data set tool at ${tool}: measuring the 400-plan trip alone`);
  }
  const { trip, plans, towns } = itinerary(7, 400);
  // Moved to start in a month, so that it is a card among the coming trips.
  const shift = daysBetween(trip.start_date, addDays(new Date().toISOString().slice(0, 10), 30));
  const move = (local: string) => `${addDays(local.slice(0, 10), shift)}${local.slice(10)}`;
  const big = { ...trip, id: 'bench-400', name: 'Four hundred plans', start_date: move(trip.start_date), end_date: move(trip.end_date) };
  const ownPlans = plans.map((p) => ({ ...p, trip_id: big.id, id: `bench-${p.id}`, start_local: move(p.start_local), end_local: move(p.end_local) }));
  const ownTowns = towns.map((t) => ({ ...t }));
  const own = [...inserts('city', ownTowns), ...inserts('trip', [big]), ...inserts('item', ownPlans)];

  const app = await startServe();
  const browser = await launchBrowser();
  try {
    for (const statements of [...batches, own]) {
      const res = await app.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data failed: ${String(res.body)}`);
    }
    const records = batches.reduce((n, b) => n + b.length, 0) + own.length;
    console.log(`records loaded: ${records}; the trip has ${ownPlans.length} plans over ${big.start_date} – ${big.end_date}`);
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(app.url);
    await page.getByRole('navigation', { name: 'Main' }).waitFor({ timeout: 600_000 });
    await page.getByRole('button', { name: 'Trips' }).first().click();
    await page.getByText(big.name).first().click();
    const home = page.getByRole('tab', { name: 'Home' });
    const other = page.getByRole('tab', { name: 'Before you go' });
    await other.waitFor();
    await other.click();

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const mainThreadMs = async () => {
      const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
      const get = (n: string) => metrics.find((m) => m.name === n)?.value ?? 0;
      return (get('ScriptDuration') + get('RecalcStyleDuration') + get('LayoutDuration')) * 1000;
    };
    const settle = () => page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    // One switch inside the page: press the tab, then wait two frames (the render, style and
    // layout are done by then). Nothing else runs in the page meanwhile, so the counters hold
    // the switch's own work.
    const switchTo = (name: string, heading: string) =>
      page.evaluate(
        async ([tabName, headingText]) => {
          const tab = [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent?.trim() === tabName);
          if (!tab) throw new Error(`no tab ${tabName}`);
          tab.click();
          await new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
          if (![...document.querySelectorAll('h2')].some((h) => h.textContent?.trim() === headingText)) throw new Error(`no heading ${headingText}`);
        },
        [name, heading] as const,
      );
    const times: number[] = [];
    for (let i = 0; i < SWITCHES + 1; i++) {
      await other.click();
      await page.getByRole('tab', { name: 'Before you go', selected: true }).waitFor();
      await settle();
      const before = await mainThreadMs();
      await switchTo('Home', 'What to do next');
      times.push((await mainThreadMs()) - before);
    }
    const [first, ...rest] = times;
    console.log(`Home tab, first switch (figures worked out): ${first!.toFixed(1)} ms`);
    console.log(
      `Home tab render work in Chromium: median ${median(rest).toFixed(1)} ms over ${rest.length} switches ` +
        `(min ${Math.min(...rest).toFixed(1)}, max ${Math.max(...rest).toFixed(1)}; target < 16 ms)`,
    );
  } finally {
    await browser.close();
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
