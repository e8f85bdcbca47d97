import { effect } from '@preact/signals';
import { beforeEach, describe, expect, it } from 'vitest';
import { COLUMNS, TABLES, type TableName } from '../domain/records';
import type { AppInfo, RowSet, Statement } from '../platform/types';
import { RecordStore, STARTUP_STEPS, startEarly, startupPhases, type Notifier, type StoreAdapter } from './store';

// ---- fixture ------------------------------------------------------------------------------

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 2, 10, 12, 0, 0); // 2026-03-10T12:00:00.000Z
const iso = (ms: number) => new Date(ms).toISOString();

type Row = { id: string } & Record<string, string | number | null>;

const info = (over: Partial<AppInfo> = {}): AppInfo => ({
  data_dir: '/data',
  db_path: '/data/travel.db',
  backup_dir: '/data/backups',
  version: '0.1.0',
  open_error: null,
  needs_key: false,
  key_problem: null,
  encrypted: true,
  os: 'linux',
  ...over,
});

/** A host double: rows per table for reads; records every batch; can fail or hold writes. */
class FakeHost implements StoreAdapter {
  rows: Partial<Record<TableName, Row[]>> = {};
  batches: Statement[][] = [];
  selects: string[] = [];
  appInfo = info();
  failWrites: string | null = null;
  failReads: string | null = null;
  held: Array<() => void> = [];
  hold = false;
  infos = 0;

  async info() {
    this.infos++;
    return this.appInfo;
  }
  async selectRows(sql: string): Promise<RowSet> {
    this.selects.push(sql);
    if (this.failReads) throw new Error(this.failReads);
    const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
    const columns = [...COLUMNS[table]] as string[];
    return { columns, rows: (this.rows[table] ?? []).map((r) => columns.map((c) => r[c] ?? null)) };
  }
  async execute(statements: Statement[]) {
    if (this.hold) await new Promise<void>((resolve) => this.held.push(resolve));
    this.batches.push(statements);
    if (this.failWrites) throw new Error(this.failWrites);
  }
}

class Toasts implements Notifier {
  shown: Array<{ kind: 'info' | 'error'; text: string; key?: string; ms?: number; action?: { label: string; run: () => void } }> = [];
  info(text: string, o: { action?: { label: string; run: () => void }; key?: string; ms?: number } = {}) {
    this.shown.push({ kind: 'info', text, ...o });
  }
  error(text: string) {
    this.shown.push({ kind: 'error', text });
  }
  get texts() {
    return this.shown.map((t) => t.text);
  }
}

const stamps = (created = '2026-01-01T00:00:00.000Z', deleted: string | null = null) => ({
  created_at: created,
  updated_at: created,
  deleted_at: deleted,
});

const trip = (id: string, name: string, extra: Partial<Row> = {}): Row => ({
  id,
  name,
  start_date: '2026-03-01',
  end_date: '2026-03-20',
  home_currency: 'INR',
  main_currency: 'INR',
  color: '#3B6FD4',
  notes: '',
  status: 'planned',
  summary_only: 0,
  summary_total_minor: null,
  budget_minor: null,
  wrap_note: '',
  wrapped_at: null,
  kind: 'personal',
  ...stamps(),
  ...extra,
});

const plan = (id: string, tripId: string): Row => ({
  id, trip_id: tripId, type: 'stay', subtype: '', title: `Hotel ${id}`, from_city_id: null, city_id: null,
  address: '', start_local: '2026-03-02T14:00', start_tz: 'Asia/Kolkata', end_local: '2026-03-03T11:00',
  end_tz: 'Asia/Kolkata', planned_minor: null, planned_currency: null, booking_ref: '', notes: '', status: 'planned',
  unplanned: 0, actual_start: null, actual_end: null, booking_status: 'not_needed', cancel_by: null, pay_by: null,
  start_time_set: 1, end_time_set: 1, paid_minor: null, paid_by: null, stay_verdict: null, stay_note: '',
  place_name: '', driver_name: '', driver_phone: '', ...stamps(),
});

const expense = (id: string, tripId: string, itemId: string | null): Row => ({
  id, trip_id: tripId, date: '2026-03-02', amount_minor: 150000, currency: 'INR', home_minor: 150000,
  category_id: 'cat-stay', item_id: itemId, method: 'card', for_whom: null, note: '', paid_by: null, ...stamps(),
});

const budget = (id: string, tripId: string): Row => ({
  id, trip_id: tripId, category_id: 'cat-food', amount_minor: 5000, ...stamps(),
});

let host: FakeHost;
let toasts: Toasts;
let clock: number;
let ids: number;
let store: RecordStore;

async function ready(rows: Partial<Record<TableName, Row[]>> = {}) {
  host.rows = rows;
  await store.init(host);
  host.batches = [];
  host.selects = [];
  return store;
}

beforeEach(() => {
  host = new FakeHost();
  toasts = new Toasts();
  clock = NOW;
  ids = 0;
  store = new RecordStore({
    notify: toasts,
    now: () => clock,
    newId: () => `id-${++ids}`,
    sinceLoad: () => 1234.4,
  });
});

// ---- start-up -----------------------------------------------------------------------------

describe('init', () => {
  it('purges, then loads all sixteen tables, then is ready', async () => {
    await store.init(host);
    expect(host.batches).toHaveLength(1);
    expect(host.batches[0]).toHaveLength(24);
    // the cut-off is now less 30 days
    expect(host.batches[0]!.every((s) => s.params?.[0] === '2026-02-08T12:00:00.000Z')).toBe(true);
    expect(host.selects).toEqual(TABLES.map((t) => `SELECT ${COLUMNS[t].join(', ')} FROM ${t}`));
    expect(store.status.ready.value).toBe(true);
    expect(store.status.readyMs.value).toBe(1234);
    expect(store.status.dataDir.value).toBe('/data');
    expect(store.status.encrypted.value).toBe(true);
  });

  it('marks on the page timeline when each step of start-up began, in order', async () => {
    for (const step of STARTUP_STEPS) performance.clearMarks(`trekmoor-${step}`);
    const seen: string[][] = [];
    class Watching extends FakeHost {
      override async info() {
        seen.push(Object.keys(startupPhases()));
        return super.info();
      }
      override async execute(statements: Statement[]) {
        seen.push(Object.keys(startupPhases()));
        return super.execute(statements);
      }
      override async selectRows(sql: string) {
        if (this.selects.length === 0) seen.push(Object.keys(startupPhases()));
        return super.selectRows(sql);
      }
    }
    await store.init(new Watching());
    expect(seen).toEqual([['info'], ['info', 'purge'], ['info', 'purge', 'reads']]);
    const phases = startupPhases();
    const times = STARTUP_STEPS.map((step) => phases[step]);
    expect(times.every((t) => typeof t === 'number')).toBe(true);
    expect([...times].sort((a, b) => a! - b!)).toEqual(times);
  });

  const stops: Array<[string, ReturnType<typeof info>, string | null, string | null]> = [
    ['needs the key with a problem text', info({ needs_key: true, key_problem: 'The key file is damaged.' }), 'The key file is damaged.', null],
    ['needs the key without a text', info({ needs_key: true, key_problem: null }), '', null],
    ['could not open the file', info({ open_error: 'The data file is damaged.' }), null, 'The data file is damaged.'],
  ];
  it.each(stops.flatMap((c) => [[...c, 'init makes the calls'] as const, [...c, 'the calls were begun early'] as const]))(
    'stops when the host %s, before touching the data (%s)',
    async (_what, appInfo, locked, fatal, how) => {
      host.appInfo = appInfo;
      if (how === 'the calls were begun early') {
        startEarly(host, NOW);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      await store.init(host);
      expect(store.status.locked.value).toBe(locked);
      expect(store.status.fatal.value).toBe(fatal);
      expect(store.status.ready.value).toBe(false);
      expect(host.batches).toEqual([]);
      expect(host.selects).toEqual([]);
    },
  );

  it('runs again after an unlock and clears the lock', async () => {
    host.appInfo = info({ needs_key: true, key_problem: '' });
    await store.init(host);
    expect(store.status.locked.value).toBe('');
    host.appInfo = info();
    await store.init(host);
    expect(store.status.locked.value).toBeNull();
    expect(store.status.ready.value).toBe(true);
  });

  it('reports the android kind from the host', async () => {
    host.appInfo = info({ os: 'android' });
    await store.init(host);
    expect(store.status.android.value).toBe(true);
  });

  it('lets a failed read reach the caller', async () => {
    host.failReads = 'The database is not open.';
    await expect(store.init(host)).rejects.toThrow('The database is not open.');
    expect(store.status.ready.value).toBe(false);
  });
});

describe('start-up begun early', () => {
  // Lets every call already made run to its end, as the page does while the application loads.
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('init takes over the calls begun with its adapter instead of making them again', async () => {
    host.rows = { trip: [trip('a', 'Goa')] };
    startEarly(host, NOW);
    await settle();
    expect(host.infos).toBe(1);
    expect(host.batches).toHaveLength(1);
    expect(host.selects).toHaveLength(TABLES.length);
    await store.init(host);
    expect(host.infos).toBe(1);
    expect(host.batches).toHaveLength(1);
    expect(host.selects).toHaveLength(TABLES.length);
    expect(host.batches[0]!.every((s) => s.params?.[0] === '2026-02-08T12:00:00.000Z')).toBe(true);
    expect(store.status.ready.value).toBe(true);
    expect(store.get('trip', 'a')?.name).toBe('Goa');
  });

  it('init with another adapter makes its own calls, and calls begun early are taken only once', async () => {
    const other = new FakeHost();
    startEarly(other, NOW);
    await store.init(host);
    expect(host.infos).toBe(1);
    expect(host.selects).toHaveLength(TABLES.length);
    // After an unlock, init runs again with the same adapter: nothing begun early is left.
    startEarly(host, NOW);
    await store.init(host);
    await store.init(host);
    expect(host.infos).toBe(3);
  });

  it('a failure while nobody waits yet reaches init, not the page as an unhandled one', async () => {
    host.failReads = 'The database is not open.';
    startEarly(host, NOW);
    await settle();
    await expect(store.init(host)).rejects.toThrow('The database is not open.');
    expect(store.status.ready.value).toBe(false);
  });
});

// ---- reading ------------------------------------------------------------------------------

describe('reading', () => {
  it('hands out records, live ones and settings', async () => {
    await ready({
      trip: [trip('a', 'Goa'), trip('b', 'Old', { deleted_at: iso(NOW - DAY) })],
      setting: [
        { id: 'theme', value: 'dark', ...stamps() },
        { id: 'home_tz', value: 'Asia/Dubai', ...stamps('2026-01-01T00:00:00.000Z', '2026-02-01T00:00:00.000Z') },
      ],
    });
    expect(store.get('trip', 'a')?.name).toBe('Goa');
    expect(store.get('trip', 'zz')).toBeUndefined();
    expect(store.get('trip', null)).toBeUndefined();
    expect(store.live('trip').map((t) => t.id)).toEqual(['a']);
    expect(store.all('trip').map((t) => t.id)).toEqual(['a', 'b']);
    expect(store.setting('theme', 'system')).toBe('dark');
    expect(store.setting('home_tz', 'Asia/Kolkata')).toBe('Asia/Kolkata'); // deleted → default
    expect(store.setting('number_format', 'IN')).toBe('IN');
  });

  it('keys rows by the column names the host reports, a missing column reading as null', async () => {
    host.selectRows = async (sql: string) =>
      sql.endsWith('FROM setting')
        ? { columns: ['value', 'id', 'updated_at'], rows: [['dark', 'theme', 'u'], [true, 'flag', 'u']] }
        : { columns: [], rows: [] };
    await store.init(host);
    expect(store.get('setting', 'theme')).toEqual({ id: 'theme', value: 'dark', created_at: null, updated_at: 'u', deleted_at: null });
    expect(store.get('setting', 'flag')?.value).toBe(1);
  });

  it('lets a screen subscribe to one table', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    const seen: string[] = [];
    const stop = effect(() => {
      seen.push(store.live('trip').map((t) => t.name).join(','));
    });
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'Goa 2026' })]);
    store.commit('Changed the theme', [store.putSetting('theme', 'dark')]); // another table
    stop();
    expect(seen).toEqual(['Goa', 'Goa 2026']);
  });
});

// ---- building changes ----------------------------------------------------------------------

describe('building changes', () => {
  it('put of a new record: created_at of its own or now, updated_at now, deleted_at null', async () => {
    await ready();
    clock = Date.UTC(2026, 2, 10, 12, 30);
    const c = store.put('setting', { id: 'theme', value: 'dark' });
    expect(c.before).toBeNull();
    expect(c.after).toEqual({
      id: 'theme', value: 'dark', created_at: '2026-03-10T12:30:00.000Z',
      updated_at: '2026-03-10T12:30:00.000Z', deleted_at: null,
    });
    const own = store.put('setting', { id: 'x', value: '1', created_at: '2025-01-01T00:00:00.000Z' });
    expect(own.after?.['created_at']).toBe('2025-01-01T00:00:00.000Z');
  });

  it('put over a deleted record keeps created_at and brings it back', async () => {
    await ready({ trip: [trip('a', 'Goa', { deleted_at: '2026-03-01T00:00:00.000Z' })] });
    const { deleted_at: _gone, ...stored } = store.get('trip', 'a')!;
    const c = store.put('trip', { ...stored, name: 'Goa again', created_at: 'ignored' });
    expect(c.after?.['created_at']).toBe('2026-01-01T00:00:00.000Z');
    expect(c.after?.['deleted_at']).toBeNull();
    expect(c.after?.['updated_at']).toBe(iso(NOW));
  });

  it('patch lays fields over the stored record; a missing record fails', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    const c = store.patch('trip', 'a', { name: 'Kerala', summary_only: true as never });
    expect(c.after?.['name']).toBe('Kerala');
    expect(c.after?.['summary_only']).toBe(1);
    expect(c.after?.['updated_at']).toBe(iso(NOW));
    expect(c.after?.['start_date']).toBe('2026-03-01');
    expect(() => store.patch('trip', 'nope', { name: 'x' })).toThrow('Missing trip nope');
  });

  it('softDelete sets deleted_at to now', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    expect(store.softDelete('trip', 'a').after?.['deleted_at']).toBe(iso(NOW));
  });

  it('refuses values that cannot be stored before anything changes', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    expect(() => store.commit('x', [store.patch('trip', 'a', { budget_minor: Number.NaN })])).toThrow('Invalid number');
    expect(() => store.commit('x', [store.patch('trip', 'a', { notes: ['a'] as never })])).toThrow(
      'Only text and numbers can be stored.',
    );
    expect(store.get('trip', 'a')?.budget_minor).toBeNull();
    expect(store.status.commits.value).toBe(0);
    await store.flush();
    expect(host.batches).toEqual([]);
  });
});

// ---- committing, undo and redo -------------------------------------------------------------

describe('commit, undo and redo', () => {
  it('a new record: one batch, an undo entry, the undo toast', async () => {
    await ready();
    const id = store.newId();
    const entry = store.commit('Added Hotel', [store.put('budget', { ...budget(id, 't'), created_at: undefined } as never)]);
    await store.flush();
    expect(host.batches).toHaveLength(1);
    expect(host.batches[0]).toHaveLength(1);
    expect(host.batches[0]![0]!.sql).toBe(
      'INSERT INTO budget (id, trip_id, category_id, amount_minor, created_at, updated_at, deleted_at) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET trip_id = excluded.trip_id, ' +
        'category_id = excluded.category_id, amount_minor = excluded.amount_minor, created_at = excluded.created_at, ' +
        'updated_at = excluded.updated_at, deleted_at = excluded.deleted_at',
    );
    expect(host.batches[0]![0]!.params).toEqual(['id-1', 't', 'cat-food', 5000, iso(NOW), iso(NOW), null]);
    expect(store.status.commits.value).toBe(1);
    expect(store.status.canUndo.value).toBe(true);
    expect(store.status.undoLabel.value).toBe('Added Hotel');
    expect(store.lastEntry).toBe(entry);
    expect(toasts.shown).toMatchObject([{ kind: 'info', text: 'Added Hotel', key: 'undo', ms: 5000, action: { label: 'Undo' } }]);
  });

  it('an unchanged edit names only updated_at', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    store.commit('Edited Goa', [store.put('trip', { ...store.get('trip', 'a')! })]);
    await store.flush();
    expect(host.batches[0]![0]!.sql).toMatch(/ON CONFLICT\(id\) DO UPDATE SET updated_at = excluded\.updated_at$/);
  });

  it('a commit of no-op changes adds no entry and writes nothing', async () => {
    await ready();
    expect(store.commit('Nothing', [])).toBeNull();
    expect(store.commit('Nothing', [{ table: 'trip', before: null, after: null }])).toBeNull();
    await store.flush();
    expect(host.batches).toEqual([]);
    expect(store.status.commits.value).toBe(0);
    expect(store.status.canUndo.value).toBe(false);
    expect(toasts.shown).toEqual([]);
  });

  it('undo of a creation deletes the row; redo inserts it again with the same id and timestamps', async () => {
    await ready();
    store.commit('Added a budget', [store.put('budget', budget('b1', 't'))]);
    const inserted = host.batches.length; // not yet flushed: batches arrive in order
    await store.flush();
    const insert = host.batches[inserted]![0]!;
    clock += 60_000;
    store.undo();
    await store.flush();
    expect(store.get('budget', 'b1')).toBeUndefined();
    expect(host.batches[1]).toEqual([{ sql: 'DELETE FROM budget WHERE id = ?', params: ['b1'] }]);
    expect(store.status.canUndo.value).toBe(false);
    expect(store.status.canRedo.value).toBe(true);
    expect(store.status.redoLabel.value).toBe('Added a budget');
    clock += 60_000;
    store.redo();
    await store.flush();
    expect(host.batches[2]).toEqual([insert]);
    expect(store.get('budget', 'b1')?.created_at).toBe('2026-01-01T00:00:00.000Z');
    expect(store.get('budget', 'b1')?.updated_at).toBe(iso(NOW));
    expect(insert.params?.slice(4)).toEqual(['2026-01-01T00:00:00.000Z', iso(NOW), null]);
    expect(toasts.texts).toEqual(['Added a budget', 'Undid: Added a budget', 'Redid: Added a budget']);
  });

  it('undo writes an entry of several changes in reverse order, in one batch', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    store.commit('Duplicated Goa as Goa 2', [
      store.put('trip', trip('b', 'Goa 2')),
      store.put('budget', budget('b1', 'b')),
      store.patch('trip', 'a', { notes: 'copied' }),
    ]);
    store.undo();
    await store.flush();
    expect(host.batches).toHaveLength(2);
    const undo = host.batches[1]!;
    expect(undo.map((s) => s.sql.slice(0, 30))).toEqual([
      'INSERT INTO trip (id, name, st',
      'DELETE FROM budget WHERE id = ',
      'DELETE FROM trip WHERE id = ?',
    ]);
    expect(undo[0]!.sql).toMatch(/DO UPDATE SET notes = excluded\.notes, updated_at = excluded\.updated_at$/);
    expect(undo[0]!.params?.[7]).toBe('');
    expect(store.get('trip', 'a')?.notes).toBe('');
    expect(store.get('trip', 'b')).toBeUndefined();
  });

  it('a new commit clears the redo stack', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'A' })]);
    store.undo();
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'B' })]);
    expect(store.status.canRedo.value).toBe(false);
    store.redo();
    expect(store.get('trip', 'a')?.name).toBe('B');
  });

  it('undo and redo with empty stacks do nothing', async () => {
    await ready();
    store.undo();
    store.redo();
    await store.flush();
    expect(host.batches).toEqual([]);
    expect(toasts.shown).toEqual([]);
  });

  it('an announced change shows its own text with the Undo action', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    const entry = store.commit('Deleted Goa', [store.softDelete('trip', 'a')], {
      announce: 'Deleted Goa. You can restore it from Recently deleted for 30 days.',
    });
    expect(store.announced).toBe(entry);
    expect(toasts.shown).toHaveLength(1);
    expect(toasts.shown[0]).toMatchObject({
      text: 'Deleted Goa. You can restore it from Recently deleted for 30 days.',
      key: 'undo',
      action: { label: 'Undo' },
    });
    toasts.shown[0]!.action!.run();
    expect(store.get('trip', 'a')?.deleted_at).toBeNull();
  });

  it('the Undo of an old toast: newest undoes, deeper explains, gone does nothing', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    const first = store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'A' })])!;
    const second = store.commit('Edited A', [store.patch('trip', 'a', { name: 'B' })])!;
    store.undoIf(first);
    expect(store.get('trip', 'a')?.name).toBe('B');
    expect(toasts.texts.at(-1)).toBe('Other changes were made after this. Press Ctrl+Z to step back through them.');
    store.undoIf(second);
    expect(store.get('trip', 'a')?.name).toBe('A');
    const count = toasts.shown.length;
    store.undoIf(second); // already undone
    expect(toasts.shown.length).toBe(count);
    expect(store.get('trip', 'a')?.name).toBe('A');
  });

  it('quiet writes without an undo entry or a commit count', async () => {
    await ready();
    store.quiet([store.put('setting', { id: 'x', value: '1' })]);
    await store.flush();
    expect(host.batches).toHaveLength(1);
    expect(store.status.commits.value).toBe(0);
    expect(store.status.canUndo.value).toBe(false);
    expect(toasts.shown).toEqual([]);
  });
});

// ---- the write queue -----------------------------------------------------------------------

describe('write queue', () => {
  it('sends batches in the order the changes were made, one at a time, counting writes in flight', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    host.hold = true;
    store.commit('one', [store.patch('trip', 'a', { name: '1' })]);
    store.commit('two', [store.patch('trip', 'a', { name: '2' })]);
    expect(store.status.saving.value).toBe(2);
    expect(store.dirtySinceBackup).toBe(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(host.held).toHaveLength(1); // the second waits for the first
    host.held.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(host.held).toHaveLength(1);
    expect(store.status.saving.value).toBe(1);
    host.held.shift()!();
    await store.flush();
    expect(store.status.saving.value).toBe(0);
    expect(host.batches.map((b) => b[0]!.params?.[1])).toEqual(['1', '2']);
  });

  it('a failed write shows its message and reloads the stored state, clearing undo and redo', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'Stored first' })]);
    await store.flush();
    host.rows = { trip: [{ ...host.rows.trip![0]!, name: 'Stored first' }] };
    host.failWrites = 'database is locked';
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'Also never stored' })]);
    expect(store.get('trip', 'a')?.name).toBe('Also never stored');
    await store.flush();
    await store.flush();
    await new Promise((r) => setTimeout(r, 0));
    expect(toasts.shown.filter((t) => t.kind === 'error').map((t) => t.text)).toEqual([
      "Couldn't save the change: database is locked",
    ]);
    expect(store.get('trip', 'a')?.name).toBe('Stored first');
    expect(store.status.canUndo.value).toBe(false);
    expect(store.status.fatal.value).toBeNull();
  });

  it('later writes in the queue still run after a failure', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    host.hold = true;
    store.commit('one', [store.patch('trip', 'a', { name: '1' })]);
    store.commit('two', [store.patch('trip', 'a', { name: '2' })]);
    host.failWrites = 'disk I/O error';
    await Promise.resolve();
    await Promise.resolve();
    host.held.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    host.failWrites = null;
    host.held.shift()!();
    host.hold = false;
    await new Promise((r) => setTimeout(r, 0));
    await store.flush();
    expect(host.batches).toHaveLength(2);
    expect(toasts.shown.filter((t) => t.kind === 'error')).toHaveLength(1);
  });

  it('a failed reload after a failed write sets the fatal state', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    host.failWrites = 'disk I/O error';
    host.failReads = 'The database is not open.';
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'x' })]);
    await store.flush();
    await new Promise((r) => setTimeout(r, 0));
    expect(store.status.fatal.value).toBe('Trekmoor lost contact with its data file. Restart the app.');
  });

  it('reload waits for the queue, then replaces memory and clears undo and redo', async () => {
    await ready({ trip: [trip('a', 'Goa')] });
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'A' })]);
    store.undo();
    store.commit('Edited Goa', [store.patch('trip', 'a', { name: 'B' })]);
    host.rows = { trip: [trip('a', 'From a sync')] };
    await store.reload();
    expect(host.batches).toHaveLength(3);
    expect(store.get('trip', 'a')?.name).toBe('From a sync');
    expect(store.status.canUndo.value).toBe(false);
    expect(store.status.canRedo.value).toBe(false);
    expect(store.lastEntry).toBeNull();
  });
});

// ---- deleting for good ---------------------------------------------------------------------

describe('purgeTrip', () => {
  const rows = () => ({
    trip: [trip('gone', 'Goa', { deleted_at: iso(NOW - 2 * DAY) }), trip('kept', 'Kerala')],
    item: [plan('p1', 'gone'), plan('p2', 'kept')],
    expense: [expense('e1', 'gone', 'p1'), expense('e2', 'kept', 'p1'), expense('e3', 'kept', 'p2')],
    budget: [budget('b1', 'gone'), budget('b2', 'kept')],
  });

  it('removes the trip and its rows, unlinks other expenses and writes one batch', async () => {
    await ready(rows());
    store.purgeTrip('gone');
    await store.flush();
    expect(host.batches).toHaveLength(1);
    expect(host.batches[0]!.map((s) => s.params)).toEqual(Array(10).fill(['gone']));
    expect(store.get('trip', 'gone')).toBeUndefined();
    expect(store.get('item', 'p1')).toBeUndefined();
    expect(store.get('expense', 'e1')).toBeUndefined();
    expect(store.get('budget', 'b1')).toBeUndefined();
    expect(store.get('expense', 'e2')?.item_id).toBeNull();
    expect(store.get('expense', 'e2')?.updated_at).toBe('2026-01-01T00:00:00.000Z');
    expect(store.get('expense', 'e3')?.item_id).toBe('p2');
    expect(store.get('budget', 'b2')).toBeDefined();
    expect(store.status.commits.value).toBe(0);
  });

  it('drops every undo and redo entry that touches a removed record', async () => {
    await ready(rows());
    store.commit('Edited Kerala', [store.patch('trip', 'kept', { notes: 'n' })]);
    store.commit('Changed the budget', [store.patch('budget', 'b1', { amount_minor: 1 })]);
    store.commit('Edited an expense', [store.patch('expense', 'e2', { note: 'hotel' })]); // links to p1
    store.commit('Edited Hotel p1', [store.patch('item', 'p1', { notes: 'x' })]);
    store.undo(); // the plan edit is now on the redo stack
    store.purgeTrip('gone');
    expect(store.status.canRedo.value).toBe(false);
    expect(store.status.undoLabel.value).toBe('Edited Kerala');
    expect(store.lastEntry).toBeNull();
    store.undo();
    expect(store.status.canUndo.value).toBe(false);
    expect(store.get('trip', 'gone')).toBeUndefined();
    expect(store.get('budget', 'b1')).toBeUndefined();
  });

  it('refuses a trip that is not deleted', async () => {
    await ready(rows());
    expect(() => store.purgeTrip('kept')).toThrow('Only a deleted trip can be deleted for good.');
    expect(() => store.purgeTrip('none')).toThrow('Missing trip none');
  });
});
