import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stepBack, registerBack } from './back';
import { backupDue, MIN_GAP_MS } from './backup';
import { localDate, tick, today } from './clock';
import { route, go, openTrip, switchTab, tripId, type Route } from './router';
import { shortcutFor } from './shortcuts';
import { clearToasts, dismiss, error, info, runAction, toasts } from './toasts';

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
  // A key's target inside a form control of this kind.
  const inside = (control: { tagName: string; type: string }) =>
    ({ closest: (selector: string) => (selector.includes(control.tagName.toLowerCase()) ? control : null) }) as unknown as EventTarget;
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
    ['Ctrl+Z in a text box', key('z', { ctrlKey: true }, inside({ tagName: 'INPUT', type: 'text' })), null],
    ['Ctrl+Z in a text area', key('z', { ctrlKey: true }, inside({ tagName: 'TEXTAREA', type: 'textarea' })), null],
    ['N in a drop-down', key('n', {}, inside({ tagName: 'SELECT', type: 'select-one' })), null],
    ['Ctrl+Z on a tick box', key('z', { ctrlKey: true }, inside({ tagName: 'INPUT', type: 'checkbox' })), 'undo'],
    ['Ctrl+Y on a radio button', key('y', { ctrlKey: true }, inside({ tagName: 'INPUT', type: 'radio' })), 'redo'],
  ])('%s', (_what, event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

describe('backups', () => {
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
});
