import { signal } from '@preact/signals';
import { describe, expect, it } from 'vitest';
import type { Change } from '../domain/changes';
import type { ChecklistItemRow, ItemRow, TripRow } from '../domain/records';
import { defaultReminderSettings, type OpenAction, type ReminderPlan } from '../domain/reminders';
import { plan, trip } from '../domain/testing/fixtures';
import { clockFormatter } from '../domain/time';
import type { ReminderPermission } from '../platform/types';
import { HAND_OVER_MS, ReminderController, type ReminderPlatform, type ReminderTimers, type ReminderWorld } from './reminders';

// A clock and timers that move only when the test says so.
class FakeTimers implements ReminderTimers {
  at = Date.parse('2026-03-01T03:00:00Z');
  private due: Array<{ at: number; run: () => void }> = [];
  now = () => this.at;
  wait = async (ms: number) => {
    this.at += ms;
  };
  later = (run: () => void, ms: number) => {
    const entry = { at: this.at + ms, run };
    this.due.push(entry);
    return () => {
      this.due = this.due.filter((e) => e !== entry);
    };
  };
  async advance(ms: number): Promise<void> {
    this.at += ms;
    const ready = this.due.filter((e) => e.at <= this.at);
    this.due = this.due.filter((e) => e.at > this.at);
    for (const e of ready) e.run();
    await settle();
  }
  get pending(): number {
    return this.due.length;
  }
}

const settle = () => new Promise<void>((done) => setTimeout(done, 0));

class FakeHost implements ReminderPlatform {
  stored: Record<string, unknown> | null = null;
  saves: Record<string, unknown>[] = [];
  plans: ReminderPlan[] = [];
  /** Answers to permission reads, in order; the last one repeats. */
  permissions: ReminderPermission[] = ['granted'];
  asks: boolean[] = [];
  pending = '';
  failSettings = false;
  failSchedule = false;

  remindersSettings = async () => {
    if (this.failSettings) throw new Error('Couldn’t read the reminder settings: denied');
    return this.stored;
  };
  remindersSave = async (settings: Record<string, unknown>) => {
    this.saves.push(settings);
    this.stored = settings;
  };
  remindersSchedule = async (p: unknown) => {
    if (this.failSchedule) throw new Error('The reminder plan isn’t valid.');
    this.plans.push(p as ReminderPlan);
  };
  remindersPermission = async (ask: boolean) => {
    this.asks.push(ask);
    return this.permissions.length > 1 ? this.permissions.shift()! : this.permissions[0]!;
  };
  remindersOpenSettings = async () => undefined;
  remindersTakeOpen = async () => {
    const t = this.pending;
    this.pending = '';
    return t;
  };
}

const GOA: TripRow = trip({ id: 'goa', name: 'Goa', start_date: '2026-03-08', end_date: '2026-03-12' });
const FLIGHT: ItemRow = plan({ id: 'f1', trip_id: 'goa', type: 'flight', title: 'IndiGo 6E 501', start_local: '2026-03-08T06:00', end_local: '2026-03-08T07:10', booking_status: 'to_book' });
const SOCKS: ChecklistItemRow = {
  id: 'c1', trip_id: 'goa', grp: 'Clothes', text: 'Socks', qty: 1, person_id: null, done: 0, due_days: null, sort: 1,
  created_at: '2026-01-01T00:00:00.000Z', updated_at: '2026-01-01T00:00:00.000Z', deleted_at: null,
} as unknown as ChecklistItemRow;

function setup(options: { stored?: Record<string, unknown> | null; permissions?: ReminderPermission[] } = {}) {
  const host = new FakeHost();
  host.stored = options.stored === undefined ? { enabled: true, asked: true } : options.stored;
  if (options.permissions) host.permissions = options.permissions;
  const timers = new FakeTimers();
  const plans = signal<ItemRow[]>([FLIGHT]);
  const commits = signal(0);
  let last: Change[] | null = null;
  const shown: OpenAction[] = [];
  const ticked: Array<[string, string]> = [];
  const infos: string[] = [];
  const world: ReminderWorld = {
    input: () => ({
      trips: [GOA],
      plans: plans.value,
      checklist: [SOCKS],
      cities: [],
      latestChangeMs: null,
      today: '2026-03-01',
      nowMs: timers.at,
      zone: 'Asia/Kolkata',
      clock: clockFormatter('24h'),
      paired: true,
    }),
    commits,
    lastChanges: () => last,
    show: (a) => shown.push(a),
    tick: (id, message) => ticked.push([id, message]),
    info: (m) => infos.push(m),
  };
  const controller = new ReminderController(host, world, timers);
  const commit = (changes: Change[]) => {
    last = changes;
    commits.value++;
  };
  return { host, timers, plans, controller, commit, shown, ticked, infos };
}

describe('reading the settings', () => {
  it('normalises what is stored and reads the permission without asking', async () => {
    const { host, controller } = setup({ stored: { enabled: true, morning: '7:30', muted: ['a', 'a'] } });
    await controller.load();
    expect(controller.loaded.value).toBe(true);
    expect(controller.settings.value).toEqual({ ...defaultReminderSettings(), enabled: true, muted: ['a'] });
    expect(host.asks).toEqual([false]);
    expect(controller.active.value).toBe(true);
  });

  it('stays unloaded and sends no plan when the settings cannot be read', async () => {
    const { host, timers, controller } = setup();
    host.failSettings = true;
    await controller.start();
    await timers.advance(HAND_OVER_MS * 2);
    expect(controller.loaded.value).toBe(false);
    expect(host.plans).toEqual([]);
  });
});

describe('handing the plan over', () => {
  it('sends one plan 800 ms after the last of several changes, and never an unchanged one again', async () => {
    const { host, timers, plans, controller } = setup();
    await controller.start();
    await timers.advance(HAND_OVER_MS - 1);
    expect(host.plans).toHaveLength(0);
    plans.value = [{ ...FLIGHT, title: 'IndiGo 6E 502' }];
    await timers.advance(HAND_OVER_MS - 1);
    expect(host.plans).toHaveLength(0);
    await timers.advance(1);
    expect(host.plans).toHaveLength(1);
    expect(host.plans[0]!.notes.find((n) => n.key === '2026-03-01:m')?.lines[0]?.text).toBe('“IndiGo 6E 502” is still to book for Goa');
    // A change that leaves the plan as it was sends nothing.
    plans.value = [{ ...FLIGHT, title: 'IndiGo 6E 502', notes: 'window seat' } as ItemRow];
    await timers.advance(HAND_OVER_MS);
    expect(host.plans).toHaveLength(1);
  });

  it('sends again after a failed hand-over', async () => {
    const { host, timers, plans, controller } = setup();
    host.failSchedule = true;
    await controller.start();
    await timers.advance(HAND_OVER_MS);
    host.failSchedule = false;
    plans.value = [{ ...FLIGHT }];
    await timers.advance(HAND_OVER_MS);
    expect(host.plans).toHaveLength(1);
  });

  it('sends an empty plan while notifications are off, and stops handing over when stopped', async () => {
    const { host, timers, plans, controller } = setup({ stored: { enabled: false } });
    await controller.start();
    await timers.advance(HAND_OVER_MS);
    expect(host.plans).toEqual([{ hide: true, quietFrom: '22:00', quietTo: '07:00', notes: [] }]);
    await controller.save({ enabled: true });
    controller.stop();
    plans.value = [];
    await timers.advance(HAND_OVER_MS);
    expect(host.plans).toHaveLength(1);
    expect(timers.pending).toBe(0);
  });
});

describe('turning notifications on', () => {
  it.each<[string, ReminderPermission[], boolean, boolean[]]>([
    ['already allowed', ['granted'], true, [false]],
    ['allowed when asked', ['denied', 'granted'], true, [false, true]],
    ['allowed after the system dialog', ['denied', 'asking', 'asking', 'granted'], true, [false, true, false, false]],
    ['refused', ['denied', 'denied'], false, [false, true]],
  ])('%s', async (_, permissions, granted, asks) => {
    const { host, timers, controller } = setup({ stored: { asked: false, cardTrip: 'goa' }, permissions: ['unsupported'] });
    await controller.load();
    host.permissions = permissions;
    host.asks = [];
    const start = timers.at;
    expect(await controller.turnOn()).toBe(granted);
    expect(host.asks).toEqual(asks);
    expect(controller.asking.value).toBe(false);
    const saved = host.saves.at(-1)!;
    expect(saved).toMatchObject({ asked: true, cardTrip: null, enabled: granted });
    expect(saved['enabledMs']).toBe(granted ? timers.at : null);
    expect(timers.at - start).toBe(asks.filter((a) => !a).length > 1 ? (asks.length - 2) * 400 : 0);
  });

  it('counts a system dialog still open after 60 seconds as refused', async () => {
    const { host, timers, controller } = setup({ stored: {}, permissions: ['denied', 'asking'] });
    await controller.load();
    const start = timers.at;
    expect(await controller.turnOn()).toBe(false);
    expect(timers.at - start).toBe(60_000);
    expect(controller.permission.value).toBe('denied');
    expect(host.saves.at(-1)).toMatchObject({ asked: true, enabled: false });
  });

  it('keeps the first time notifications were turned on', async () => {
    const { host, controller } = setup({ stored: { enabledMs: 1_700_000_000_000 } });
    await controller.load();
    await controller.turnOn();
    expect(host.saves.at(-1)!['enabledMs']).toBe(1_700_000_000_000);
  });
});

describe('the offer on a trip’s Home', () => {
  const booked: Change = { table: 'item', before: null, after: { ...FLIGHT, booking_status: 'booked' } as never };
  it.each<[string, Record<string, unknown>, Change[], string | null]>([
    ['a booked flight places it', { asked: false, enabled: false }, [booked], 'goa'],
    ['an activity does not', { asked: false, enabled: false }, [{ table: 'item', before: null, after: { ...FLIGHT, type: 'activity', booking_status: 'booked' } as never }], null],
    ['not after the user answered', { asked: true, enabled: false }, [booked], null],
    ['not while notifications are on', { asked: false, enabled: true }, [booked], null],
    ['not while another trip holds it', { asked: false, enabled: false, cardTrip: 'ooty' }, [booked], 'ooty'],
  ])('%s', async (_, stored, changes, expected) => {
    const { controller, commit } = setup({ stored });
    await controller.start();
    commit(changes);
    await settle();
    expect(controller.settings.value.cardTrip).toBe(expected);
    controller.stop();
  });
});

describe('opening what a note points at', () => {
  it('opens a pending target at start, ticking a to-do and showing the checklists', async () => {
    const { host, controller, shown, ticked } = setup();
    host.pending = 'done:c1';
    await controller.start();
    expect(ticked).toEqual([['c1', 'Ticked “Socks”.']]);
    expect(shown).toEqual([{ screen: 'checklists', tripId: 'goa', tick: { id: 'c1', message: 'Ticked “Socks”.' } }]);
    controller.stop();
  });

  it.each<[string, OpenAction, boolean]>([
    ['backup-now', { screen: 'backups', exportNow: true }, true],
    ['backup', { screen: 'backups', exportNow: false }, false],
    ['item:f1', { screen: 'plan', tripId: 'goa', itemId: 'f1', day: '2026-03-08' }, false],
    ['tobook:goa', { screen: 'plan', tripId: 'goa', itemId: 'f1', day: '2026-03-08' }, false],
    ['wrapup:goa', { screen: 'home', tripId: 'goa' }, false],
    ['item:gone', { screen: 'trips' }, false],
  ])('%s', async (target, action, exportPending) => {
    const { controller, shown, ticked } = setup();
    await controller.load();
    controller.open(target);
    expect(shown).toEqual([action]);
    expect(ticked).toEqual([]);
    expect(controller.exportPending.value).toBe(exportPending);
  });

  it('takes a target and refreshes the permission when the page becomes visible', async () => {
    const { host, controller, shown } = setup({ permissions: ['granted', 'denied'] });
    await controller.load();
    host.pending = 'today:goa';
    await controller.visible();
    expect(controller.permission.value).toBe('denied');
    expect(shown).toEqual([{ screen: 'home', tripId: 'goa' }]);
  });
});

describe('muting a trip', () => {
  it('saves the list and says what changed', async () => {
    const { host, controller, infos } = setup();
    await controller.load();
    await controller.setMuted('goa', true);
    await controller.setMuted('goa', false);
    expect(host.saves.map((s) => s['muted'])).toEqual([['goa'], []]);
    expect(infos).toEqual(['No notifications for this trip.', 'Notifications for this trip are back on.']);
  });
});
