import { describe, expect, it } from 'vitest';
import {
  BOOKING_LABELS,
  ITEM_TYPES,
  KINDS,
  KIND_LIST,
  SKIPPED_TEXT,
  STAY_VERDICT_LABELS,
  TRANSFER_SUBTYPES,
  bookingAfterReference,
  bookingAfterSubtype,
  comparePlans,
  defaultBooking,
  defaultTimeFlags,
  defaultTimes,
  gapsOfDate,
  hasDriver,
  isActive,
  isItemType,
  isJourney,
  isLocalTransfer,
  isRoadTransfer,
  isTravel,
  isWalk,
  kindLabel,
  plansOfDate,
  stayNights,
  staysOnDate,
  tidyPlan,
  townOfDate,
  transferSubtype,
} from './plans';
import type { ItemRow } from './records';
import { plan } from './testing/fixtures';
import { act, flight, ride, stay } from './testing/journeyFixtures';

describe('kinds', () => {
  it('has the six kinds with their labels, categories, lengths and booking states', () => {
    expect(KIND_LIST.map((k) => [k.type, k.label, k.category, k.minutes, k.booking])).toEqual([
      ['flight', 'Flight', 'cat-flights', 180, 'to_book'],
      ['transfer', 'Car, bus or train', 'cat-transport', 60, 'to_book'],
      ['stay', 'Hotel', 'cat-stay', 21 * 60, 'to_book'],
      ['activity', 'Activity', 'cat-activities', 120, 'not_needed'],
      ['food', 'Food', 'cat-food', 60, 'not_needed'],
      ['free', 'Free time', 'cat-other', 60, 'not_needed'],
    ]);
    expect(ITEM_TYPES).toEqual(['flight', 'transfer', 'stay', 'activity', 'food', 'free']);
    expect(KINDS.food.label).toBe('Food');
    expect(kindLabel('transfer')).toBe('Car, bus or train');
    expect(kindLabel('cruise')).toBe('cruise');
    expect(isItemType('stay')).toBe(true);
    expect(isItemType('toString')).toBe(false);
  });

  it('names the subtypes, booking states, verdicts and the skipped status', () => {
    expect(TRANSFER_SUBTYPES).toEqual(['Taxi', 'Train', 'Bus', 'Ferry', 'Car', 'Walk', 'Other']);
    expect(BOOKING_LABELS).toEqual({ to_book: 'To book', booked: 'Booked', not_needed: 'No booking needed' });
    expect(STAY_VERDICT_LABELS).toEqual({ again: 'Stay again', maybe: 'Maybe', not_again: 'Not again' });
    expect(SKIPPED_TEXT).toBe('didn’t happen');
  });
});

describe('travel', () => {
  const t = (subtype: string, from: string | null, to: string | null) =>
    ({ type: 'transfer', subtype, from_city_id: from, city_id: to }) as const;
  it.each([
    ['a flight', { type: 'flight', subtype: '', from_city_id: 'a', city_id: 'b' } as const, true, false, true],
    ['a transfer between towns', t('Car', 'a', 'b'), true, false, true],
    ['a ride with no destination', t('Taxi', 'a', null), true, true, false],
    ['a ride within one town', t('Taxi', 'a', 'a'), true, true, false],
    ['a transfer with no departure town', t('Taxi', null, 'b'), true, false, true],
    ['a transfer with no towns at all', t('Taxi', null, null), true, false, true],
    ['a stay', { type: 'stay', subtype: '', from_city_id: null, city_id: 'b' } as const, false, false, false],
  ])('%s: travel %s, local %s, journey %s', (_name, p, travel, local, journey) => {
    expect(isTravel(p)).toBe(travel);
    expect(isLocalTransfer(p)).toBe(local);
    expect(isJourney(p)).toBe(journey);
  });

  it.each([
    ['Taxi', 'Taxi', true, true, false],
    ['Train', 'Train', false, false, false],
    ['Bus', 'Bus', true, true, false],
    ['Ferry', 'Ferry', false, false, false],
    ['Car', 'Car', true, true, false],
    ['Walk', 'Walk', true, false, true],
    ['Other', 'Other', true, true, false],
    ['', 'Car', true, true, false],
  ])('subtype %j reads %s: road %s, driver %s, walk %s', (subtype, shown, road, driver, walk) => {
    const p = { type: 'transfer', subtype } as const;
    expect(transferSubtype(p)).toBe(shown);
    expect(isRoadTransfer(p)).toBe(road);
    expect(hasDriver(p)).toBe(driver);
    expect(isWalk(p)).toBe(walk);
  });

  it('gives no subtype, road or driver to other kinds', () => {
    const f = { type: 'flight', subtype: '' } as const;
    expect(transferSubtype(f)).toBe('');
    expect(isRoadTransfer(f)).toBe(false);
    expect(hasDriver(f)).toBe(false);
  });
});

describe('defaults', () => {
  it.each([
    ['flight', '2026-01-05T09:00', '2026-01-05T12:00'],
    ['transfer', '2026-01-05T09:00', '2026-01-05T10:00'],
    ['stay', '2026-01-05T14:00', '2026-01-06T11:00'],
    ['activity', '2026-01-05T09:00', '2026-01-05T11:00'],
    ['food', '2026-01-05T13:00', '2026-01-05T14:00'],
    ['free', '2026-01-05T09:00', '2026-01-05T10:00'],
  ] as const)('a new %s runs from %s to %s', (type, start, end) => {
    expect(defaultTimes(type, '2026-01-05', 'Asia/Kolkata')).toEqual({ start_local: start, end_local: end });
  });

  it('keeps the default length true across a clock change and at a preset time', () => {
    expect(defaultTimes('activity', '2026-03-29', 'Europe/Berlin', '01:30')).toEqual({
      start_local: '2026-03-29T01:30',
      end_local: '2026-03-29T04:30',
    });
    expect(defaultTimes('stay', '2025-12-31', 'UTC')).toEqual({ start_local: '2025-12-31T14:00', end_local: '2026-01-01T11:00' });
  });

  it.each([
    ['flight', false, 1, 1],
    ['transfer', false, 1, 1],
    ['stay', false, 0, 0],
    ['activity', false, 0, 0],
    ['activity', true, 1, 0],
    ['food', false, 0, 0],
  ] as const)('a new %s (preset time %s) has start given %i, end given %i', (type, preset, start, end) => {
    expect(defaultTimeFlags(type, preset)).toEqual({ start_time_set: start, end_time_set: end });
  });

  it.each([
    ['flight', '', 'to_book'],
    ['transfer', 'Taxi', 'to_book'],
    ['transfer', 'Walk', 'not_needed'],
    ['stay', '', 'to_book'],
    ['activity', '', 'not_needed'],
  ] as const)('a new %s %s starts as %s', (type, subtype, booking) => {
    expect(defaultBooking(type, subtype)).toBe(booking);
  });

  it('switches a new walk to “No booking needed” unless the user chose a state', () => {
    expect(bookingAfterSubtype('transfer', 'Walk', 'to_book', false)).toBe('not_needed');
    expect(bookingAfterSubtype('transfer', 'Walk', 'to_book', true)).toBe('to_book');
    expect(bookingAfterSubtype('transfer', 'Bus', 'to_book', false)).toBe('to_book');
  });
});

describe('booking rules', () => {
  it.each([
    ['to_book', 'PNR 4XK2', 'booked'],
    ['to_book', '   ', 'to_book'],
    ['not_needed', 'PNR 4XK2', 'not_needed'],
    ['booked', '', 'booked'],
  ] as const)('%s with reference %j becomes %s', (status, ref, expected) => {
    expect(bookingAfterReference(status, ref)).toBe(expected);
  });

  const base = plan({
    type: 'stay', start_local: '2026-01-05T14:00', end_local: '2026-01-06T11:00',
    booking_status: 'booked', cancel_by: '2026-01-01', pay_by: '2026-01-03', paid_minor: 5000, planned_minor: 12000,
    stay_verdict: 'again', stay_note: 'Quiet rooms', from_city_id: 'kochi', driver_name: 'Ravi', driver_phone: '+91 98470 00000',
    subtype: 'Taxi',
  });

  it('keeps cancel-by, pay-by and the part paid on a booked plan with a cost', () => {
    const t = tidyPlan(base);
    expect([t.cancel_by, t.pay_by, t.paid_minor]).toEqual(['2026-01-01', '2026-01-03', 5000]);
    expect([t.stay_verdict, t.stay_note]).toEqual(['again', 'Quiet rooms']);
    // what does not belong to a stay goes
    expect([t.subtype, t.from_city_id, t.driver_name, t.driver_phone]).toEqual(['', null, '', '']);
    // the input is left alone
    expect(base.subtype).toBe('Taxi');
  });

  it.each([
    ['still to book', { booking_status: 'to_book' as const }, [null, null, null]],
    ['no booking needed', { booking_status: 'not_needed' as const }, [null, null, null]],
    ['booked without a pay-by date', { pay_by: null }, ['2026-01-01', null, null]],
    ['booked without a cost', { planned_minor: null }, ['2026-01-01', '2026-01-03', null]],
    ['booked at no cost', { planned_minor: 0 }, ['2026-01-01', '2026-01-03', null]],
  ])('drops what is kept only while booked: %s', (_name, change, expected) => {
    const t = tidyPlan({ ...base, ...change });
    expect([t.cancel_by, t.pay_by, t.paid_minor]).toEqual(expected);
  });

  it('drops the stay note without a verdict, and the verdict off a stay', () => {
    expect(tidyPlan({ ...base, stay_verdict: null }).stay_note).toBe('');
    const activity = tidyPlan({ ...base, type: 'activity' });
    expect([activity.stay_verdict, activity.stay_note]).toEqual([null, '']);
  });

  it.each([
    ['Taxi', 'Ravi'],
    ['Car', 'Ravi'],
    ['Bus', 'Ravi'],
    ['Other', 'Ravi'],
    ['Walk', ''],
    ['Train', ''],
    ['Ferry', ''],
  ])('keeps a driver on a %s only when it has one: %j', (subtype, driver) => {
    const t = tidyPlan({ ...base, type: 'transfer', subtype });
    expect(t.driver_name).toBe(driver);
    expect(t.subtype).toBe(subtype);
    expect(t.from_city_id).toBe('kochi');
  });
});

describe('day order', () => {
  it('puts untimed plans first, then orders by start, end, creation time and id', () => {
    const p = (id: string, start: string, end: string, extra: Partial<ItemRow> = {}) =>
      act(id, id, 'kochi', `2026-01-05T${start}`, `2026-01-05T${end}`, extra);
    const plans = [
      p('late', '18:00', '19:00'),
      p('long', '10:00', '12:00'),
      p('short', '10:00', '11:00'),
      p('b', '09:00', '10:00', { created_at: '2026-01-02T00:00:00.000Z' }),
      p('a', '09:00', '10:00', { created_at: '2026-01-02T00:00:00.000Z' }),
      p('older', '09:00', '10:00', { created_at: '2025-12-01T00:00:00.000Z' }),
      p('untimed', '09:00', '11:00', { start_time_set: 0 }),
      // 04:00 in Dubai is 05:30 in Kolkata: before 09:00 there
      act('dubai', 'dubai', 'dubai', '2026-01-05T04:00', '2026-01-05T05:00', { start_tz: 'Asia/Dubai', end_tz: 'Asia/Dubai' }),
    ];
    expect([...plans].sort(comparePlans).map((x) => x.id)).toEqual(['untimed', 'dubai', 'older', 'a', 'b', 'short', 'long', 'late']);
  });

  it('knows which plans are active', () => {
    const p = act('x', 'x', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00');
    expect(isActive(p)).toBe(true);
    expect(isActive({ ...p, status: 'skipped' })).toBe(false);
    expect(isActive({ ...p, status: 'done' })).toBe(true);
    expect(isActive({ ...p, deleted_at: '2026-01-02T00:00:00.000Z' })).toBe(false);
  });
});

describe('stays touching a date', () => {
  const three = stay('three', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-08T11:00');
  it.each([
    ['2026-01-04', []],
    ['2026-01-05', [['three', 'check-in', 1, 3]]],
    ['2026-01-06', [['three', 'night', 2, 3]]],
    ['2026-01-07', [['three', 'night', 3, 3]]],
    ['2026-01-08', [['three', 'check-out', 0, 3]]],
    ['2026-01-09', []],
  ])('a three-night stay on %s', (date, expected) => {
    expect(staysOnDate([three], date).map((s) => [s.plan.id, s.role, s.night, s.nights])).toEqual(expected);
  });

  it('orders a changeover day: check-out, day use, check-in, then by start', () => {
    const plans = [
      stay('in-late', 'B', 'kochi', '2026-01-08T16:00', '2026-01-10T11:00'),
      stay('in-early', 'C', 'kochi', '2026-01-08T12:00', '2026-01-09T11:00'),
      stay('day', 'Day room', 'kochi', '2026-01-08T12:00', '2026-01-08T18:00'),
      three,
      stay('night', 'D', 'kochi', '2026-01-07T14:00', '2026-01-10T11:00'),
      stay('skipped', 'E', 'kochi', '2026-01-08T14:00', '2026-01-09T11:00', { status: 'skipped' }),
      stay('gone', 'F', 'kochi', '2026-01-08T14:00', '2026-01-09T11:00', { deleted_at: '2026-01-02T00:00:00.000Z' }),
      act('act', 'Not a stay', 'kochi', '2026-01-08T10:00', '2026-01-08T11:00'),
    ];
    expect(staysOnDate(plans, '2026-01-08').map((s) => [s.plan.id, s.role])).toEqual([
      ['three', 'check-out'],
      ['day', 'day-use'],
      ['in-early', 'check-in'],
      ['in-late', 'check-in'],
      ['night', 'night'],
    ]);
  });

  it('counts nights as whole days between the dates, never below 0', () => {
    expect(stayNights(three)).toBe(3);
    expect(stayNights({ start_local: '2026-01-05T14:00', end_local: '2026-01-05T18:00' })).toBe(0);
    expect(stayNights({ start_local: '2026-01-05T14:00', end_local: '2026-01-04T11:00' })).toBe(0);
    expect(stayNights({ start_local: '2026-03-28T14:00', end_local: '2026-03-30T11:00' })).toBe(2);
  });
});

describe('plans of a date', () => {
  it('lists the day’s plans, untimed first, and those carried over from earlier', () => {
    const plans = [
      act('b', 'b', 'kochi', '2026-01-06T12:00', '2026-01-06T13:00'),
      act('a', 'a', 'kochi', '2026-01-06T09:00', '2026-01-06T10:00'),
      act('u', 'u', 'kochi', '2026-01-06T09:00', '2026-01-06T11:00', { start_time_set: 0, end_time_set: 0 }),
      ride('train', 'Night train', 'Train', 'delhi', 'kochi', '2026-01-05T22:00', '2026-01-06T06:00'),
      flight('long', 'Long haul', 'delhi', 'akl', '2026-01-04T21:00', '2026-01-07T01:00'),
      act('yesterday', 'y', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00'),
      act('tomorrow', 't', 'kochi', '2026-01-07T09:00', '2026-01-07T10:00'),
      stay('s', 'Inn', 'kochi', '2026-01-06T14:00', '2026-01-07T11:00'),
      act('skipped', 's', 'kochi', '2026-01-06T09:30', '2026-01-06T10:00', { status: 'skipped' }),
    ];
    const day = plansOfDate(plans, '2026-01-06');
    expect(day.plans.map((p) => p.id)).toEqual(['u', 'a', 'b']);
    expect(day.carried.map((p) => p.id)).toEqual(['long', 'train']);
  });
});

describe('gaps in a date', () => {
  const p = (id: string, start: string, end: string, extra: Partial<ItemRow> = {}) =>
    act(id, id, 'kochi', `2026-01-06T${start}`, `2026-01-06T${end}`, extra);

  it('finds free time of 30 minutes or more after the latest end so far', () => {
    const plans = [
      p('a', '09:00', '10:00'),
      p('b', '10:20', '11:00'), // 20 min: no gap
      p('c', '11:30', '12:00'), // 30 min: a gap
      p('long', '12:30', '16:00'), // 30 min: a gap
      p('inside', '13:00', '14:00'), // inside the long one
      p('after', '16:40', '17:00'), // 40 min after the long one ends, not after "inside"
      p('untimed', '09:00', '11:00', { start_time_set: 0 }),
    ];
    const day = plansOfDate(plans, '2026-01-06').plans;
    expect(gapsOfDate(day).map((g) => [g.after.id, g.before.id, g.minutes])).toEqual([
      ['b', 'c', 30],
      ['c', 'long', 30],
      ['long', 'after', 40],
    ]);
    const first = gapsOfDate(day)[0]!;
    expect(new Date(first.start).toISOString()).toBe('2026-01-06T05:30:00.000Z');
    expect(new Date(first.end).toISOString()).toBe('2026-01-06T06:00:00.000Z');
  });

  it('has no gaps in an empty or single-plan day', () => {
    expect(gapsOfDate([])).toEqual([]);
    expect(gapsOfDate([p('a', '09:00', '10:00')])).toEqual([]);
  });
});

describe('the town of a date', () => {
  const plans = [
    flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00'),
    stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'),
    act('m', 'Tea estate', 'munnar', '2026-01-06T10:00', '2026-01-06T13:00'),
    ride('c', 'Drive', 'Car', 'kochi', 'alleppey', '2026-01-07T12:00', '2026-01-07T14:00'),
    act('n', 'No town', null, '2026-01-08T10:00', '2026-01-08T11:00'),
  ];
  it.each([
    ['a date before every plan: the first plan with a town', '2026-01-04', 'kochi'],
    ['a night of the stay', '2026-01-05', 'kochi'],
    ['a night of the stay, even with a plan elsewhere', '2026-01-06', 'kochi'],
    ['the check-out day: the last plan with a town so far', '2026-01-07', 'alleppey'],
    ['a later day', '2026-01-09', 'alleppey'],
  ])('%s (%s) is %s', (_name, date, town) => {
    expect(townOfDate(plans, date)).toBe(town);
  });

  it('takes the first plan by date, not an untimed plan of a later day', () => {
    const plans = [
      act('late', 'Untimed later', 'munnar', '2026-01-08T09:00', '2026-01-08T11:00', { start_time_set: 0 }),
      act('early', 'Timed first', 'alleppey', '2026-01-06T10:00', '2026-01-06T11:00'),
    ];
    expect(townOfDate(plans, '2026-01-05')).toBe('alleppey');
    expect(townOfDate(plans, '2026-01-08')).toBe('munnar');
  });

  it('has no town when no plan has one, and ignores skipped stays', () => {
    expect(townOfDate([act('n', 'n', null, '2026-01-05T10:00', '2026-01-05T11:00')], '2026-01-05')).toBeNull();
    const skipped = [
      act('a', 'a', 'munnar', '2026-01-05T10:00', '2026-01-05T11:00'),
      stay('s', 'Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00', { status: 'skipped' }),
    ];
    expect(townOfDate(skipped, '2026-01-06')).toBe('munnar');
  });
});
