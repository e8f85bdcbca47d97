import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TripRow } from '../domain/records';
import { binText, dateRange, daysLeftInBin, timeOfDay } from '../screens/format';
import { stepBack, registerBack } from './back';
import { backupDue, isoWeek, MIN_GAP_MS } from './backup';
import { localDate, tick, today } from './clock';
import { route, go, openTrip, switchTab, tripId, type Route } from './router';
import { shortcutFor } from './shortcuts';
import { clearToasts, dismiss, error, info, runAction, toasts } from './toasts';
import { chooseTrip } from './trips';

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    clearToasts();
  });
  afterEach(() => {
    clearToasts();
    vi.useRealTimers();
  });

  const texts = () => toasts.value.map((t) => t.text);

  it('keeps at most four, pushing out the oldest', () => {
    for (const t of ['1', '2', '3', '4', '5']) info(t);
    expect(texts()).toEqual(['2', '3', '4', '5']);
  });

  it('replaces a toast with the same key instead of stacking', () => {
    info('a');
    info('Added Goa', { key: 'undo' });
    info('b');
    info('Undid: Added Goa', { key: 'undo' });
    expect(texts()).toEqual(['a', 'b', 'Undid: Added Goa']);
  });

  it('a keyed toast removes its twin before counting the three others', () => {
    info('u1', { key: 'undo' });
    for (const t of ['1', '2', '3']) info(t);
    info('u2', { key: 'undo' });
    expect(texts()).toEqual(['1', '2', '3', 'u2']);
  });

  it.each([
    ['an info toast', () => info('x'), 3500],
    ['an info toast with an action', () => info('x', { action: { label: 'Undo', run: () => {} } }), 7000],
    ['an info toast with its own time', () => info('x', { ms: 5000 }), 5000],
    ['an error toast', () => error('x'), 9000],
  ])('%s goes after its time', (_what, show, ms) => {
    show();
    vi.advanceTimersByTime(ms - 1);
    expect(toasts.value).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts.value).toHaveLength(0);
  });

  it('the action runs once and dismisses its toast; dismiss removes one', () => {
    const run = vi.fn();
    info('keep');
    info('Deleted Goa', { action: { label: 'Undo', run } });
    runAction(toasts.value[1]!);
    expect(run).toHaveBeenCalledTimes(1);
    expect(texts()).toEqual(['keep']);
    dismiss(toasts.value[0]!.id);
    expect(toasts.value).toEqual([]);
  });

  it('marks errors and infos by kind', () => {
    info('i');
    error('e');
    expect(toasts.value.map((t) => t.kind)).toEqual(['info', 'error']);
  });
});

describe('router and back stepping', () => {
  beforeEach(() => go({ name: 'trips' }));

  it('opens a trip on its Home tab by default and keeps the day when switching tab', () => {
    openTrip('t1');
    expect(route.value).toEqual({ name: 'trip', tripId: 't1', tab: 'overview' });
    expect(tripId()).toBe('t1');
    openTrip('t1', 'itinerary', { day: '2026-03-02', focusItem: 'p1' });
    switchTab('money');
    expect(route.value).toEqual({ name: 'trip', tripId: 't1', tab: 'money', day: '2026-03-02' });
    go({ name: 'stats' });
    expect(tripId()).toBeNull();
  });

  it.each<[string, Route, Route, boolean]>([
    ['a trip tab other than Home', { name: 'trip', tripId: 't', tab: 'money', day: '2026-03-02' }, { name: 'trip', tripId: 't', tab: 'overview' }, true],
    ['a trip’s Home', { name: 'trip', tripId: 't', tab: 'overview' }, { name: 'trips' }, true],
    ['an open template', { name: 'templates', templateId: 'tpl-beach' }, { name: 'templates' }, true],
    ['the templates', { name: 'templates' }, { name: 'trips' }, true],
    ['settings', { name: 'settings', section: 'backup' }, { name: 'trips' }, true],
    ['stats', { name: 'stats' }, { name: 'trips' }, true],
    ['trips', { name: 'trips' }, { name: 'trips' }, false],
  ])('steps up from %s', (_what, from, to, did) => {
    go(from);
    expect(stepBack()).toBe(did);
    expect(route.value).toEqual(to);
  });

  it('runs the newest overlay close-handler first, and only it', () => {
    const calls: string[] = [];
    const offA = registerBack(() => calls.push('a'));
    const offB = registerBack(() => calls.push('b'));
    go({ name: 'stats' });
    expect(stepBack()).toBe(true);
    offB();
    expect(stepBack()).toBe(true);
    offA();
    expect(calls).toEqual(['b', 'a']);
    expect(route.value).toEqual({ name: 'stats' });
  });
});

describe('shortcuts', () => {
  const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}, target: EventTarget | null = null) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    target,
    ...mods,
  });

  it.each([
    ['Ctrl+Z', key('z', { ctrlKey: true }), 'undo'],
    ['Cmd+Z', key('z', { metaKey: true }), 'undo'],
    ['Ctrl+Shift+Z', key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    ['Ctrl+Y', key('y', { ctrlKey: true }), 'redo'],
    ['N', key('n'), 'quickAdd'],
    ['Shift+N', key('N', { shiftKey: true }), 'quickAdd'],
    ['Ctrl+N', key('n', { ctrlKey: true }), null],
    ['Alt+N', key('n', { altKey: true }), null],
    ['?', key('?', { shiftKey: true }), 'shortcuts'],
    ['Z alone', key('z'), null],
    ['Enter', key('Enter'), null],
  ])('%s', (_what, event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

describe('the trip to open', () => {
  const trip = (id: string, start: string, end: string, extra: Partial<TripRow> = {}) =>
    ({ id, start_date: start, end_date: end, summary_only: 0, deleted_at: null, ...extra }) as TripRow;

  it.each<[string, TripRow[], string | null]>([
    ['no trips', [], null],
    ['the running one over the one starting tomorrow', [trip('next', '2026-03-11', '2026-03-15'), trip('now', '2026-03-08', '2026-03-12')], 'now'],
    ['a trip ending today', [trip('ends', '2026-03-01', '2026-03-10')], 'ends'],
    ['the earliest coming trip', [trip('late', '2026-05-01', '2026-05-03'), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a summary-only trip', [trip('past', '2026-03-01', '2026-03-20', { summary_only: 1 }), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a deleted trip', [trip('gone', '2026-03-01', '2026-03-20', { deleted_at: '2026-03-09T00:00:00.000Z' })], null],
    ['nothing when every trip is over', [trip('old', '2025-01-01', '2025-01-05')], null],
    ['the first of two running trips', [trip('a', '2026-03-01', '2026-03-20'), trip('b', '2026-03-05', '2026-03-10')], 'a'],
  ])('%s', (_what, trips, expected) => {
    expect(chooseTrip(trips, '2026-03-10')?.id ?? null).toBe(expected);
  });
});

describe('backups', () => {
  it.each([
    ['2026-01-01', '2026-W01'],
    ['2021-01-03', '2020-W53'],
    ['2024-12-30', '2025-W01'],
    ['2027-01-01', '2026-W53'],
    ['2025-06-15', '2025-W24'],
    ['2026-12-31', '2026-W53'],
    ['2026-03-10', '2026-W11'],
  ])('ISO week of %s is %s', (day, week) => {
    expect(isoWeek(day)).toBe(week);
  });

  it.each<[string, boolean, number | null, number, boolean]>([
    ['nothing written', false, null, 0, false],
    ['written, no backup yet in this run', true, null, 0, true],
    ['written, last backup 29 minutes ago', true, 0, MIN_GAP_MS - 60_000, false],
    ['written, last backup 30 minutes ago', true, 0, MIN_GAP_MS, true],
  ])('the minute check: %s', (_what, dirty, last, at, due) => {
    expect(backupDue(dirty, last, at)).toBe(due);
  });
});

describe('clock and texts', () => {
  it('today moves on only when the date text changes', () => {
    const seen: string[] = [];
    tick(new Date(2026, 2, 10, 23, 59, 40).getTime());
    seen.push(today.value);
    tick(new Date(2026, 2, 10, 23, 59, 50).getTime());
    tick(new Date(2026, 2, 11, 0, 0, 10).getTime());
    seen.push(today.value);
    expect(seen).toEqual(['2026-03-10', '2026-03-11']);
    expect(localDate(new Date(2026, 0, 5, 12).getTime())).toBe('2026-01-05');
  });

  it.each([
    ['2026-02-09T10:00:00.000Z', 1, 'Deleted for good in 1 day'],
    ['2026-02-08T23:59:59.999Z', 0, 'Deleted for good in 0 days'],
    ['2026-02-01T00:00:00.000Z', 0, 'Deleted for good in 0 days'],
    ['2026-03-10T00:00:00.000Z', 30, 'Deleted for good in 30 days'],
    ['2026-03-08T00:00:00.000Z', 28, 'Deleted for good in 28 days'],
  ])('a trip deleted at %s is kept %i more days', (deletedAt, days, text) => {
    expect(daysLeftInBin(deletedAt, '2026-03-10')).toBe(days);
    expect(binText(days)).toBe(text);
  });

  it.each([
    ['2026-03-01', '2026-03-20', '1–20 Mar 2026'],
    ['2026-02-28', '2026-03-03', '28 Feb – 3 Mar 2026'],
    ['2025-12-30', '2026-01-02', '30 Dec 2025 – 2 Jan 2026'],
    ['2026-03-05', '2026-03-05', '5 Mar 2026'],
  ])('date range %s to %s', (start, end, text) => {
    expect(dateRange(start, end)).toBe(text);
  });

  it.each([
    [20, 30, '24h', '20:30'],
    [20, 30, '12h', '8:30 pm'],
    [0, 5, '12h', '12:05 am'],
    [12, 0, '12h', '12:00 pm'],
    [7, 9, '24h', '07:09'],
  ])('time of day %i:%i in %s', (h, m, format, text) => {
    expect(timeOfDay(new Date(2026, 2, 10, h, m).getTime(), format)).toBe(text);
  });
});
