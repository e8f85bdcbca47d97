// End-to-end harness: starts the real host with its browser shell and drives Debian's Chromium.
//
//   const app = await startServe();            // trekmoor --serve --port 0 --data-dir <fresh folder>
//   const browser = await launchBrowser();     // headless Chromium with a fresh profile
//   const page = await browser.newPage();
//   await page.goto(app.url);                  // sets the token cookie, loads the interface
//   await app.call('app_info');                // POST /ipc/app_info with the token header
//   await browser.close(); await app.stop();   // in afterEach/afterAll: stop what you started
//
// The binary is $TREKMOOR_BIN, else build/trekmoor in this checkout (scripts/test builds it).
// Each started host gets its own data folder, home, configuration, cache and runtime folders,
// so tests never touch the user's files and never meet each other's single-instance guard.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { chromium, type BrowserContext } from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export function trekmoorBinary(): string {
  return process.env.TREKMOOR_BIN ?? join(repoRoot, 'build', 'trekmoor');
}

/**
 * The test build of the host: the same program, which also reads the settings only tests give
 * (such as TREKMOOR_SYNC_CLOCK_OFFSET_MS). $TREKMOOR_TESTING_BIN, else build/trekmoor-testing.
 */
export function testingBinary(): string {
  return process.env.TREKMOOR_TESTING_BIN ?? join(repoRoot, 'build', 'trekmoor-testing');
}

export function tempDir(label: string): string {
  return mkdtempSync(join(tmpdir(), `trekmoor-e2e-${label}-`));
}

export interface CallResult {
  status: number;
  /** The parsed JSON body: the result for 200, the error text for 422. */
  body: unknown;
}

export interface ServedApp {
  /** http://127.0.0.1:PORT/?token=TOKEN, as printed by the host. */
  url: string;
  /** http://127.0.0.1:PORT */
  origin: string;
  token: string;
  dataDir: string;
  process: ChildProcess;
  /** Everything the host wrote to stderr so far. */
  stderr(): string;
  /** POST /ipc/<command> with the token header. */
  call(command: string, args?: Record<string, unknown>): Promise<CallResult>;
  /** Ends the host (SIGTERM, then SIGKILL after 5 s) and removes the folders it created. */
  stop(): Promise<void>;
}

export interface ServeOptions {
  /** The data folder; a fresh one (removed by stop) when left out. */
  dataDir?: string;
  /** More arguments, e.g. ['--edition', 'phone', '--sync-port-base', '41000']. */
  args?: string[];
  /** More environment variables. */
  env?: Record<string, string>;
  /** How long to wait for the URL line (ms). */
  timeoutMs?: number;
  /** Another copy of the executable to start, and the folder to start it in. */
  binary?: string;
  cwd?: string;
}

const URL_LINE = /^http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)$/;

function waitForExit(child: ChildProcess, ms: number): Promise<boolean> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((done) => {
    const timer = setTimeout(() => done(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      done(true);
    });
  });
}

/** Starts `trekmoor --serve --port 0` and waits for the URL it prints. */
export async function startServe(options: ServeOptions = {}): Promise<ServedApp> {
  const owned: string[] = [];
  const dataDir = options.dataDir ?? tempDir('data');
  if (!options.dataDir) owned.push(dataDir);
  const configHome = tempDir('config');
  const runtimeDir = tempDir('runtime');
  // A home of its own: nothing the host or its libraries write lands in the real account.
  const home = tempDir('home');
  owned.push(configHome, runtimeDir, home);
  const account = {
    HOME: home,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: runtimeDir,
  };

  const child = spawn(options.binary ?? trekmoorBinary(), ['--serve', '--port', '0', '--data-dir', dataDir, ...(options.args ?? [])], {
    env: { ...process.env, ...account, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd: options.cwd,
  });
  let errText = '';
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (chunk: string) => {
    errText += chunk;
  });

  const cleanup = () => {
    for (const dir of owned) rmSync(dir, { recursive: true, force: true });
  };
  const stop = async () => {
    if (!(await waitForExit(child, 0))) {
      child.kill('SIGTERM');
      if (!(await waitForExit(child, 5000))) {
        child.kill('SIGKILL');
        await waitForExit(child, 5000);
      }
    }
    cleanup();
  };

  const url = await new Promise<string>((resolveUrl, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => {
      reject(new Error(`trekmoor printed no URL within ${options.timeoutMs ?? 30000} ms\n${errText}`));
    }, options.timeoutMs ?? 30000);
    lines.on('line', (line) => {
      if (URL_LINE.test(line.trim())) {
        clearTimeout(timer);
        resolveUrl(line.trim());
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`trekmoor ended before printing its URL (code ${code}, signal ${signal})\n${errText}`));
    });
    child.once('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
  }).catch(async (err: unknown) => {
    await stop();
    throw err;
  });

  const [, port, token] = URL_LINE.exec(url)!;
  const origin = `http://127.0.0.1:${port}`;
  return {
    url,
    origin,
    token: token!,
    dataDir,
    process: child,
    stderr: () => errText,
    call: async (command, args = {}) => {
      const res = await fetch(`${origin}/ipc/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Trekmoor-Token': token! },
        body: JSON.stringify(args),
      });
      const text = await res.text();
      return { status: res.status, body: text === '' ? null : JSON.parse(text) };
    },
    stop,
  };
}

/** How a phone's web view shows pages: a narrow touch screen. */
export const PHONE_SCREEN = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true } as const;

export interface BrowserOptions {
  viewport?: { width: number; height: number };
  hasTouch?: boolean;
  isMobile?: boolean;
}

/** Debian's Chromium, headless, with a fresh profile that close() removes. */
export async function launchBrowser(options: BrowserOptions = {}): Promise<BrowserContext> {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    ...options,
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // The profile is removed once the browser process has ended: the context's 'close' event
  // can come while Chromium is still writing its caches, which would leave part of it behind.
  const remove = () => rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  const close = context.close.bind(context);
  context.close = async (...args: Parameters<BrowserContext['close']>) => {
    try {
      await close(...args);
    } finally {
      remove();
    }
  };
  context.once('close', () => {
    try {
      remove();
    } catch {
      /* close() removes it once the process has gone */
    }
  });
  return context;
}
