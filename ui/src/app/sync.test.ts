// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COLUMNS, type TableName } from '../domain/records';
import type { AppInfo, RowSet, Statement, SyncInfo } from '../platform/types';
import { db } from '../store';
import { openDialogs } from './dialogs';
import { startSync, stopSync, syncInfo, syncNotes, syncRunning, run } from './sync';
import { clearToasts, toastNotifier, toasts } from './toasts';
import type { SyncPlatform } from './sync';

type Row = { id: string } & Record<string, string | number | null>;
const STAMP = '2026-01-01T00:00:00.000Z';
const trip = (id: string, name: string, updated = STAMP): Row => ({
  id, name, start_date: '2026-02-01', end_date: '2026-02-05', home_currency: 'INR', main_currency: 'INR', color: '#0B7A75',
  notes: '', status: 'planned', summary_only: 0, summary_total_minor: null, created_at: STAMP, updated_at: updated,
  deleted_at: null, budget_minor: null, wrap_note: '', wrapped_at: null, kind: 'family',
});

/** A host whose tables the test changes, as a sync on the other side would. */
class FakeHost implements SyncPlatform {
  rows: Partial<Record<TableName, Row[]>> = {};
  batches: Statement[][] = [];
  reads = 0;
  holds: boolean[] = [];
  nudges = 0;
  os = 'linux';
  info: SyncInfo = { role: 'host', device_name: 'Desk', peers: [], pairing: null, trouble: { error: null, at_ms: null, clock_off_min: null } };
  nowAnswers: Array<() => Promise<unknown>> = [];
  nowCalls: Array<[string | null, boolean]> = [];
  handler: ((payload: unknown) => void) | null = null;

  adapter() {
    const appInfo: AppInfo = {
      data_dir: '/d', db_path: '/d/travel.db', backup_dir: '/d/backups', version: 't', open_error: null, needs_key: false,
      key_problem: null, encrypted: true, os: this.os,
    };
    return {
      info: async () => appInfo,
      selectRows: async (sql: string): Promise<RowSet> => {
        const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
        if (table === 'trip') this.reads++;
        const columns = [...COLUMNS[table]] as string[];
        return { columns, rows: (this.rows[table] ?? []).map((r) => columns.map((c) => r[c] ?? null)) };
      },
      execute: async (statements: Statement[]) => {
        this.batches.push(statements);
      },
    };
  }
  syncInfo = async () => this.info;
  syncHold = async (on: boolean) => {
    this.holds.push(on);
  };
  syncNudge = async () => {
    this.nudges++;
  };
  syncNetwork = async () => true;
  syncNow = async (mode: string | null, auto = false) => {
    this.nowCalls.push([mode, auto]);
    const next = this.nowAnswers.shift();
    return (next ? await next() : { changed: false, conflicts: [] }) as Record<string, unknown>;
  };
  onSync = (handler: (payload: unknown) => void) => {
    this.handler = handler;
    return () => {
      this.handler = null;
    };
  };
}

const PHONE_PEER = { id: 'p1', name: 'Pixel', last_sync_ms: null, synced: true, restored: false, next_mode: null };
const settle = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
};
const texts = () => toasts.value.map((t) => t.text);

let host: FakeHost;

async function ready(rows: Partial<Record<TableName, Row[]>>, os = 'linux') {
  host.rows = rows;
  host.os = os;
  db.setNotifier(toastNotifier);
  await db.init(host.adapter());
  startSync(host);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost();
  clearToasts();
  openDialogs.value = 0;
  syncNotes.value = [];
});
afterEach(() => {
  stopSync();
  openDialogs.value = 0;
  vi.useRealTimers();
});

describe('the sync controller on the PC', () => {
  it('reads the sync information at start and after a pairing, which it announces', async () => {
    await ready({});
    expect(syncInfo.value?.peers).toEqual([]);
    host.info = { ...host.info, peers: [PHONE_PEER] };
    host.handler!({ kind: 'paired', peer: 'Pixel' });
    await settle();
    expect(syncInfo.value?.peers).toHaveLength(1);
    expect(texts()).toContain('Paired with Pixel. It syncs on its own from now on.');
  });

  it('reloads the tables when a phone’s sync changed them', async () => {
    await ready({ trip: [trip('t1', 'Goa')] });
    host.rows = { trip: [trip('t1', 'Goa, from the phone')] };
    const before = host.reads;
    host.handler!({ kind: 'done', outcome: { changed: true, conflicts: [] } });
    await settle();
    expect(host.reads).toBe(before + 1);
    expect(db.get('trip', 't1')?.name).toBe('Goa, from the phone');
  });

  it('does not reload when nothing changed', async () => {
    await ready({ trip: [trip('t1', 'Goa')] });
    const before = host.reads;
    host.handler!({ kind: 'done', outcome: { changed: false, conflicts: [] } });
    await settle();
    expect(host.reads).toBe(before);
  });

  it('holds while a dialog is open, and reloads what a sync changed only when it closes', async () => {
    await ready({ trip: [trip('t1', 'Goa')] });
    openDialogs.value = 1;
    await settle();
    expect(host.holds).toEqual([true]);
    host.rows = { trip: [trip('t1', 'Goa, from the phone')] };
    host.handler!({ kind: 'done', outcome: { changed: true, conflicts: [] } });
    await settle();
    expect(db.get('trip', 't1')?.name).toBe('Goa');
    openDialogs.value = 0;
    await settle();
    expect(host.holds).toEqual([true, false]);
    expect(db.get('trip', 't1')?.name).toBe('Goa, from the phone');
  });

  it('shows one conflict with Undo, which takes this PC’s value back once', async () => {
    await ready({ trip: [trip('t1', 'Goa, phone')] });
    host.handler!({
      kind: 'done',
      outcome: { changed: true, conflicts: [{ table: 'trip', id: 't1', column: 'name', kept: 'Goa, phone', other: 'Goa, PC', kept_from: 'client' }] },
    });
    await settle();
    const shown = toasts.value.find((t) => t.text.startsWith('Synced.'))!;
    expect(shown.text).toBe('Synced. “Goa, phone”: kept the phone’s name Goa, phone (the PC had Goa, PC).');
    expect(shown.action?.label).toBe('Undo');
    shown.action!.run();
    await settle();
    expect(db.get('trip', 't1')?.name).toBe('Goa, PC');
    expect(db.status.undoLabel.value).toBe('Took the PC’s value');
    expect(syncNotes.value[0]).toMatchObject({ switched: true });
    expect(JSON.stringify(host.batches.at(-1))).toContain('Goa, PC');
  });

  it('nudges a paired phone five seconds after the last change, and never an unpaired one', async () => {
    await ready({ trip: [trip('t1', 'Goa')] });
    db.commit('Edited', [db.patch('trip', 't1', { name: 'Goa 2' })]);
    await vi.advanceTimersByTimeAsync(6000);
    expect(host.nudges).toBe(0);
    host.info = { ...host.info, peers: [PHONE_PEER] };
    host.handler!({ kind: 'paired', peer: 'Pixel' });
    await settle();
    db.commit('Edited', [db.patch('trip', 't1', { name: 'Goa 3' })]);
    await vi.advanceTimersByTimeAsync(3000);
    db.commit('Edited', [db.patch('trip', 't1', { name: 'Goa 4' })]);
    await vi.advanceTimersByTimeAsync(4900);
    expect(host.nudges).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(host.nudges).toBe(1);
  });

  it('never runs a sync itself', async () => {
    host.info = { ...host.info, peers: [PHONE_PEER] };
    await ready({});
    expect(await run(null, true)).toBeNull();
    expect(host.nowCalls).toEqual([]);
  });
});

describe('the sync controller on a phone', () => {
  const PC_INFO: SyncInfo = { role: 'client', device_name: 'Pixel', peers: [{ ...PHONE_PEER, name: 'Desk' }], pairing: null, trouble: { error: null, at_ms: null, clock_off_min: null } };

  it('syncs at start when paired, and retries a busy PC after 15 seconds', async () => {
    host.info = PC_INFO;
    host.nowAnswers = [async () => Promise.reject('busy')];
    await ready({}, 'android');
    expect(host.nowCalls).toEqual([[null, true]]);
    await vi.advanceTimersByTimeAsync(14_900);
    expect(host.nowCalls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(host.nowCalls).toHaveLength(2);
    expect(texts()).toEqual([]);
  });

  it('tells the user who started a sync that the PC has a form open', async () => {
    host.info = PC_INFO;
    await ready({}, 'android');
    host.nowAnswers = [async () => Promise.reject('busy')];
    await run(null, true);
    expect(host.nowCalls.at(-1)).toEqual([null, false]);
    expect(texts()).toContain('A form is open on the PC. The phone syncs once it’s closed.');
  });

  it('marks a nudge during a sync and runs once more afterwards', async () => {
    host.info = PC_INFO;
    let release!: () => void;
    host.nowAnswers = [() => new Promise((done) => (release = () => done({ changed: false, conflicts: [] })))];
    await ready({}, 'android');
    expect(syncRunning.value).toBe(true);
    host.handler!({ kind: 'nudge' });
    host.handler!({ kind: 'nudge' });
    await settle();
    expect(host.nowCalls).toHaveLength(1);
    release();
    await settle();
    expect(host.nowCalls).toHaveLength(2);
    expect(syncRunning.value).toBe(false);
  });

  it('a nudge while a dialog is open waits for it to close', async () => {
    host.info = PC_INFO;
    await ready({}, 'android');
    openDialogs.value = 1;
    await settle();
    host.handler!({ kind: 'nudge' });
    await settle();
    expect(host.nowCalls).toHaveLength(1);
    openDialogs.value = 0;
    await settle();
    expect(host.nowCalls).toHaveLength(2);
  });
});
