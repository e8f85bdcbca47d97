// Benchmark: how long the interface takes to become ready with the "lifetime" data set (about
// 50,000 records), through the real host's browser shell and Chromium. Prints readyMs (from the
// start of page loading to the store being ready: app_info, the purge, sixteen table reads and
// building memory) for several page loads, and beside it the time of the sixteen bare table
// reads through the same bridge.
//
// Run from ui/ after building the host and the tool (cmake --build build --target trekmoor
// lifetime_batches):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/shell-load.bench.ts
// TREKMOOR_BIN and LIFETIME_BATCHES (the tool's binary) override the default paths.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { COLUMNS, TABLES } from '../ui/src/domain/records';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const LOADS = 7;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const work = tempDir('bench');
  const file = join(work, 'lifetime.json');
  process.stdout.write(execFileSync(tool, [file, '1', '50000', '5000']).toString());
  const batches = JSON.parse(readFileSync(file, 'utf8')) as unknown[][];

  const app = await startServe();
  const browser = await launchBrowser();
  try {
    for (const statements of batches) {
      const res = await app.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data set failed: ${String(res.body)}`);
    }

    // The bare reads: the sixteen table queries the store sends, through the bridge, together,
    // accepting the same encodings as the page.
    const encoding = process.env.ACCEPT_ENCODING ?? 'gzip, deflate, br, zstd';
    const read = async (sql: string) => {
      const res = await fetch(`${app.origin}/ipc/db_select_rows`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Trekmoor-Token': app.token, 'Accept-Encoding': encoding },
        body: JSON.stringify({ sql, params: [] }),
      });
      if (res.status !== 200) throw new Error(`a bare read failed: ${await res.text()}`);
      return res.json();
    };
    const bare: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      const start = performance.now();
      await Promise.all(TABLES.map((t) => read(`SELECT ${COLUMNS[t].join(', ')} FROM ${t}`)));
      bare.push(performance.now() - start);
    }

    // One page load: readyMs as the page measured it.
    const load = async (timeout: number): Promise<number> => {
      const page = await browser.newPage();
      // The browser shell compresses large answers with Brotli when the browser accepts it,
      // which costs far more than the reads themselves; ACCEPT_ENCODING=gzip measures without it.
      if (process.env.ACCEPT_ENCODING) await page.setExtraHTTPHeaders({ 'Accept-Encoding': process.env.ACCEPT_ENCODING });
      page.on('pageerror', (e) => console.error('page error:', e.message));
      await page.goto(app.url);
      await page
        .getByRole('navigation', { name: 'Main' })
        .waitFor({ timeout })
        .catch(async (err: unknown) => {
          throw new Error(`the shell did not open: ${await page.locator('body').innerText()}`, { cause: err });
        });
      const ms = Number(await page.evaluate(() => document.documentElement.dataset['readyMs']));
      await page.close();
      return ms;
    };

    // The first start-up also purges the data set's records deleted more than 30 days ago
    // (once; later start-ups find nothing to purge).
    const before = await app.call('db_select_rows', { sql: 'SELECT count(*) FROM item', params: [] });
    const first = await load(600_000);
    const after = await app.call('db_select_rows', { sql: 'SELECT count(*) FROM item', params: [] });
    console.log(`first start-up, with the one-time purge:       ${first} ms (plans ${JSON.stringify((before.body as { rows: unknown[][] }).rows[0])} → ${JSON.stringify((after.body as { rows: unknown[][] }).rows[0])})`);

    const ready: number[] = [];
    for (let i = 0; i < LOADS; i++) ready.push(await load(120_000));

    const fmt = (xs: number[]) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
    console.log(`bare reads of the 16 tables through the bridge: ${fmt(bare)}`);
    console.log(`readyMs over ${LOADS} page loads:                ${fmt(ready)}`);
    console.log(`ratio readyMs / bare reads (medians):          ${(median(ready) / median(bare)).toFixed(2)}`);
  } finally {
    await browser.close();
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
