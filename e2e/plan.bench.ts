// Benchmark: the Plan tab on a 400-plan trip beside the "lifetime" data set, through the real
// host's browser shell and Chromium, with the production build the executable embeds. Prints
// the median render work (the main thread's CPU time from the click to the next drawn frame) of
// switching days and of opening the plan dialog, and of a save to its redraw with the journey
// check run again, each with its wall-clock time beside it.
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/plan.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { COLUMNS } from '../ui/src/domain/records';
import type { ItemRow, RowOf, TableName } from '../ui/src/domain/records';
import { itinerary } from '../ui/src/domain/testing/generate';
import { addDays, daysBetween } from '../ui/src/domain/time';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const RUNS = 31;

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

    // Each measured action runs in the page and resolves once the next frame has been drawn.
    // Its work is the main thread's CPU time over the action (Chromium's ThreadTime, which a
    // busy machine does not inflate), less that of an action doing nothing; the wall-clock
    // time from the action to the laid-out page is printed beside it.
    await page.evaluate(() => {
      const frame = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      const settle = () =>
        new Promise<void>((done) => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => done();
          ch.port2.postMessage(0);
        });
      const addButton = () => [...document.querySelectorAll<HTMLButtonElement>('.plan-day-head button')].find((b) => b.textContent?.includes('Add a plan'))!;
      const dialog = () => document.querySelector<HTMLElement>('.plan-dialog')!;
      const timed = async (act: () => void): Promise<number> => {
        const t0 = performance.now();
        act();
        await settle();
        void document.body.offsetHeight;
        const ms = performance.now() - t0;
        await frame();
        return ms;
      };
      (window as unknown as { bench: Record<string, (i: number) => Promise<number>> }).bench = {
        nothing: () => timed(() => undefined),
        day: (i) => {
          const tabs = document.querySelectorAll<HTMLButtonElement>('.day-strip [role="tab"]');
          return timed(() => tabs[(i * 7 + 3) % tabs.length]!.click());
        },
        add: () => timed(() => addButton().click()),
        edit: (i) => {
          const rows = document.querySelectorAll<HTMLButtonElement>('.plan-list .plan-open');
          return timed(() => rows[i % rows.length]!.click());
        },
        close: async () => {
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
          await frame();
          return 0;
        },
        type: async (i) => {
          const title = dialog().querySelector<HTMLInputElement>('input[data-autofocus]')!;
          title.value = `Bench plan ${i}`;
          title.dispatchEvent(new Event('input', { bubbles: true }));
          await frame();
          return 0;
        },
        save: () => timed(() => dialog().querySelector<HTMLButtonElement>('.dialog-footer button[type="submit"]')!.click()),
      };
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' } as never);
    const cpu = async (): Promise<number> => {
      const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
      return (metrics.find((m) => m.name === 'ThreadTime')?.value ?? NaN) * 1000;
    };
    const run = (name: string, i: number) => page.evaluate(([n, k]) => (window as unknown as { bench: Record<string, (i: number) => Promise<number>> }).bench[n as string]!(k as number), [name, i] as const);
    const measure = async (name: string, i: number): Promise<{ work: number; wall: number }> => {
      const before = await cpu();
      const wall = await run(name, i);
      return { work: (await cpu()) - before, wall };
    };
    const figures: Record<string, { work: number[]; wall: number[] }> = {};
    const note = (what: string, m: { work: number; wall: number }) => {
      const f = (figures[what] ??= { work: [], wall: [] });
      f.work.push(m.work);
      f.wall.push(m.wall);
    };
    for (let i = 0; i < RUNS; i++) note('nothing', await measure('nothing', i));
    for (let i = 0; i < RUNS; i++) note('days', await measure('day', i));
    for (let i = 0; i < RUNS; i++) {
      note('add', await measure('add', i));
      await run('close', i);
    }
    for (let i = 0; i < RUNS; i++) {
      note('edit', await measure('edit', i));
      await run('close', i);
    }
    for (let i = 0; i < RUNS; i++) {
      await run('add', i);
      await run('type', i);
      note('save', await measure('save', i));
    }

    const base = median(figures['nothing']!.work);
    const line = (what: string, key: string, target: number) => {
      const f = figures[key]!;
      const work = f.work.map((w) => w - base);
      console.log(
        `${what}: render work median ${median(work).toFixed(2)} ms (target < ${target} ms; min ${Math.min(...work).toFixed(2)}, max ${Math.max(...work).toFixed(2)}); wall clock median ${median(f.wall).toFixed(2)} ms, over ${work.length}`,
      );
    };
    console.log(`an action doing nothing: ${base.toFixed(2)} ms of main-thread time (taken off the figures below)`);
    line('switching days', 'days', 16);
    line('opening the plan dialog for a new plan', 'add', 16);
    line('opening the plan dialog on a plan of the day', 'edit', 16);
    line('a save to its redraw, journey check included', 'save', 50);
    await page.close();
  } finally {
    await browser.close();
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((err: unknown) => {
  console.error(err);
  process.exit(1);
});
