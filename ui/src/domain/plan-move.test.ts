import { describe, expect, it } from 'vitest';
import { landingAllowance, moveByDays, moveToDate, neighbourMove, placeNear } from './plan-move';
import type { CityRow, ItemRow } from './records';
import { plan } from './testing/fixtures';
import { DUBAI, TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

const CITIES = new Map<string, CityRow>(TOWNS.map((c) => [c.id, c]));
const city = (id: string) => CITIES.get(id);

describe('moving to another day', () => {
  it.each<[string, ItemRow, number, Partial<ItemRow> | null]>([
    ['an activity a day later keeps its clock times', act('a', 'Fort walk', 'kochi', '2026-01-06T10:00', '2026-01-06T12:00'), 1, { start_local: '2026-01-07T10:00', end_local: '2026-01-07T12:00', start_time_set: 1, end_time_set: 1 }],
    ['a stay two days earlier keeps its nights', stay('s', 'Inn', 'kochi', '2026-01-06T14:00', '2026-01-08T11:00', { start_time_set: 0, end_time_set: 0 }), -2, { start_local: '2026-01-04T14:00', end_local: '2026-01-06T11:00', start_time_set: 0, end_time_set: 0 }],
    ['a flight across zones moves each end in its own zone', flight('f', 'EK 1', 'kochi', 'dubai', '2026-01-06T23:00', '2026-01-07T01:30'), 1, { start_local: '2026-01-07T23:00', end_local: '2026-01-08T01:30' }],
    ['across a month’s end', act('a', 'A', 'kochi', '2026-01-31T10:00', '2026-01-31T11:00'), 1, { start_local: '2026-02-01T10:00' }],
    ['no days: nothing to do', act('a', 'A', 'kochi', '2026-01-06T10:00', '2026-01-06T11:00'), 0, null],
  ])('%s', (_name, p, days, expected) => {
    const patch = moveByDays(p, days);
    if (expected === null) expect(patch).toBeNull();
    else expect(patch).toMatchObject(expected);
  });

  it('moves to a date by the days between', () => {
    const a = act('a', 'A', 'kochi', '2026-01-06T22:00', '2026-01-07T01:00');
    expect(moveToDate(a, '2026-01-09')).toMatchObject({ start_local: '2026-01-09T22:00', end_local: '2026-01-10T01:00' });
    expect(moveToDate(a, '2026-01-06')).toBeNull();
  });
});

describe('the time allowed after landing', () => {
  it.each([
    ['a domestic flight', flight('f', 'F', 'delhi', 'kochi', '2026-01-06T07:00', '2026-01-06T10:00'), 30],
    ['an international flight', flight('f', 'F', 'dubai', 'kochi', '2026-01-06T04:30', '2026-01-06T10:00'), 60],
    ['a flight from an unknown town', flight('f', 'F', null, 'kochi', '2026-01-06T07:00', '2026-01-06T10:00'), 60],
  ])('%s: %i min', (_name, f, expected) => {
    expect(landingAllowance(f, city)).toBe(expected);
  });
});

describe('placing a plan before or after another', () => {
  const intl = flight('f', 'EK 530', 'dubai', 'kochi', '2026-01-06T04:30', '2026-01-06T10:00');
  const domestic = flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-06T07:00', '2026-01-06T10:00');
  const fort = act('a', 'Fort walk', 'kochi', '2026-01-07T15:00', '2026-01-07T17:00');
  const untimedFort = { ...fort, start_time_set: 0 as const, end_time_set: 0 as const };
  const lunch = plan({ id: 'm', type: 'food', title: 'Lunch', city_id: 'kochi', start_local: '2026-01-06T13:00', end_local: '2026-01-06T14:00' });
  const rest = plan({ id: 'r', type: 'free', title: 'Rest', city_id: 'kochi', start_local: '2026-01-07T15:00', end_local: '2026-01-07T16:00' });

  it.each<[string, ItemRow, ItemRow, 'before' | 'after', Partial<ItemRow> | null]>([
    ['an activity after an international flight landing at 10:00 starts at 11:00', fort, intl, 'after', { start_local: '2026-01-06T11:00', end_local: '2026-01-06T13:00', start_time_set: 1, end_time_set: 1 }],
    ['after a domestic flight it starts at 10:30', fort, domestic, 'after', { start_local: '2026-01-06T10:30', end_local: '2026-01-06T12:30' }],
    ['free time right after landing', rest, intl, 'after', { start_local: '2026-01-06T10:00', end_local: '2026-01-06T11:00' }],
    ['after a meal it starts when the meal ends', fort, lunch, 'after', { start_local: '2026-01-06T14:00', end_local: '2026-01-06T16:00' }],
    ['before a meal it ends when the meal starts', fort, lunch, 'before', { start_local: '2026-01-06T11:00', end_local: '2026-01-06T13:00' }],
    ['an untimed plan gets both times', untimedFort, lunch, 'after', { start_local: '2026-01-06T14:00', start_time_set: 1, end_time_set: 1 }],
    ['next to an untimed plan only the day changes', fort, { ...lunch, start_time_set: 0 }, 'after', { start_local: '2026-01-06T15:00', end_local: '2026-01-06T17:00', start_time_set: 1 }],
    ['an untimed plan next to an untimed one stays untimed', untimedFort, { ...lunch, start_time_set: 0 }, 'before', { start_local: '2026-01-06T15:00', start_time_set: 0, end_time_set: 0 }],
    ['a plan is not placed next to itself', fort, fort, 'after', null],
    ['a plan already there is left alone', act('b', 'B', 'kochi', '2026-01-06T14:00', '2026-01-06T15:00'), lunch, 'after', null],
  ])('%s', (_name, p, other, where, expected) => {
    const patch = placeNear(p, other, where, city);
    if (expected === null) expect(patch).toBeNull();
    else expect(patch).toMatchObject(expected);
  });

  it('writes each end in the moved plan’s own zone', () => {
    // a taxi in Dubai placed after a flight landing in Kochi at 10:00 (04:30 UTC), 60 min later
    const taxi = ride('t', 'Taxi', 'Taxi', 'dubai', null, '2026-01-08T09:00', '2026-01-08T09:45');
    expect(DUBAI.tz).toBe('Asia/Dubai');
    expect(placeNear(taxi, intl, 'after', city)).toMatchObject({ start_local: '2026-01-06T09:30', end_local: '2026-01-06T10:15' });
  });

  it('keeps a stay’s time flags and gives it no landing allowance', () => {
    const inn = stay('s', 'Inn', 'kochi', '2026-01-07T14:00', '2026-01-08T11:00', { start_time_set: 0, end_time_set: 0 });
    expect(placeNear(inn, intl, 'after', city)).toEqual({ start_local: '2026-01-06T10:00', end_local: '2026-01-07T07:00', start_time_set: 0, end_time_set: 0 });
  });
});

describe('Alt + up and down', () => {
  const list = [
    act('a', 'A', 'kochi', '2026-01-06T09:00', '2026-01-06T10:00'),
    act('b', 'B', 'kochi', '2026-01-06T11:00', '2026-01-06T12:00'),
    act('c', 'C', 'kochi', '2026-01-06T13:00', '2026-01-06T14:00'),
  ];
  it.each<[string, string, 'up' | 'down', [string, string] | null]>([
    ['up goes before the plan above', 'b', 'up', ['a', 'before']],
    ['down goes after the plan below', 'b', 'down', ['c', 'after']],
    ['nothing above the first', 'a', 'up', null],
    ['nothing below the last', 'c', 'down', null],
    ['a plan not in the list', 'x', 'down', null],
  ])('%s', (_name, id, direction, expected) => {
    const m = neighbourMove(list, id, direction);
    expect(m === null ? null : [m.other.id, m.where]).toEqual(expected);
  });

  it('moving down then sorts the plan after its neighbour', () => {
    const m = neighbourMove(list, 'a', 'down')!;
    expect(placeNear(list[0]!, m.other, m.where, city)).toMatchObject({ start_local: '2026-01-06T12:00', end_local: '2026-01-06T13:00' });
  });
});
