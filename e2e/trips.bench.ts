// Benchmark: opening the Trips screen with a lifetime of trips (the "lifetime" data set made
// for about 300 trips, some 57,000 records), in Chromium against the real host (the production
// build embedded in the executable). Measures the main-thread work (script, style and layout,
// from the browser's own performance counters, as CPU time and as wall-clock time) of going
// from Settings to Trips: the first
// opening (every drawn card's figures worked out from the records) and the median of the later
// ones (the records unchanged, so only the drawing).
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/trips.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const OPENINGS = 15;
const RECORDS = 57_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const work = tempDir('trips-bench');
  const file = join(work, 'lifetime.json');
  execFileSync(tool, [file, '1', String(RECORDS), '5000']);
  const batches = JSON.parse(readFileSync(file, 'utf8')) as unknown[][];

  const app = await startServe();
  const browser = await launchBrowser();
  try {
    for (const statements of batches) {
      const res = await app.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data set failed: ${String(res.body)}`);
    }
    const count = await app.call('db_select_rows', { sql: 'SELECT count(*) FROM trip WHERE deleted_at IS NULL', params: [] });
    const trips = (count.body as { rows: number[][] }).rows[0]![0];
    const coming = await app.call('db_select_rows', {
      sql: "SELECT count(*) FROM trip WHERE deleted_at IS NULL AND summary_only = 0 AND end_date >= date('now')",
      params: [],
    });
    const upcoming = (coming.body as { rows: number[][] }).rows[0]![0];
    console.log(`records loaded: ${batches.reduce((n, b) => n + b.length, 0)}; live trips: ${trips}, of them coming: ${upcoming}`);

    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(app.url);
    const rail = page.getByRole('navigation', { name: 'Main' });
    await rail.waitFor({ timeout: 600_000 });
    const settingsButton = rail.getByRole('button', { name: 'Settings' });

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    // Two counters: the wall-clock time of script, style and layout, and the main thread's
    // CPU time (ThreadTime), which other processes taking the cores does not inflate.
    const counters = async () => {
      const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
      const get = (n: string) => metrics.find((m) => m.name === n)?.value ?? 0;
      return { wall: (get('ScriptDuration') + get('RecalcStyleDuration') + get('LayoutDuration')) * 1000, cpu: get('ThreadTime') * 1000 };
    };
    const settle = () => page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    // The opening itself is started and awaited inside the page, so that the counters hold the
    // screen's own work and not the test driver's searches of the page.
    const openTrips = () =>
      page.evaluate(
        () =>
          new Promise<void>((done) => {
            const rail = document.querySelector('nav[aria-label="Main"]')!;
            const button = [...rail.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Trips')!;
            button.click();
            const check = () => (document.getElementById('past-title') ? requestAnimationFrame(() => requestAnimationFrame(() => done())) : requestAnimationFrame(check));
            check();
          }),
      );
    const wall: number[] = [];
    const cpu: number[] = [];
    for (let i = 0; i < OPENINGS + 1; i++) {
      await settingsButton.click();
      await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
      await settle();
      const before = await counters();
      await openTrips();
      const after = await counters();
      wall.push(after.wall - before.wall);
      cpu.push(after.cpu - before.cpu);
    }
    // What the measuring itself costs the page's main thread (the call into the page, two
    // frames with nothing new to draw, reading the counters), with the Trips screen open and
    // nothing changed: shown beside the openings so that the CPU time can be read net of it.
    const idle: number[] = [];
    for (let i = 0; i < 8; i++) {
      await settle();
      const before = await counters();
      await settle();
      idle.push((await counters()).cpu - before.cpu);
    }
    const drawn = await page.locator('.trip-card, .past-line').count();
    const report = (what: string, times: number[]) => {
      const [first, ...rest] = times;
      console.log(
        `${what}: first opening (figures of the drawn cards worked out) ${first!.toFixed(1)} ms; ` +
          `median ${median(rest).toFixed(1)} ms over ${rest.length} openings (min ${Math.min(...rest).toFixed(1)}, max ${Math.max(...rest).toFixed(1)}; target < 16 ms)`,
      );
    };
    console.log(`cards and rows drawn: ${drawn}; elements in the page: ${await page.evaluate(() => document.getElementsByTagName('*').length)}`);
    if (process.env.BASELINE) {
      const base: number[] = [];
      for (let i = 0; i < 8; i++) {
        await settle();
        const b = await counters();
        await page.evaluate(() => new Promise<void>((done) => { [...document.querySelectorAll('nav[aria-label="Main"] button')].find((x) => x.textContent?.trim() === 'Templates')!.dispatchEvent(new MouseEvent('click', { bubbles: true })); requestAnimationFrame(() => requestAnimationFrame(() => done())); }));
        base.push((await counters()).cpu - b.cpu);
        await page.evaluate(() => new Promise<void>((done) => { [...document.querySelectorAll('nav[aria-label="Main"] button')].find((x) => x.textContent?.trim() === 'Trips')!.dispatchEvent(new MouseEvent('click', { bubbles: true })); requestAnimationFrame(() => requestAnimationFrame(() => done())); }));
      }
      console.log(`baseline Trips → Templates CPU: median ${median(base).toFixed(1)} ms`);
    }
    report('Trips screen, main-thread CPU time', cpu);
    const floor = median(idle);
    console.log(
      `  of which the measuring itself (two idle frames and the counters, median of 8): ${floor.toFixed(1)} ms; ` +
        `CPU time net of it: median ${(median(cpu.slice(1)) - floor).toFixed(1)} ms`,
    );
    report('Trips screen, script + style + layout (wall clock)', wall);
  } finally {
    await browser.close();
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
