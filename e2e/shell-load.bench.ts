// Benchmark: how long the interface takes to become ready with the "lifetime" data set (about
// 50,000 records), through the real host, each figure beside its reference from the same run:
//   - first start-up with the one-time purge (readyMs of the first page load), beside the
//     purge alone in-process through the SQL gateway;
//   - the sixteen bare table reads through the browser shell's bridge (the store's own queries,
//     sent together over one keep-alive agent of six connections, as a browser does), beside
//     the same reads in-process through the gateway (`gateway_reads`, same seed and size);
//   - readyMs through the browser shell in Chromium (from the start of page loading to the
//     store being ready: the page's scripts, app_info, the purge, sixteen table reads and
//     building memory) over several page loads, with where the time goes;
//   - readyMs through the window shell (WebKitGTK under Xvfb), one launch per page load;
//   - the browser shell host's resident memory after serving every page load.
//
// Run from ui/ after building the host and the tools (cmake --build build --target trekmoor
// lifetime_batches gateway_reads):
//   npx vite-node --config vitest.e2e.config.ts ../e2e/shell-load.bench.ts
// TREKMOOR_BIN, LIFETIME_BATCHES and GATEWAY_READS override the default paths; WINDOW=0 leaves
// the window shell out (it needs xvfb-run).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { request, Agent } from 'node:http';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { TABLES } from '../ui/src/domain/records';
import { isoAt, KEEP_DELETED_MS } from '../ui/src/store/ids';
import { purgeStatements, selectSql } from '../ui/src/store/sql';
import { launchBrowser, repoRoot, startServe, tempDir } from './harness';

const LOADS = 7;
const SEED = '1';
const RECORDS = '50000';

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

const fmt = (xs: number[]) =>
  xs.length === 0 ? 'not measured' : `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

/** The resident memory of a process, in MiB. */
function residentMiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(/(\d+)/.exec(line ?? '')?.[1] ?? NaN) / 1024;
}

/**
 * Where one page load's time went, from the marks the store sets as each step of start-up
 * begins: until app_info is asked (loading and running the page's scripts), app_info, the
 * purge, the sixteen reads until every answer is in, parsed and built into its table's records
 * (each as it arrives), then putting the tables in place.
 */
interface Phases {
  ready: number;
  scripts: number;
  info: number;
  purge: number;
  reads: number;
  build: number;
}

function phasesOf(ready: number, at: Record<string, number>): Phases {
  const info = at['info'] ?? NaN;
  const purge = at['purge'] ?? NaN;
  const reads = at['reads'] ?? NaN;
  const answers = at['answers'] ?? NaN;
  return { ready, scripts: info, info: purge - info, purge: reads - purge, reads: answers - reads, build: ready - answers };
}

const PARTS = ['scripts', 'info', 'purge', 'reads', 'build'] as const;
const where = (loads: Phases[]) =>
  `  where it goes (medians, ms): ${PARTS.map((name) => `${name} ${median(loads.map((p) => p[name])).toFixed(0)}`).join(', ')}`;

async function main(): Promise<void> {
  const tool = process.env.LIFETIME_BATCHES ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'lifetime_batches');
  const reference = process.env.GATEWAY_READS ?? join(repoRoot, 'build', 'tests', 'shell_bench', 'gateway_reads');
  const work = tempDir('bench');
  const file = join(work, 'lifetime.json');
  process.stdout.write(execFileSync(tool, [file, SEED, RECORDS, '5000']).toString());
  const batches = JSON.parse(readFileSync(file, 'utf8')) as unknown[][];
  const reads = TABLES.map((t) => selectSql(t));

  // The reference: the store's purge and reads in-process through the gateway.
  const workFile = join(work, 'work.json');
  writeFileSync(workFile, JSON.stringify({ purge: purgeStatements(isoAt(Date.now() - KEEP_DELETED_MS)), reads }));
  const inProcess = execFileSync(reference, [workFile, SEED, RECORDS, String(LOADS)]).toString();
  const inProcessReads = Number(/\(gateway\):\s+median (\d+)/.exec(inProcess)?.[1] ?? NaN);
  const inProcessPurge = Number(/purge through the gateway:\s+(\d+)/.exec(inProcess)?.[1] ?? NaN);

  const dataDir = join(work, 'data');
  const configHome = join(work, 'config');
  mkdirSync(dataDir);
  mkdirSync(configHome);
  // The data set is written by one run of the host; the figures come from the next one, which
  // finds it in its data file at start-up as a household's host would.
  const loader = await startServe({ dataDir, env: { XDG_CONFIG_HOME: configHome } });
  try {
    for (const statements of batches) {
      const res = await loader.call('db_execute', { statements });
      if (res.status !== 200) throw new Error(`loading the data set failed: ${String(res.body)}`);
    }
  } finally {
    await loader.stop();
  }

  const app = await startServe({ dataDir, env: { XDG_CONFIG_HOME: configHome } });
  const browser = await launchBrowser();
  const agent = new Agent({ keepAlive: true, maxSockets: 6 });
  const lines: string[] = [];
  let rssMiB = NaN;
  try {

    // One page load: readyMs as the page measured it, and where it went.
    const load = async (timeout: number): Promise<Phases> => {
      const page = await browser.newPage();
      page.on('pageerror', (e) => console.error('page error:', e.message));
      await page.goto(app.url);
      await page
        .getByRole('navigation', { name: 'Main' })
        .waitFor({ timeout })
        .catch(async (err: unknown) => {
          throw new Error(`the shell did not open: ${await page.locator('body').innerText()}`, { cause: err });
        });
      const [ready, at] = await page.evaluate(() => {
        const marks: Record<string, number> = {};
        for (const m of performance.getEntriesByType('mark')) {
          if (m.name.startsWith('trekmoor-')) marks[m.name.slice('trekmoor-'.length)] = m.startTime;
        }
        return [Number(document.documentElement.dataset['readyMs']), marks] as const;
      });
      const phases = phasesOf(ready, at);
      await page.close();
      return phases;
    };

    // The first start-up also purges the data set's records deleted more than 30 days ago
    // (once; later start-ups find nothing to purge).
    const count = async () =>
      JSON.stringify(((await app.call('db_select_rows', { sql: 'SELECT count(*) FROM item', params: [] })).body as { rows: unknown[][] }).rows[0]);
    const before = await count();
    const first = await load(600_000);
    const after = await count();

    // The bare reads: the sixteen table queries the store sends, through the bridge, together,
    // over one keep-alive agent as a browser does.
    const read = (sql: string) =>
      new Promise<void>((resolve, reject) => {
        const body = JSON.stringify({ sql, params: [] });
        const req = request(
          `${app.origin}/ipc/db_select_rows`,
          {
            method: 'POST',
            agent,
            headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Trekmoor-Token': app.token },
          },
          (res) => {
            const chunks: Buffer[] = [];
            res.on('data', (c: Buffer) => chunks.push(c));
            res.on('end', () => {
              const text = Buffer.concat(chunks).toString('utf8');
              if (res.statusCode !== 200) reject(new Error(`a bare read failed: ${text}`));
              else {
                JSON.parse(text);
                resolve();
              }
            });
            res.on('error', reject);
          },
        );
        req.on('error', reject);
        req.end(body);
      });
    const bare: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      const start = performance.now();
      await Promise.all(reads.map(read));
      bare.push(performance.now() - start);
    }

    const loads: Phases[] = [];
    for (let i = 0; i < LOADS; i++) loads.push(await load(120_000));
    const plain = new PlainChromium(tempDir('plain-profile'));
    const plainLoads: Phases[] = [];
    try {
      for (let i = 0; i < LOADS; i++) plainLoads.push(await plain.load(app.url, 120_000));
    } finally {
      await plain.close();
    }
    rssMiB = residentMiB(app.process.pid!);
    const ready = loads.map((p) => p.ready);

    lines.push(`first start-up, with the one-time purge:        ${first.ready} ms (plans ${before} → ${after}; the purge alone in-process: ${inProcessPurge} ms)`);
    lines.push(where([first]).replace('medians, ', ''));
    lines.push(`bare reads of the 16 tables through the bridge: ${fmt(bare)}`);
    lines.push(inProcess.trimEnd());
    lines.push(`readyMs, browser shell, ${LOADS} page loads:       ${fmt(ready)}`);
    lines.push(where(loads));
    lines.push(`ratio readyMs / in-process reads, browser shell: ${(median(ready) / inProcessReads).toFixed(2)} (target ≤ 2)`);
    const plainReady = plainLoads.map((p) => p.ready);
    lines.push(`readyMs, browser shell, Chromium not automated:  ${fmt(plainReady)}`);
    lines.push(where(plainLoads));
    lines.push(`ratio readyMs / in-process reads, not automated: ${(median(plainReady) / inProcessReads).toFixed(2)} (target ≤ 2)`);
    lines.push(`ratio bare bridge reads / in-process reads:      ${(median(bare) / inProcessReads).toFixed(2)}`);
    lines.push(`resident memory of the host after ${LOADS + 1} page loads and the bare reads: ${rssMiB.toFixed(0)} MiB (target ≤ 120)`);
  } finally {
    agent.destroy();
    await browser.close();
    await app.stop();
  }

  try {
    if (process.env.WINDOW !== '0') {
      const window: Phases[] = [];
      for (let i = 0; i < LOADS; i++) window.push(await windowReadyMs(dataDir, configHome, work));
      const ready = window.map((p) => p.ready);
      lines.push(`readyMs, window shell, ${LOADS} launches:          ${fmt(ready)}`);
      lines.push(where(window));
      lines.push(`ratio readyMs / in-process reads, window shell:  ${(median(ready) / inProcessReads).toFixed(2)} (target ≤ 2)`);
    }
  } finally {
    console.log(lines.join('\n'));
    rmSync(work, { recursive: true, force: true });
  }
}

/**
 * Chromium driven only through its debugging pipe, with no domain enabled: the page loads as in
 * a browser nobody automates (the automation library enables network instrumentation on every
 * page, which sees every chunk of every answer). Each page load opens a new tab, waits for the
 * store to be ready and reads its marks.
 */
class PlainChromium {
  private readonly child: ChildProcess;
  private readonly waiting = new Map<number, { resolve: (v: Record<string, unknown>) => void; reject: (e: Error) => void }>();
  private next = 1;
  private buffer = '';

  constructor(private readonly profile: string) {
    this.child = spawn(
      '/usr/bin/chromium',
      ['--headless', '--remote-debugging-pipe', `--user-data-dir=${profile}`, '--no-sandbox', '--disable-gpu', '--disable-quic',
        '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', 'about:blank'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
    );
    const out = this.child.stdio[4] as NodeJS.ReadableStream;
    out.setEncoding('utf8');
    out.on('data', (chunk: string) => {
      this.buffer += chunk;
      let end: number;
      while ((end = this.buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(this.buffer.slice(0, end)) as { id?: number; result?: Record<string, unknown>; error?: { message: string } };
        this.buffer = this.buffer.slice(end + 1);
        const call = message.id === undefined ? undefined : this.waiting.get(message.id);
        if (!call) continue;
        this.waiting.delete(message.id!);
        if (message.error) call.reject(new Error(message.error.message));
        else call.resolve(message.result ?? {});
      }
    });
  }

  send(method: string, params: Record<string, unknown> = {}, sessionId?: string): Promise<Record<string, unknown>> {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      (this.child.stdio[3] as NodeJS.WritableStream).write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  }

  async load(url: string, timeoutMs: number): Promise<Phases> {
    const { targetId } = (await this.send('Target.createTarget', { url })) as { targetId: string };
    const { sessionId } = (await this.send('Target.attachToTarget', { targetId, flatten: true })) as { sessionId: string };
    const expression = `(() => {
      const ready = document.documentElement.dataset['readyMs'];
      if (ready === undefined) return null;
      const marks = {};
      for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('trekmoor-')) marks[m.name.slice(9)] = m.startTime;
      return { ready: Number(ready), marks };
    })()`;
    const until = Date.now() + timeoutMs;
    try {
      for (;;) {
        const { result } = (await this.send('Runtime.evaluate', { expression, returnByValue: true }, sessionId)) as {
          result: { value?: { ready: number; marks: Record<string, number> } | null };
        };
        if (result.value) return phasesOf(result.value.ready, result.value.marks);
        if (Date.now() > until) throw new Error('the page did not become ready');
        await new Promise((done) => setTimeout(done, 50));
      }
    } finally {
      await this.send('Target.closeTarget', { targetId });
    }
  }

  async close(): Promise<void> {
    const exited = new Promise((done) => this.child.once('exit', done));
    this.send('Browser.close').catch(() => undefined);
    await exited;
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

/**
 * One launch of the window shell under Xvfb on the data folder: the readyMs and the start-up
 * marks the page reports to the host, which prints them. The launch is ended once it has.
 */
async function windowReadyMs(dataDir: string, configHome: string, work: string): Promise<Phases> {
  const home = join(work, 'window-home');
  const runtime = join(work, 'window-runtime');
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const binary = process.env.TREKMOOR_BIN ?? join(repoRoot, 'build', 'trekmoor');
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', binary, '--data-dir', dataDir], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: configHome, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let err = '';
  try {
    return await new Promise<Phases>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the window shell reported no readyMs within 120 s\n${err}`)), 120_000);
      child.stderr!.setEncoding('utf8');
      child.stderr!.on('data', (chunk: string) => {
        err += chunk;
        const m = /the interface is ready \(readyMs (\d+)([^)]*)\)/.exec(err);
        if (m) {
          clearTimeout(timer);
          const at: Record<string, number> = {};
          for (const [, step, ms] of m[2]!.matchAll(/; (\w+) at (\d+)/g)) at[step!] = Number(ms);
          resolve(phasesOf(Number(m[1]), at));
        }
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window shell ended (code ${code})\n${err}`));
      });
    });
  } finally {
    // xvfb-run, the X server and trekmoor share the process group started here.
    if (child.exitCode === null) {
      const exited = new Promise((done) => child.once('exit', done));
      process.kill(-child.pid!, 'SIGTERM');
      await exited;
    }
  }
}

await main();
