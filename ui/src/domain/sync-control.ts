// The rules of the sync controller: when a sync may run, what a hold does, how failures are
// retried or shown, the notes made from the conflicts of a sync, switching a conflict back,
// and the texts of the sync screen (pairing code, sync times, clock warning).
//
// The controller in app/sync.ts keeps a `ControlState` and feeds it events through the
// functions here; each answers the next state and what the controller should do, so the
// whole sequence can be checked without timers or a host.

import type { Change } from './changes';
import type { ChangeMaker, EditResult } from './edits';
import { edit, refuse } from './edits';
import { label } from './labels';
import { formatAmount, isCurrency, type NumberFormat } from './money';
import { kindLabel, STAY_VERDICT_LABELS } from './plans';
import { TABLES, type StayVerdict, type TableName } from './records';
import { clockText, SHORT_MONTHS, toLocal, type TimeFormat } from './time';

// ---------------------------------------------------------------------------------------------
// Texts

export const SYNC_TEXT = {
  paired: (peer: string) => `Paired with ${peer}. It syncs on its own from now on.`,
  busyByUser: 'A form is open on the PC. The phone syncs once it’s closed.',
  retrying: 'Trying again in a moment.',
  synced: (note: string) => `Synced. ${note}.`,
  syncedMany: (n: number) => `Synced. ${n} fields were changed on both. See Settings, Sync.`,
  switched: 'Switched to the other value',
  recordGone: 'That record isn’t here any more.',
  clock: (device: string, minutes: number) =>
    `The ${device}’s clock is ${Math.abs(minutes)} minutes ${minutes > 0 ? 'ahead of' : 'behind'} this one. Syncs still work, but when the same thing is changed on both, the later change is judged by the clocks: set both to the right time.`,
} as const;

/** How long the toast of one conflict stays (it carries an Undo action) and of several. */
export const ONE_CONFLICT_MS = 12_000;
export const MANY_CONFLICTS_MS = 9_000;
/** A sync answered "busy" or "changed-meanwhile" is tried again after this long. */
export const RETRY_MS = 15_000;
/** After the last committed change, the controller waits this long before a sync or nudge. */
export const AFTER_CHANGE_MS = 5_000;
/** The phone syncs on its own this often. */
export const PHONE_EVERY_MS = 120_000;

/** The host's codes that the interface recognises and never shows as they are. */
export const CODES = { chooseFirst: 'choose-first', busy: 'busy', changedMeanwhile: 'changed-meanwhile' } as const;

/** This device's role in sync: `host` on a PC, `client` on a phone. */
export type Role = 'host' | 'client';
export type SyncMode = 'merge' | 'replace' | 'push';

/** The word for the other device ("phone" on the PC, "PC" on the phone) and for this one. */
export function otherDevice(role: Role): 'phone' | 'PC' {
  return role === 'host' ? 'phone' : 'PC';
}

// ---------------------------------------------------------------------------------------------
// Running, holding, retrying

/** A request to sync: with a chosen mode or none, started by the user or not. */
export interface RunRequest {
  mode: SyncMode | null;
  byUser: boolean;
}

/** A run is automatic when it was started neither by the user nor with a chosen mode. */
export function isAuto(request: RunRequest): boolean {
  return !request.byUser && request.mode === null;
}

export interface ControlState {
  /** A dialog or quick add is open: reloads wait, automatic runs wait. */
  readonly held: boolean;
  /** A sync is running. */
  readonly running: boolean;
  /** An automatic request came while a sync was running: run once more afterwards. */
  readonly again: boolean;
  /** A run that waits for the hold to end. */
  readonly waiting: RunRequest | null;
  /** A sync changed the data while held: reload when the hold ends. */
  readonly reloadDue: boolean;
}

export const INITIAL: ControlState = Object.freeze({ held: false, running: false, again: false, waiting: null, reloadDue: false });

/** What the controller knows about the device when a run is asked for. */
export interface RunContext {
  /** The phone kind (only a phone starts syncs). */
  phone: boolean;
  /** The record store is ready. */
  ready: boolean;
  /** The device is paired. */
  paired: boolean;
  /** A first-sync or after-restore choice is due. */
  choiceDue: boolean;
}

/** `start`: call the host; `again`: marked to run once the current one ends; `wait`: waits for the hold; `skip`: nothing. */
export type RunDecision = 'start' | 'again' | 'wait' | 'skip';

/**
 * Decides a request to sync. Only a ready, paired phone syncs. While one runs, a second
 * automatic request marks "again" and is dropped; while a choice is due, only a run with a
 * chosen mode goes ahead; while held, an automatic run waits.
 */
export function requestRun(state: ControlState, request: RunRequest, ctx: RunContext): { state: ControlState; decision: RunDecision } {
  if (!ctx.phone || !ctx.ready || !ctx.paired) return { state, decision: 'skip' };
  if (state.running) {
    if (isAuto(request)) return { state: { ...state, again: true }, decision: 'again' };
    return { state, decision: 'skip' };
  }
  if (ctx.choiceDue && request.mode === null) return { state, decision: 'skip' };
  if (state.held && isAuto(request)) return { state: { ...state, waiting: request }, decision: 'wait' };
  return { state: { ...state, running: true }, decision: 'start' };
}

/** A run ended (well or not): whether to run again because a request came meanwhile. */
export function runEnded(state: ControlState): { state: ControlState; runAgain: boolean } {
  return { state: { ...state, running: false, again: false }, runAgain: state.again };
}

/** What the controller does when a run fails. */
export interface FailureAction {
  /** Try again after this many milliseconds (as an automatic run with the same mode), or never. */
  retryMs: number | null;
  /** The error toast to show, or null. */
  show: string | null;
}

/**
 * A failed run: "choose-first" is silent; "busy" and "changed-meanwhile" are tried again after
 * 15 seconds (a run started by the user says so); other failures are shown only to the user
 * who started the run.
 */
export function failureAction(error: string, request: RunRequest): FailureAction {
  if (error === CODES.chooseFirst) return { retryMs: null, show: null };
  if (error === CODES.busy) return { retryMs: RETRY_MS, show: request.byUser ? SYNC_TEXT.busyByUser : null };
  if (error === CODES.changedMeanwhile) return { retryMs: RETRY_MS, show: request.byUser ? SYNC_TEXT.retrying : null };
  return { retryMs: null, show: request.byUser ? error : null };
}

/** The request a retry makes: the same mode, no longer counted as started by the user. */
export function retryRequest(request: RunRequest): RunRequest {
  return { mode: request.mode, byUser: false };
}

/** What a change of the hold asks the controller to do. */
export interface HoldEffects {
  /** Tell the host (`syncHold`). */
  tellHost: boolean;
  /** Reload the tables now (a sync changed the data while held). */
  reload: boolean;
  /** The run that was waiting for the hold to end. */
  run: RunRequest | null;
}

/** The hold changes: the host is told; on release a due reload and a waiting run go ahead. */
export function holdChanged(state: ControlState, on: boolean): { state: ControlState; effects: HoldEffects } {
  if (state.held === on) return { state, effects: { tellHost: false, reload: false, run: null } };
  if (on) return { state: { ...state, held: true }, effects: { tellHost: true, reload: false, run: null } };
  return {
    state: { ...state, held: false, reloadDue: false, waiting: null },
    effects: { tellHost: true, reload: state.reloadDue, run: state.waiting },
  };
}

/** A sync finished: its data change is reloaded now, or when the hold ends. */
export function syncChanged(state: ControlState, changed: boolean): { state: ControlState; reload: 'now' | 'later' | 'none' } {
  if (!changed) return { state, reload: 'none' };
  if (state.held) return { state: { ...state, reloadDue: true }, reload: 'later' };
  return { state, reload: 'now' };
}

// ---------------------------------------------------------------------------------------------
// Events and outcomes from the host

/** One conflict of a sync as the host reports it. */
export interface Conflict {
  table: string;
  id: string;
  column: string;
  kept: unknown;
  other: unknown;
  kept_from: 'host' | 'client';
}

/** The outcome of a sync (the result of `sync_now`, the payload of a `done` event). */
export interface Outcome {
  changed: boolean;
  conflicts: Conflict[];
  peer: string | null;
  clockOffMin: number | null;
}

/** A `sync` event as the controller reads it. */
export type SyncEvent = { kind: 'nudge' } | { kind: 'paired'; peer: string } | { kind: 'done'; outcome: Outcome };

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Reads an outcome defensively: anything missing or of the wrong type counts as empty. */
export function readOutcome(value: unknown): Outcome {
  const o = isObject(value) ? value : {};
  const conflicts: Conflict[] = [];
  if (Array.isArray(o['conflicts'])) {
    for (const c of o['conflicts']) {
      if (!isObject(c)) continue;
      const { table, id, column } = c;
      if (typeof table !== 'string' || typeof id !== 'string' || typeof column !== 'string') continue;
      conflicts.push({ table, id, column, kept: c['kept'] ?? null, other: c['other'] ?? null, kept_from: c['kept_from'] === 'client' ? 'client' : 'host' });
    }
  }
  const clock = o['clock_off_min'];
  return {
    changed: o['changed'] === true,
    conflicts,
    peer: typeof o['peer'] === 'string' ? o['peer'] : null,
    clockOffMin: typeof clock === 'number' && Number.isFinite(clock) ? clock : null,
  };
}

/** Reads a `sync` event payload: `nudge`, `paired`, and anything else as a finished sync. */
export function readEvent(payload: unknown): SyncEvent {
  const p = isObject(payload) ? payload : {};
  if (p['kind'] === 'nudge') return { kind: 'nudge' };
  if (p['kind'] === 'paired') return { kind: 'paired', peer: typeof p['peer'] === 'string' ? p['peer'] : '' };
  return { kind: 'done', outcome: readOutcome(p['outcome']) };
}

// ---------------------------------------------------------------------------------------------
// Conflict notes

/** What the conflict texts need to know about the records. */
export interface ConflictLookup {
  /** The record (deleted or not), or undefined. */
  record(table: string, id: string): Readonly<Record<string, unknown>> | undefined;
  /** The number format for amounts. */
  format?: NumberFormat;
}

const FIELD_NAMES: Readonly<Record<string, string>> = {
  title: 'name',
  name: 'name',
  planned_minor: 'price',
  planned_currency: 'currency',
  currency: 'currency',
  amount_minor: 'amount',
  budget_minor: 'budget',
  start_local: 'start',
  end_local: 'end',
  start_date: 'start date',
  end_date: 'end date',
  booking_ref: 'booking reference',
  booking_status: 'booking',
  pay_by: 'pay-by date',
  cancel_by: 'last day to cancel',
  paid_minor: 'amount paid',
  paid_by: 'payer',
  status: 'status',
  date: 'date',
  qty: 'quantity',
  done: 'tick',
  value: 'value',
  stay_verdict: 'verdict',
  stay_note: 'note',
  place_name: 'place name',
  driver_name: 'driver name',
  driver_phone: 'driver phone',
  weight: 'cost weight',
  weight_g: 'weight',
  type: 'kind',
};

/** The name of a column in a conflict text ("booking reference"); others with blanks for underscores. */
export function fieldName(column: string): string {
  return FIELD_NAMES[column] ?? column.replace(/_/g, ' ');
}

const TEXT_MAX = 40;

const RECORD_TABLES: ReadonlySet<string> = new Set<string>(TABLES);

function isEmpty(v: unknown): boolean {
  return v === null || v === undefined || v === '';
}

function shortText(text: string): string {
  return text.length > TEXT_MAX ? `${text.slice(0, TEXT_MAX - 1)}…` : text;
}

/** How a record is named: "Settings", its title, name, text or note in quotes, "a flight", "an expense", "a record". */
export function recordName(table: string, record: Readonly<Record<string, unknown>> | undefined): string {
  if (table === 'setting') return 'Settings';
  if (record) {
    for (const key of ['title', 'name', 'text', 'note']) {
      const v = record[key];
      if (typeof v === 'string' && v.trim() !== '') return `“${shortText(v.trim())}”`;
    }
  }
  if (table === 'item' && record && typeof record['type'] === 'string') {
    const kind = kindLabel(record['type']).toLowerCase();
    return `${/^[aeiou]/.test(kind) ? 'an' : 'a'} ${kind}`;
  }
  if (table === 'expense') return 'an expense';
  return 'a record';
}

// The currency an amount column of a record is in.
function currencyOf(table: string, column: string, record: Readonly<Record<string, unknown>> | undefined, lookup: ConflictLookup): string | null {
  if (!record) return null;
  const own = (key: string): string | null => (typeof record[key] === 'string' && isCurrency(record[key]) ? (record[key] as string) : null);
  const tripHome = (): string | null => {
    const trip = typeof record['trip_id'] === 'string' ? lookup.record('trip', record['trip_id']) : undefined;
    const home = trip?.['home_currency'];
    return typeof home === 'string' && isCurrency(home) ? home : null;
  };
  if (table === 'item') return own('planned_currency');
  if (table === 'trip') return own('home_currency');
  if (column === 'home_minor' || table === 'budget') return tripHome();
  return own('currency') ?? own('planned_currency') ?? tripHome();
}

/**
 * A value in a conflict text: "nothing" when empty; amounts (`…_minor`) in the record's
 * currency; a stay verdict by its label; texts over 40 characters cut to 39 and "…".
 */
export function valueText(
  table: string,
  column: string,
  value: unknown,
  record: Readonly<Record<string, unknown>> | undefined,
  lookup: ConflictLookup,
): string {
  if (isEmpty(value)) return 'nothing';
  if (column.endsWith('_minor') && typeof value === 'number') {
    const currency = currencyOf(table, column, record, lookup);
    return currency === null ? String(value) : formatAmount(value, currency, { format: lookup.format ?? 'IN' });
  }
  if (column === 'stay_verdict' && typeof value === 'string' && Object.hasOwn(STAY_VERDICT_LABELS, value)) {
    return STAY_VERDICT_LABELS[value as StayVerdict];
  }
  return shortText(typeof value === 'string' ? value : JSON.stringify(value));
}

/** The text of one conflict, as the notes and the toast show it. */
export function conflictText(conflict: Conflict, lookup: ConflictLookup): string {
  const record = RECORD_TABLES.has(conflict.table) ? lookup.record(conflict.table, conflict.id) : undefined;
  const name = recordName(conflict.table, record);
  const side = conflict.kept_from === 'client' ? 'phone' : 'PC';
  const otherSide = side === 'phone' ? 'PC' : 'phone';
  if (conflict.column === 'deleted_at') {
    const restored = isEmpty(conflict.kept);
    return `${name}: kept the ${side}’s ${restored ? 'restore' : 'delete'} (the ${otherSide} had ${restored ? 'deleted it' : 'restored it'})`;
  }
  const kept = valueText(conflict.table, conflict.column, conflict.kept, record, lookup);
  const other = valueText(conflict.table, conflict.column, conflict.other, record, lookup);
  return `${name}: kept the ${side}’s ${fieldName(conflict.column)} ${kept} (the ${otherSide} had ${other})`;
}

/** A note about one conflict of the last sync, shown under "Changed on both at the last sync". */
export interface ConflictNote {
  readonly text: string;
  /** The value kept came from the other device, so this device's value can be taken back (once). */
  readonly canSwitch: boolean;
  /** Switched back already. */
  readonly switched: boolean;
  readonly table: string;
  readonly id: string;
  readonly column: string;
  /** The value the record had on the side that was not kept. */
  readonly other: unknown;
  /** The device whose value switching back takes ("PC" or "phone"). */
  readonly takes: 'PC' | 'phone';
}

/** True when the value kept came from the other device (`client` on the PC, `host` on the phone). */
export function canSwitchBack(conflict: Pick<Conflict, 'kept_from'>, role: Role): boolean {
  return conflict.kept_from === (role === 'host' ? 'client' : 'host');
}

/** One note per conflict, with its text and whether it can be switched back. */
export function makeNotes(conflicts: readonly Conflict[], role: Role, lookup: ConflictLookup): ConflictNote[] {
  return conflicts.map((c) => ({
    text: conflictText(c, lookup),
    canSwitch: canSwitchBack(c, role),
    switched: false,
    table: c.table,
    id: c.id,
    column: c.column,
    other: c.other ?? null,
    takes: c.kept_from === 'client' ? 'PC' : 'phone',
  }));
}

/** The toast after a sync with conflicts: one note with Undo when it can be switched back; several counted. */
export function finishedToast(notes: readonly ConflictNote[]): { text: string; ms: number; undo: boolean } | null {
  if (notes.length === 0) return null;
  if (notes.length === 1) return { text: SYNC_TEXT.synced(notes[0]!.text), ms: ONE_CONFLICT_MS, undo: notes[0]!.canSwitch };
  return { text: SYNC_TEXT.syncedMany(notes.length), ms: MANY_CONFLICTS_MS, undo: false };
}

/** What switching back needs of the record store. */
export interface SwitchStore extends ChangeMaker {
  get(table: TableName, id: string): unknown;
}


/**
 * Switches a note back: when the record still exists, a patch that sets the column to the
 * other device's value ("Took the {device}’s value") and the notes with this one marked; else
 * "That record isn’t here any more.". A note that cannot be switched, or was already, gives
 * no edit.
 */
export function switchBack(
  store: SwitchStore,
  notes: readonly ConflictNote[],
  index: number,
): { result: EditResult; notes: readonly ConflictNote[] } | null {
  const note = notes[index];
  if (!note || !note.canSwitch || note.switched) return null;
  const table = note.table as TableName;
  if (!RECORD_TABLES.has(note.table) || store.get(table, note.id) === undefined) {
    return { result: refuse(SYNC_TEXT.recordGone), notes };
  }
  const change: Change = store.patch(table, note.id, { [note.column]: note.other } as never);
  const next = notes.map((n, i) => (i === index ? { ...n, switched: true, canSwitch: false } : n));
  return { result: edit(label.sync.tookValue(note.takes), [change]), notes: next };
}

// ---------------------------------------------------------------------------------------------
// Texts of the sync screen

/** A pairing code as two groups of three digits ("123 456"). */
export function pairingCodeText(code: string): string {
  const digits = code.replace(/\s/g, '');
  return digits.length === 6 ? `${digits.slice(0, 3)} ${digits.slice(3)}` : digits;
}

/** Seconds as m:ss ("4:05"); never below 0:00. */
export function secondsText(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** A paired device as the sync screen reads it. */
export interface PeerView {
  name: string;
  synced: boolean;
  restored: boolean;
  next_mode: string | null;
  last_sync_ms: number | null;
}

/**
 * When a device last synced: "Synced just now" (under a minute), "Synced {n} min ago" (under an
 * hour), "Synced at {time}" (earlier today), "Synced on {day month}"; without a time,
 * "Paired, not synced yet" while it never synced, else "Not synced yet".
 */
export function syncedText(peer: Pick<PeerView, 'synced' | 'last_sync_ms'>, now: number, tz: string, format: TimeFormat): string {
  const at = peer.last_sync_ms;
  if (at === null || !Number.isFinite(at)) return peer.synced ? 'Not synced yet' : 'Paired, not synced yet';
  const ago = now - at;
  if (ago < 60_000) return 'Synced just now';
  if (ago < 3_600_000) return `Synced ${Math.floor(ago / 60_000)} min ago`;
  const local = toLocal(at, tz);
  if (local.slice(0, 10) === toLocal(now, tz).slice(0, 10)) return `Synced at ${clockText(local, format)}`;
  const month = Number(local.slice(5, 7));
  return `Synced on ${Number(local.slice(8, 10))} ${SHORT_MONTHS[month - 1]}`;
}

/** The state of a paired device after this device's data was restored. */
export type RestoredState = 'none' | 'choose' | 'chosen';

export function restoredState(peer: Pick<PeerView, 'restored' | 'next_mode'>): RestoredState {
  if (!peer.restored) return 'none';
  return peer.next_mode === null || peer.next_mode === '' ? 'choose' : 'chosen';
}

/** The trouble lines to show: the error text and the clock warning, each only when set. */
export function troubleLines(
  trouble: { error?: unknown; clock_off_min?: unknown } | null | undefined,
  device: 'phone' | 'PC',
): string[] {
  if (!trouble) return [];
  const lines: string[] = [];
  if (typeof trouble.error === 'string' && trouble.error.trim() !== '') lines.push(trouble.error);
  const off = trouble.clock_off_min;
  if (typeof off === 'number' && Number.isFinite(off) && off !== 0) lines.push(SYNC_TEXT.clock(device, off));
  return lines;
}
