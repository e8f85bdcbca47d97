import { describe, expect, it } from 'vitest';
import type { JourneyIssue } from './journey';
import { dayView, issuesByPlan, openingDay, planDays, planPlaceText } from './plan-day';
import type { ItemRow } from './records';
import { trip } from './testing/fixtures';
import { act, flight, stay } from './testing/journeyFixtures';

const TRIP = trip(); // Mon 5 Jan to Fri 9 Jan 2026

describe('the days offered', () => {
  it.each<[string, ItemRow[], [string, number | null][]]>([
    ['the trip’s dates, numbered', [], [['2026-01-05', 1], ['2026-01-06', 2], ['2026-01-07', 3], ['2026-01-08', 4], ['2026-01-09', 5]]],
    [
      'with plans before and after the trip',
      [act('a', 'A', 'kochi', '2026-01-03T10:00', '2026-01-03T11:00'), act('b', 'B', 'kochi', '2026-01-11T10:00', '2026-01-11T11:00'), act('c', 'C', 'kochi', '2026-01-11T12:00', '2026-01-11T13:00')],
      [['2026-01-03', null], ['2026-01-05', 1], ['2026-01-06', 2], ['2026-01-07', 3], ['2026-01-08', 4], ['2026-01-09', 5], ['2026-01-11', null]],
    ],
    [
      'a stay checking out after the trip, and deleted plans left out',
      [stay('s', 'Inn', 'kochi', '2026-01-08T14:00', '2026-01-10T11:00'), { ...act('d', 'D', 'kochi', '2026-01-02T10:00', '2026-01-02T11:00'), deleted_at: '2026-01-01T00:00:00.000Z' }],
      [['2026-01-05', 1], ['2026-01-06', 2], ['2026-01-07', 3], ['2026-01-08', 4], ['2026-01-09', 5], ['2026-01-10', null]],
    ],
  ])('%s', (_name, plans, expected) => {
    expect(planDays(TRIP, plans).map((d) => [d.date, d.number])).toEqual(expected);
  });

  it.each([
    ['the route’s day', '2026-01-01', '2026-01-07', '2026-01-07'],
    ['today during the trip', '2026-01-06', null, '2026-01-06'],
    ['the first day before the trip', '2026-01-01', null, '2026-01-05'],
    ['the first day when the route’s day is not offered', '2026-01-20', '2026-02-01', '2026-01-05'],
  ])('opens on %s', (_name, today, asked, expected) => {
    expect(openingDay(planDays(TRIP, []), TRIP, today, asked)).toBe(expected);
  });
});

describe('one day', () => {
  const inn = stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');
  const untimed = act('u', 'Market', 'kochi', '2026-01-06T09:00', '2026-01-06T11:00', { start_time_set: 0, end_time_set: 0 });
  const fort = act('a', 'Fort walk', 'kochi', '2026-01-06T09:00', '2026-01-06T10:00');
  const boat = act('b', 'Boat', 'kochi', '2026-01-06T10:20', '2026-01-06T11:00');
  const skipped = act('k', 'Museum', 'kochi', '2026-01-06T11:30', '2026-01-06T12:30', { status: 'skipped' });
  const dinner = act('d', 'Dinner show', 'kochi', '2026-01-06T19:00', '2026-01-06T21:00');
  const night = flight('n', 'Night flight', 'delhi', 'kochi', '2026-01-05T22:00', '2026-01-06T01:00');
  const plans = [inn, untimed, dinner, boat, fort, skipped, night];
  const issue: JourneyIssue = { key: 'x', kind: 'overlap', level: 'problem', day: '2026-01-06', plans: ['a', 'b'], text: 't', title: 't', detail: 'd' };
  const other: JourneyIssue = { ...issue, key: 'y', day: '2026-01-07', plans: ['s'] };
  const view = dayView(plans, '2026-01-06', [issue, other]);

  it('lists untimed plans first, plans that didn’t happen in their place, and a gap before the plan after it', () => {
    expect(view.entries.map((e) => (e.kind === 'gap' ? `gap ${e.gap.minutes}` : `${e.plan.id}${e.skipped ? ' struck' : ''}`))).toEqual([
      'u', 'a', 'b', 'k struck', 'gap 480', 'd',
    ]);
    // the 20 minutes between the walk and the boat are no gap; the skipped museum fills none
  });

  it('shows the stays, the carried-over plans, the town and the day’s issues', () => {
    expect(view.stays.map((s) => [s.plan.id, s.role, s.night])).toEqual([['s', 'night', 2]]);
    expect(view.carried.map((p) => p.id)).toEqual(['n']);
    expect(view.order.map((p) => p.id)).toEqual(['u', 'a', 'b', 'd']);
    expect(view.town).toBe('kochi');
    expect(view.issues.map((i) => i.key)).toEqual(['x']);
  });

  it('gathers the issues of each plan', () => {
    const by = issuesByPlan([issue, other]);
    expect([...by.keys()].sort()).toEqual(['a', 'b', 's']);
    expect(by.get('a')!.map((i) => i.key)).toEqual(['x']);
  });
});

describe('the towns a plan names', () => {
  const names: Record<string, string> = { kochi: 'Kochi', delhi: 'Delhi' };
  const name = (id: string) => names[id] ?? null;
  it.each<[string, Pick<ItemRow, 'type' | 'from_city_id' | 'city_id'>, string]>([
    ['a journey', { type: 'flight', from_city_id: 'delhi', city_id: 'kochi' }, 'Delhi → Kochi'],
    ['a journey without a destination', { type: 'transfer', from_city_id: 'kochi', city_id: null }, 'from Kochi'],
    ['a journey without a departure', { type: 'flight', from_city_id: null, city_id: 'kochi' }, 'to Kochi'],
    ['a ride within a town', { type: 'transfer', from_city_id: 'kochi', city_id: 'kochi' }, 'to Kochi'],
    ['a plan', { type: 'activity', from_city_id: null, city_id: 'kochi' }, 'Kochi'],
    ['an unknown town', { type: 'activity', from_city_id: null, city_id: 'ghost' }, ''],
  ])('%s', (_name, p, expected) => {
    expect(planPlaceText(p, name)).toBe(expected);
  });
});
