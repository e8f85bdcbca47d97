// Benchmark: the money of the largest trip of the "lifetime" data set (about 50,000 records).
// 1. The money summary in Node: the trip's summary, forex balances, data notes and expense
//    list as the Money tab computes them (median over many runs), on the trip as it is and on
//    the same trip with its expenses repeated five times.
// 2. The Money tab's render in Chromium against the real host (the production build embedded
//    in the executable): the main-thread work (script, style and layout, from the browser's
//    own performance counters) of switching from the Home tab to the Money tab, median over
//    several switches.
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/money.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { expenseDays } from '../ui/src/domain/money-charts';
import { dataQualityNotes } from '../ui/src/domain/money-stats';
import { forexBalances, tripMoney, type TripMoneyInput } from '../ui/src/domain/money-trip';
import type { ExpenseRow, RowOf, TableName, TripRow } from '../ui/src/domain/records';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const RUNS = 400;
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

/** The rows of each table from the data set's INSERT statements. */
function rowsOf(batches: Statement[][]): Map<TableName, Record<string, unknown>[]> {
  const out = new Map<TableName, Record<string, unknown>[]>();
  for (const batch of batches) {
    for (const s of batch) {
      const m = /^INSERT INTO (\w+) \(([^)]*)\)/.exec(s.sql);
      if (!m) continue;
      const table = m[1] as TableName;
      const columns = m[2]!.split(',').map((c) => c.trim());
      const row = Object.fromEntries(columns.map((c, i) => [c, s.params[i] ?? null]));
      (out.get(table) ?? out.set(table, []).get(table)!).push(row);
    }
  }
  return out;
}

function summaryRuns(input: TripMoneyInput): number[] {
  const live = new Set(input.categories.filter((c) => c.deleted_at === null).map((c) => c.id));
  const times: number[] = [];
  for (let i = 0; i < RUNS + 20; i++) {
    const t0 = performance.now();
    const money = tripMoney(input);
    forexBalances(input.trip, input.forex, input.expenses);
    dataQualityNotes({ ...input, places: [] });
    expenseDays(input.expenses, input.trip, money.rates, null, live);
    const ms = performance.now() - t0;
    if (i >= 20) times.push(ms);
  }
  return times;
}

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const work = tempDir('money-bench');
  const file = join(work, 'lifetime.json');
  execFileSync(tool, [file, '1', '50000', '5000']);
  const batches = JSON.parse(readFileSync(file, 'utf8')) as Statement[][];
  const rows = rowsOf(batches);
  const table = <T extends TableName>(t: T) => (rows.get(t) ?? []) as unknown as RowOf[T][];

  // The trip with the most live expenses.
  const counts = new Map<string, number>();
  for (const e of table('expense')) if (e.deleted_at === null) counts.set(e.trip_id, (counts.get(e.trip_id) ?? 0) + 1);
  const [tripId, expenseCount] = [...counts.entries()].sort((a, b) => b[1] - a[1])[0]!;
  const trip = table('trip').find((t) => t.id === tripId) as TripRow;
  const input: TripMoneyInput = {
    trip,
    expenses: table('expense'),
    plans: table('item'),
    budgets: table('budget'),
    rates: table('rate'),
    forex: table('forex'),
    links: table('trip_traveller'),
    people: table('person'),
    categories: table('category'),
    today: trip.start_date,
  };
  const mine = table('item').filter((p) => p.trip_id === tripId && p.deleted_at === null).length;
  console.log(`largest trip: “${trip.name}”, ${expenseCount} live expenses, ${mine} live plans (of ${table('expense').length} expenses in the data set)`);

  // The screen hands the summary the trip's own records (memoised lists that change only when
  // their table does), so the summary is measured on those.
  const own = <T extends { trip_id: string }>(rows: readonly T[]) => rows.filter((r) => r.trip_id === tripId);
  const tripInput: TripMoneyInput = {
    ...input,
    expenses: own(input.expenses),
    plans: own(input.plans),
    budgets: own(input.budgets),
    rates: own(input.rates),
    forex: own(input.forex),
    links: own(input.links),
  };
  const one = summaryRuns(tripInput);
  console.log(`money summary (domain), as it is:         median ${median(one).toFixed(3)} ms over ${RUNS} runs (target < 8 ms)`);
  const repeated: ExpenseRow[] = [];
  for (const e of table('expense')) {
    if (e.trip_id !== tripId) continue;
    for (let k = 0; k < 5; k++) repeated.push({ ...e, id: `${e.id}-${k}` });
  }
  const five = summaryRuns({ ...tripInput, expenses: repeated });
  const whole = summaryRuns(input);
  console.log(`money summary (domain), ${repeated.length} expenses:   median ${median(five).toFixed(3)} ms over ${RUNS} runs`);
  console.log(`the same given every table whole:         median ${median(whole).toFixed(3)} ms over ${RUNS} runs`);

  const app = await startServe();
  const browser = await launchBrowser();
  try {
    for (const statements of batches) {
      const res = await app.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data set failed: ${String(res.body)}`);
    }
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(app.url);
    await page.getByRole('navigation', { name: 'Main' }).waitFor({ timeout: 600_000 });
    // Open the trip from the Trips screen (past trips are listed by year).
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Trips' }).or(page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Trips' })).first().click();
    // The past trips' list draws only the lines in view: scroll until the trip's line is drawn.
    const line = page.getByRole('button', { name: new RegExp(`^${trip.name}`) }).first();
    await page.getByRole('heading', { name: 'Past trips' }).waitFor();
    for (let i = 0; i < 200 && (await line.count()) === 0; i++) await page.mouse.wheel(0, 400);
    await line.click();
    const home = page.getByRole('tab', { name: 'Home' });
    const money = page.getByRole('tab', { name: 'Money' });
    await money.waitFor();

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const mainThreadMs = async () => {
      const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
      const get = (n: string) => metrics.find((m) => m.name === n)?.value ?? 0;
      return (get('ScriptDuration') + get('RecalcStyleDuration') + get('LayoutDuration')) * 1000;
    };
    // The click and the two frames after it run inside the page, so no polling of the test
    // driver counts as the page's work.
    const switchTo = (id: string) =>
      page.evaluate(
        (tabId) =>
          new Promise<void>((done) => {
            (document.getElementById(tabId) as HTMLElement).click();
            requestAnimationFrame(() => requestAnimationFrame(() => done()));
          }),
        id,
      );
    const times: number[] = [];
    // The Home tab's render measured the same way, as a yardstick for how busy the machine is.
    const homeTimes: number[] = [];
    for (let i = 0; i < SWITCHES + 2; i++) {
      const start = await mainThreadMs();
      await switchTo('tab-overview');
      if (i >= 2) homeTimes.push((await mainThreadMs()) - start);
      await home.and(page.locator('[aria-selected="true"]')).waitFor();
      const before = await mainThreadMs();
      await switchTo('tab-money');
      const ms = (await mainThreadMs()) - before;
      await page.getByRole('heading', { name: 'Expenses' }).first().waitFor();
      if (i >= 2) times.push(ms);
    }
    console.log(`Home tab render work (yardstick):         median ${median(homeTimes).toFixed(1)} ms over ${SWITCHES} switches`);
    console.log(`Money tab render work in Chromium:        median ${median(times).toFixed(1)} ms over ${SWITCHES} switches (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}; target < 16 ms)`);
  } finally {
    await browser.close();
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
