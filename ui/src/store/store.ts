// The record store: a complete in-memory copy of the sixteen record tables. Screens read from
// memory; every edit becomes a change with a before and an after state, is applied to memory at
// once, pushed on the undo stack and written to the host as one `db_execute` batch through a
// queue that keeps batches in the order they were made.
import { batch, signal, type Signal } from '@preact/signals';
import { COLUMNS, TABLES, type RowOf, type TableName } from '../domain/records';
import type { AppInfo, RowSet, Statement } from '../platform/types';
import { isoAt, KEEP_DELETED_MS, uuid7 } from './ids';
import { storeText } from './labels';
import {
  entryStatements,
  normaliseRecord,
  purgeStatements,
  purgeTripStatements,
  selectSql,
  TRIP_ROW_TABLES,
  type Change,
  type Rec,
} from './sql';
import type { Stored } from './values';

/** What the store needs from the platform adapter. */
export interface StoreAdapter {
  info(): Promise<AppInfo>;
  selectRows(sql: string): Promise<RowSet>;
  execute(statements: Statement[]): Promise<void>;
}

/** How the store shows its messages (the shell's toasts). */
export interface Notifier {
  info(text: string, options?: { action?: { label: string; run: () => void }; key?: string; ms?: number }): void;
  error(text: string): void;
}

/** One step of the undo history: a label and the changes it made, in the order made. */
export interface Entry {
  readonly label: string;
  readonly changes: readonly Change[];
}

export interface CommitOptions {
  /**
   * The operation's own toast text for this change (for example "Deleted “Goa”."), shown with
   * the Undo action instead of the plain label.
   */
  announce?: string;
}

/** Observable status of the store, read by the shell and the screens. */
export interface StoreStatus {
  ready: Signal<boolean>;
  fatal: Signal<string | null>;
  locked: Signal<string | null>;
  dataDir: Signal<string>;
  encrypted: Signal<boolean>;
  android: Signal<boolean>;
  canUndo: Signal<boolean>;
  canRedo: Signal<boolean>;
  undoLabel: Signal<string>;
  redoLabel: Signal<string>;
  lastBackupAt: Signal<number | null>;
  lastBackupError: Signal<string | null>;
  saving: Signal<number>;
  readyMs: Signal<number | null>;
  commits: Signal<number>;
}

export interface StoreOptions {
  notify?: Notifier;
  /** The clock, in milliseconds since the epoch (tests pin it). */
  now?: () => number;
  /** A new record id (tests make them predictable). */
  newId?: () => string;
  /** Milliseconds since the page started loading. */
  sinceLoad?: () => number;
}

/** Thrown when the store is used before `init` gave it an adapter. */
const NO_ADAPTER = 'The record store is not connected to the data file yet.';

type Table = Map<string, Rec>;

const silent: Notifier = { info: () => {}, error: () => {} };

export class RecordStore {
  readonly status: StoreStatus = {
    ready: signal(false),
    fatal: signal<string | null>(null),
    locked: signal<string | null>(null),
    dataDir: signal(''),
    encrypted: signal(false),
    android: signal(false),
    canUndo: signal(false),
    canRedo: signal(false),
    undoLabel: signal(''),
    redoLabel: signal(''),
    lastBackupAt: signal<number | null>(null),
    lastBackupError: signal<string | null>(null),
    saving: signal(0),
    readyMs: signal<number | null>(null),
    commits: signal(0),
  };

  /** The newest committed entry, and the entry whose toast an operation already showed. */
  lastEntry: Entry | null = null;
  announced: Entry | null = null;
  /** True once anything was written since the last successful backup. */
  dirtySinceBackup = false;

  private undoStack: Entry[] = [];
  private redoStack: Entry[] = [];
  private tables = new Map<TableName, Table>(TABLES.map((t) => [t, new Map()]));
  // One version signal per table: reading a table subscribes to it, changing it bumps it.
  private versions = new Map<TableName, Signal<number>>(TABLES.map((t) => [t, signal(0)]));
  private liveCache = new Map<TableName, { version: number; rows: Rec[] }>();
  private allCache = new Map<TableName, { version: number; rows: Rec[] }>();
  private queue: Promise<void> = Promise.resolve();
  private writes = 0; // grows with every write handed to the queue
  private recovering: Promise<void> | null = null;
  private adapter: StoreAdapter | null = null;
  private notify: Notifier;
  private readonly now: () => number;
  private readonly makeId: () => string;
  private readonly sinceLoad: () => number;

  constructor(options: StoreOptions = {}) {
    this.notify = options.notify ?? silent;
    this.now = options.now ?? (() => Date.now());
    this.makeId = options.newId ?? (() => uuid7(this.now()));
    this.sinceLoad = options.sinceLoad ?? (() => performance.now());
  }

  setNotifier(notify: Notifier): void {
    this.notify = notify;
  }

  /** The adapter given to `init`, for the shell's own host calls. */
  get platform(): StoreAdapter | null {
    return this.adapter;
  }

  // ---- start-up -------------------------------------------------------------------------

  /**
   * Connects to the host: asks `info`; stops at the unlock screen when the key is needed or at
   * the fatal screen when the file failed to open; else purges records deleted more than 30
   * days ago, loads every table and becomes ready. Failures propagate to the caller.
   */
  async init(adapter: StoreAdapter): Promise<void> {
    this.adapter = adapter;
    const s = this.status;
    batch(() => {
      s.ready.value = false;
      s.readyMs.value = null;
      s.fatal.value = null;
    });
    const calls = takeEarlyStartup(adapter) ?? beginStartup(adapter, this.now());
    const info = await calls.info;
    batch(() => {
      s.dataDir.value = info.data_dir;
      s.encrypted.value = info.encrypted === true;
      s.android.value = info.os === 'android';
    });
    if (info.needs_key) {
      s.locked.value = info.key_problem ?? '';
      return;
    }
    s.locked.value = null;
    if (info.open_error) {
      s.fatal.value = info.open_error;
      return;
    }
    const data = await calls.tables;
    if (!data) return;
    batch(() => {
      this.replaceAll(data);
      s.ready.value = true;
      s.readyMs.value = Math.round(this.sinceLoad());
    });
  }

  // ---- reading --------------------------------------------------------------------------

  /** The record with this id, deleted or not, or undefined. */
  get<T extends TableName>(table: T, id: string | null | undefined): RowOf[T] | undefined {
    this.versionOf(table).value;
    if (id === null || id === undefined) return undefined;
    return this.tables.get(table)!.get(id) as RowOf[T] | undefined;
  }

  /** The records that are not deleted, in load order. The list is shared: do not change it. */
  live<T extends TableName>(table: T): readonly RowOf[T][] {
    const version = this.versionOf(table).value;
    const cached = this.liveCache.get(table);
    if (cached && cached.version === version) return cached.rows as unknown as RowOf[T][];
    const rows: Rec[] = [];
    for (const r of this.tables.get(table)!.values()) if (r['deleted_at'] === null) rows.push(r);
    this.liveCache.set(table, { version, rows });
    return rows as unknown as RowOf[T][];
  }

  /** Every record of a table, deleted ones included. The list is shared: do not change it. */
  all<T extends TableName>(table: T): readonly RowOf[T][] {
    const version = this.versionOf(table).value;
    const cached = this.allCache.get(table);
    if (cached && cached.version === version) return cached.rows as unknown as RowOf[T][];
    const rows = [...this.tables.get(table)!.values()];
    this.allCache.set(table, { version, rows });
    return rows as unknown as RowOf[T][];
  }

  /** The value of a setting that exists and is not deleted, else the default. */
  setting(key: string, fallback: string): string {
    const row = this.get('setting', key);
    return row && row.deleted_at === null ? row.value : fallback;
  }

  /** A new record id (version 7 UUID). */
  newId(): string {
    return this.makeId();
  }

  /** The current time as stored timestamps write it. */
  nowIso(): string {
    return isoAt(this.now());
  }

  // ---- building changes -----------------------------------------------------------------

  /**
   * A change that makes the record exactly as given: created_at kept from the stored record
   * (else the record's own, else now), updated_at now, deleted_at the record's own or null, so
   * a put of a deleted record brings it back unless the caller passes deleted_at.
   */
  put<T extends TableName>(table: T, record: Partial<RowOf[T]> & { id: string }): Change {
    const now = this.nowIso();
    const before = this.tables.get(table)!.get(record.id) ?? null;
    const given = record as Record<string, unknown>;
    const after = normaliseRecord(table, {
      ...given,
      created_at: before?.['created_at'] ?? given['created_at'] ?? now,
      updated_at: now,
      deleted_at: given['deleted_at'] ?? null,
    });
    return { table, before, after };
  }

  /** A change that lays the fields over the stored record, with updated_at now. */
  patch<T extends TableName>(table: T, id: string, fields: Partial<RowOf[T]>): Change {
    const before = this.tables.get(table)!.get(id);
    if (!before) throw new Error(storeText.missing(table, id));
    const after = normaliseRecord(table, { ...before, ...fields, id, updated_at: this.nowIso() });
    return { table, before, after };
  }

  /** A patch that marks the record deleted now. */
  softDelete(table: TableName, id: string): Change {
    return this.patch(table, id, { deleted_at: this.nowIso() });
  }

  /** A change that writes a setting (id = key). */
  putSetting(key: string, value: string): Change {
    return this.put('setting', { id: key, value });
  }

  // ---- writing --------------------------------------------------------------------------

  /**
   * Applies the changes to memory, pushes them as one undo entry, clears the redo stack and
   * writes them in one batch. Changes whose before and after are both null are dropped; with
   * none left nothing happens and null is returned. A value that cannot be stored throws
   * before anything changes.
   */
  commit(label: string, changes: readonly Change[], options: CommitOptions = {}): Entry | null {
    const kept = this.prepare(changes);
    if (kept.length === 0) return null;
    const statements = entryStatements(kept, 'do');
    const entry: Entry = { label, changes: kept };
    batch(() => {
      this.apply(kept, 'do');
      this.undoStack.push(entry);
      this.redoStack = [];
      this.lastEntry = entry;
      this.status.commits.value++;
      this.syncUndoState();
    });
    this.write(statements);
    const undo = { label: storeText.undo, run: () => this.undoIf(entry) };
    if (options.announce !== undefined) {
      this.announced = entry;
      this.notify.info(options.announce, { action: undo, key: 'undo' });
    } else {
      this.notify.info(label, { action: undo, key: 'undo', ms: 5000 });
    }
    return entry;
  }

  /** Applies and writes changes without an undo entry or a commit count (background fill-ins). */
  quiet(changes: readonly Change[]): void {
    const kept = this.prepare(changes);
    if (kept.length === 0) return;
    const statements = entryStatements(kept, 'do');
    batch(() => this.apply(kept, 'do'));
    this.write(statements);
  }

  /** Steps back the newest entry. */
  undo(): void {
    const entry = this.undoStack.pop();
    if (!entry) return;
    this.redoStack.push(entry);
    batch(() => {
      this.apply(entry.changes, 'undo');
      this.syncUndoState();
    });
    this.write(entryStatements(entry.changes, 'undo'));
    this.notify.info(storeText.undid(entry.label), { key: 'undo' });
  }

  /** Makes the newest undone entry again. */
  redo(): void {
    const entry = this.redoStack.pop();
    if (!entry) return;
    this.undoStack.push(entry);
    batch(() => {
      this.apply(entry.changes, 'do');
      this.syncUndoState();
    });
    this.write(entryStatements(entry.changes, 'do'));
    this.notify.info(storeText.redid(entry.label), { key: 'undo' });
  }

  /**
   * The Undo button of a toast: undoes the entry only while it is the newest; deeper in the
   * stack it explains instead; when it is gone (undone already, or cleared) nothing happens.
   */
  undoIf(entry: Entry): void {
    const top = this.undoStack[this.undoStack.length - 1];
    if (top === entry) this.undo();
    else if (this.undoStack.includes(entry)) this.notify.info(storeText.otherChanges);
  }

  /** Resolves once every write handed to the queue so far (and any made meanwhile) is done. */
  async flush(): Promise<void> {
    for (;;) {
      const q = this.queue;
      await q;
      if (q === this.queue) return;
    }
  }

  /**
   * Replaces memory with what the data file holds (every table, deleted records included) and
   * clears undo and redo. Waits for queued writes first; if a change is made while the tables
   * are being read, reads again once it is written, so memory never loses a change the file has.
   */
  async reload(): Promise<void> {
    for (;;) {
      await this.flush();
      const mark = this.writes;
      const data = await this.readAll();
      if (mark !== this.writes) continue;
      batch(() => this.replaceAll(data));
      return;
    }
  }

  /**
   * Removes a deleted trip and every row in it for good, in the data file (one batch) and in
   * memory, and drops every undo and redo entry that touches a removed record, so no undo can
   * bring back part of it. Not undoable.
   */
  purgeTrip(tripId: string): void {
    const trip = this.tables.get('trip')!.get(tripId);
    if (!trip) throw new Error(storeText.missing('trip', tripId));
    if (trip['deleted_at'] === null) throw new Error('Only a deleted trip can be deleted for good.');
    const removed = new Map<TableName, Set<string>>();
    for (const table of TRIP_ROW_TABLES) {
      const ids = new Set<string>();
      for (const r of this.tables.get(table)!.values()) if (r['trip_id'] === tripId) ids.add(r['id'] as string);
      removed.set(table, ids);
    }
    removed.set('trip', new Set([tripId]));
    const removedPlans = removed.get('item')!;
    const touches = (entry: Entry): boolean =>
      entry.changes.some((c) => {
        const id = (c.after ?? c.before)?.['id'] as string;
        if (removed.get(c.table)?.has(id)) return true;
        // A change that links an expense to a removed plan could not be written again.
        return (
          c.table === 'expense' &&
          [c.before, c.after].some((r) => r !== null && removedPlans.has(r['item_id'] as string))
        );
      });
    batch(() => {
      for (const [table, ids] of removed) {
        const rows = this.tables.get(table)!;
        for (const id of ids) rows.delete(id);
        if (ids.size > 0) this.bump(table);
      }
      const expenses = this.tables.get('expense')!;
      let relinked = false;
      for (const [id, r] of expenses) {
        if (r['item_id'] !== null && removedPlans.has(r['item_id'] as string)) {
          expenses.set(id, { ...r, item_id: null });
          relinked = true;
        }
      }
      if (relinked) this.bump('expense');
      this.undoStack = this.undoStack.filter((e) => !touches(e));
      this.redoStack = this.redoStack.filter((e) => !touches(e));
      if (this.lastEntry && touches(this.lastEntry)) this.lastEntry = null;
      if (this.announced && touches(this.announced)) this.announced = null;
      this.syncUndoState();
    });
    this.write(purgeTripStatements(tripId));
  }

  /** How many writes were handed to the queue so far (the backup uses it). */
  get writeCount(): number {
    return this.writes;
  }

  // ---- internals ------------------------------------------------------------------------

  private versionOf(table: TableName): Signal<number> {
    const v = this.versions.get(table);
    if (!v) throw new Error(`Unknown table ${String(table)}`);
    return v;
  }

  private bump(table: TableName): void {
    this.versionOf(table).value++;
  }

  // Drops no-op changes and normalises every record (throws on a value that cannot be stored).
  private prepare(changes: readonly Change[]): Change[] {
    return changes
      .filter((c) => c.before !== null || c.after !== null)
      .map((c) => ({
        table: c.table,
        before: c.before && normaliseRecord(c.table, c.before),
        after: c.after && normaliseRecord(c.table, c.after),
      }));
  }

  private apply(changes: readonly Change[], direction: 'do' | 'undo'): void {
    const ordered = direction === 'do' ? changes : [...changes].reverse();
    for (const c of ordered) {
      const target = direction === 'do' ? c.after : c.before;
      const other = direction === 'do' ? c.before : c.after;
      const rows = this.tables.get(c.table)!;
      if (target === null) rows.delete(other!['id'] as string);
      else rows.set(target['id'] as string, target);
      this.bump(c.table);
    }
  }

  private syncUndoState(): void {
    const s = this.status;
    const top = this.undoStack[this.undoStack.length - 1];
    const next = this.redoStack[this.redoStack.length - 1];
    s.canUndo.value = top !== undefined;
    s.undoLabel.value = top?.label ?? '';
    s.canRedo.value = next !== undefined;
    s.redoLabel.value = next?.label ?? '';
  }

  // Hands one batch to the queue, after every earlier one.
  private write(statements: Statement[]): void {
    const adapter = this.adapter;
    if (!adapter) throw new Error(NO_ADAPTER);
    this.writes++;
    this.dirtySinceBackup = true;
    this.status.saving.value++;
    this.queue = this.queue.then(async () => {
      try {
        await adapter.execute(statements);
      } catch (err) {
        this.notify.error(storeText.saveFailed(messageOf(err)));
        void this.recoverAfterFailedWrite();
      } finally {
        this.status.saving.value--;
      }
    });
  }

  // After a failed write: reload once the queue has drained, so memory again equals the data
  // file; if that fails too, the data file is out of reach.
  private recoverAfterFailedWrite(): Promise<void> {
    if (this.recovering) return this.recovering;
    this.recovering = (async () => {
      try {
        await Promise.resolve(); // let the failed write's link finish first
        await this.reload();
      } catch {
        this.status.fatal.value = storeText.lostContact;
      } finally {
        this.recovering = null;
      }
    })();
    return this.recovering;
  }

  private async readAll(): Promise<Map<TableName, Table>> {
    if (!this.adapter) throw new Error(NO_ADAPTER);
    return readTables(this.adapter);
  }

  private replaceAll(data: Map<TableName, Table>): void {
    for (const [table, rows] of data) {
      this.tables.set(table, rows);
      this.bump(table);
    }
    this.undoStack = [];
    this.redoStack = [];
    this.lastEntry = null;
    this.announced = null;
    this.syncUndoState();
  }
}

/** Every table's records, read through the adapter. */
async function readTables(adapter: StoreAdapter): Promise<Map<TableName, Table>> {
  // Each table's records are built as soon as its answer is in, while the larger answers are
  // still on their way; memory changes only once every table is read.
  const tables = await Promise.all(TABLES.map(async (t) => toRecords(t, await adapter.selectRows(selectSql(t)))));
  startupMark('answers');
  const data = new Map<TableName, Table>();
  TABLES.forEach((table, i) => data.set(table, tables[i]!));
  return data;
}

/**
 * The host calls of start-up, in their order: `app_info`; then, unless the host needs the key
 * or could not open the data file, the purge of records deleted more than 30 days before `now`;
 * then the sixteen table reads. `tables` is null when the host cannot load.
 */
export interface StartupCalls {
  readonly adapter: StoreAdapter;
  readonly info: Promise<AppInfo>;
  readonly tables: Promise<Map<TableName, Table> | null>;
}

/** Begins the host calls of start-up (see `StartupCalls`). */
export function beginStartup(adapter: StoreAdapter, now: number): StartupCalls {
  startupMark('info');
  const info = adapter.info();
  const tables = info.then(async (answer) => {
    if (answer.needs_key || answer.open_error) return null;
    startupMark('purge');
    await adapter.execute(purgeStatements(isoAt(now - KEEP_DELETED_MS)));
    startupMark('reads');
    return readTables(adapter);
  });
  // `init` awaits both; until it takes them over, a failure is not an unhandled one.
  info.catch(() => undefined);
  tables.catch(() => undefined);
  return { adapter, info, tables };
}

let earlyStartup: StartupCalls | null = null;

/**
 * Begins start-up's host calls as soon as the page's first script runs, while the rest of the
 * application is still loading; the store's `init` with the same adapter takes them over
 * (once), as if it had made them itself.
 */
export function startEarly(adapter: StoreAdapter, now = Date.now()): void {
  earlyStartup = beginStartup(adapter, now);
}

function takeEarlyStartup(adapter: StoreAdapter): StartupCalls | null {
  const calls = earlyStartup;
  earlyStartup = null;
  return calls && calls.adapter === adapter ? calls : null;
}

// Rows of one table as records keyed by column name.
function toRecords(table: TableName, set: RowSet): Table {
  const columns = set.columns;
  const known = COLUMNS[table] as readonly string[];
  const rows: Table = new Map();
  const width = columns.length;
  if (width === known.length && columns.every((c, i) => c === known[i])) {
    // The usual case: the host answered exactly the columns asked for, in order.
    for (const values of set.rows) {
      const r: Record<string, Stored> = {};
      for (let i = 0; i < width; i++) {
        const v = values[i];
        r[known[i]!] = v === undefined ? null : typeof v === 'boolean' ? (v ? 1 : 0) : v;
      }
      rows.set(r['id'] as string, r);
    }
    return rows;
  }
  for (const values of set.rows) {
    const r: Record<string, Stored> = {};
    for (const c of known) r[c] = null;
    for (let i = 0; i < columns.length; i++) {
      const v = values[i];
      r[columns[i]!] = typeof v === 'boolean' ? (v ? 1 : 0) : (v ?? null);
    }
    rows.set(r['id'] as string, r);
  }
  return rows;
}

/** The steps of start-up, marked on the page's timeline as they begin (see `startupPhases`). */
export const STARTUP_STEPS = ['info', 'purge', 'reads', 'answers'] as const;

function startupMark(step: (typeof STARTUP_STEPS)[number]): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  performance.clearMarks(`trekmoor-${step}`);
  performance.mark(`trekmoor-${step}`);
}

/**
 * Where the latest start-up's time went, in milliseconds from the start of loading the page:
 * when `app_info` was asked (the page's scripts had run), the purge was sent, the table reads
 * were sent, and all their answers were in (received, parsed and each table's records built
 * as its answer came); the store's memory was replaced after that. Empty where a step was not
 * reached.
 */
export function startupPhases(): Partial<Record<(typeof STARTUP_STEPS)[number], number>> {
  const out: Partial<Record<(typeof STARTUP_STEPS)[number], number>> = {};
  if (typeof performance === 'undefined' || typeof performance.getEntriesByName !== 'function') return out;
  for (const step of STARTUP_STEPS) {
    const mark = performance.getEntriesByName(`trekmoor-${step}`, 'mark').at(-1);
    if (mark) out[step] = Math.round(mark.startTime);
  }
  return out;
}

/** The message of a failure as the adapter normalised it. */
export function messageOf(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return 'Unexpected error';
}
