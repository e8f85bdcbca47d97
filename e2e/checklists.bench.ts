// Benchmark: ticking an item on a trip with 400 checklist items, through the real host's browser
// shell and Chromium (the production build the executable embeds). Each sample is the render
// work of one tick: the renderer main thread's CPU time (from a trace) from the click on a tick
// box, through the commit, the store's signals, the redraw, style, layout and paint, until the
// page has drawn twice; beside it the wall-clock time from the click to the redrawn list.
// Prints the median and the spread.
//
// Run from ui/ after building the host:
//   npx vite-node --config vitest.e2e.config.ts ../e2e/checklists.bench.ts
// TREKMOOR_BIN overrides the default binary.
import { launchBrowser, startServe } from './harness';

const ITEMS = 400;
const WARMUP = 10;
const SAMPLES = 60;
const DAY = 86_400_000;
const STAMP = '2026-01-01T00:00:00.000Z';
const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

/** Four lists of a hundred items each, in groups of ten, some with a bag and a weight, some due. */
function itemStatements(tripId: string): { sql: string; params: (string | number | null)[] }[] {
  const out: { sql: string; params: (string | number | null)[] }[] = [];
  for (let i = 0; i < ITEMS; i++) {
    const list = `List ${Math.floor(i / 100) + 1}`;
    const grp = `Group ${Math.floor(i / 10) + 1}`;
    const bag = i % 3 === 0 ? 'Cabin' : i % 3 === 1 ? 'Checked' : '';
    const weight = i % 2 === 0 ? 100 + i : null;
    const due = i % 5 === 0 ? i % 30 : null;
    out.push({
      sql:
        'INSERT INTO checklist_item (id, trip_id, list_name, template_id, grp, text, qty, person_id, due_days, done, sort, created_at, updated_at, deleted_at, bag, weight_g) ' +
        'VALUES (?, ?, ?, NULL, ?, ?, ?, NULL, ?, ?, ?, ?, ?, NULL, ?, ?)',
      params: [`ck-${i}`, tripId, list, grp, `Item number ${i + 1}`, 1 + (i % 3), due, i % 4 === 0 ? 1 : 0, i + 1, STAMP, STAMP, bag, weight],
    });
  }
  return out;
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}

/**
 * The thread time of the renderer main thread's top-level tasks inside each tick's marks, in
 * ms, for the ticks after the warm-up ones.
 */
function tickThreadTimes(events: readonly TraceEvent[], warmup: number, samples: number): number[] {
  const marks = new Map<string, TraceEvent>();
  for (const e of events) if (e.name.startsWith('tick:')) marks.set(e.name, e);
  const first = marks.get(`tick:${warmup}:start`);
  if (!first) throw new Error('the trace holds no tick marks');
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.pid === first.pid && e.args?.name === 'CrRendererMain');
  if (!main) throw new Error('the trace names no renderer main thread');
  const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && e.pid === main.pid && e.tid === main.tid);
  const out: number[] = [];
  const kinds = new Map<string, number>();
  const onMain = events.filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.name !== 'RunTask');
  for (let i = warmup; i < warmup + samples; i++) {
    const start = marks.get(`tick:${i}:start`)!.ts;
    const end = marks.get(`tick:${i}:end`)!.ts;
    for (const e of onMain) if (e.ts >= start && e.ts < end) kinds.set(e.name, (kinds.get(e.name) ?? 0) + (e.tdur ?? e.dur ?? 0) / 1000 / samples);
    let us = 0;
    for (const t of tasks) {
      // The task that ran the click began before the start mark; count the part after it.
      const from = Math.max(t.ts, start);
      const to = Math.min(t.ts + (t.dur ?? 0), end);
      if (to <= from) continue;
      const share = (t.dur ?? 0) > 0 ? (to - from) / t.dur! : 1;
      us += (t.tdur ?? t.dur ?? 0) * share;
    }
    out.push(us / 1000);
  }
  if (process.env.BENCH_DETAIL) console.log([...kinds].sort((a, b) => b[1] - a[1]).slice(0, 20).map(([k, v]) => `${v.toFixed(2)} ms ${k}`).join('\n'));
  return out;
}

async function main(): Promise<void> {
  const app = await startServe();
  const browser = await launchBrowser();
  try {
    const start = Date.now() + 20 * DAY;
    const res = await app.call('db_execute', {
      statements: [
        {
          sql: 'INSERT INTO trip (id, name, start_date, end_date, home_currency, main_currency, color, created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)',
          params: ['big', 'Long list', ymd(start), ymd(start + 6 * DAY), 'INR', 'INR', '#0B7A75', STAMP, STAMP],
        },
        ...itemStatements('big'),
      ],
    });
    if (res.status !== 200) throw new Error(`seeding failed: ${String(res.body)}`);

    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(app.url);
    await page.getByRole('tab', { name: 'Before you go' }).click();
    await page.locator('.ck-item input[type="checkbox"]').first().waitFor();

    // The renderer's main thread, traced: each tick's tasks are summed by their thread time
    // (CPU time on that thread), so other processes on a busy machine do not inflate it.
    const cdp = await page.context().newCDPSession(page);
    const events: TraceEvent[] = [];
    cdp.on('Tracing.dataCollected', (e: { value: TraceEvent[] }) => events.push(...e.value));
    const complete = new Promise<void>((done) => cdp.once('Tracing.tracingComplete', () => done()));
    await cdp.send('Tracing.start', {
      transferMode: 'ReportEvents',
      traceConfig: { includedCategories: ['blink.user_timing', 'disabled-by-default-devtools.timeline', 'devtools.timeline'] },
    });

    // One tick per sample, on the items in sight in turn, each marked from the click until the
    // page has drawn twice after it, so samples do not overlap. Beside it, the wall-clock time
    // from the click to the redrawn list with style and layout done.
    const wall = await page.evaluate(
      async ({ warmup, samples }) => {
        const settle = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
        const out: number[] = [];
        for (let i = 0; i < warmup + samples; i++) {
          const boxes = document.querySelectorAll<HTMLInputElement>('.ck-item input[type="checkbox"]');
          const box = boxes[i % boxes.length]!;
          const list = box.closest('.windowed-list');
          const before = list?.textContent ?? '';
          performance.mark(`tick:${i}:start`);
          const t0 = performance.now();
          box.click();
          // The store's signals schedule the redraw as a microtask; a zero timeout runs after it.
          await new Promise((done) => setTimeout(done, 0));
          void document.body.offsetHeight; // style and layout
          const t1 = performance.now();
          if ((list?.textContent ?? '') === before) throw new Error('the list did not redraw after a tick');
          await settle();
          performance.mark(`tick:${i}:end`);
          if (i >= warmup) out.push(t1 - t0);
        }
        return out;
      },
      { warmup: WARMUP, samples: SAMPLES },
    );
    await cdp.send('Tracing.end');
    await complete;

    const cpu = tickThreadTimes(events, WARMUP, SAMPLES);
    const rendered = await page.locator('.ck-rows li').count();
    const fmt = (xs: number[]) =>
      `median ${median(xs).toFixed(2)} ms, p90 ${quantile(xs, 0.9).toFixed(2)} ms, min ${Math.min(...xs).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms`;
    console.log(`checklist items on the trip: ${ITEMS}; rows in the page: ${rendered}; ticks measured: ${SAMPLES}`);
    console.log(`render work per tick (main-thread CPU time, click to second frame): ${fmt(cpu)}`);
    console.log(`wall clock, click to redrawn list with style and layout:            ${fmt(wall)}`);
    await page.close();
  } finally {
    await browser.close();
    await app.stop();
  }
}

await main();
