import { describe, expect, it } from 'vitest';
import { kindEmoji, sharePlan, shareText, type ShareOptions } from './share';
import type { CityRow } from './records';
import { clockFormatter } from './time';
import { plan, trip } from './testing/fixtures';
import { TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

const TOWN_MAP = new Map<string, CityRow>(TOWNS.map((t) => [t.id, t]));
const T = trip({ name: 'Delhi *long* weekend', start_date: '2026-01-05', end_date: '2026-01-07' });
const PLANS = [
  flight('f1', 'IndiGo 6E 2134', 'kochi', 'delhi', '2026-01-05T08:00', '2026-01-05T11:10', {
    booking_ref: 'PNR7QX', planned_minor: 812_500, planned_currency: 'INR',
  }),
  stay('s1', 'Lodhi hotel', 'delhi', '2026-01-05T14:00', '2026-01-07T11:00', {
    start_time_set: 0, end_time_set: 1, booking_ref: 'H-1', planned_minor: 9_000_000, planned_currency: 'INR',
  }),
  ride('r1', 'Airport cab', 'Taxi', 'delhi', null, '2026-01-07T12:30', '2026-01-07T13:30', {
    driver_name: 'Ravi', driver_phone: '+91 98470 12345', booking_ref: 'CAB9',
  }),
  plan({ id: 'm1', type: 'food', title: 'Lunch', city_id: 'delhi', place_name: 'Karim’s', start_local: '2026-01-07T13:00', end_local: '2026-01-07T14:00', start_time_set: 0, end_time_set: 0 }),
  act('a1', 'Skipped walk', 'delhi', '2026-01-06T09:00', '2026-01-06T10:00', { status: 'skipped' }),
];

function text(options: ShareOptions, clock = clockFormatter('24h')) {
  return shareText(sharePlan(T, PLANS, TOWN_MAP, options, clock, 'IN'));
}

describe('share text', () => {
  it('lists each day with its entries, or a free day, without references or costs', () => {
    expect(text({ references: false, costs: false })).toBe(
      [
        '*Delhi long weekend* · 5–7 Jan 2026 · 3 days',
        '',
        '*Day 1 · Mon 5 Jan · Delhi*',
        '🏨 Check-in: Lodhi hotel · Delhi',
        '✈️ 08:00 IndiGo 6E 2134 · Kochi → Delhi',
        '',
        '*Day 2 · Tue 6 Jan · Delhi*',
        'Free day',
        '',
        '*Day 3 · Wed 7 Jan · Delhi*',
        '🍽️ Lunch · Karim’s',
        '🏨 11:00 Check-out: Lodhi hotel · Delhi',
        '🚕 12:30 Airport cab · Delhi',
      ].join('\n'),
    );
  });

  it('adds references, drivers and planned costs when asked, in twelve-hour time', () => {
    expect(text({ references: true, costs: true }, clockFormatter('12h')).split('\n').filter((l) => l.includes('·') && !l.startsWith('*'))).toEqual([
      '🏨 Check-in: Lodhi hotel · Delhi · ref H-1 · ₹90,000',
      '✈️ 8:00 am IndiGo 6E 2134 · Kochi → Delhi · ref PNR7QX · ₹8,125',
      '🍽️ Lunch · Karim’s',
      '🏨 11:00 am Check-out: Lodhi hotel · Delhi · ref H-1',
      '🚕 12:30 pm Airport cab · Delhi · ref CAB9 · Driver Ravi +91 98470 12345',
    ]);
  });

  it('gives a one-day trip its single date and one day', () => {
    const one = sharePlan(trip({ name: 'Day out', start_date: '2026-01-05', end_date: '2026-01-05' }), [], TOWN_MAP, { references: false, costs: false });
    expect(shareText(one)).toBe('*Day out* · 5 Jan 2026 · 1 day\n\n*Day 1 · Mon 5 Jan*\nFree day');
  });

  it.each([
    ['flight', '', '✈️'],
    ['transfer', 'Train', '🚆'],
    ['transfer', '', '🚗'],
    ['transfer', 'Walk', '🚶'],
    ['stay', '', '🏨'],
    ['activity', '', '📍'],
    ['food', '', '🍽️'],
    ['free', '', '🌴'],
  ] as const)('shares a %s %s as %s', (type, subtype, emoji) => {
    expect(kindEmoji({ type, subtype })).toBe(emoji);
  });
});
