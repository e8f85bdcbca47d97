import { describe, expect, it } from 'vitest';
import { NOW_ISO } from './planningFixtures';
import { loadedStore } from '../store/testing';
import {
  INITIAL,
  RETRY_MS,
  SYNC_TEXT,
  canSwitchBack,
  conflictText,
  failureAction,
  finishedToast,
  holdChanged,
  makeNotes,
  pairingCodeText,
  readEvent,
  readOutcome,
  requestRun,
  restoredState,
  retryRequest,
  runEnded,
  secondsText,
  switchBack,
  syncChanged,
  syncedText,
  troubleLines,
  type Conflict,
  type ConflictLookup,
  type ControlState,
  type RunContext,
  type RunRequest,
} from './sync-control';
import type { TableName } from './records';
import { plan, trip } from './testing/fixtures';

const AUTO: RunRequest = { mode: null, byUser: false };
const USER: RunRequest = { mode: null, byUser: true };
const MERGE: RunRequest = { mode: 'merge', byUser: false };
const PHONE: RunContext = { phone: true, ready: true, paired: true, choiceDue: false };
const S = (fields: Partial<ControlState> = {}): ControlState => ({ ...INITIAL, ...fields });

describe('asking for a sync', () => {
  it.each<[string, ControlState, RunRequest, RunContext, string, Partial<ControlState>]>([
    ['a PC never starts one', S(), USER, { ...PHONE, phone: false }, 'skip', {}],
    ['not before the store is ready', S(), AUTO, { ...PHONE, ready: false }, 'skip', {}],
    ['not while unpaired', S(), USER, { ...PHONE, paired: false }, 'skip', {}],
    ['an idle phone starts', S(), AUTO, PHONE, 'start', { running: true }],
    ['a second automatic request marks again', S({ running: true }), AUTO, PHONE, 'again', { running: true, again: true }],
    ['a second request by the user is dropped', S({ running: true }), USER, PHONE, 'skip', { running: true }],
    ['a request with a mode is dropped while one runs', S({ running: true }), MERGE, PHONE, 'skip', { running: true }],
    ['a choice due stops a run without a mode', S(), USER, { ...PHONE, choiceDue: true }, 'skip', {}],
    ['a choice due lets a chosen mode through', S(), { mode: 'replace', byUser: true }, { ...PHONE, choiceDue: true }, 'start', { running: true }],
    ['while held an automatic run waits', S({ held: true }), AUTO, PHONE, 'wait', { held: true, waiting: AUTO }],
    ['while held a run by the user goes ahead', S({ held: true }), USER, PHONE, 'start', { held: true, running: true }],
    ['while held a run with a mode goes ahead', S({ held: true }), MERGE, PHONE, 'start', { held: true, running: true }],
  ])('%s', (_, state, request, ctx, decision, expected) => {
    const out = requestRun(state, request, ctx);
    expect(out.decision).toBe(decision);
    expect(out.state).toEqual(S(expected));
  });

  it('runs once more after a run during which an automatic request came', () => {
    let state = requestRun(S(), AUTO, PHONE).state;
    state = requestRun(state, AUTO, PHONE).state;
    state = requestRun(state, AUTO, PHONE).state;
    const ended = runEnded(state);
    expect(ended.runAgain).toBe(true);
    expect(ended.state).toEqual(S());
    expect(runEnded(ended.state).runAgain).toBe(false);
  });
});

describe('a failed sync', () => {
  it.each<[string, string, RunRequest, number | null, string | null]>([
    ['choose-first is silent', 'choose-first', USER, null, null],
    ['busy retries quietly when automatic', 'busy', AUTO, RETRY_MS, null],
    ['busy tells the user who started it', 'busy', USER, RETRY_MS, SYNC_TEXT.busyByUser],
    ['changed meanwhile retries quietly when automatic', 'changed-meanwhile', MERGE, RETRY_MS, null],
    ['changed meanwhile tells the user', 'changed-meanwhile', USER, RETRY_MS, 'Trying again in a moment.'],
    ['another failure is shown to the user', 'Can’t reach your PC.', USER, null, 'Can’t reach your PC.'],
    ['another failure of an automatic run is not shown', 'Can’t reach your PC.', AUTO, null, null],
  ])('%s', (_, error, request, retryMs, show) => {
    expect(failureAction(error, request)).toEqual({ retryMs, show });
  });

  it('retries with the same mode, no longer as the user', () => {
    expect(retryRequest({ mode: 'push', byUser: true })).toEqual({ mode: 'push', byUser: false });
  });
});

describe('the hold', () => {
  it.each<[string, ControlState, boolean, Partial<ControlState>, { tellHost: boolean; reload: boolean; run: RunRequest | null }]>([
    ['holding tells the host', S(), true, { held: true }, { tellHost: true, reload: false, run: null }],
    ['holding twice changes nothing', S({ held: true }), true, { held: true }, { tellHost: false, reload: false, run: null }],
    ['releasing when not held changes nothing', S(), false, {}, { tellHost: false, reload: false, run: null }],
    ['releasing tells the host', S({ held: true }), false, {}, { tellHost: true, reload: false, run: null }],
    ['releasing reloads what a sync changed meanwhile', S({ held: true, reloadDue: true }), false, {}, { tellHost: true, reload: true, run: null }],
    ['releasing runs the waiting run', S({ held: true, waiting: AUTO }), false, {}, { tellHost: true, reload: false, run: AUTO }],
  ])('%s', (_, state, on, next, effects) => {
    const out = holdChanged(state, on);
    expect(out.state).toEqual(S(next));
    expect(out.effects).toEqual(effects);
  });

  it.each<[string, ControlState, boolean, string, Partial<ControlState>]>([
    ['no change, no reload', S(), false, 'none', {}],
    ['a change reloads at once', S(), true, 'now', {}],
    ['a change while held reloads when the hold ends', S({ held: true }), true, 'later', { held: true, reloadDue: true }],
  ])('a finished sync: %s', (_, state, changed, reload, next) => {
    const out = syncChanged(state, changed);
    expect(out.reload).toBe(reload);
    expect(out.state).toEqual(S(next));
  });

  it('a sync finished while held reloads once, on release', () => {
    let state = holdChanged(S(), true).state;
    state = syncChanged(state, true).state;
    state = syncChanged(state, true).state;
    const released = holdChanged(state, false);
    expect(released.effects.reload).toBe(true);
    expect(holdChanged(holdChanged(released.state, true).state, false).effects.reload).toBe(false);
  });
});

describe('reading what the host sends', () => {
  it.each<[string, unknown, ReturnType<typeof readEvent>]>([
    ['a nudge', { kind: 'nudge' }, { kind: 'nudge' }],
    ['a pairing', { kind: 'paired', peer: 'Pixel' }, { kind: 'paired', peer: 'Pixel' }],
    ['a pairing without a name', { kind: 'paired' }, { kind: 'paired', peer: '' }],
    [
      'a finished sync',
      { kind: 'done', outcome: { changed: true, peer: 'Pixel', clock_off_min: 7, conflicts: [{ table: 'trip', id: 't', column: 'name', kept: 'A', other: 'B', kept_from: 'client' }] } },
      { kind: 'done', outcome: { changed: true, peer: 'Pixel', clockOffMin: 7, conflicts: [{ table: 'trip', id: 't', column: 'name', kept: 'A', other: 'B', kept_from: 'client' }] } },
    ],
    ['any other payload counts as a finished sync with nothing in it', 'junk', { kind: 'done', outcome: { changed: false, peer: null, clockOffMin: null, conflicts: [] } }],
  ])('%s', (_, payload, expected) => {
    expect(readEvent(payload)).toEqual(expected);
  });

  it('drops conflicts without a table, id or column and reads a missing value as null', () => {
    const outcome = readOutcome({ changed: 1, conflicts: [{ table: 'trip' }, null, { table: 'trip', id: 'x', column: 'notes', kept_from: 'host' }] });
    expect(outcome).toEqual({ changed: false, peer: null, clockOffMin: null, conflicts: [{ table: 'trip', id: 'x', column: 'notes', kept: null, other: null, kept_from: 'host' }] });
  });
});

describe('conflict texts', () => {
  const records: Record<string, Record<string, unknown>> = {
    'trip:t1': trip({ id: 't1', name: 'Kerala', home_currency: 'INR' }) as unknown as Record<string, unknown>,
    'item:p1': plan({ id: 'p1', trip_id: 't1', title: 'Taj Hotel', type: 'stay', planned_currency: 'USD', start_local: '2026-01-05T09:00', end_local: '2026-01-05T10:00' }) as unknown as Record<string, unknown>,
    'item:p2': plan({ id: 'p2', trip_id: 't1', title: '', type: 'activity', start_local: '2026-01-05T09:00', end_local: '2026-01-05T10:00' }) as unknown as Record<string, unknown>,
    'item:p3': plan({ id: 'p3', trip_id: 't1', title: '', type: 'flight', start_local: '2026-01-05T09:00', end_local: '2026-01-05T10:00' }) as unknown as Record<string, unknown>,
    'expense:e1': { id: 'e1', trip_id: 't1', currency: 'EUR', note: '' },
    'checklist_item:c1': { id: 'c1', text: 'A very long packing line that goes well beyond forty characters' },
  };
  const lookup: ConflictLookup = { record: (table, id) => records[`${table}:${id}`] };
  const c = (fields: Partial<Conflict>): Conflict => ({ table: 'trip', id: 't1', column: 'name', kept: 'Kerala', other: 'Goa', kept_from: 'client', ...fields });

  it.each<[string, Conflict, string]>([
    ['a name kept from the phone', c({}), '“Kerala”: kept the phone’s name Kerala (the PC had Goa)'],
    ['a name kept from the PC', c({ kept_from: 'host' }), '“Kerala”: kept the PC’s name Kerala (the phone had Goa)'],
    ['a setting', c({ table: 'setting', id: 'home_tz', column: 'value', kept: 'Asia/Tokyo', other: 'Asia/Kolkata' }), 'Settings: kept the phone’s value Asia/Tokyo (the PC had Asia/Kolkata)'],
    ['a price in the plan’s currency', c({ table: 'item', id: 'p1', column: 'planned_minor', kept: 12050, other: 0 }), '“Taj Hotel”: kept the phone’s price USD\u00a0120.50 (the PC had USD\u00a00)'],
    ['an empty value is nothing', c({ table: 'item', id: 'p1', column: 'booking_ref', kept: 'AB12', other: '' }), '“Taj Hotel”: kept the phone’s booking reference AB12 (the PC had nothing)'],
    ['a verdict by its label', c({ table: 'item', id: 'p1', column: 'stay_verdict', kept: 'not_again', other: null }), '“Taj Hotel”: kept the phone’s verdict Not again (the PC had nothing)'],
    ['a plan without a title by its kind', c({ table: 'item', id: 'p3', column: 'cancel_by', kept: '2026-02-01', other: '2026-02-03' }), 'a flight: kept the phone’s last day to cancel 2026-02-01 (the PC had 2026-02-03)'],
    ['an activity reads “an”', c({ table: 'item', id: 'p2', column: 'notes', kept: 'x', other: 'y' }), 'an activity: kept the phone’s notes x (the PC had y)'],
    ['an expense in its currency', c({ table: 'expense', id: 'e1', column: 'amount_minor', kept: 500, other: 750 }), 'an expense: kept the phone’s amount EUR\u00a05 (the PC had EUR\u00a07.50)'],
    ['a home amount in the trip’s home currency', c({ table: 'expense', id: 'e1', column: 'home_minor', kept: 123456, other: null }), 'an expense: kept the phone’s home minor ₹1,234.56 (the PC had nothing)'],
    ['a long text is cut to 39 characters and …', c({ table: 'checklist_item', id: 'c1', column: 'done', kept: 1, other: 0 }), '“A very long packing line that goes well…”: kept the phone’s tick 1 (the PC had 0)'],
    ['a record that is gone', c({ table: 'budget', id: 'nope', column: 'budget_minor', kept: 100, other: 200 }), 'a record: kept the phone’s budget 100 (the PC had 200)'],
    ['an unknown column with blanks', c({ column: 'summary_total_minor_x', kept: 'a', other: 'b' }), '“Kerala”: kept the phone’s summary total minor x a (the PC had b)'],
    ['kept a restore', c({ column: 'deleted_at', kept: null, other: '2026-01-01T00:00:00.000Z' }), '“Kerala”: kept the phone’s restore (the PC had deleted it)'],
    ['kept a delete', c({ column: 'deleted_at', kept: '2026-01-01T00:00:00.000Z', other: null, kept_from: 'host' }), '“Kerala”: kept the PC’s delete (the phone had restored it)'],
  ])('%s', (_, conflict, text) => {
    expect(conflictText(conflict, lookup)).toBe(text);
  });

  it('groups amounts as the number format says', () => {
    const conflict = c({ column: 'budget_minor', kept: 123456700, other: null });
    expect(conflictText(conflict, { ...lookup, format: 'INTL' })).toBe('“Kerala”: kept the phone’s budget ₹1,234,567 (the PC had nothing)');
    expect(conflictText(conflict, lookup)).toBe('“Kerala”: kept the phone’s budget ₹12,34,567 (the PC had nothing)');
  });
});

describe('notes and switching back', () => {
  const lookupOf = (store: Awaited<ReturnType<typeof loadedStore>>): ConflictLookup => ({
    record: (table, id) => store.get(table as TableName, id) as Record<string, unknown> | undefined,
  });

  it.each<[string, 'host' | 'client', 'host' | 'client', boolean]>([
    ['on the PC, a value kept from the phone', 'host', 'client', true],
    ['on the PC, a value kept from the PC', 'host', 'host', false],
    ['on the phone, a value kept from the PC', 'client', 'host', true],
    ['on the phone, a value kept from the phone', 'client', 'client', false],
  ])('%s can be switched back: %s', (_, role, keptFrom, can) => {
    expect(canSwitchBack({ kept_from: keptFrom }, role)).toBe(can);
  });

  it('makes one toast for one note (with Undo only when it can be switched) and counts several', () => {
    const lookup: ConflictLookup = { record: () => undefined };
    const one = makeNotes([{ table: 'trip', id: 't', column: 'name', kept: 'A', other: 'B', kept_from: 'client' }], 'host', lookup);
    expect(finishedToast(one)).toEqual({ text: 'Synced. a record: kept the phone’s name A (the PC had B).', ms: 12_000, undo: true });
    const mine = makeNotes([{ table: 'trip', id: 't', column: 'name', kept: 'A', other: 'B', kept_from: 'host' }], 'host', lookup);
    expect(finishedToast(mine)?.undo).toBe(false);
    expect(finishedToast([...one, ...mine, ...one])).toEqual({ text: 'Synced. 3 fields were changed on both. See Settings, Sync.', ms: 9_000, undo: false });
    expect(finishedToast([])).toBeNull();
  });

  it('takes this PC’s value back once, as one change of that column', async () => {
    const store = await loadedStore({ trip: [trip({ id: 't1', name: 'Kerala (phone)' })] });
    const notes = makeNotes([{ table: 'trip', id: 't1', column: 'name', kept: 'Kerala (phone)', other: 'Kerala', kept_from: 'client' }], 'host', lookupOf(store));
    const first = switchBack(store, notes, 0)!;
    expect(first.result.ok).toBe(true);
    if (!first.result.ok) return;
    expect(first.result.label).toBe('Took the PC’s value');
    expect(first.result.changes).toHaveLength(1);
    expect(first.result.changes[0]!.after).toMatchObject({ id: 't1', name: 'Kerala', updated_at: NOW_ISO });
    expect(first.notes[0]).toMatchObject({ switched: true, canSwitch: false });
    expect(switchBack(store, first.notes, 0)).toBeNull();
  });

  it('on the phone names the phone’s value, and brings back a deleted record', async () => {
    const store = await loadedStore({ trip: [trip({ id: 't1', deleted_at: '2026-01-02T00:00:00.000Z' })] });
    const notes = makeNotes([{ table: 'trip', id: 't1', column: 'deleted_at', kept: '2026-01-02T00:00:00.000Z', other: null, kept_from: 'host' }], 'client', lookupOf(store));
    const out = switchBack(store, notes, 0)!;
    expect(out.result).toMatchObject({ ok: true, label: 'Took the phone’s value' });
    if (out.result.ok) expect(out.result.changes[0]!.after).toMatchObject({ deleted_at: null });
  });

  it.each([
    ['a record that is no longer here', 'trip', 'gone'],
    ['a table this store does not know', 'sync_peer', 't1'],
  ])('refuses %s', async (_, table, id) => {
    const store = await loadedStore({ trip: [trip({ id: 't1' })] });
    const notes = makeNotes([{ table, id, column: 'name', kept: 'x', other: 'y', kept_from: 'client' }], 'host', lookupOf(store));
    const out = switchBack(store, notes, 0)!;
    expect(out.result).toEqual({ ok: false, error: 'That record isn’t here any more.' });
    expect(out.notes).toBe(notes);
  });

  it('does nothing for a note kept from this device or an index out of range', async () => {
    const store = await loadedStore({ trip: [trip({ id: 't1' })] });
    const notes = makeNotes([{ table: 'trip', id: 't1', column: 'name', kept: 'x', other: 'y', kept_from: 'host' }], 'host', lookupOf(store));
    expect(switchBack(store, notes, 0)).toBeNull();
    expect(switchBack(store, notes, 3)).toBeNull();
  });
});

describe('sync screen texts', () => {
  it.each([
    ['123456', '123 456'],
    [' 123 456 ', '123 456'],
    ['12345', '12345'],
  ])('code %s reads %s', (code, text) => {
    expect(pairingCodeText(code)).toBe(text);
  });

  it.each([
    [300, '5:00'],
    [65, '1:05'],
    [9, '0:09'],
    [0, '0:00'],
    [-4, '0:00'],
  ])('%d seconds read %s', (s, text) => {
    expect(secondsText(s)).toBe(text);
  });

  // 2026-03-14 12:00 UTC is 17:30 in Kolkata.
  const NOW = Date.UTC(2026, 2, 14, 12, 0);
  it.each<[string, { synced: boolean; last_sync_ms: number | null }, string, '24h' | '12h', string]>([
    ['never synced', { synced: false, last_sync_ms: null }, 'Asia/Kolkata', '24h', 'Paired, not synced yet'],
    ['synced without a time', { synced: true, last_sync_ms: null }, 'Asia/Kolkata', '24h', 'Not synced yet'],
    ['59 seconds ago', { synced: true, last_sync_ms: NOW - 59_000 }, 'Asia/Kolkata', '24h', 'Synced just now'],
    ['a minute ago', { synced: true, last_sync_ms: NOW - 60_000 }, 'Asia/Kolkata', '24h', 'Synced 1 min ago'],
    ['59 minutes ago', { synced: true, last_sync_ms: NOW - 59 * 60_000 - 59_000 }, 'Asia/Kolkata', '24h', 'Synced 59 min ago'],
    ['earlier today', { synced: true, last_sync_ms: NOW - 3 * 3_600_000 }, 'Asia/Kolkata', '24h', 'Synced at 14:30'],
    ['earlier today, 12-hour', { synced: true, last_sync_ms: NOW - 3 * 3_600_000 }, 'Asia/Kolkata', '12h', 'Synced at 2:30 pm'],
    ['yesterday in Kolkata', { synced: true, last_sync_ms: NOW - 18 * 3_600_000 }, 'Asia/Kolkata', '24h', 'Synced on 13 Mar'],
    ['the same instants are still today in New York', { synced: true, last_sync_ms: NOW - 4 * 3_600_000 }, 'America/New_York', '24h', 'Synced at 04:00'],
  ])('%s', (_, peer, tz, format, text) => {
    expect(syncedText(peer, NOW, tz, format)).toBe(text);
  });

  it.each<[boolean, string | null, string]>([
    [false, null, 'none'],
    [false, 'merge', 'none'],
    [true, null, 'choose'],
    [true, '', 'choose'],
    [true, 'replace', 'chosen'],
  ])('restored %s with next mode %s is %s', (restored, next_mode, state) => {
    expect(restoredState({ restored, next_mode })).toBe(state);
  });

  it.each<[string, Parameters<typeof troubleLines>[0], string[]]>([
    ['nothing when the host sends empty fields', { error: null, clock_off_min: null }, []],
    ['nothing for no trouble at all', null, []],
    ['nothing for a blank error', { error: '  ', clock_off_min: null }, []],
    ['the error', { error: 'The connection was cut off.', clock_off_min: null }, ['The connection was cut off.']],
    [
      'a clock ahead',
      { error: null, clock_off_min: 12 },
      ['The phone’s clock is 12 minutes ahead of this one. Syncs still work, but when the same thing is changed on both, the later change is judged by the clocks: set both to the right time.'],
    ],
    [
      'a clock behind, with an error',
      { error: 'Can’t reach your PC.', clock_off_min: -9 },
      ['Can’t reach your PC.', 'The phone’s clock is 9 minutes behind this one. Syncs still work, but when the same thing is changed on both, the later change is judged by the clocks: set both to the right time.'],
    ],
  ])('trouble: %s', (_, trouble, lines) => {
    expect(troubleLines(trouble, 'phone')).toEqual(lines);
  });
});
