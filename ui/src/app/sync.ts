// The sync controller: one per application, started once the record store is ready. It keeps
// the sync information the screens show, answers the host's `sync` events (reloading the
// tables when a sync changed them, notes and toasts for conflicts), tells the host to hold
// while a dialog is open, nudges a paired phone after changes (PC) or runs syncs (phone), and
// switches a conflict back. The rules it follows are in domain/sync-control.ts.
import { batch, effect, signal } from '@preact/signals';
import {
  AFTER_CHANGE_MS,
  INITIAL,
  PHONE_EVERY_MS,
  SYNC_TEXT,
  failureAction,
  finishedToast,
  holdChanged,
  makeNotes,
  readEvent,
  readOutcome,
  requestRun,
  retryRequest,
  runEnded,
  switchBack as switchBackRule,
  syncChanged,
  type ConflictLookup,
  type ConflictNote,
  type ControlState,
  type Outcome,
  type Role,
  type RunRequest,
  type SyncMode,
} from '../domain/sync-control';
import { numberFormatOf } from '../domain/money';
import { TABLES, type TableName } from '../domain/records';
import type { Platform } from '../platform';
import type { SyncInfo } from '../platform/types';
import { db, messageOf } from '../store';
import { syncShouldHold } from './dialogs';
import * as toast from './toasts';

/** What the controller needs of the platform adapter. */
export type SyncPlatform = Pick<Platform, 'syncInfo' | 'syncNow' | 'syncHold' | 'syncNudge' | 'syncNetwork' | 'onSync'>;

/** The sync information the screens show (null until the first refresh answers). */
export const syncInfo = signal<SyncInfo | null>(null);
/** A sync started by this device is running (phone). */
export const syncRunning = signal(false);
/** The conflict notes of the last sync that had any. */
export const syncNotes = signal<readonly ConflictNote[]>([]);
/** When the last sync finished well (ms), or null. */
export const lastOk = signal<number | null>(null);

const KNOWN_TABLES: ReadonlySet<string> = new Set(TABLES);

let platform: SyncPlatform | null = null;
let state: ControlState = INITIAL;
let phoneKind = false;
let stops: Array<() => void> = [];
let retryTimer: ReturnType<typeof setTimeout> | null = null;

function role(): Role {
  return phoneKind ? 'client' : 'host';
}

function paired(): boolean {
  return (syncInfo.value?.peers.length ?? 0) > 0;
}

/** A first-sync or after-restore choice is due (phone): the PC's row never synced, or was restored. */
function choiceDue(): boolean {
  const pc = syncInfo.value?.peers[0];
  return pc !== undefined && (pc.restored || !pc.synced);
}

function lookup(): ConflictLookup {
  return {
    record: (table, id) => (KNOWN_TABLES.has(table) ? (db.get(table as TableName, id) as Record<string, unknown> | undefined) : undefined),
    format: numberFormatOf(db.setting('number_format', 'IN')),
  };
}

/** Reads the sync information again. Answers the failure's message, or null. */
export async function refresh(): Promise<string | null> {
  if (!platform) return null;
  try {
    syncInfo.value = await platform.syncInfo();
    return null;
  } catch (err) {
    return messageOf(err);
  }
}

/** Clears the conflict notes (after a restore). */
export function clearNotes(): void {
  syncNotes.value = [];
}

async function reloadTables(): Promise<void> {
  try {
    await db.reload();
  } catch (err) {
    toast.error(messageOf(err));
  }
}

/**
 * A sync finished (a `done` event on the PC, a `sync_now` result on the phone): reload when the
 * data changed (now, or when the hold ends), notes and a toast for its conflicts, then refresh.
 */
export async function finished(outcome: Outcome): Promise<void> {
  lastOk.value = Date.now();
  const next = syncChanged(state, outcome.changed);
  state = next.state;
  if (next.reload === 'now') await reloadTables();
  if (outcome.conflicts.length > 0) {
    const notes = makeNotes(outcome.conflicts, role(), lookup());
    syncNotes.value = notes;
    const shown = finishedToast(notes);
    if (shown) {
      toast.info(shown.text, {
        ms: shown.ms,
        // The toast's Undo acts only while these are still the notes on show.
        ...(shown.undo ? { action: { label: 'Undo', run: () => syncNotes.value === notes && switchBack(0) } } : {}),
      });
    }
  }
  await refresh();
}

/** Takes the other value of a conflict note back, as one commit. */
export function switchBack(index: number): void {
  const out = switchBackRule(db, syncNotes.value, index);
  if (!out) return;
  if (!out.result.ok) {
    toast.error(out.result.error);
    return;
  }
  db.commit(out.result.label, out.result.changes);
  syncNotes.value = out.notes;
}

/** Holds syncing while a dialog or quick add is open (the PC answers phones "busy"). */
export function setHeld(on: boolean): void {
  const out = holdChanged(state, on);
  state = out.state;
  if (out.effects.tellHost && platform) platform.syncHold(on).catch(() => {});
  if (out.effects.reload) void reloadTables();
  if (out.effects.run) void run(out.effects.run.mode, out.effects.run.byUser);
}

/**
 * Runs a sync (phone kind only, when ready and paired). Answers the outcome when it synced,
 * else null. A run by the user first makes sure of the network permission.
 */
export async function run(mode: SyncMode | null, byUser: boolean): Promise<Outcome | null> {
  const request: RunRequest = { mode, byUser };
  const decided = requestRun(state, request, { phone: phoneKind, ready: db.status.ready.value, paired: paired(), choiceDue: choiceDue() });
  state = decided.state;
  if (decided.decision !== 'start' || !platform) return null;
  const host = platform;
  syncRunning.value = true;
  let outcome: Outcome | null = null;
  try {
    if (byUser && !(await host.syncNetwork(false).catch(() => false))) await host.syncNetwork(true).catch(() => false);
    const answer = await host.syncNow(mode, !byUser && mode === null);
    outcome = readOutcome(answer);
    await finished(outcome);
  } catch (err) {
    const action = failureAction(messageOf(err), request);
    if (action.show !== null) toast.error(action.show);
    if (action.retryMs !== null) {
      if (retryTimer !== null) clearTimeout(retryTimer);
      const again = retryRequest(request);
      retryTimer = setTimeout(() => {
        retryTimer = null;
        void run(again.mode, again.byUser);
      }, action.retryMs);
    }
    await refresh();
  } finally {
    const ended = runEnded(state);
    state = ended.state;
    syncRunning.value = false;
    if (ended.runAgain) void run(null, false);
  }
  return outcome;
}

function onEvent(payload: unknown): void {
  const event = readEvent(payload);
  if (event.kind === 'nudge') {
    void run(null, false);
  } else if (event.kind === 'paired') {
    void refresh();
    toast.info(SYNC_TEXT.paired(event.peer));
  } else {
    void finished(event.outcome);
  }
}

/**
 * Starts the controller: refresh (a paired phone then syncs), the `sync` event, the hold, and
 * after changes a sync (phone) or a nudge (PC). Answers the function that stops it.
 */
export function startSync(adapter: SyncPlatform): () => void {
  stopSync();
  platform = adapter;
  phoneKind = db.status.android.value;
  state = INITIAL;
  void refresh().then(() => {
    if (phoneKind && paired()) void run(null, false);
  });
  stops.push(adapter.onSync(onEvent));
  stops.push(effect(() => setHeld(syncShouldHold.value)));

  // After every committed change, once things are quiet for a few seconds.
  let afterChange: ReturnType<typeof setTimeout> | null = null;
  let commits = db.status.commits.peek();
  stops.push(
    effect(() => {
      const count = db.status.commits.value;
      if (count === commits) return;
      commits = count;
      if (afterChange !== null) clearTimeout(afterChange);
      afterChange = setTimeout(() => {
        afterChange = null;
        if (phoneKind) void run(null, false);
        else if (paired()) platform?.syncNudge().catch(() => {});
      }, AFTER_CHANGE_MS);
    }),
  );
  stops.push(() => {
    if (afterChange !== null) clearTimeout(afterChange);
  });

  if (phoneKind && typeof window !== 'undefined') {
    const every = setInterval(() => void run(null, false), PHONE_EVERY_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void run(null, false);
    };
    document.addEventListener('visibilitychange', onVisible);
    const w = window as unknown as { __trekmoorWifi?: () => void };
    w.__trekmoorWifi = () => void run(null, false);
    stops.push(() => {
      clearInterval(every);
      document.removeEventListener('visibilitychange', onVisible);
      delete w.__trekmoorWifi;
    });
  }
  return stopSync;
}

/** Stops the controller: its subscription, watchers and timers; the host is told the hold ends. */
export function stopSync(): void {
  const wasHeld = state.held;
  for (const stop of stops) stop();
  stops = [];
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
  if (wasHeld) platform?.syncHold(false).catch(() => {});
  platform = null;
  state = INITIAL;
  batch(() => {
    syncRunning.value = false;
  });
}
