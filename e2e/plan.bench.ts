// Benchmark: the Plan tab on a 400-plan trip beside the "lifetime" data set, through the real
// host's browser shell and Chromium, with the production build the executable embeds. Prints
// the median render work (from the click to the redrawn, laid-out page) of switching days and
// of opening the plan dialog, and of a save to its redraw with the journey check run again.
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/plan.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { COLUMNS } from '../ui/src/domain/records';
import type { ItemRow, RowOf, TableName } from '../ui/src/domain/records';
import { itinerary } from '../ui/src/domain/testing/generate';
import { addDays, daysBetween } from '../ui/src/domain/time';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const RUNS = 25;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function insertOf<T extends TableName>(table: T, row: RowOf[T]): { sql: string; params: unknown[] } {
  const columns = COLUMNS[table] as readonly string[];
  const rec = row as unknown as Record<string, unknown>;
  return {
    sql: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    params: columns.map((c) => rec[c] ?? null),
  };
}

/** Moves a local text by whole days. */
function shift(local: string, days: number): string {
  return `${addDays(local.slice(0, 10), days)}${local.slice(10)}`;
}

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const work = tempDir('plan-bench');
  const file = join(work, 'lifetime.json');
  process.stdout.write(execFileSync(tool, [file, '1', '50000', '5000']).toString());
  const batches = JSON.parse(readFileSync(file, 'utf8')) as unknown[][];

  // The 400-plan trip, moved so that it runs today (start-up then opens it: it is stored first).
  const big = itinerary(400, 400);
  const today = new Date().toISOString().slice(0, 10);
  const offset = daysBetween(big.trip.start_date, addDays(today, -10));
  const trip = { ...big.trip, id: 'bench-trip', name: 'Round the world', start_date: addDays(big.trip.start_date, offset), end_date: addDays(big.trip.end_date, offset) };
  const plans: ItemRow[] = big.plans.map((p) => ({ ...p, id: `bench-${p.id}`, trip_id: trip.id, start_local: shift(p.start_local, offset), end_local: shift(p.end_local, offset) }));
  const towns = big.towns.map((c) => ({ ...c, id: `bench-${c.id}` }));
  const townId = (id: string | null) => (id ? `bench-${id}` : null);
  for (const p of plans) {
    p.city_id = townId(p.city_id);
    p.from_city_id = townId(p.from_city_id);
  }

  const app = await startServe();
  const browser = await launchBrowser();
  try {
    const own = [insertOf('trip', trip), ...towns.map((c) => insertOf('city', c)), ...plans.map((p) => insertOf('item', p))];
    for (const statements of [own, ...batches]) {
      const res = await app.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data set failed: ${String(res.body)}`);
    }
    console.log(`a trip of ${plans.length} plans over ${daysBetween(trip.start_date, trip.end_date) + 1} days, with the lifetime data set`);

    const page = await browser.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(app.url);
    await page.getByRole('heading', { name: 'Round the world', level: 1 }).waitFor({ timeout: 120_000 });
    await page.getByRole('tab', { name: 'Plan', exact: true }).click();
    await page.getByRole('tablist', { name: 'Days of the trip' }).waitFor();

    // One measured action: from just before it to the page redrawn and laid out (a task queued
    // behind the render, then a forced layout).
    const figures = await page.evaluate(async (runs: number) => {
      const settle = () =>
        new Promise<void>((done) => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => done();
          ch.port2.postMessage(0);
        });
      const frame = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      const timed = async (act: () => void): Promise<number> => {
        const t0 = performance.now();
        act();
        await settle();
        void document.body.offsetHeight;
        return performance.now() - t0;
      };
      const q = <T extends Element>(sel: string) => document.querySelector<T>(sel)!;
      const out = { days: [] as number[], dialog: [] as number[], edit: [] as number[], save: [] as number[] };

      const tabs = [...document.querySelectorAll<HTMLButtonElement>('.day-strip [role="tab"]')];
      for (let i = 0; i < runs; i++) {
        const tab = document.querySelectorAll<HTMLButtonElement>('.day-strip [role="tab"]')[(i * 7 + 3) % tabs.length]!;
        out.days.push(await timed(() => tab.click()));
        await frame();
      }
      for (let i = 0; i < runs; i++) {
        const add = [...document.querySelectorAll<HTMLButtonElement>('.plan-day-head button')].find((b) => b.textContent?.includes('Add a plan'))!;
        out.dialog.push(await timed(() => add.click()));
        await frame();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        await frame();
      }
      for (let i = 0; i < runs; i++) {
        const row = document.querySelectorAll<HTMLButtonElement>('.plan-list .plan-open')[i % 3];
        if (!row) break;
        out.edit.push(await timed(() => row.click()));
        await frame();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        await frame();
      }
      for (let i = 0; i < runs; i++) {
        const add = [...document.querySelectorAll<HTMLButtonElement>('.plan-day-head button')].find((b) => b.textContent?.includes('Add a plan'))!;
        add.click();
        await frame();
        const title = q<HTMLElement>('.plan-dialog').querySelector<HTMLInputElement>('input[data-autofocus]')!;
        title.value = `Bench plan ${i}`;
        title.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        const submit = q<HTMLElement>('.plan-dialog').querySelector<HTMLButtonElement>('.dialog-footer button[type="submit"]')!;
        out.save.push(await timed(() => submit.click()));
        await frame();
      }
      return out;
    }, RUNS);

    const line = (what: string, values: number[], target: number) =>
      console.log(`${what}: median ${median(values).toFixed(2)} ms over ${values.length} (min ${Math.min(...values).toFixed(2)}, max ${Math.max(...values).toFixed(2)}; target < ${target} ms)`);
    line('switching days', figures.days, 16);
    line('opening the plan dialog (new plan)', figures.dialog, 16);
    line('opening the plan dialog (a plan of the day)', figures.edit, 16);
    line('a save to its redraw, journey check included', figures.save, 50);
    await page.close();
  } finally {
    await browser.close();
    await app.stop();
  }
}

main().catch((err: unknown) => {
  console.error(err);
  process.exit(1);
});
