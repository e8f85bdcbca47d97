import { describe, expect, it } from 'vitest';

import { chooseTransport, createBrowserTransport, createWindowTransport, reportReady, type BrowserDeps } from './transport';

function response(status: number, body: string) {
  return { status, text: async () => body } as Response;
}

class FakeEventSource {
  static made: FakeEventSource[] = [];
  listeners = new Map<string, ((e: Event) => void)[]>();
  constructor(public url: string) {
    FakeEventSource.made.push(this);
  }
  addEventListener(type: string, fn: (e: Event) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  close() {}
  fire(type: string, data: string) {
    for (const fn of this.listeners.get(type) ?? []) fn({ data } as unknown as Event);
  }
}

function browserDeps(reply: (url: string, init: RequestInit) => Response, promptAnswer: string | null = null) {
  const requests: { url: string; init: RequestInit }[] = [];
  const prompts: [string, string | undefined][] = [];
  const deps: BrowserDeps = {
    fetch: (async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return reply(url, init);
    }) as unknown as typeof fetch,
    EventSource: FakeEventSource as unknown as BrowserDeps['EventSource'],
    prompt: (message, value) => {
      prompts.push([message, value]);
      return promptAnswer;
    },
  };
  return { deps, requests, prompts };
}

describe('browser shell transport', () => {
  it('posts the arguments as JSON and answers the result', async () => {
    const b = browserDeps(() => response(200, '{"version":"0.1.0"}'));
    const t = createBrowserTransport(b.deps);
    await expect(t.invoke('app_info', {})).resolves.toEqual({ version: '0.1.0' });
    await expect(t.invoke('db_execute', { statements: [] })).resolves.toEqual({ version: '0.1.0' });
    expect(b.requests[1]!.url).toBe('/ipc/db_execute');
    expect(b.requests[1]!.init.method).toBe('POST');
    expect(b.requests[1]!.init.body).toBe('{"statements":[]}');
  });

  it('answers null for a null result', async () => {
    const b = browserDeps(() => response(200, 'null'));
    await expect(createBrowserTransport(b.deps).invoke('unlock_with_key', { key: 'k' })).resolves.toBeNull();
  });

  it('rejects with the error text of a 422', async () => {
    const b = browserDeps(() => response(422, '"The database is not open."'));
    await expect(createBrowserTransport(b.deps).invoke('db_select', {})).rejects.toBe('The database is not open.');
  });

  it('rejects with an Error for other statuses', async () => {
    const b = browserDeps(() => response(403, 'Forbidden'));
    await expect(createBrowserTransport(b.deps).invoke('app_info', {})).rejects.toThrow('HTTP 403');
  });

  it('shares one event stream and parses payloads', async () => {
    FakeEventSource.made = [];
    const b = browserDeps(() => response(200, 'null'));
    const t = createBrowserTransport(b.deps);
    const seen: unknown[] = [];
    const offA = await t.listen('sync', (p) => seen.push(['a', p]));
    await t.listen('sync', (p) => seen.push(['b', p]));
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(['/events']);
    FakeEventSource.made[0]!.fire('sync', '{"state":"running"}');
    offA();
    FakeEventSource.made[0]!.fire('sync', '{"state":"done"}');
    expect(seen).toEqual([
      ['a', { state: 'running' }],
      ['b', { state: 'running' }],
      ['b', { state: 'done' }],
    ]);
  });

  it('asks for paths with a prompt', async () => {
    const b = browserDeps(() => response(200, 'null'), '  /tmp/out.db ');
    const t = createBrowserTransport(b.deps);
    await expect(
      t.dialog({ dialog: 'save', title: 'Export a backup', defaultName: 'a.db', filters: [] }),
    ).resolves.toBe('/tmp/out.db');
    expect(b.prompts[0]![0]).toContain('Export a backup');
    expect(b.prompts[0]![1]).toBe('a.db');
    const cancelled = browserDeps(() => response(200, 'null'), null);
    await expect(createBrowserTransport(cancelled.deps).dialog({ dialog: 'open', title: 'Import a backup' })).resolves.toBeNull();
  });
});

describe('window bridge transport', () => {
  function fakeWindow(reply: (message: Record<string, unknown>) => Promise<unknown>) {
    const messages: Record<string, unknown>[] = [];
    const win: Record<string, unknown> = {
      webkit: {
        messageHandlers: {
          trekmoor: {
            postMessage: (m: Record<string, unknown>) => {
              messages.push(m);
              return reply(m);
            },
          },
        },
      },
    };
    return { win, messages };
  }

  it('is chosen when the bridge is present', async () => {
    const w = fakeWindow(async () => '"ok"');
    await expect(chooseTransport(w.win).invoke('x', {})).resolves.toBe('ok');
    expect(w.messages).toEqual([{ kind: 'call', command: 'x', args: {} }]);
  });

  it('parses JSON replies and rejects with the host text', async () => {
    const w = fakeWindow(async (m) => {
      if (m.command === 'bad') throw new Error('Those aren\u2019t reminder settings.');
      return '{"columns":["a"],"rows":[[1]]}';
    });
    const t = createWindowTransport(w.win);
    await expect(t.invoke('db_select_rows', { sql: 's', params: [] })).resolves.toEqual({ columns: ['a'], rows: [[1]] });
    await expect(t.invoke('bad', {})).rejects.toBe('Those aren\u2019t reminder settings.');
  });

  it('receives events through the window function', async () => {
    const w = fakeWindow(async () => 'null');
    const t = createWindowTransport(w.win);
    const seen: unknown[] = [];
    const off = await t.listen('sync', (p) => seen.push(p));
    (w.win.__trekmoorEvent as (c: string, p: unknown) => void)('sync', { n: 1 });
    (w.win.__trekmoorEvent as (c: string, p: unknown) => void)('other', { n: 2 });
    off();
    (w.win.__trekmoorEvent as (c: string, p: unknown) => void)('sync', { n: 3 });
    expect(seen).toEqual([{ n: 1 }]);
  });

  it('sends dialogs to the host and answers null for an empty path', async () => {
    const w = fakeWindow(async (m) => (m.dialog === 'folder' ? '"/srv/b"' : 'null'));
    const t = createWindowTransport(w.win);
    await expect(t.dialog({ dialog: 'folder', title: 'Choose a second backup folder' })).resolves.toBe('/srv/b');
    await expect(t.dialog({ dialog: 'open', title: 'Import a backup' })).resolves.toBeNull();
    expect(w.messages[0]).toEqual({ kind: 'dialog', dialog: 'folder', title: 'Choose a second backup folder' });
  });

  it('reports readiness to the window host, which may not know the message, and to nothing else', async () => {
    const w = fakeWindow(async () => {
      throw new Error('The window bridge received a message it does not understand.');
    });
    reportReady(412, { info: 120, answers: 380 }, w.win);
    expect(w.messages).toEqual([{ kind: 'ready', readyMs: 412, phases: { info: 120, answers: 380 } }]);
    // The refusal of an older host is swallowed: no unhandled rejection fails this file.
    await Promise.resolve();
    expect(() => reportReady(5, {}, {})).not.toThrow();
  });
});
