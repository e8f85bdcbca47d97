import { describe, expect, it } from 'vitest';
import {
  REMINDER_KINDS,
  REMINDER_TEXT,
  checkTimes,
  defaultReminderSettings,
  inQuietHours,
  latestChangeMs,
  normaliseSettings,
  offerTripOf,
  parseOpenTarget,
  planReminders,
  resolveOpenTarget,
  setMutedList,
  type ReminderInput,
  type ReminderPlan,
  type ReminderSettings,
} from './reminders';
import { city, plan, trip } from './testing/fixtures';
import { item } from './planningFixtures';
import { clockFormatter } from './time';
import type { Change } from './changes';
import type { ItemRow } from './records';

// ---------------------------------------------------------------------------------------------
// Settings

describe('normaliseSettings', () => {
  const d = defaultReminderSettings();
  it.each<[string, unknown, Partial<ReminderSettings>]>([
    ['null', null, {}],
    ['a list', [1, 2], {}],
    ['a string', 'on', {}],
    ['booleans of the right type', { enabled: true, asked: true, lockDetails: true }, { enabled: true, asked: true, lockDetails: true }],
    ['booleans of the wrong type', { enabled: 'true', asked: 1, lockDetails: null }, {}],
    ['kinds, each on its own', { kinds: { cancel: false, pack: 'no', backup: false, extra: false } }, { kinds: { ...d.kinds, cancel: false, backup: false } }],
    ['kinds that are not an object', { kinds: [false] }, {}],
    ['good times', { morning: '08:15', evening: '20:45', quietFrom: '23:00', quietTo: '06:30' }, { morning: '08:15', evening: '20:45', quietFrom: '23:00', quietTo: '06:30' }],
    ['a one-digit hour', { morning: '8:15' }, {}],
    ['an hour of 24', { evening: '24:00' }, {}],
    ['times failing the checks all go back', { morning: '23:30', evening: '23:45', quietFrom: '22:00', quietTo: '07:00' }, {}],
    ['a morning later than the evening', { morning: '20:00', evening: '19:00' }, {}],
    ['cardTrip text', { cardTrip: 'trip-9' }, { cardTrip: 'trip-9' }],
    ['cardTrip not text', { cardTrip: 9 }, {}],
    ['muted: distinct texts only', { muted: ['a', 'b', 'a', 3, null] }, { muted: ['a', 'b'] }],
    ['muted not a list', { muted: 'a' }, {}],
    ['stamps above zero', { enabledMs: 1700000000000, lastExportMs: 5 }, { enabledMs: 1700000000000, lastExportMs: 5 }],
    ['stamps not usable', { enabledMs: 0, lastExportMs: Number.POSITIVE_INFINITY }, {}],
    ['stamps as text', { enabledMs: '1700000000000', lastExportMs: -4 }, {}],
  ])('%s', (_, stored, expected) => {
    expect(normaliseSettings(stored)).toEqual({ ...d, ...expected });
  });

  it('lists the eight kinds, all on by default', () => {
    expect(REMINDER_KINDS.map((k) => k.kind)).toEqual(['cancel', 'todo', 'tobook', 'pack', 'tomorrow', 'today', 'wrapup', 'backup']);
    expect(Object.values(d.kinds).every(Boolean)).toBe(true);
  });
});

describe('time checks', () => {
  const base = { morning: '09:00', evening: '19:00', quietFrom: '22:00', quietTo: '07:00' };
  it.each<[string, Partial<typeof base>, Record<string, string>]>([
    ['the defaults', {}, {}],
    ['an empty field', { quietTo: '' }, { quietTo: REMINDER_TEXT.pickTime }],
    ['two bad fields', { morning: '9:00', evening: '25:00' }, { morning: REMINDER_TEXT.pickTime, evening: REMINDER_TEXT.pickTime }],
    ['morning in quiet hours', { morning: '23:30' }, { morning: REMINDER_TEXT.inQuietHours }],
    ['morning just before quiet hours end', { morning: '06:59' }, { morning: REMINDER_TEXT.inQuietHours }],
    ['morning as quiet hours end', { morning: '07:00' }, {}],
    ['evening at the start of quiet hours', { evening: '22:00' }, { evening: REMINDER_TEXT.inQuietHours }],
    ['both in quiet hours', { morning: '05:00', evening: '23:00' }, { morning: REMINDER_TEXT.inQuietHours, evening: REMINDER_TEXT.inQuietHours }],
    ['morning after evening', { morning: '20:00', evening: '19:00' }, { evening: REMINDER_TEXT.eveningLater }],
    ['morning equal to evening', { morning: '12:00', evening: '12:00' }, { evening: REMINDER_TEXT.eveningLater }],
    ['quiet hours within a day', { quietFrom: '12:00', quietTo: '14:00', morning: '12:30' }, { morning: REMINDER_TEXT.inQuietHours }],
    ['no quiet hours', { quietFrom: '22:00', quietTo: '22:00', morning: '22:00', evening: '23:59' }, {}],
  ])('%s', (_, change, expected) => {
    expect(checkTimes({ ...base, ...change })).toEqual(expected);
  });

  it.each([
    ['23:30', '22:00', '07:00', true],
    ['07:00', '22:00', '07:00', false],
    ['21:59', '22:00', '07:00', false],
    ['00:00', '22:00', '07:00', true],
    ['13:00', '12:00', '14:00', true],
    ['14:00', '12:00', '14:00', false],
    ['22:00', '22:00', '22:00', false],
    ['03:00', '22:00', '22:00', false],
  ])('%s in %s–%s: %s', (time, from, to, expected) => expect(inQuietHours(time, from, to)).toBe(expected));

  it('mutes and unmutes a trip', () => {
    expect(setMutedList(['a'], 'b', true)).toEqual({ muted: ['a', 'b'], message: 'No notifications for this trip.' });
    expect(setMutedList(['a', 'b'], 'b', true)).toEqual({ muted: ['a', 'b'], message: 'No notifications for this trip.' });
    expect(setMutedList(['a', 'b'], 'a', false)).toEqual({ muted: ['b'], message: 'Notifications for this trip are back on.' });
  });
});

// ---------------------------------------------------------------------------------------------
// The plan

const MUMBAI = city('bom', 'Mumbai', 'IN', 'Asia/Kolkata');
const GOA = city('goi', 'Goa', 'IN', 'Asia/Kolkata');
const CITIES = [MUMBAI, GOA];

const GOA_TRIP = trip({ id: 'goa', name: 'Goa', start_date: '2026-03-08', end_date: '2026-03-12' });

const at = (local: string) => local;
function goaPlans(): ItemRow[] {
  return [
    plan({ id: 'f1', trip_id: 'goa', type: 'flight', title: 'IndiGo 6E 501', from_city_id: 'bom', city_id: 'goi', start_local: at('2026-03-08T06:10'), end_local: '2026-03-08T07:25', booking_status: 'to_book' }),
    plan({ id: 'f2', trip_id: 'goa', type: 'flight', title: 'IndiGo 6E 502', from_city_id: 'goi', city_id: 'bom', start_local: '2026-03-12T18:00', end_local: '2026-03-12T19:15', booking_status: 'to_book' }),
    plan({ id: 'h1', trip_id: 'goa', type: 'stay', title: 'Taj Holiday Village', city_id: 'goi', start_local: '2026-03-08T14:00', end_local: '2026-03-12T11:00', booking_status: 'booked', cancel_by: '2026-03-05' }),
    plan({ id: 'a1', trip_id: 'goa', type: 'activity', title: 'Dudhsagar trip', city_id: 'goi', start_local: '2026-03-10T08:30', end_local: '2026-03-10T16:00', booking_status: 'booked' }),
    plan({ id: 'a2', trip_id: 'goa', type: 'activity', title: 'Spice farm', city_id: 'goi', start_local: '2026-03-10T15:00', end_local: '2026-03-10T17:00' }),
    plan({ id: 't1', trip_id: 'goa', type: 'transfer', subtype: 'Train', title: 'Konkan Express', from_city_id: 'goi', city_id: null, start_local: '2026-03-10T07:00', end_local: '2026-03-10T08:00', booking_status: 'booked' }),
    plan({ id: 't2', trip_id: 'goa', type: 'transfer', subtype: 'Taxi', title: 'Taxi to the beach', from_city_id: 'goi', start_local: '2026-03-11T09:00', end_local: '2026-03-11T09:30', booking_status: 'not_needed' }),
    plan({ id: 'x1', trip_id: 'goa', type: 'activity', title: 'Cruise', start_local: '2026-03-09T18:00', end_local: '2026-03-09T20:00', booking_status: 'booked', status: 'skipped' }),
    plan({ id: 'x2', trip_id: 'goa', type: 'activity', title: 'Casino', start_local: '2026-03-09T21:00', end_local: '2026-03-09T23:00', booking_status: 'booked', deleted_at: '2026-02-01T00:00:00.000Z' }),
  ];
}
const goaChecklist = () => [
  item('c1', 'Sunscreen', 1, { trip_id: 'goa' }),
  item('c2', 'Passport', 2, { trip_id: 'goa', done: 1 }),
  item('c3', 'Charger', 3, { trip_id: 'goa', due_days: 3 }),
  item('c4', 'Old list', 4, { trip_id: 'goa', due_days: 3, deleted_at: '2026-02-01T00:00:00.000Z' }),
];

function input(change: Partial<ReminderInput> = {}, settings: Partial<ReminderSettings> = {}): ReminderInput {
  return {
    settings: { ...defaultReminderSettings(), enabled: true, ...settings },
    permission: 'granted',
    trips: [GOA_TRIP],
    plans: goaPlans(),
    checklist: goaChecklist(),
    cities: CITIES,
    latestChangeMs: null,
    today: '2026-03-01',
    nowMs: Date.parse('2026-03-01T04:00:00Z'),
    zone: 'Asia/Kolkata',
    clock: clockFormatter('24h'),
    paired: true,
    ...change,
  };
}

/** The notes as [note key, time, [line key, title, text]...] for compact comparison. */
function brief(p: ReminderPlan): [string, string, [string, string, string][]][] {
  return p.notes.map((n) => [n.key, n.time, n.lines.map((l) => [l.key, l.title, l.text] as [string, string, string])]);
}

describe('planReminders', () => {
  it('plans the notes of a trip over the coming fortnight', () => {
    expect(brief(planReminders(input()))).toEqual([
      ['2026-03-01:m', '09:00', [['tobook:goa:2026-03-01', 'Still to book', '2 things still to book for Goa; the first is “IndiGo 6E 501”']]],
      ['2026-03-03:m', '09:00', [['cancel:h1:2026-03-03', 'Free cancellation ends', 'Free cancellation for “Taj Holiday Village” ends on Thu 5 Mar']]],
      ['2026-03-05:m', '09:00', [
        ['cancel:h1:2026-03-05', 'Last day to cancel', 'Last day to cancel “Taj Holiday Village” for free'],
        ['todo:c3:2026-03-05', 'To-do due today', 'Due today: Charger (Goa)'],
      ]],
      ['2026-03-07:e', '19:00', [
        ['tomorrow:f1:2026-03-07', 'Travel tomorrow', 'Tomorrow 06:10: IndiGo 6E 501, Mumbai to Goa. Web check-in if you haven’t.'],
        ['pack:goa:2026-03-07', 'Pack for Goa', '2 of 3 items on the Pack tab aren’t ticked yet'],
      ]],
      ['2026-03-08:m', '09:00', [['today:goa:2026-03-08', 'Today on the trip', 'Today: check in at Taj Holiday Village from 14:00']]],
      ['2026-03-09:e', '19:00', [['tomorrow:t1:2026-03-09', 'Travel tomorrow', 'Tomorrow 07:00: Konkan Express, Goa to ?.']]],
      ['2026-03-10:m', '09:00', [['today:goa:2026-03-10', 'Today on the trip', 'Today: 07:00 Konkan Express · 08:30 Dudhsagar trip']]],
      ['2026-03-11:e', '19:00', [['tomorrow:f2:2026-03-11', 'Travel tomorrow', 'Tomorrow 18:00: IndiGo 6E 502, Goa to Mumbai. Web check-in if you haven’t.']]],
      ['2026-03-12:m', '09:00', [['today:goa:2026-03-12', 'Today on the trip', 'Today: check out of Taj Holiday Village by 11:00']]],
      ['2026-03-13:e', '19:00', [['wrapup:goa:2026-03-13', 'Welcome back', 'Welcome back from Goa. Add any last expenses and mark the stays you liked.']]],
    ]);
  });

  it('gives each line its target and action, and the plan its quiet hours and lock-screen choice', () => {
    const p = planReminders(input({}, { morning: '08:00', evening: '20:30', quietFrom: '23:00', quietTo: '06:00' }));
    expect(p.hide).toBe(true);
    expect(p.quietFrom).toBe('23:00');
    expect(p.quietTo).toBe('06:00');
    const lines = p.notes.flatMap((n) => n.lines.map((l) => [l.key, l.kind, l.open, l.action ?? null]));
    expect(lines).toEqual([
      ['tobook:goa:2026-03-01', 'tobook', 'tobook:goa', null],
      ['cancel:h1:2026-03-03', 'cancel', 'item:h1', null],
      ['cancel:h1:2026-03-05', 'cancel', 'item:h1', null],
      ['todo:c3:2026-03-05', 'todo', 'todo:goa', { label: 'Done', open: 'done:c3' }],
      ['tomorrow:f1:2026-03-07', 'tomorrow', 'item:f1', null],
      ['pack:goa:2026-03-07', 'pack', 'pack:goa', null],
      ['today:goa:2026-03-08', 'today', 'today:goa', null],
      ['tomorrow:t1:2026-03-09', 'tomorrow', 'item:t1', null],
      ['today:goa:2026-03-10', 'today', 'today:goa', null],
      ['tomorrow:f2:2026-03-11', 'tomorrow', 'item:f2', null],
      ['today:goa:2026-03-12', 'today', 'today:goa', null],
      ['wrapup:goa:2026-03-13', 'wrapup', 'wrapup:goa', null],
    ]);
    expect(p.notes.map((n) => [n.key, n.date, n.time])).toContainEqual(['2026-03-07:e', '2026-03-07', '20:30']);
    expect(p.notes.map((n) => [n.key, n.date, n.time])).toContainEqual(['2026-03-08:m', '2026-03-08', '08:00']);
    expect(planReminders(input({}, { lockDetails: true })).hide).toBe(false);
  });

  it('shows clock times in the 12-hour format when chosen', () => {
    const texts = planReminders(input({ clock: clockFormatter('12h') })).notes.flatMap((n) => n.lines.map((l) => l.text));
    expect(texts).toContain('Tomorrow 6:10 am: IndiGo 6E 501, Mumbai to Goa. Web check-in if you haven’t.');
    expect(texts).toContain('Today: 7:00 am Konkan Express · 8:30 am Dudhsagar trip');
    expect(texts).toContain('Today: check in at Taj Holiday Village from 2:00 pm');
  });

  it.each<[string, Partial<ReminderInput>, Partial<ReminderSettings>]>([
    ['notifications off', {}, { enabled: false }],
    ['permission denied', { permission: 'denied' }, {}],
    ['permission unsupported', { permission: 'unsupported' }, {}],
    ['a muted trip', {}, { muted: ['goa'] }],
    ['a summary-only trip', { trips: [{ ...GOA_TRIP, summary_only: 1 }] }, {}],
    ['a deleted trip', { trips: [{ ...GOA_TRIP, deleted_at: '2026-02-01T00:00:00.000Z' }] }, {}],
    ['every kind switched off', {}, { kinds: { cancel: false, todo: false, tobook: false, pack: false, tomorrow: false, today: false, wrapup: false, backup: false } }],
  ])('has no notes with %s', (_, change, settings) => {
    expect(planReminders(input(change, settings)).notes).toEqual([]);
  });

  it.each<[string, keyof ReminderSettings['kinds']]>([
    ['cancel', 'cancel'], ['todo', 'todo'], ['tobook', 'tobook'], ['pack', 'pack'], ['tomorrow', 'tomorrow'], ['today', 'today'], ['wrapup', 'wrapup'],
  ])('leaves out %s lines when that kind is off', (_, kind) => {
    const kinds = { ...defaultReminderSettings().kinds, [kind]: false };
    const all = planReminders(input()).notes.flatMap((n) => n.lines);
    const some = planReminders(input({}, { kinds })).notes.flatMap((n) => n.lines);
    expect(all.some((l) => l.kind === kind)).toBe(true);
    expect(some).toEqual(all.filter((l) => l.kind !== kind));
  });

  it('names the count, the trip and the earlier plan 21 days ahead, and one plan on its own 7 days ahead', () => {
    const far = trip({ id: 'far', name: 'Ladakh road trip', start_date: '2026-03-22', end_date: '2026-03-30' });
    const plans = [
      plan({ id: 'l2', trip_id: 'far', type: 'flight', title: 'Air India AI 445', start_local: '2026-03-30T10:00', end_local: '2026-03-30T12:00', booking_status: 'to_book' }),
      plan({ id: 'l1', trip_id: 'far', type: 'flight', title: 'IndiGo 6E 2012', start_local: '2026-03-22T05:40', end_local: '2026-03-22T07:05', booking_status: 'to_book' }),
      plan({ id: 'l3', trip_id: 'far', type: 'stay', title: 'Camp', start_local: '2026-03-23T14:00', end_local: '2026-03-24T11:00', booking_status: 'to_book', status: 'skipped' }),
    ];
    const soon = trip({ id: 'soon', name: 'Pune', start_date: '2026-03-08', end_date: '2026-03-09' });
    const soonPlans = [plan({ id: 's1', trip_id: 'soon', type: 'stay', title: 'Hotel Shreyas', start_local: '2026-03-08T14:00', end_local: '2026-03-09T11:00', booking_status: 'to_book', start_time_set: 0, end_time_set: 0 })];
    const p = planReminders(input({ trips: [far, soon], plans: [...plans, ...soonPlans], checklist: [] }, { kinds: { ...defaultReminderSettings().kinds, today: false, wrapup: false } }));
    expect(brief(p).filter(([key]) => key === '2026-03-01:m')).toEqual([
      ['2026-03-01:m', '09:00', [
        ['tobook:soon:2026-03-01', 'Still to book', '“Hotel Shreyas” is still to book for Pune'],
        ['tobook:far:2026-03-01', 'Still to book', '2 things still to book for Ladakh road trip; the first is “IndiGo 6E 2012”'],
      ]],
    ]);
    // Seven days before the far trip, again.
    expect(brief(p).find(([key]) => key === '2026-03-15:m')?.[2]).toEqual([
      ['tobook:far:2026-03-15', 'Still to book', '2 things still to book for Ladakh road trip; the first is “IndiGo 6E 2012”'],
    ]);
  });

  it('names the plan that starts first by date, not an untimed plan of a later date', () => {
    const t = trip({ id: 'mar', name: 'Madrid', start_date: '2026-03-22', end_date: '2026-03-25' });
    const plans = [
      plan({ id: 'm1', trip_id: 'mar', type: 'activity', title: 'Museum', start_local: '2026-03-23T00:00', end_local: '2026-03-23T00:00', booking_status: 'to_book', start_time_set: 0, end_time_set: 0 }),
      plan({ id: 'm2', trip_id: 'mar', type: 'flight', title: 'Flight to Madrid', start_local: '2026-03-22T10:00', end_local: '2026-03-22T13:00', booking_status: 'to_book' }),
      plan({ id: 'm3', trip_id: 'mar', type: 'activity', title: 'Tapas walk', start_local: '2026-03-22T00:00', end_local: '2026-03-22T00:00', booking_status: 'to_book', start_time_set: 0, end_time_set: 0 }),
    ];
    const p = planReminders(input({ trips: [t], plans, checklist: [] }, { kinds: { ...defaultReminderSettings().kinds, today: false, wrapup: false } }));
    // Within 22 Mar the untimed walk still comes first; the museum on 23 Mar never does.
    expect(brief(p).find(([key]) => key === '2026-03-01:m')?.[2]).toEqual([
      ['tobook:mar:2026-03-01', 'Still to book', '3 things still to book for Madrid; the first is “Tapas walk”'],
    ]);
    const later = planReminders(input({ trips: [t], plans: plans.filter((x) => x.id !== 'm3'), checklist: [] }, { kinds: { ...defaultReminderSettings().kinds, today: false, wrapup: false } }));
    expect(brief(later).find(([key]) => key === '2026-03-01:m')?.[2]).toEqual([
      ['tobook:mar:2026-03-01', 'Still to book', '2 things still to book for Madrid; the first is “Flight to Madrid”'],
    ]);
  });

  it('orders trips by start date, then name', () => {
    const a = trip({ id: 'b', name: 'Beta', start_date: '2026-03-03', end_date: '2026-03-04' });
    const b = trip({ id: 'a', name: 'Alpha', start_date: '2026-03-03', end_date: '2026-03-04' });
    const c = trip({ id: 'c', name: 'Early', start_date: '2026-03-02', end_date: '2026-03-02' });
    const p = planReminders(input({ trips: [a, b, c], plans: [], checklist: [] }));
    expect(p.notes.find((n) => n.key === '2026-03-05:e')?.lines.map((l) => l.key)).toEqual(['wrapup:a:2026-03-05', 'wrapup:b:2026-03-05']);
    expect(p.notes.find((n) => n.key === '2026-03-03:e')?.lines.map((l) => [l.text])).toEqual([
      ['Welcome back from Early. Add any last expenses and wrap up the trip.'],
    ]);
  });

  it('writes the journeys of tomorrow by their towns', () => {
    const t = trip({ id: 'rail', name: 'Rail', start_date: '2026-03-02', end_date: '2026-03-04', wrapped_at: '2026-03-05T00:00:00.000Z' });
    const j = (id: string, fields: Partial<ItemRow>) => plan({ id, trip_id: 'rail', type: 'transfer', start_local: '2026-03-02T10:00', end_local: '2026-03-02T11:00', ...fields });
    const plans = [
      j('j1', { subtype: 'Ferry', title: 'Harbour ferry', from_city_id: 'bom', city_id: 'bom', start_local: '2026-03-02T09:00' }),
      j('j2', { subtype: 'Bus', title: 'Volvo bus', start_time_set: 0, start_local: '2026-03-02T09:00' }),
      j('j3', { subtype: 'Train', title: 'Deccan Queen', from_city_id: null, city_id: 'goi' }),
      j('j4', { subtype: 'Taxi', title: 'Cab' }),
      j('j5', { subtype: 'Train', title: 'Ghost train', from_city_id: 'gone', city_id: 'bom', start_local: '2026-03-02T11:00' }),
    ];
    const lines = planReminders(input({ trips: [t], plans, checklist: [] })).notes.find((n) => n.key === '2026-03-01:e')?.lines.map((l) => l.text);
    expect(lines).toEqual([
      'Tomorrow: Volvo bus.',
      'Tomorrow 09:00: Harbour ferry, Mumbai.',
      'Tomorrow 10:00: Deccan Queen, ? to Goa.',
      'Tomorrow 11:00: Ghost train, ? to Mumbai.',
    ]);
  });

  it('counts one unticked item out of one, and cuts a long pack title', () => {
    const t = trip({ id: 'long', name: 'Northeast loop through Meghalaya and Assam', start_date: '2026-03-04', end_date: '2026-03-06', wrapped_at: '2026-03-07T00:00:00.000Z' });
    const p = planReminders(input({ trips: [t], plans: [], checklist: [item('k1', 'Raincoat', 1, { trip_id: 'long' })] }));
    expect(brief(p)).toEqual([
      ['2026-03-03:e', '19:00', [['pack:long:2026-03-03', 'Pack for Northeast loop throug', '1 of 1 item on the Pack tab isn’t ticked yet']]],
    ]);
    const ticked = planReminders(input({ trips: [t], plans: [], checklist: [item('k1', 'Raincoat', 1, { trip_id: 'long', done: 1 })] }));
    expect(ticked.notes).toEqual([]);
  });

  it('lists today’s parts by time, then text, and leaves out unset times and unbooked plans', () => {
    const t = trip({ id: 'day', name: 'Day', start_date: '2026-03-01', end_date: '2026-03-02', wrapped_at: '2026-03-03T00:00:00.000Z' });
    const p = (id: string, fields: Partial<ItemRow> & Pick<ItemRow, 'type' | 'start_local' | 'end_local'>) => plan({ id, trip_id: 'day', booking_status: 'booked', ...fields });
    const plans = [
      p('s1', { type: 'stay', title: 'Zostel', start_local: '2026-02-28T14:00', end_local: '2026-03-01T10:00' }),
      p('s2', { type: 'stay', title: 'Bloom Hotel', start_local: '2026-03-01T12:00', end_local: '2026-03-02T11:00', end_time_set: 0 }),
      p('s3', { type: 'stay', title: 'Ignored', start_local: '2026-03-01T14:00', end_local: '2026-03-02T11:00', start_time_set: 0 }),
      p('a1', { type: 'activity', title: 'Boat ride', start_local: '2026-03-01T10:00', end_local: '2026-03-01T11:00' }),
      p('a2', { type: 'food', title: 'Andhra lunch', start_local: '2026-03-01T13:00', end_local: '2026-03-01T14:00', start_time_set: 0 }),
      p('a3', { type: 'activity', title: 'Museum', start_local: '2026-03-01T16:00', end_local: '2026-03-01T17:00', booking_status: 'to_book' }),
    ];
    const note = planReminders(input({ trips: [t], plans, checklist: [] })).notes.find((n) => n.key === '2026-03-01:m');
    expect(note?.lines.map((l) => l.text)).toEqual(['Today: 10:00 Boat ride · check out of Zostel by 10:00 · check in at Bloom Hotel from 12:00']);
  });

  it('starts the window the day before today and ends it a fortnight ahead', () => {
    const t = (id: string, end: string) => trip({ id, name: id, start_date: '2026-02-01', end_date: end });
    const p = planReminders(input({ trips: [t('x', '2026-02-26'), t('y', '2026-02-27'), t('z', '2026-03-14'), t('w', '2026-03-15')], plans: [], checklist: [] }));
    expect(p.notes.map((n) => n.key)).toEqual(['2026-02-28:e', '2026-03-15:e']);
  });
});

describe('the backup note', () => {
  const later = trip({ id: 'later', name: 'Later', start_date: '2026-09-01', end_date: '2026-09-05' });
  const ist = (local: string) => Date.parse(`${local}+05:30`);
  const backup = (change: Partial<ReminderInput>, settings: Partial<ReminderSettings>) =>
    brief(planReminders(input({ trips: [later], plans: [], checklist: [], paired: false, ...change }, settings)));
  const line = (d: string, text: string): [string, string, [string, string, string][]] => [`${d}:m`, '09:00', [[`backup:${d}`, 'Back up this phone', text]]];

  it.each<[string, Partial<ReminderInput>, Partial<ReminderSettings>, ReturnType<typeof backup>]>([
    ['turned on at 08:00, before the morning note: that day and every 30 days', {}, { enabledMs: ist('2026-02-01T08:00:00') }, [line('2026-03-03', REMINDER_TEXT.backupNever)]],
    ['turned on at 09:30, after the morning note: from the next day', {}, { enabledMs: ist('2026-02-01T09:30:00') }, [line('2026-03-04', REMINDER_TEXT.backupNever)]],
    ['turned on at exactly the morning time: from the next day', {}, { enabledMs: ist('2026-01-28T09:00:00') }, [line('2026-02-28', REMINDER_TEXT.backupNever)]],
    ['never turned on: counted from now', { nowMs: ist('2026-03-01T07:30:00') }, { enabledMs: null }, [line('2026-03-01', REMINDER_TEXT.backupNever)]],
    ['paired with a PC', { paired: true }, { enabledMs: ist('2026-02-01T08:00:00') }, []],
    ['no live trip', { trips: [{ ...later, deleted_at: '2026-02-01T00:00:00.000Z' }] }, { enabledMs: ist('2026-02-01T08:00:00') }, []],
    ['switched off', {}, { enabledMs: ist('2026-02-01T08:00:00'), kinds: { ...defaultReminderSettings().kinds, backup: false } }, []],
    ['exported, changed since: 30 days after the export', { latestChangeMs: ist('2026-02-20T10:00:00') }, { lastExportMs: ist('2026-02-10T22:00:00') }, [line('2026-03-12', REMINDER_TEXT.backupSince)]],
    ['exported late in the evening: counted from the local date', { latestChangeMs: ist('2026-02-20T10:00:00') }, { lastExportMs: ist('2026-02-10T23:50:00') }, [line('2026-03-12', REMINDER_TEXT.backupSince)]],
    ['exported, nothing changed since', { latestChangeMs: ist('2026-02-10T21:00:00') }, { lastExportMs: ist('2026-02-10T22:00:00') }, []],
    ['exported, no records', { latestChangeMs: null }, { lastExportMs: ist('2026-02-10T22:00:00') }, []],
    ['exported, no live trip is no matter', { trips: [], latestChangeMs: ist('2026-02-20T10:00:00') }, { lastExportMs: ist('2026-01-11T12:00:00') }, [line('2026-03-12', REMINDER_TEXT.backupSince)]],
  ])('%s', (_, change, settings, expected) => {
    expect(backup(change, settings)).toEqual(expected);
  });

  it('carries the action to back up now, after the kinds before it', () => {
    const goaLike = planReminders(input({ paired: false, today: '2026-03-03' }, { enabledMs: ist('2026-02-01T08:00:00') }));
    const note = goaLike.notes.find((n) => n.key === '2026-03-03:m');
    expect(note?.lines.map((l) => [l.kind, l.open, l.action ?? null])).toEqual([
      ['cancel', 'item:h1', null],
      ['backup', 'backup', { label: 'Back up now', open: 'backup-now' }],
    ]);
  });

  it('takes the latest change of all records', () => {
    expect(latestChangeMs([])).toBeNull();
    expect(latestChangeMs([{ updated_at: '2026-01-02T00:00:00.000Z' }, { updated_at: '2026-03-01T10:00:00.000Z' }, { updated_at: 'nonsense' }])).toBe(Date.parse('2026-03-01T10:00:00.000Z'));
  });
});

// ---------------------------------------------------------------------------------------------
// Open targets

describe('open targets', () => {
  it.each([
    ['backup', { kind: 'backup', exportNow: false }],
    ['backup-now', { kind: 'backup', exportNow: true }],
    ['item:p-1', { kind: 'item', id: 'p-1' }],
    ['done:c:9', { kind: 'done', id: 'c:9' }],
    ['todo:t1', { kind: 'todo', tripId: 't1' }],
    ['pack:t1', { kind: 'pack', tripId: 't1' }],
    ['today:t1', { kind: 'today', tripId: 't1' }],
    ['wrapup:t1', { kind: 'wrapup', tripId: 't1' }],
    ['tobook:t1', { kind: 'tobook', tripId: 't1' }],
    ['map:t1', { kind: 'other' }],
    ['', { kind: 'other' }],
  ])('%s', (target, expected) => expect(parseOpenTarget(target)).toEqual(expected));

  const records = {
    trips: [GOA_TRIP, trip({ id: 'gone', deleted_at: '2026-02-01T00:00:00.000Z' })],
    plans: [...goaPlans(), plan({ id: 'orphan', trip_id: 'gone', type: 'activity', start_local: '2026-03-01T10:00', end_local: '2026-03-01T11:00' })],
    checklist: [...goaChecklist(), item('c9', 'Umbrella', 9, { trip_id: 'gone' })],
    today: '2026-03-09',
  };
  it.each([
    ['backup-now', { screen: 'backups', exportNow: true }],
    ['item:h1', { screen: 'plan', tripId: 'goa', itemId: 'h1', day: '2026-03-08' }],
    ['item:x2', { screen: 'trips' }],
    ['item:orphan', { screen: 'trips' }],
    ['done:c1', { screen: 'checklists', tripId: 'goa', tick: { id: 'c1', message: 'Ticked “Sunscreen”.' } }],
    ['done:c2', { screen: 'checklists', tripId: 'goa', tick: null }],
    ['done:c4', { screen: 'trips' }],
    ['done:c9', { screen: 'trips' }],
    ['todo:goa', { screen: 'checklists', tripId: 'goa', tick: null }],
    ['pack:goa', { screen: 'checklists', tripId: 'goa', tick: null }],
    ['today:goa', { screen: 'home', tripId: 'goa' }],
    ['wrapup:goa', { screen: 'home', tripId: 'goa' }],
    ['tobook:goa', { screen: 'plan', tripId: 'goa', itemId: 'f2', day: '2026-03-12' }],
    ['today:gone', { screen: 'trips' }],
    ['today:nowhere', { screen: 'trips' }],
    ['elsewhere:goa', { screen: 'trips' }],
  ])('%s', (target, expected) => expect(resolveOpenTarget(target, records)).toEqual(expected));

  it('opens the plan still to book that starts first by date, before an untimed one of a later date', () => {
    const t = trip({ id: 'mar', name: 'Madrid', start_date: '2026-03-22', end_date: '2026-03-25' });
    const plans = [
      plan({ id: 'museum', trip_id: 'mar', type: 'activity', title: 'Museum', start_local: '2026-03-23T00:00', end_local: '2026-03-23T00:00', booking_status: 'to_book', start_time_set: 0, end_time_set: 0 }),
      plan({ id: 'flight', trip_id: 'mar', type: 'flight', title: 'Flight to Madrid', start_local: '2026-03-22T10:00', end_local: '2026-03-22T13:00', booking_status: 'to_book' }),
    ];
    expect(resolveOpenTarget('tobook:mar', { ...records, trips: [t], plans, today: '2026-03-01' })).toEqual({ screen: 'plan', tripId: 'mar', itemId: 'flight', day: '2026-03-22' });
  });

  it('opens the Plan tab itself when nothing is left to book', () => {
    expect(resolveOpenTarget('tobook:goa', { ...records, today: '2026-03-13' })).toEqual({ screen: 'plan', tripId: 'goa', itemId: null, day: null });
  });
});

describe('offerTripOf', () => {
  const row = (fields: Record<string, string | number | null>) => ({ id: 'p', trip_id: 'goa', type: 'flight', booking_status: 'booked', deleted_at: null, ...fields });
  it.each<[string, Change[], string | null]>([
    ['a booked flight written', [{ table: 'item', before: null, after: row({}) }], 'goa'],
    ['a booked stay', [{ table: 'item', before: null, after: row({ type: 'stay', trip_id: 'ooty' }) }], 'ooty'],
    ['a booked transfer', [{ table: 'item', before: null, after: row({ type: 'transfer' }) }], 'goa'],
    ['an activity, even booked', [{ table: 'item', before: null, after: row({ type: 'activity' }) }], null],
    ['a flight still to book', [{ table: 'item', before: null, after: row({ booking_status: 'to_book' }) }], null],
    ['a deleted flight', [{ table: 'item', before: row({}), after: row({ deleted_at: '2026-03-01T00:00:00.000Z' }) }], null],
    ['a removed record', [{ table: 'item', before: row({}), after: null }], null],
    ['another table', [{ table: 'expense', before: null, after: row({}) }], null],
    ['the first that counts', [
      { table: 'item', before: null, after: row({ type: 'food', trip_id: 'a' }) },
      { table: 'item', before: null, after: row({ trip_id: 'b' }) },
      { table: 'item', before: null, after: row({ trip_id: 'c' }) },
    ], 'b'],
  ])('%s', (_, changes, expected) => expect(offerTripOf(changes)).toBe(expected));
});
