import { describe, expect, it } from 'vitest';
import {
  bookSummary,
  dayByDay,
  earlierNotes,
  homeFigures,
  nextSteps,
  nightStates,
  offerThreeSteps,
  readiness,
  soonText,
  sunText,
  todayView,
  townsOfDates,
  tripToday,
  whereAt,
  type ReadinessInput,
} from './home';
import type { JourneyIssue } from './journey';
import { journeySummary } from './journey-summary';
import type { DocumentFinding, Traveller } from './people';
import { item, link, person } from './planningFixtures';
import { townOfDate } from './plans';
import type { CityRow, ItemRow } from './records';
import { randomPlans } from './testing/generate';
import { datesFrom } from './time';
import { city, plan, trip } from './testing/fixtures';
import { DUBAI, KOCHI, KUMILY, MUNNAR, THEKKADY, TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

// Trip: Mon 5 Jan to Fri 9 Jan 2026 (four nights).
const TRIP = trip();
const TOWN_MAP = new Map<string, CityRow>(TOWNS.map((t) => [t.id, t]));

const money = (fields: Partial<ReadinessInput['money']> = {}): ReadinessInput['money'] => ({
  budget: null,
  notCounted: [],
  plansNotCounted: [],
  total: 0,
  ...fields,
});

const ALICE = person('alice', 'Alice');
const BOB = person('bob', 'Bob');
const travellers: Traveller[] = [
  { link: link('alice'), person: ALICE, removed: false },
  { link: link('bob'), person: BOB, removed: false },
];
const bobProblem: DocumentFinding = { key: 'bob:passport', person: BOB, level: 'problem', text: 'No passport saved for Bob' };
const aliceTip: DocumentFinding = { key: 'alice:insurance', person: ALICE, level: 'tip', text: 'No travel insurance saved for Alice.' };

function ready(fields: Partial<ReadinessInput>) {
  const plans = fields.plans ?? [];
  return readiness({
    trip: TRIP,
    plans,
    summary: fields.summary ?? journeySummary(plans, TOWNS, null),
    items: [],
    money: money(),
    findings: [],
    travellers: [],
    ...fields,
  });
}

describe('nights of a trip', () => {
  it('marks each night booked, to book or missing; overnight journeys and any booked cover count', () => {
    const plans = [
      stay('s1', 'Booked', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00', { booking_status: 'booked' }),
      // Two stays on one night: one still to book, one needing no booking: booked.
      stay('s2', 'To book', 'kochi', '2026-01-06T14:00', '2026-01-07T11:00', { booking_status: 'to_book' }),
      stay('s3', 'Friends', 'kochi', '2026-01-06T14:00', '2026-01-07T11:00', { booking_status: 'not_needed' }),
      ride('r1', 'Night bus', 'Bus', 'kochi', 'munnar', '2026-01-07T22:00', '2026-01-08T06:00', { booking_status: 'to_book' }),
      stay('s4', 'Skipped', 'munnar', '2026-01-08T14:00', '2026-01-09T11:00', { booking_status: 'booked', status: 'skipped' }),
    ];
    expect(nightStates(TRIP, plans)).toEqual([
      { date: '2026-01-05', state: 'booked' },
      { date: '2026-01-06', state: 'booked' },
      { date: '2026-01-07', state: 'to_book' },
      { date: '2026-01-08', state: 'missing' },
    ]);
    expect(nightStates(trip({ start_date: '2026-01-05', end_date: '2026-01-05' }), plans)).toEqual([]);
  });
});

describe('readiness', () => {
  it('is 0 % for a trip with no plans, checklist or budget: only the budget measure counts', () => {
    const r = ready({});
    expect(r.percent).toBe(0);
    expect(r.measures.map((m) => [m.key, m.done, m.total, m.left])).toEqual([['budget', 0, 2, ['no budget yet']]]);
  });

  const measureCases: [string, Partial<ReadinessInput>, [string, number, number, string[]][], number][] = [
    [
      'nights, travel and checklist with what is left',
      {
        plans: [
          flight('f1', 'Out', 'kochi', 'dubai', '2026-01-05T08:00', '2026-01-05T11:00', { booking_status: 'booked' }),
          stay('s1', 'Hotel', 'dubai', '2026-01-05T14:00', '2026-01-07T11:00', { booking_status: 'to_book' }),
        ],
        items: [item('i1', 'Socks', 1, { done: 1 }), item('i2', 'Hat', 2), item('i3', 'Gone', 3, { deleted_at: '2026-01-02T00:00:00.000Z' })],
        money: money({ budget: 100_000, total: 50_000 }),
      },
      [
        ['nights', 0, 4, ['2 nights without a stay', '2 nights still to book']],
        ['travel', 1, 1, []],
        ['checklist', 1, 2, ['1 item open']],
        ['budget', 2, 2, []],
      ],
      // (0 + 1 + 0.5 + 1) / 4 = 62.5 → 63
      63,
    ],
    [
      'journeys not planned and still to book',
      {
        plans: [
          stay('s1', 'A', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00', { booking_status: 'booked' }),
          ride('r1', 'Jeep', 'Car', 'kochi', 'munnar', '2026-01-06T09:00', '2026-01-06T12:00', { booking_status: 'to_book' }),
          stay('s2', 'B', 'munnar', '2026-01-06T14:00', '2026-01-07T11:00', { booking_status: 'booked' }),
          stay('s3', 'C', 'thekkady', '2026-01-07T14:00', '2026-01-09T11:00', { booking_status: 'booked' }),
        ],
        money: money({ budget: 0, total: 1000, notCounted: [] }),
      },
      [
        ['nights', 4, 4, []],
        ['travel', 0, 2, ['1 journey not planned', '1 journey still to book']],
        ['budget', 1, 2, ['no budget yet']],
      ],
      // (1 + 0 + 0.5) / 3 = 50
      50,
    ],
    [
      'amounts not counted lose the second budget point',
      { money: money({ budget: 5000, total: 3000, plansNotCounted: [plan({ type: 'stay', start_local: '2026-01-05T14:00', end_local: '2026-01-06T11:00' })] }) },
      [['budget', 1, 2, ['some amounts not counted yet']]],
      50,
    ],
    [
      'documents count travellers without a problem once a plan has a town; tips do not count',
      {
        plans: [act('a1', 'Walk', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00')],
        travellers: [...travellers, { link: link('carol'), person: person('carol', 'Carol'), removed: true }],
        findings: [bobProblem, aliceTip],
        money: money({ budget: 100, total: 100 }),
      },
      [
        ['nights', 0, 4, ['4 nights without a stay']],
        ['budget', 2, 2, []],
        ['documents', 1, 2, ['1 traveller with a document problem']],
      ],
      // (0 + 1 + 0.5) / 3 = 50
      50,
    ],
    [
      'no documents measure without any town',
      {
        plans: [plan({ type: 'activity', start_local: '2026-01-05T09:00', end_local: '2026-01-05T10:00' })],
        travellers,
        findings: [bobProblem],
        money: money({ budget: 100, total: 100 }),
      },
      [
        ['nights', 0, 4, ['4 nights without a stay']],
        ['budget', 2, 2, []],
      ],
      50,
    ],
  ];
  it.each(measureCases)('%s', (_name, input, expected, percent) => {
    const r = ready(input);
    expect(r.measures.map((m) => [m.key, m.done, m.total, m.left])).toEqual(expected);
    expect(r.percent).toBe(percent);
  });
});

describe('figures', () => {
  it('counts bookings done among plans that need booking, leaving out skipped and deleted ones', () => {
    const plans = [
      stay('s1', 'A', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00', { booking_status: 'booked' }),
      flight('f1', 'B', 'kochi', 'dubai', '2026-01-06T09:00', '2026-01-06T12:00', { booking_status: 'to_book' }),
      act('a1', 'C', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00', { booking_status: 'not_needed' }),
      act('a2', 'D', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00', { booking_status: 'booked', status: 'skipped' }),
      act('a3', 'E', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00', { booking_status: 'booked', deleted_at: '2026-01-02T00:00:00.000Z' }),
    ];
    expect(homeFigures({ total: 9000, perPerson: 4500, paid: 3000 }, plans)).toEqual({
      cost: 9000,
      perPerson: 4500,
      paid: 3000,
      booked: 1,
      toBookTotal: 2,
    });
  });
});

describe('what to do next', () => {
  const issue = (key: string, level: JourneyIssue['level'], day: string, fields: Partial<JourneyIssue> = {}): JourneyIssue => ({
    key,
    kind: level === 'tip' ? 'airport' : 'no-stay',
    level,
    day,
    plans: [],
    text: key,
    title: `Title ${key}`,
    detail: `Detail ${key}`,
    ...fields,
  });
  const T = trip({ start_date: '2026-03-10', end_date: '2026-03-15' });
  const TODAY = '2026-03-01';
  const plans: ItemRow[] = [
    stay('hotel', 'Sea view', 'kochi', '2026-03-10T14:00', '2026-03-12T11:00', { booking_status: 'booked', pay_by: '2026-02-20', cancel_by: '2026-03-03' }),
    stay('lodge', 'Lodge', 'munnar', '2026-03-12T14:00', '2026-03-14T11:00', { booking_status: 'booked', pay_by: '2026-03-03', cancel_by: '2026-03-02' }),
    act('tour', 'Tea tour', 'munnar', '2026-03-13T09:00', '2026-03-13T11:00', { booking_status: 'booked', cancel_by: '2026-03-20' }),
    flight('fly', 'Flight home', 'munnar', 'delhi', '2026-03-15T09:00', '2026-03-15T12:00', { booking_status: 'to_book' }),
    stay('last', 'Last night', 'delhi', '2026-03-14T14:00', '2026-03-15T11:00', { booking_status: 'to_book' }),
    ride('bus', 'Bus', 'Bus', 'kochi', 'munnar', '2026-03-12T08:00', '2026-03-12T12:00', { booking_status: 'to_book' }),
  ];
  const items = [
    item('late', 'Visa', 1, { due_days: 10 }), // due 28 Feb: overdue
    item('soon', 'Forex', 2, { due_days: 8 }), // due 2 Mar: tomorrow
    item('later', 'Pack', 3, { due_days: 1 }), // due 9 Mar
    item('far', 'Book vet', 4, { due_days: 0 }), // due 10 Mar
    item('done', 'Done', 5, { due_days: 12, done: 1 }),
  ];
  const issues = [
    issue('no-stay:2026-03-11', 'problem', '2026-03-11', { plans: ['hotel'] }),
    issue('unbooked:fly', 'unbooked', '2026-03-15'),
    issue('airport-in:fly', 'tip', '2026-03-15', { fix: { type: 'edit', planId: 'fly' } }),
  ];

  it('orders problems, overdue payments and to-dos, deadlines, bookings, to-dos due and tips', () => {
    const steps = nextSteps({ trip: T, plans, issues, items, today: TODAY });
    expect(steps.map((s) => [s.key, s.title, s.detail])).toEqual([
      ['no-stay:2026-03-11', 'Title no-stay:2026-03-11', 'Detail no-stay:2026-03-11'],
      ['overdue-pay:hotel', 'Payment overdue for “Sea view”', 'Was due Fri 20 Feb'],
      ['overdue-todo:late', 'Visa', 'Was due Sat 28 Feb'],
      ['cancel:lodge', 'Last day to cancel “Lodge” for free', 'Tomorrow'],
      // 3 March: the payment comes before the cancellation.
      ['pay:lodge', 'Pay the balance for “Lodge”', 'Tue 3 Mar'],
      ['cancel:hotel', 'Last day to cancel “Sea view” for free', 'Tue 3 Mar'],
      ['book', 'Book 1 hotel, 1 flight and 1 bus ticket', 'The first is “Bus”, on Thu 12 Mar'],
      ['todo:soon', 'Forex', 'Due tomorrow'],
      ['todo:later', 'Pack', 'Due Mon 9 Mar'],
      ['todo:far', 'Book vet', 'Due Tue 10 Mar'],
      ['airport-in:fly', 'Title airport-in:fly', 'Detail airport-in:fly'],
    ]);
    // A problem without a fix jumps to its day and plan; a tip with one carries it.
    expect(steps[0]!.jump).toEqual({ tab: 'itinerary', day: '2026-03-11', focusItem: 'hotel' });
    expect(steps.at(-1)!.fix).toEqual({ type: 'edit', planId: 'fly' });
    expect(steps.find((s) => s.key === 'book')!.jump).toEqual({ tab: 'itinerary', day: '2026-03-12', focusItem: 'bus' });
  });

  it('leaves out deadlines once the trip has ended, and to-dos with them', () => {
    const keys = nextSteps({ trip: T, plans, issues: [], items, today: '2026-03-16' }).map((s) => s.key);
    expect(keys).toEqual(['overdue-pay:hotel', 'overdue-pay:lodge', 'book']);
  });

  it('names a single plan to book', () => {
    const one = [flight('fly', 'IndiGo 6E 12', 'kochi', 'delhi', '2026-03-15T09:00', '2026-03-15T12:00', { booking_status: 'to_book' })];
    expect(nextSteps({ trip: T, plans: one, issues: [], items: [], today: TODAY })).toEqual([
      {
        key: 'book',
        kind: 'book',
        title: 'Book “IndiGo 6E 12”',
        detail: 'Sun 15 Mar',
        jump: { tab: 'itinerary', day: '2026-03-15', focusItem: 'fly' },
      },
    ]);
    expect(nextSteps({ trip: T, plans: [], issues: [], items: [], today: TODAY })).toEqual([]);
  });

  it.each([
    [[stay('a', 'A', null, '2026-03-10T14:00', '2026-03-11T11:00'), stay('b', 'B', null, '2026-03-11T14:00', '2026-03-12T11:00'), flight('c', 'C', null, null, '2026-03-10T09:00', '2026-03-10T11:00')], '2 hotels and 1 flight'],
    [[ride('a', 'A', 'Taxi', null, null, '2026-03-10T09:00', '2026-03-10T11:00'), ride('b', 'B', '', null, null, '2026-03-10T09:00', '2026-03-10T11:00')], '2 cars'],
    [[ride('a', 'A', 'Ferry', null, null, '2026-03-10T09:00', '2026-03-10T11:00'), ride('b', 'B', 'Train', null, null, '2026-03-10T09:00', '2026-03-10T11:00'), act('c', 'C', null, '2026-03-10T09:00', '2026-03-10T11:00'), ride('d', 'D', 'Other', null, null, '2026-03-10T09:00', '2026-03-10T11:00')], '1 train ticket, 1 ferry ticket and 2 other plans'],
  ])('book summary %#: %s', (list, expected) => {
    expect(bookSummary(list)).toBe(expected);
  });

  it.each([
    ['2026-03-01', 'Today'],
    ['2026-03-02', 'Tomorrow'],
    ['2026-03-03', 'Tue 3 Mar'],
  ])('soon text of %s', (date, expected) => {
    expect(soonText(date, '2026-03-01')).toBe(expected);
  });
});

describe('where the user is, and today', () => {
  // Flight Kochi → Dubai on 6 Jan, 09:00 IST to 11:30 Dubai time (06:00Z to 07:30Z).
  const plans = [
    stay('s1', 'Kochi inn', 'kochi', '2026-01-05T14:00', '2026-01-06T07:00', { end_time_set: 1 }),
    flight('f1', 'To Dubai', 'kochi', 'dubai', '2026-01-06T09:00', '2026-01-06T11:30'),
    stay('s2', 'Creek hotel', 'dubai', '2026-01-06T14:00', '2026-01-08T11:00', { start_time_set: 0, end_time_set: 0 }),
    act('a1', 'Souk', 'dubai', '2026-01-06T16:00', '2026-01-06T18:00'),
    act('a2', 'Desert', 'dubai', '2026-01-06T09:00', '2026-01-06T10:00', { start_time_set: 0 }),
  ];
  const at = (iso: string) => Date.parse(iso);

  it.each([
    ['before anything', '2026-01-05T00:00Z', null],
    ['after checking in at Kochi', '2026-01-05T10:00Z', 'kochi'],
    ['in the air', '2026-01-06T06:30Z', null],
    ['after landing', '2026-01-06T08:00Z', 'dubai'],
  ])('%s', (_name, now, town) => {
    expect(whereAt(plans, at(now))).toBe(town);
  });

  it('reads today in the zone of where the user is, else the first plan’s, else home', () => {
    // 19:45Z on 6 Jan is 23:45 in Dubai but 01:15 on 7 Jan in India.
    expect(tripToday(plans, TOWN_MAP, at('2026-01-06T19:45Z'), 'Asia/Kolkata')).toEqual({ date: '2026-01-06', tz: 'Asia/Dubai' });
    const noTowns = [plan({ type: 'activity', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00', start_tz: 'Asia/Dubai' })];
    expect(tripToday(noTowns, TOWN_MAP, at('2026-01-06T19:45Z'), 'Asia/Kolkata').date).toBe('2026-01-06');
    expect(tripToday([], TOWN_MAP, at('2026-01-06T19:45Z'), 'Asia/Kolkata').date).toBe('2026-01-07');
  });

  it('lists the day’s entries, untimed first, with the one running now, the next one and tonight’s stay', () => {
    const souk = todayView(TRIP, plans, TOWN_MAP, at('2026-01-06T12:30Z'), 'Asia/Kolkata')!; // 16:30 in Dubai
    expect(souk.date).toBe('2026-01-06');
    expect(souk.entries.map((e) => [e.role, e.plan.id, e.time])).toEqual([
      ['check-in', 's2', null],
      ['plan', 'a2', null],
      ['check-out', 's1', '07:00'],
      ['plan', 'f1', '09:00'],
      ['plan', 'a1', '16:00'],
    ]);
    expect([souk.current?.plan.id, souk.running, souk.tonight?.id]).toEqual(['a1', true, 's2']);
    const before = todayView(TRIP, plans, TOWN_MAP, at('2026-01-06T02:00Z'), 'Asia/Kolkata')!; // 07:30 in Kochi
    expect([before.current?.plan.id, before.running]).toEqual(['f1', false]);
    const evening = todayView(TRIP, plans, TOWN_MAP, at('2026-01-06T18:00Z'), 'Asia/Kolkata')!;
    expect([evening.current, evening.running]).toEqual([null, false]);
    expect(todayView(TRIP, plans, TOWN_MAP, at('2026-01-12T08:00Z'), 'Asia/Kolkata')).toBeNull();
  });
});

describe('day by day', () => {
  const T = trip({ start_date: '2026-01-05', end_date: '2026-01-07' });
  const plans = [
    stay('s1', 'Fort inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'),
    act('a1', 'Fort walk', 'ernakulam', '2026-01-05T16:00', '2026-01-05T17:00'),
    ride('r1', 'Jeep', 'Car', 'kochi', 'munnar', '2026-01-06T12:00', '2026-01-06T15:00'),
    act('a2', 'Tea estate', 'munnar', '2026-01-06T16:00', '2026-01-06T17:00'),
    act('a3', 'Spice farm', 'thekkady', '2026-01-07T10:00', '2026-01-07T12:00'),
  ];
  const issues: JourneyIssue[] = [
    { key: 'no-stay:2026-01-06', kind: 'no-stay', level: 'problem', day: '2026-01-06', plans: [], text: '', title: 'Nowhere to sleep on Tue 6 Jan', detail: '' },
    { key: 'link:munnar:thekkady:a3:plan', kind: 'missing-link', level: 'problem', day: '2026-01-07', plans: ['a3'], text: '', title: 'No way to get from Munnar to Thekkady', detail: '' },
    { key: 'overlap:a:b', kind: 'overlap', level: 'problem', day: '2026-01-07', plans: [], text: '', title: '“A” and “B” overlap', detail: '' },
    { key: 'airport-in:x', kind: 'airport', level: 'tip', day: '2026-01-07', plans: [], text: '', title: 'A tip', detail: '' },
  ];

  it('gives each day its towns in order, moves, stays, plans and problems', () => {
    const days = dayByDay(T, plans, TOWN_MAP, issues, 'kochi');
    expect(days.map((d) => ({ n: d.number, towns: d.towns, moves: d.moves.map((p) => p.id), stays: d.stays.map((s) => `${s.role}:${s.plan.id}`), plans: d.plans.map((p) => p.id), gaps: d.gaps }))).toEqual([
      // Home is Kochi; Ernakulam is the same place by distance but another name, so it shows.
      { n: 1, towns: ['kochi', 'ernakulam', 'kochi'], moves: [], stays: ['check-in:s1'], plans: ['a1'], gaps: [] },
      { n: 2, towns: ['kochi', 'munnar'], moves: ['r1'], stays: ['check-out:s1'], plans: ['a2'], gaps: ['nowhere to sleep'] },
      { n: 3, towns: ['thekkady'], moves: [], stays: [], plans: ['a3'], gaps: ['no way to Thekkady', '“A” and “B” overlap'] },
    ]);
  });

  it('shows sunrise and sunset in the day’s town, and nothing without coordinates or a sunrise', () => {
    const [first] = dayByDay(T, plans, TOWN_MAP, [], null);
    expect(first!.sun).toMatch(/^Sunrise 06:\d\d, sunset 18:\d\d$/);
    expect(sunText('2026-01-05', KUMILY)).toBeNull();
    expect(sunText('2026-06-21', city('lyr', 'Longyearbyen', 'SJ', 'Arctic/Longyearbyen', 78.223, 15.647))).toBeNull();
    // Twelve-hour clocks are honoured.
    expect(sunText('2026-01-05', KOCHI, (t) => `[${t}]`)).toMatch(/^Sunrise \[06:\d\d\], sunset \[18:\d\d\]$/);
    expect(MUNNAR.lat).not.toBeNull();
    expect(THEKKADY.lat).not.toBeNull();
    expect(DUBAI.tz).toBe('Asia/Dubai');
  });
});

describe('notes from earlier trips and the first steps', () => {
  const places: Record<string, { name: string; country: string }[]> = {
    now: [{ name: 'Kochi', country: 'IN' }, { name: 'Munnar', country: 'IN' }],
    a: [{ name: 'kochi ', country: 'in' }],
    b: [{ name: 'Munnar', country: 'IN' }],
    c: [{ name: 'Munnar', country: 'IN' }],
    d: [{ name: 'Kochi', country: 'JP' }],
    e: [{ name: 'Kochi', country: 'IN' }],
    f: [{ name: 'Kochi', country: 'IN' }],
  };
  const wrapped = { wrapped_at: '2025-01-01', wrap_note: 'Book the boat early' };
  const now = trip({ id: 'now', start_date: '2026-01-05' });
  const trips = [
    now,
    trip({ id: 'a', start_date: '2024-01-01', ...wrapped }),
    trip({ id: 'b', start_date: '2025-01-01', ...wrapped }),
    trip({ id: 'c', start_date: '2023-01-01', ...wrapped }),
    trip({ id: 'd', start_date: '2025-06-01', ...wrapped }), // another country
    trip({ id: 'e', start_date: '2025-07-01', wrapped_at: null, wrap_note: 'Not wrapped' }),
    trip({ id: 'f', start_date: '2025-08-01', wrapped_at: '2025-08-10', wrap_note: '  ' }),
  ];
  it('takes the two newest wrapped-up trips with a note that share a place', () => {
    expect(earlierNotes(now, trips, (t) => places[t.id]!).map((t) => t.id)).toEqual(['b', 'a']);
    expect(earlierNotes(trip({ id: 'x', start_date: '2026-02-01' }), trips, () => [])).toEqual([]);
  });

  it('offers three steps until the trip has a journey or a stay', () => {
    expect(offerThreeSteps([act('a', 'A', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00')])).toBe(true);
    expect(offerThreeSteps([ride('r', 'Taxi', 'Taxi', 'kochi', null, '2026-01-05T09:00', '2026-01-05T10:00')])).toBe(true);
    expect(offerThreeSteps([stay('s', 'S', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00')])).toBe(false);
    expect(offerThreeSteps([flight('f', 'F', 'kochi', 'dubai', '2026-01-05T09:00', '2026-01-05T11:00', { deleted_at: '2026-01-02T00:00:00.000Z' })])).toBe(true);
  });
});

describe('towns of the days', () => {
  it.each([1, 2, 3, 4, 5, 6])('agrees with the town of each date on generated trips (seed %i)', (seed) => {
    const t = trip({ start_date: '2026-01-05', end_date: '2026-01-20' });
    const plans = randomPlans(seed, t, 60);
    const dates = datesFrom('2026-01-01', '2026-01-24');
    expect(townsOfDates(plans, dates)).toEqual(dates.map((d) => townOfDate(plans, d)));
  });
});
