// Benchmark: ticking an item on a trip with 400 checklist items, through the real host's browser
// shell and Chromium (the production build the executable embeds). Each sample is the render
// work of one tick: from the click on a tick box, through the commit, the store's signals and
// the redraw, to the page's style and layout being up to date. Prints the median and the spread.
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

    // One tick per sample, on the items in sight in turn; each waits for the page to settle
    // (two frames) before the next, so samples do not overlap.
    const times = await page.evaluate(
      async ({ warmup, samples }) => {
        const settle = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
        const out: number[] = [];
        for (let i = 0; i < warmup + samples; i++) {
          const boxes = document.querySelectorAll<HTMLInputElement>('.ck-item input[type="checkbox"]');
          const box = boxes[i % boxes.length]!;
          const header = box.closest('.windowed-list');
          const before = header?.textContent ?? '';
          const t0 = performance.now();
          box.click();
          // The store's signals schedule the redraw as a microtask; a zero timeout runs after it.
          await new Promise((done) => setTimeout(done, 0));
          void document.body.offsetHeight; // style and layout
          const t1 = performance.now();
          if ((header?.textContent ?? '') === before) throw new Error('the list did not redraw after a tick');
          if (i >= warmup) out.push(t1 - t0);
          await settle();
        }
        return out;
      },
      { warmup: WARMUP, samples: SAMPLES },
    );
    const rendered = await page.locator('.ck-rows li').count();
    console.log(`checklist items on the trip: ${ITEMS}; rows in the page: ${rendered}`);
    console.log(
      `tick to redraw over ${SAMPLES} ticks: median ${median(times).toFixed(2)} ms, p90 ${quantile(times, 0.9).toFixed(2)} ms, ` +
        `min ${Math.min(...times).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms`,
    );
    await page.close();
  } finally {
    await browser.close();
    await app.stop();
  }
}

await main();
