import { describe, expect, it } from 'vitest';
import { type JourneyIssue, type JourneyOptions, checkJourney, missingLinkSentence, resolveHomeTown, samePlace } from './journey';
import type { ItemRow, TripRow } from './records';
import { addDays, clockFormatter, isValidDate, isValidLocal, isValidZone, toInstant } from './time';
import { itinerary, randomPlans } from './testing/generate';
import { intIn, seeded } from './testing/random';
import { city, plan, trip } from './testing/fixtures';
import {
  ALLEPPEY, AUCKLAND, BERLIN, BOSTON, DELHI, ERNAKULAM, HONOLULU, KOCHI, KOCHI_B, KUMILY, MUNICH, MUNNAR,
  NEW_YORK, THEKKADY, TOWNS, act, flight, ride, stay,
} from './testing/journeyFixtures';

// Trip: Mon 5 Jan to Fri 9 Jan 2026, in India unless a case says otherwise.
const TRIP = trip();

function check(plans: ItemRow[], options: Partial<JourneyOptions> = {}, t: TripRow = TRIP): JourneyIssue[] {
  return checkJourney(t, plans, TOWNS, { today: '2025-12-01', ...options });
}

const keys = (issues: JourneyIssue[], prefix = '') => issues.map((i) => i.key).filter((k) => k.startsWith(prefix));
const find = (issues: JourneyIssue[], key: string) => {
  const found = issues.find((i) => i.key === key);
  if (!found) throw new Error(`no issue ${key}; got ${keys(issues).join(', ')}`);
  return found;
};

describe('same place', () => {
  it.each([
    ['one record', KOCHI, KOCHI, true],
    ['a missing town', KOCHI, undefined, true],
    ['20 km apart under other names', KOCHI, ERNAKULAM, true],
    ['same name and country, no coordinates, other case and blanks', KOCHI, KOCHI_B, true],
    ['same name, other country', KOCHI, city('x', 'Kochi', 'JP', 'Asia/Tokyo'), false],
    ['65 km apart', KOCHI, ALLEPPEY, false],
    ['other names without coordinates', KOCHI, KUMILY, false],
    // a degree of longitude on the equator is 111.195 km on this sphere
    ['24.96 km apart', city('a', 'A', 'IN', 'UTC', 0, 0), city('b', 'B', 'IN', 'UTC', 0, 0.2245), true],
    ['25.07 km apart', city('a', 'A', 'IN', 'UTC', 0, 0), city('b', 'B', 'IN', 'UTC', 0, 0.2255), false],
  ])('%s: %s', (_name, a, b, expected) => {
    expect(samePlace(a, b)).toBe(expected);
    expect(samePlace(b, a)).toBe(expected);
  });
});

describe('home town', () => {
  const out = flight('f1', 'AI 101', 'kochi', 'delhi', '2026-01-05T07:00', '2026-01-05T10:00');
  const back = flight('f2', 'AI 102', 'delhi', 'kochi', '2026-01-09T07:00', '2026-01-09T10:00');
  it.each([
    ['the setting, when it names a known town', 'munnar', [out, back], 'munnar'],
    ['the round trip when the setting names no known town', 'ghost', [out, back], 'kochi'],
    ['the round trip when there is no setting', null, [back, out], 'kochi'],
    ['none with only one journey', null, [out], null],
    ['none when the trip does not return', null, [out, flight('f3', 'AI 103', 'delhi', 'munnar', '2026-01-09T07:00', '2026-01-09T10:00')], null],
    ['none when local rides are the only other travel', null, [out, ride('t1', 'Taxi', 'Taxi', 'delhi', null, '2026-01-06T07:00', '2026-01-06T08:00')], null],
  ])('%s', (_name, setting, plans, expected) => {
    expect(resolveHomeTown(setting, plans as ItemRow[], TOWNS)).toBe(expected);
  });
});

describe('A. outside the trip dates', () => {
  it('reports a plan before the trip, with its own date in the detail and the trip’s first day as its day', () => {
    const issues = check([act('a1', 'Temple visit', 'kochi', '2026-01-04T10:00', '2026-01-04T12:00')]);
    expect(find(issues, 'outside:a1')).toEqual({
      key: 'outside:a1',
      kind: 'outside',
      level: 'problem',
      day: '2026-01-05',
      plans: ['a1'],
      text: '“Temple visit” is outside the trip dates.',
      title: '“Temple visit” is outside the trip dates',
      detail: 'Sun 4 Jan · the trip is Mon 5 Jan to Fri 9 Jan',
    });
  });

  it.each([
    ['a plan after the trip', act('x', 'Late', 'kochi', '2026-01-10T10:00', '2026-01-10T11:00'), '2026-01-09', 'Sat 10 Jan'],
    ['a stay starting before the trip', stay('x', 'Inn', 'kochi', '2026-01-04T14:00', '2026-01-06T11:00'), '2026-01-05', 'Sun 4 Jan'],
    ['a stay ending after the trip', stay('x', 'Inn', 'kochi', '2026-01-08T14:00', '2026-01-10T11:00'), '2026-01-09', 'Sat 10 Jan'],
    ['a flight after the trip', flight('x', 'Late', 'kochi', 'delhi', '2026-01-10T07:00', '2026-01-10T10:00'), '2026-01-09', 'Sat 10 Jan'],
    ['a plan that didn’t happen', act('x', 'Skipped', 'kochi', '2026-01-04T10:00', '2026-01-04T11:00', { status: 'skipped' }), '2026-01-05', 'Sun 4 Jan'],
  ])('reports %s', (_name, p, day, shown) => {
    const issue = find(check([p]), 'outside:x');
    expect(issue.day).toBe(day);
    expect(issue.detail).toBe(`${shown} · the trip is Mon 5 Jan to Fri 9 Jan`);
  });

  it.each([
    ['a plan on the last day running past midnight', act('x', 'Late', 'kochi', '2026-01-09T23:00', '2026-01-10T01:00')],
    ['a stay checking out on the last day', stay('x', 'Inn', 'kochi', '2026-01-08T14:00', '2026-01-09T11:00')],
    ['a plan on the first day', act('x', 'Early', 'kochi', '2026-01-05T00:00', '2026-01-05T01:00')],
  ])('keeps quiet about %s', (_name, p) => {
    expect(keys(check([p]), 'outside:')).toEqual([]);
  });
});

describe('B. overlaps', () => {
  const a = (id: string, start: string, end: string, extra: Partial<ItemRow> = {}) =>
    act(id, id.toUpperCase(), 'kochi', `2026-01-06T${start}`, `2026-01-06T${end}`, extra);

  it('reports two activities that overlap with its texts', () => {
    const issues = check([a('boat', '10:00', '12:00', { title: 'Boat ride' }), a('fort', '11:00', '13:00', { title: 'Fort walk' })]);
    expect(find(issues, 'overlap:boat:fort')).toEqual({
      key: 'overlap:boat:fort',
      kind: 'overlap',
      level: 'problem',
      day: '2026-01-06',
      plans: ['boat', 'fort'],
      text: '“Boat ride” and “Fort walk” overlap.',
      title: '“Boat ride” and “Fort walk” overlap',
      detail: 'Tue 6 Jan · move one of them',
    });
  });

  it.each([
    ['plans that only touch', [a('a', '10:00', '11:00'), a('b', '11:00', '12:00')], []],
    ['a plan without an end time counts as ending at its start', [a('a', '10:00', '12:00', { end_time_set: 0 }), a('b', '11:00', '12:00')], []],
    ['the same start: shorter first', [a('a', '10:00', '11:00'), a('b', '10:00', '10:30')], ['overlap:b:a']],
    ['a long plan overlaps each later one, they need not overlap each other', [a('a', '10:00', '14:00'), a('b', '11:00', '12:00'), a('c', '13:00', '15:00')], ['overlap:a:b', 'overlap:a:c']],
    ['a meal', [a('a', '10:00', '12:00'), plan({ id: 'm', type: 'food', title: 'Lunch', city_id: 'kochi', start_local: '2026-01-06T11:00', end_local: '2026-01-06T12:00' })], []],
    ['free time', [a('a', '10:00', '12:00'), plan({ id: 'm', type: 'free', title: 'Rest', city_id: 'kochi', start_local: '2026-01-06T11:00', end_local: '2026-01-06T12:00' })], []],
    ['a stay', [a('a', '15:00', '16:00'), stay('s', 'Inn', 'kochi', '2026-01-06T14:00', '2026-01-07T11:00')], []],
    ['an untimed plan', [a('a', '09:00', '11:00', { start_time_set: 0, end_time_set: 0 }), a('b', '10:00', '12:00')], []],
    ['a local taxi', [a('a', '10:00', '12:00'), ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-06T11:00', '2026-01-06T11:30')], []],
    ['a plan that didn’t happen', [a('a', '10:00', '12:00', { status: 'skipped' }), a('b', '11:00', '12:00')], ['overlap:a:b']],
  ])('%s', (_name, plans, expected) => {
    expect(keys(check(plans), 'overlap:')).toEqual(expected);
  });

  describe('a plan in the town a road journey is reaching', () => {
    const journey = (subtype: string) => ride('car', 'Drive', subtype, 'alleppey', 'kochi', '2026-01-06T09:00', '2026-01-06T11:00');
    it.each([
      ['a car, the plan 60 min before arriving', 'Car', a('p', '10:00', '12:00'), []],
      ['a car, the plan exactly 90 min before arriving', 'Car', a('p', '09:30', '12:00'), []],
      ['a bus', 'Bus', a('p', '10:00', '12:00'), []],
      ['a taxi', 'Taxi', a('p', '10:00', '12:00'), []],
      ['a car, the plan 105 min before arriving', 'Car', a('p', '09:15', '12:00'), ['overlap:car:p']],
      ['a train', 'Train', a('p', '10:00', '12:00'), ['overlap:car:p']],
      ['a ferry', 'Ferry', a('p', '10:00', '12:00'), ['overlap:car:p']],
      ['a car, the plan in the town it leaves', 'Car', act('p', 'P', 'alleppey', '2026-01-06T10:00', '2026-01-06T12:00'), ['overlap:car:p']],
    ])('%s', (_name, subtype, p, expected) => {
      expect(keys(check([journey(subtype), p]), 'overlap:')).toEqual(expected);
    });
  });
});

describe('C. short connection after landing', () => {
  const domestic = flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00');
  const fort = (time: string, extra: Partial<ItemRow> = {}) => act('n', 'Fort walk', 'kochi', `2026-01-05T${time}`, '2026-01-05T13:00', extra);

  it('reports 20 minutes after a domestic flight against an allowance of 30', () => {
    expect(find(check([domestic, fort('10:20')]), 'short:f:n')).toEqual({
      key: 'short:f:n',
      kind: 'short',
      level: 'problem',
      day: '2026-01-05',
      plans: ['f', 'n'],
      text: 'Only 20 min between landing in Kochi and “Fort walk” (allow 30 min).',
      title: 'Only 20 min after landing in Kochi',
      detail: 'Mon 5 Jan, before “Fort walk” · allow 30 min',
    });
  });

  it('allows 60 minutes after an international flight', () => {
    const intl = flight('f', 'EK 530', 'dubai', 'kochi', '2026-01-05T04:30', '2026-01-05T10:00');
    const issue = find(check([intl, fort('10:40')]), 'short:f:n');
    expect(issue.text).toBe('Only 40 min between landing in Kochi and “Fort walk” (allow 60 min for international flights).');
    expect(issue.title).toBe('Only 40 min after landing in Kochi');
    expect(issue.detail).toBe('Mon 5 Jan, before “Fort walk” · allow 60 min');
    expect(keys(check([intl, fort('11:00')]), 'short:')).toEqual([]);
  });

  it('names “the destination” and allows 60 minutes when the destination is unknown', () => {
    const blind = flight('f', 'AI 101', 'delhi', null, '2026-01-05T07:00', '2026-01-05T10:00', { end_tz: 'Asia/Kolkata' });
    expect(find(check([blind, fort('10:20')]), 'short:f:n').text).toBe(
      'Only 20 min between landing in the destination and “Fort walk” (allow 60 min for international flights).',
    );
  });

  it.each([
    ['a taxi from the airport 10 minutes after landing', [ride('n', 'Taxi', 'Taxi', 'kochi', 'alleppey', '2026-01-05T10:10', '2026-01-05T11:30')], []],
    ['a taxi without a departure town', [ride('n', 'Taxi', 'Taxi', null, 'alleppey', '2026-01-05T10:10', '2026-01-05T11:30')], []],
    ['a car from a town 6 km from the airport’s', [ride('n', 'Car', 'Car', 'ernakulam', 'alleppey', '2026-01-05T10:10', '2026-01-05T11:30')], []],
    ['a plan exactly 30 minutes later', [fort('10:30')], []],
    ['a meal first: the plan after it is not checked', [plan({ id: 'm', type: 'food', title: 'Lunch', city_id: 'kochi', start_local: '2026-01-05T10:15', end_local: '2026-01-05T10:40' }), fort('10:20')], []],
    ['a train from the airport town', [ride('n', 'Train', 'Train', 'kochi', 'alleppey', '2026-01-05T10:20', '2026-01-05T12:00')], ['short:f:n']],
    ['a bus from another town', [ride('n', 'Bus', 'Bus', 'alleppey', 'munnar', '2026-01-05T10:20', '2026-01-05T12:00')], ['short:f:n']],
    ['a connecting flight', [flight('n', 'AI 9', 'kochi', 'delhi', '2026-01-05T10:20', '2026-01-05T13:00')], ['short:f:n']],
    ['free time and a stay are passed over', [plan({ id: 'fr', type: 'free', title: 'Rest', city_id: 'kochi', start_local: '2026-01-05T10:05', end_local: '2026-01-05T10:10' }), stay('s', 'Inn', 'kochi', '2026-01-05T10:00', '2026-01-06T11:00'), fort('10:20')], ['short:f:n']],
    ['an untimed plan is passed over', [fort('10:05', { start_time_set: 0, end_time_set: 0, id: 'u' }), fort('10:20')], ['short:f:n']],
    ['a plan that didn’t happen still counts', [fort('10:20', { status: 'skipped' })], ['short:f:n']],
  ])('%s', (_name, plans, expected) => {
    expect(keys(check([domestic, ...(plans as ItemRow[])]), 'short:')).toEqual(expected);
  });

  it('reads 01:30 on the autumn night in America/New_York as its first occurrence', () => {
    const fall = trip({ start_date: '2026-10-31', end_date: '2026-11-02' });
    // Boston 00:30 EDT (04:30Z) to New York, landing 01:30 EDT (05:30Z).
    const hop = flight('f', 'B6 1', 'boston', 'nyc', '2026-11-01T00:30', '2026-11-01T01:30');
    const tour = (time: string) => act('n', 'Night tour', 'nyc', `2026-11-01T${time}`, '2026-11-01T03:00');
    const issue = find(check([hop, tour('01:50')], {}, fall), 'short:f:n');
    expect(issue.text).toBe('Only 20 min between landing in New York and “Night tour” (allow 30 min).');
    expect(issue.detail).toBe('Sun 1 Nov, before “Night tour” · allow 30 min');
    // 01:20 means the first 01:20 (05:20Z), before the landing: it is not the next plan.
    expect(keys(check([hop, tour('01:20')], {}, fall), 'short:')).toEqual([]);
  });
});

describe('D. before arrival', () => {
  const landing = flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T15:00', '2026-01-05T18:00');
  const hotel = stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');

  it('reports an activity at 16:00 in a town the flight reaches at 18:00, not the stay checking in at 14:00', () => {
    const issues = check([landing, hotel, act('a', 'Fort walk', 'kochi', '2026-01-05T16:00', '2026-01-05T17:00')]);
    expect(find(issues, 'before:a')).toEqual({
      key: 'before:a',
      kind: 'before',
      level: 'problem',
      day: '2026-01-05',
      plans: ['a', 'f'],
      text: '“Fort walk” is before you arrive in Kochi.',
      title: '“Fort walk” is before you reach Kochi',
      detail: 'Mon 5 Jan · move it, or add how you get there earlier',
    });
    expect(keys(issues, 'before:')).toEqual(['before:a']);
  });

  it('leaves the reported plan out of the walk', () => {
    const issues = check([landing, hotel, act('a', 'Fort walk', 'kochi', '2026-01-05T16:00', '2026-01-05T17:00')], { homeCity: 'delhi' });
    expect(keys(issues, 'link:')).toEqual([]);
    expect(keys(issues, 'after-left:')).toEqual([]);
  });

  const road = (subtype: string) => ride('r', 'Drive', subtype, 'alleppey', 'kochi', '2026-01-05T15:00', '2026-01-05T17:00');
  it.each([
    ['a plan in the last 90 minutes of a car journey into the town', [road('Car'), act('a', 'A', 'kochi', '2026-01-05T16:00', '2026-01-05T18:00')], []],
    ['a plan exactly 90 minutes before the car arrives', [road('Car'), act('a', 'A', 'kochi', '2026-01-05T15:30', '2026-01-05T18:00')], []],
    ['a plan 2 hours before the car arrives', [road('Car'), act('a', 'A', 'kochi', '2026-01-05T15:00', '2026-01-05T18:00')], ['before:a']],
    ['a plan before a train arrives', [road('Train'), act('a', 'A', 'kochi', '2026-01-05T16:00', '2026-01-05T18:00')], ['before:a']],
    ['an untimed plan on the arrival date', [landing, act('a', 'A', 'kochi', '2026-01-05T09:00', '2026-01-05T11:00', { start_time_set: 0, end_time_set: 0 })], []],
    ['an untimed plan the day before the arrival', [flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-06T07:00', '2026-01-06T10:00'), act('a', 'A', 'kochi', '2026-01-05T09:00', '2026-01-05T11:00', { start_time_set: 0, end_time_set: 0 })], ['before:a']],
    ['a stay starting the day before the arrival', [flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-06T07:00', '2026-01-06T10:00'), stay('a', 'Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00')], ['before:a']],
    ['a plan in a town the trip began in', [flight('f1', 'Out', 'kochi', 'delhi', '2026-01-06T10:00', '2026-01-06T13:00'), flight('f2', 'Back', 'delhi', 'kochi', '2026-01-08T10:00', '2026-01-08T13:00'), act('a', 'A', 'kochi', '2026-01-05T10:00', '2026-01-05T11:00')], []],
    ['a plan in a town nothing reaches', [landing, act('a', 'A', 'munnar', '2026-01-05T10:00', '2026-01-05T11:00')], []],
    ['a plan in a town 6 km from where the flight lands', [landing, act('a', 'A', 'ernakulam', '2026-01-05T16:00', '2026-01-05T17:00')], ['before:a']],
    ['a flight that didn’t happen still arrives', [{ ...landing, status: 'skipped' as const }, act('a', 'A', 'kochi', '2026-01-05T16:00', '2026-01-05T17:00')], ['before:a']],
    ['a local ride in the town counts as an arrival and a departure', [ride('t', 'Taxi', 'Taxi', 'munnar', null, '2026-01-06T10:00', '2026-01-06T11:00'), ride('t2', 'Bus', 'Bus', 'kochi', 'munnar', '2026-01-07T10:00', '2026-01-07T11:00'), act('a', 'A', 'munnar', '2026-01-05T10:00', '2026-01-05T11:00')], []],
  ])('%s', (_name, plans, expected) => {
    expect(keys(check(plans as ItemRow[]), 'before:')).toEqual(expected);
  });
});

describe('stay nights follow the journeys in and out', () => {
  it('starts the stay when the flight lands after the check-in time', () => {
    const issues = check(
      [
        flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T15:00', '2026-01-05T18:00'),
        stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'),
      ],
      { homeCity: 'delhi' },
    );
    // a check-in at 14:00 would come before the landing and need a way from Delhi
    expect(keys(issues, 'link:')).toEqual([]);
    // the check-in at 18:00 is the first thing after landing
    expect(find(issues, 'airport-in:f').text).toBe('No ride planned from the airport in Kochi to Hotel Marine.');
  });

  it('ends the stay when the flight leaves before the check-out time', () => {
    const issues = check([
      stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'),
      flight('f', 'AI 102', 'kochi', 'delhi', '2026-01-07T09:00', '2026-01-07T12:00'),
    ]);
    // the check-out now comes at 09:00, just before take-off
    const issue = find(issues, 'airport-out:f');
    expect(issue.fix).toEqual({
      type: 'transfer', fromCityId: 'kochi', toCityId: 'kochi',
      startLocal: '2026-01-07T09:00', endLocal: '2026-01-07T10:00', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
    });
  });
});

describe('E1. missing links', () => {
  const inn = stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00');
  const cruise = act('a', 'Backwater cruise', 'alleppey', '2026-01-06T15:00', '2026-01-06T17:00');

  it('reports the first stop when nothing leaves home, with the road distance and a proposed drive', () => {
    const issues = check([stay('s', 'Lake Palace', 'thekkady', '2026-01-05T14:00', '2026-01-07T11:00')], { homeCity: 'kochi' });
    expect(find(issues, 'link:kochi:thekkady:s:check-in')).toEqual({
      key: 'link:kochi:thekkady:s:check-in',
      kind: 'missing-link',
      level: 'problem',
      day: '2026-01-05',
      plans: ['s'],
      text: 'Nothing gets you from Kochi to Thekkady (about 140 km, 3 h 30 min by road) between home and check-in at Lake Palace (14:00).',
      title: 'No way to get from Kochi to Thekkady',
      detail: 'Mon 5 Jan, before 14:00 · about 140 km by road',
      // no earlier event: the gap is the 3 hours before; the 3 h 30 min drive is cut to it
      fix: {
        type: 'transfer', fromCityId: 'kochi', toCityId: 'thekkady',
        startLocal: '2026-01-05T11:00', endLocal: '2026-01-05T14:00', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
      },
    });
  });

  it('reports a move between a check-out and a plan elsewhere', () => {
    expect(find(check([inn, cruise]), 'link:kochi:alleppey:a:plan')).toEqual({
      key: 'link:kochi:alleppey:a:plan',
      kind: 'missing-link',
      level: 'problem',
      day: '2026-01-06',
      plans: ['s', 'a'],
      text: 'Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) between check-out from Kochi Inn (11:00) and “Backwater cruise” (15:00).',
      title: 'No way to get from Kochi to Alleppey',
      detail: 'Tue 6 Jan, between 11:00 and 15:00 · about 65 km by road',
      fix: {
        type: 'transfer', fromCityId: 'kochi', toCityId: 'alleppey',
        startLocal: '2026-01-06T11:00', endLocal: '2026-01-06T12:45', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
      },
    });
  });

  it('shows clock times in the 12-hour format when asked', () => {
    const issue = find(check([inn, cruise], { clock: clockFormatter('12h') }), 'link:kochi:alleppey:a:plan');
    expect(issue.text).toBe(
      'Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) between check-out from Kochi Inn (11:00 am) and “Backwater cruise” (3:00 pm).',
    );
    expect(issue.detail).toBe('Tue 6 Jan, between 11:00 am and 3:00 pm · about 65 km by road');
  });

  it('leaves out the road without coordinates and proposes two hours, cut to the gap', () => {
    const issue = find(check([inn, act('a', 'Spice walk', 'kumily', '2026-01-06T14:00', '2026-01-06T15:00')]), 'link:kochi:kumily:a:plan');
    expect(issue.text).toBe('Nothing gets you from Kochi to Kumily between check-out from Kochi Inn (11:00) and “Spice walk” (14:00).');
    expect(issue.detail).toBe('Tue 6 Jan, between 11:00 and 14:00');
    expect(issue.fix).toMatchObject({ startLocal: '2026-01-06T11:00', endLocal: '2026-01-06T13:00' });
    const short = find(check([inn, act('a', 'Spice walk', 'kumily', '2026-01-06T11:10', '2026-01-06T12:00')]), 'link:kochi:kumily:a:plan');
    expect(short.fix).toMatchObject({ startLocal: '2026-01-06T11:00', endLocal: '2026-01-06T11:15' });
  });

  it('leaves out a stay’s times that were not given', () => {
    const untimed = stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00', { start_time_set: 0, end_time_set: 0 });
    expect(find(check([untimed, cruise]), 'link:kochi:alleppey:a:plan').text).toBe(
      'Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) between check-out from Kochi Inn and “Backwater cruise” (15:00).',
    );
    const first = find(check([untimed], { homeCity: 'alleppey' }), 'link:alleppey:kochi:s:check-in');
    expect(first.text).toBe('Nothing gets you from Alleppey to Kochi (about 65 km, 1 h 45 min by road) between home and check-in at Kochi Inn.');
  });

  it('reads an arrival as the previous event', () => {
    const issues = check([flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00'), act('a', 'Backwater cruise', 'alleppey', '2026-01-05T14:00', '2026-01-05T16:00')]);
    expect(find(issues, 'link:kochi:alleppey:a:plan').text).toBe(
      'Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) between arriving in Kochi (10:00) and “Backwater cruise” (14:00).',
    );
  });

  it('reports a departure from a town the user is not in', () => {
    const issue = find(check([flight('f', 'AI 995', 'delhi', 'dubai', '2026-01-05T06:00', '2026-01-05T08:30')], { homeCity: 'kochi' }), 'link:kochi:delhi:f:depart');
    expect(issue.text).toBe('Nothing gets you from Kochi to Delhi (about 2700 km, 67 h 30 min by road) between home and “AI 995” (06:00).');
    expect(issue.detail).toBe('Mon 5 Jan, before 06:00 · about 2700 km by road');
    expect(issue.fix).toMatchObject({ fromCityId: 'kochi', toCityId: 'delhi', startLocal: '2026-01-05T03:00', endLocal: '2026-01-05T06:00' });
  });

  // The gap starts where the previous event ends; the detail names the dates when it spans more
  // than one day.
  it.each([
    [
      'the next plan starts before the previous one ends',
      [act('p', 'Fort walk', 'kochi', '2026-01-06T10:00', '2026-01-06T12:00'), act('a', 'Backwater cruise', 'alleppey', '2026-01-06T11:00', '2026-01-06T13:00')],
      'between “Fort walk” (10:00) and “Backwater cruise” (11:00).',
      'Tue 6 Jan, between 12:00 and 11:00 · about 65 km by road',
      // no time at all in between: the shortest proposal, from the end of the walk
      { startLocal: '2026-01-06T12:00', endLocal: '2026-01-06T12:15' },
    ],
    [
      'the gap runs over a night',
      [stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'), act('p', 'Fort walk', 'kochi', '2026-01-05T18:00', '2026-01-05T20:00'), act('a', 'Backwater cruise', 'alleppey', '2026-01-06T08:00', '2026-01-06T10:00')],
      'between “Fort walk” (18:00) and “Backwater cruise” (08:00).',
      'Tue 6 Jan, between Mon 5 Jan, 20:00 and Tue 6 Jan, 08:00 · about 65 km by road',
      { startLocal: '2026-01-05T20:00', endLocal: '2026-01-05T21:45' },
    ],
    [
      'a gap within one day names no dates',
      [act('p', 'Fort walk', 'kochi', '2026-01-06T08:00', '2026-01-06T09:00'), act('a', 'Backwater cruise', 'alleppey', '2026-01-06T15:00', '2026-01-06T17:00')],
      'between “Fort walk” (08:00) and “Backwater cruise” (15:00).',
      'Tue 6 Jan, between 09:00 and 15:00 · about 65 km by road',
      { startLocal: '2026-01-06T09:00', endLocal: '2026-01-06T10:45' },
    ],
  ])('the gap when %s', (_name, plans, tail, detail, fix) => {
    const issue = find(check(plans as ItemRow[]), 'link:kochi:alleppey:a:plan');
    expect(issue.text).toBe(`Nothing gets you from Kochi to Alleppey (about 65 km, 1 h 45 min by road) ${tail}`);
    expect(issue.detail).toBe(detail);
    expect(issue.fix).toMatchObject(fix);
  });

  it('reads “before” when there was no earlier event away from home', () => {
    expect(missingLinkSentence('Kochi', 'Munnar', '', undefined, '“Tea walk” (09:00)')).toBe('Nothing gets you from Kochi to Munnar before “Tea walk” (09:00).');
    expect(missingLinkSentence('Kochi', 'Munnar', ' (about 120 km, 3 h by road)', null, '“Tea walk” (09:00)')).toBe(
      'Nothing gets you from Kochi to Munnar (about 120 km, 3 h by road) between home and “Tea walk” (09:00).',
    );
  });

  it.each([
    ['a local ride fills the gap', [inn, ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-06T12:00', '2026-01-06T13:00'), cruise]],
    ['a journey between the towns', [inn, ride('t', 'Drive', 'Car', 'kochi', 'alleppey', '2026-01-06T12:00', '2026-01-06T13:45'), cruise]],
    ['towns 6 km apart are one place', [inn, act('a', 'Market', 'ernakulam', '2026-01-06T15:00', '2026-01-06T17:00')]],
    ['two Kochi records without coordinates are one place', [inn, act('a', 'Market', 'kochi-b', '2026-01-06T15:00', '2026-01-06T17:00')]],
    ['a town missing from the store is never elsewhere', [inn, act('a', 'Market', 'ghost', '2026-01-06T15:00', '2026-01-06T17:00')]],
    ['a plan without a town takes no part', [inn, act('a', 'Call home', null, '2026-01-06T15:00', '2026-01-06T17:00')]],
    ['the plan elsewhere didn’t happen', [inn, { ...cruise, status: 'skipped' as const }]],
  ])('no link when %s', (_name, plans) => {
    expect(keys(check(plans as ItemRow[]), 'link:')).toEqual([]);
  });
});

describe('E2. after you’ve left', () => {
  const hotel = stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');
  const away = flight('f', 'AI 102', 'kochi', 'delhi', '2026-01-07T10:00', '2026-01-07T13:00');
  const fort = act('a', 'Fort walk', 'kochi', '2026-01-07T15:00', '2026-01-07T16:00');

  it('reports a plan in the town a journey has just left, and keeps the user where it arrived', () => {
    const issues = check([hotel, away, fort, act('b', 'Red Fort', 'delhi', '2026-01-07T17:00', '2026-01-07T18:00')]);
    expect(find(issues, 'after-left:a:f')).toEqual({
      key: 'after-left:a:f',
      kind: 'missing-link',
      level: 'problem',
      day: '2026-01-07',
      plans: ['a', 'f'],
      text: '“Fort walk” in Kochi (15:00) is after “AI 102” gets to Delhi (13:00). If it left later, change its times; or change where “Fort walk” is.',
      title: '“Fort walk” is after you’ve left Kochi',
      detail: 'Wed 7 Jan · “AI 102” gets to Delhi at 13:00. If it left later, change its times',
      fix: { type: 'edit', planId: 'f' },
    });
    // the user is still in Delhi: the plan there needs no link
    expect(keys(issues, 'link:')).toEqual([]);
  });

  it('is a missing link, not “after you’ve left”, when the journey came from elsewhere', () => {
    const fromElsewhere = flight('f', 'AI 102', 'munnar', 'delhi', '2026-01-07T10:00', '2026-01-07T13:00');
    const issues = check([fromElsewhere, fort]);
    expect(keys(issues, 'after-left:')).toEqual([]);
    expect(keys(issues, 'link:')).toEqual(['link:delhi:kochi:a:plan']);
  });
});

describe('E3. no way home', () => {
  const hotel = stay('s', 'Lake Palace', 'thekkady', '2026-01-05T14:00', '2026-01-07T11:00');

  it('reports the trip ending away from home, on the last day', () => {
    expect(find(check([hotel], { homeCity: 'kochi' }), 'home:thekkady')).toEqual({
      key: 'home:thekkady',
      kind: 'missing-link',
      level: 'problem',
      day: '2026-01-09',
      plans: ['s'],
      text: 'Nothing gets you home to Kochi from Thekkady after check-out from Lake Palace (11:00).',
      title: 'No way home to Kochi',
      detail: 'Fri 9 Jan, from Thekkady after 11:00',
      fix: {
        type: 'transfer', fromCityId: 'thekkady', toCityId: 'kochi',
        startLocal: '2026-01-07T11:00', endLocal: '2026-01-07T13:00', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
      },
    });
  });

  it.each([
    ['there is no home town', [hotel], {}],
    ['a local ride follows within the day', [hotel, ride('t', 'Taxi', 'Taxi', 'thekkady', null, '2026-01-08T09:00', '2026-01-08T09:30')], { homeCity: 'kochi' }],
    ['the trip comes back home', [hotel, ride('t', 'Drive', 'Car', 'thekkady', 'kochi', '2026-01-07T12:00', '2026-01-07T15:30')], { homeCity: 'kochi' }],
    ['the round trip makes the home town', [flight('f1', 'Out', 'kochi', 'delhi', '2026-01-05T07:00', '2026-01-05T10:00'), flight('f2', 'Back', 'delhi', 'kochi', '2026-01-09T07:00', '2026-01-09T10:00')], {}],
  ])('nothing when %s', (_name, plans, options) => {
    expect(keys(check(plans as ItemRow[], options), 'home:')).toEqual([]);
  });

  it('does not count a local ride more than a day after the last event', () => {
    const late = ride('t', 'Taxi', 'Taxi', 'thekkady', null, '2026-01-08T12:00', '2026-01-08T12:30');
    expect(keys(check([hotel, late], { homeCity: 'kochi' }), 'home:')).toEqual(['home:thekkady']);
  });
});

describe('E4. no ride from the airport', () => {
  const landing = flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00');
  const hotel = stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');

  it('suggests a ride to the stay, an hour from landing', () => {
    expect(find(check([landing, hotel]), 'airport-in:f')).toEqual({
      key: 'airport-in:f',
      kind: 'airport',
      level: 'tip',
      day: '2026-01-05',
      plans: ['f', 's'],
      text: 'No ride planned from the airport in Kochi to Hotel Marine.',
      title: 'No ride from the airport in Kochi',
      detail: 'Mon 5 Jan, to Hotel Marine',
      fix: {
        type: 'transfer', fromCityId: 'kochi', toCityId: 'kochi',
        startLocal: '2026-01-05T10:00', endLocal: '2026-01-05T11:00', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
      },
    });
  });

  it('names a plan in curly quotes', () => {
    const issue = find(check([landing, act('a', 'Fort walk', 'kochi', '2026-01-05T12:00', '2026-01-05T13:00')]), 'airport-in:f');
    expect(issue.text).toBe('No ride planned from the airport in Kochi to “Fort walk”.');
    expect(issue.detail).toBe('Mon 5 Jan, to “Fort walk”');
  });

  it.each([
    ['a taxi after landing', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-05T10:15', '2026-01-05T10:45')], []],
    ['a taxi booked from 20 minutes before landing', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-05T09:40', '2026-01-05T09:50')], []],
    ['a ride to another town starting before the stay', [ride('t', 'Bus', 'Bus', 'kochi', 'alleppey', '2026-01-05T12:00', '2026-01-05T13:00')], []],
    ['a taxi an hour before landing', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-05T09:00', '2026-01-05T09:20')], ['airport-in:f']],
    ['a connecting flight first', [flight('g', 'AI 9', 'kochi', 'delhi', '2026-01-05T12:00', '2026-01-05T15:00')], []],
  ])('%s', (_name, extra, expected) => {
    expect(keys(check([landing, hotel, ...(extra as ItemRow[])]), 'airport-in:')).toEqual(expected);
  });
});

describe('E5. no ride to the airport', () => {
  const hotel = stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');
  const takeOff = flight('f', 'AI 102', 'kochi', 'delhi', '2026-01-07T15:00', '2026-01-07T18:00');

  it('suggests a ride from three hours before take-off, or from the check-out when later', () => {
    expect(find(check([hotel, takeOff]), 'airport-out:f')).toEqual({
      key: 'airport-out:f',
      kind: 'airport',
      level: 'tip',
      day: '2026-01-07',
      plans: ['s', 'f'],
      text: 'No ride planned to the airport in Kochi for “AI 102”.',
      title: 'No ride to the airport in Kochi',
      detail: 'Wed 7 Jan, for “AI 102”',
      fix: {
        type: 'transfer', fromCityId: 'kochi', toCityId: 'kochi',
        startLocal: '2026-01-07T12:00', endLocal: '2026-01-07T13:00', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata',
      },
    });
    const late = flight('f', 'AI 102', 'kochi', 'delhi', '2026-01-07T13:00', '2026-01-07T16:00');
    expect(find(check([hotel, late]), 'airport-out:f').fix).toMatchObject({ startLocal: '2026-01-07T11:00', endLocal: '2026-01-07T12:00' });
  });

  it.each([
    ['a taxi after check-out', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-07T11:00', '2026-01-07T11:30')], []],
    ['a taxi starting 20 minutes after take-off', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-07T15:20', '2026-01-07T15:50')], []],
    ['a taxi an hour after take-off', [ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-07T16:00', '2026-01-07T16:30')], ['airport-out:f']],
    ['an arrival just before', [ride('t', 'Train', 'Train', 'alleppey', 'kochi', '2026-01-07T12:00', '2026-01-07T13:00')], []],
  ])('%s', (_name, extra, expected) => {
    expect(keys(check([hotel, takeOff, ...(extra as ItemRow[])]), 'airport-out:')).toEqual(expected);
  });
});

describe('E6. not in that town that day', () => {
  const hotel = stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-09T11:00');
  const untimed = (town: string, date = '2026-01-06') =>
    act('m', 'Spice market', town, `${date}T09:00`, `${date}T11:00`, { start_time_set: 0, end_time_set: 0 });

  it('reports an untimed plan in a town the user is not in that day', () => {
    expect(find(check([hotel, untimed('munnar')]), 'day-place:m')).toEqual({
      key: 'day-place:m',
      kind: 'missing-link',
      level: 'problem',
      day: '2026-01-06',
      plans: ['m'],
      text: '“Spice market” is in Munnar, but your plans don’t take you there on Tue 6 Jan.',
      title: 'You’re not in Munnar on Tue 6 Jan',
      detail: '“Spice market” · move it to another day, or add how you get there',
      fix: { type: 'edit', planId: 'm' },
    });
  });

  it.each([
    ['the plan is in the town of the stay', [hotel, untimed('kochi')]],
    ['a drive reaches the town that day', [hotel, untimed('munnar'), ride('c', 'Drive', 'Car', 'kochi', 'munnar', '2026-01-06T08:00', '2026-01-06T11:00')]],
    ['a local ride that day', [hotel, untimed('munnar'), ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-06T18:00', '2026-01-06T18:30')]],
    ['where the user starts the day is unknown', [hotel, untimed('munnar', '2026-01-05')]],
    ['the plan is in a town 6 km from the stay', [hotel, untimed('ernakulam')]],
  ])('nothing when %s', (_name, plans) => {
    expect(keys(check(plans as ItemRow[]), 'day-place:')).toEqual([]);
  });
});

describe('E7. still to book', () => {
  const f = flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00', { booking_status: 'to_book' });
  it.each([
    ['2025-12-26', '“AI 101” isn’t booked yet (10 days to go).', 'Mon 5 Jan · 10 days to go'],
    ['2026-01-03', '“AI 101” isn’t booked yet (2 days to go).', 'Mon 5 Jan · 2 days to go'],
    ['2026-01-04', '“AI 101” isn’t booked yet (tomorrow).', 'Mon 5 Jan · tomorrow'],
    ['2026-01-05', '“AI 101” isn’t booked yet (today).', 'Mon 5 Jan · today'],
    ['2026-01-06', '“AI 101” isn’t booked yet.', 'Mon 5 Jan'],
  ])('today %s: %s', (today, text, detail) => {
    expect(find(check([f], { today }), 'unbooked:f')).toEqual({
      key: 'unbooked:f',
      kind: 'unbooked',
      level: 'unbooked',
      day: '2026-01-05',
      plans: ['f'],
      text,
      title: 'Book “AI 101”',
      detail,
      fix: { type: 'edit', planId: 'f' },
    });
  });

  // The detail line counts to the day it names, which can differ from the plan's own date.
  it.each([
    [
      'a plan after the trip, shown on its last day',
      trip({ start_date: '2026-02-05', end_date: '2026-02-11' }),
      flight('f', 'AI 101', 'delhi', 'kochi', '2026-02-12T07:00', '2026-02-12T10:00', { booking_status: 'to_book' }),
      '2026-02-11', '“AI 101” isn’t booked yet (11 days to go).', 'Wed 11 Feb · 10 days to go',
    ],
    [
      'a stay in Honolulu entered in India’s zone, a day earlier there',
      trip({ start_date: '2026-02-05', end_date: '2026-02-14' }),
      stay('f', 'Beach Inn', 'hnl', '2026-02-12T02:00', '2026-02-13T11:00', { booking_status: 'to_book', start_tz: 'Asia/Kolkata', end_tz: 'Asia/Kolkata' }),
      '2026-02-11', '“Beach Inn” isn’t booked yet (11 days to go).', 'Wed 11 Feb · 10 days to go',
    ],
    [
      'a plan before the trip, shown on its first day tomorrow',
      trip({ start_date: '2026-02-02', end_date: '2026-02-11' }),
      act('f', 'Cooking class', 'kochi', '2026-02-01T10:00', '2026-02-01T12:00', { booking_status: 'to_book' }),
      '2026-02-02', '“Cooking class” isn’t booked yet (today).', 'Mon 2 Feb · tomorrow',
    ],
  ])('counts the detail’s days to its own date: %s', (_name, t, p, day, text, detail) => {
    const issue = find(check([p], { today: '2026-02-01' }, t), 'unbooked:f');
    expect(issue.day).toBe(day);
    expect(issue.text).toBe(text);
    expect(issue.detail).toBe(detail);
  });

  it.each([
    ['booked', { booking_status: 'booked' as const }],
    ['not needing a booking', { booking_status: 'not_needed' as const }],
    ['that didn’t happen', { status: 'skipped' as const }],
  ])('nothing for a plan %s', (_name, extra) => {
    expect(keys(check([{ ...f, ...extra }]), 'unbooked:')).toEqual([]);
  });
});

describe('F. no stay for a night', () => {
  const threeNights = trip({ end_date: '2026-01-08' });

  it('reports the third night of a three-night trip with a two-night stay, naming where the user is at 21:00', () => {
    const issues = check([stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00')], {}, threeNights);
    expect(keys(issues, 'no-stay:')).toEqual(['no-stay:2026-01-07']);
    expect(find(issues, 'no-stay:2026-01-07')).toEqual({
      key: 'no-stay:2026-01-07',
      kind: 'no-stay',
      level: 'problem',
      day: '2026-01-07',
      plans: [],
      text: 'No stay booked for the night of Wed 7 Jan (you’re in Kochi).',
      title: 'Nowhere to sleep on Wed 7 Jan',
      detail: 'You’ll be in Kochi that night',
      fix: { type: 'stay', cityId: 'kochi', date: '2026-01-07' },
    });
  });

  it('names the town reached by 21:00 that evening', () => {
    const issues = check(
      [
        stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'),
        ride('c', 'Drive', 'Car', 'kochi', 'munnar', '2026-01-07T12:00', '2026-01-07T15:00'),
      ],
      {},
      threeNights,
    );
    expect(find(issues, 'no-stay:2026-01-07').text).toBe('No stay booked for the night of Wed 7 Jan (you’re in Munnar).');
  });

  it('asks where the user will stay when it does not know where they are', () => {
    const issues = check([act('a', 'Fort walk', 'kochi', '2026-01-08T10:00', '2026-01-08T11:00')], {}, threeNights);
    expect(keys(issues, 'no-stay:')).toEqual(['no-stay:2026-01-05', 'no-stay:2026-01-06', 'no-stay:2026-01-07']);
    const issue = find(issues, 'no-stay:2026-01-07');
    expect(issue.text).toBe('No stay booked for the night of Wed 7 Jan.');
    expect(issue.detail).toBe('Add where you’ll stay');
    expect(issue.fix).toEqual({ type: 'stay', cityId: null, date: '2026-01-07' });
  });

  it.each([
    ['an overnight train covers the night', [ride('t', 'Night train', 'Train', 'kochi', 'delhi', '2026-01-07T22:00', '2026-01-08T06:00')]],
    ['a stay that didn’t happen still covers it', [stay('s2', 'Inn', 'kochi', '2026-01-07T14:00', '2026-01-08T11:00', { status: 'skipped' })]],
  ])('nothing when %s', (_name, extra) => {
    const plans = [stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'), ...(extra as ItemRow[])];
    expect(keys(check(plans, {}, threeNights), 'no-stay:')).toEqual([]);
  });

  it('a local ride does not cover a night', () => {
    const plans = [
      stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00'),
      ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-07T22:00', '2026-01-08T01:00'),
    ];
    expect(keys(check(plans, {}, threeNights), 'no-stay:')).toEqual(['no-stay:2026-01-07']);
  });

  it('has nothing to say about a one-day trip', () => {
    expect(keys(check([act('a', 'A', 'kochi', '2026-01-05T10:00', '2026-01-05T11:00')], {}, trip({ end_date: '2026-01-05' })), 'no-stay:')).toEqual([]);
  });
});

describe('G. a very full day', () => {
  const day = (id: string, start: string, end: string, extra: Partial<ItemRow> = {}) =>
    act(id, id, 'kochi', `2026-01-06T${start}`, `2026-01-06T${end}`, extra);

  it('finds 9 hours of activities very full when a 1-year-old travels, not otherwise', () => {
    const plans = [day('a', '09:00', '12:00'), day('b', '12:00', '15:00'), day('c', '15:00', '18:00')];
    expect(find(check(plans, { child: true }), 'busy:2026-01-06')).toEqual({
      key: 'busy:2026-01-06',
      kind: 'busy',
      level: 'tip',
      day: '2026-01-06',
      plans: ['a', 'b', 'c'],
      text: 'Tue 6 Jan is very full: 9 h of plans and travel.',
      title: 'A very full day: Tue 6 Jan',
      detail: '9 h of plans and travel · with a little one, 8 hours or less is easier',
    });
    expect(keys(check(plans), 'busy:')).toEqual([]);
  });

  it('allows 10 hours for adults', () => {
    const issue = find(check([day('a', '08:00', '18:30')]), 'busy:2026-01-06');
    expect(issue.text).toBe('Tue 6 Jan is very full: 10 h 30 min of plans and travel.');
    expect(issue.detail).toBe('10 h 30 min of plans and travel · leave some room to rest');
  });

  it.each([
    ['exactly 10 hours', [day('a', '08:00', '18:00')], []],
    ['overlapping plans count once', [day('a', '08:00', '14:00'), day('b', '12:00', '18:00')], []],
    ['overlapping plans, 11 hours in all', [day('a', '08:00', '14:00'), day('b', '12:00', '19:00')], ['busy:2026-01-06']],
    ['meals count', [day('a', '08:00', '13:00'), plan({ id: 'm', type: 'food', title: 'Lunch', city_id: 'kochi', start_local: '2026-01-06T13:00', end_local: '2026-01-06T19:00' })], ['busy:2026-01-06']],
    ['free time does not', [day('a', '08:00', '13:00'), plan({ id: 'm', type: 'free', title: 'Rest', city_id: 'kochi', start_local: '2026-01-06T13:00', end_local: '2026-01-06T19:00' })], []],
    ['a plan without an end time does not', [day('a', '08:00', '13:00'), day('b', '13:00', '19:00', { end_time_set: 0 })], []],
    ['a plan that didn’t happen does not', [day('a', '08:00', '13:00'), day('b', '13:00', '19:00', { status: 'skipped' })], []],
    ['local rides do not', [day('a', '08:00', '13:00'), ride('t', 'Taxi', 'Taxi', 'kochi', null, '2026-01-06T13:00', '2026-01-06T19:00')], []],
    ['travel counts, but plans must be more than half', [day('a', '08:00', '11:00'), flight('f', 'F', 'kochi', 'delhi', '2026-01-06T11:00', '2026-01-06T19:00')], []],
    ['plans more than half with travel', [day('a', '08:00', '15:00'), flight('f', 'F', 'kochi', 'delhi', '2026-01-06T15:00', '2026-01-06T19:00')], ['busy:2026-01-06']],
  ])('%s', (_name, plans, expected) => {
    expect(keys(check(plans as ItemRow[]), 'busy:')).toEqual(expected);
  });

  it('cuts plans at midnight in their own zone', () => {
    const plans = [act('n', 'Night safari', 'kochi', '2026-01-06T20:00', '2026-01-07T08:00'), act('b', 'Breakfast walk', 'kochi', '2026-01-07T09:00', '2026-01-07T10:00')];
    // 4 h on the 6th, 8 + 1 = 9 h on the 7th
    expect(keys(check(plans, { child: true }), 'busy:')).toEqual(['busy:2026-01-07']);
    expect(find(check(plans, { child: true }), 'busy:2026-01-07').text).toBe('Wed 7 Jan is very full: 9 h of plans and travel.');
  });

  it('counts the 23 hours of the spring-forward day in Europe/Berlin', () => {
    const spring = trip({ start_date: '2026-03-28', end_date: '2026-03-30' });
    const allDay = act('x', 'Festival', 'berlin', '2026-03-29T00:00', '2026-03-30T00:00', { start_tz: 'Europe/Berlin', end_tz: 'Europe/Berlin' });
    expect(find(check([allDay], {}, spring), 'busy:2026-03-29').text).toBe('Sun 29 Mar is very full: 23 h of plans and travel.');
  });
});

describe('plans that didn’t happen', () => {
  it('stop producing connection issues but still count for overlaps and a night’s stay', () => {
    const plans = [
      stay('s', 'Lake Palace', 'thekkady', '2026-01-05T14:00', '2026-01-09T11:00', { status: 'skipped' }),
      act('a', 'Boat', 'thekkady', '2026-01-06T10:00', '2026-01-06T12:00', { status: 'skipped' }),
      act('b', 'Hike', 'thekkady', '2026-01-06T11:00', '2026-01-06T13:00', { status: 'skipped' }),
    ];
    const issues = check(plans, { homeCity: 'kochi' });
    expect(keys(issues)).toEqual(['overlap:a:b']);
  });
});

describe('daylight saving and the date line', () => {
  it('reads 02:30 on the spring-forward night in Europe/Berlin as 03:30', () => {
    const spring = trip({ start_date: '2026-03-28', end_date: '2026-03-30' });
    const berlin = { start_tz: 'Europe/Berlin', end_tz: 'Europe/Berlin' };
    // the walk ends at "02:30", which is 03:30 that night, so a 03:00 plan overlaps it
    const walk = act('w', 'Night walk', 'berlin', '2026-03-29T01:30', '2026-03-29T02:30', berlin);
    const club = act('c', 'Club', 'berlin', '2026-03-29T03:00', '2026-03-29T05:00', berlin);
    expect(find(check([walk, club], {}, spring), 'overlap:w:c').text).toBe('“Night walk” and “Club” overlap.');
    const later = act('c', 'Club', 'berlin', '2026-03-29T03:30', '2026-03-29T05:00', berlin);
    expect(keys(check([walk, later], {}, spring), 'overlap:')).toEqual([]);
  });

  it('follows a flight that lands on the calendar before it takes off', () => {
    const t = trip({ start_date: '2026-01-09', end_date: '2026-01-12' });
    const plans = [
      stay('s1', 'Harbour Hotel', 'akl', '2026-01-09T14:00', '2026-01-10T11:00'),
      flight('f', 'NZ 10', 'akl', 'hnl', '2026-01-10T19:00', '2026-01-10T06:00'),
      stay('s2', 'Beach Hotel', 'hnl', '2026-01-10T14:00', '2026-01-12T11:00'),
      act('h', 'Sunrise hike', 'hnl', '2026-01-10T05:00', '2026-01-10T07:00'),
      act('k', 'Snorkelling', 'hnl', '2026-01-11T09:00', '2026-01-11T12:00'),
    ];
    const problems = check(plans, {}, t).filter((i) => i.level === 'problem');
    // the hike at 05:00 is before the 06:00 landing (and while still in the air); everything
    // else holds together
    expect(problems.map((i) => i.key)).toEqual(['before:h', 'overlap:f:h']);
    expect(problems[0]!.text).toBe('“Sunrise hike” is before you arrive in Honolulu.');
  });

  it('lets a multi-day flight cover the nights it is in the air', () => {
    const plans = [
      flight('f', 'Long haul', 'delhi', 'akl', '2026-01-05T21:00', '2026-01-07T01:00'),
      stay('s', 'Harbour Hotel', 'akl', '2026-01-07T14:00', '2026-01-09T11:00'),
    ];
    expect(keys(check(plans), 'no-stay:')).toEqual([]);
  });

  it('gives the same answers for towns and plans under old zone names', () => {
    const rename = (p: ItemRow): ItemRow => ({ ...p, start_tz: 'Asia/Calcutta', end_tz: 'Asia/Calcutta' });
    const plans = [
      stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'),
      act('a', 'Backwater cruise', 'alleppey', '2026-01-06T15:00', '2026-01-06T17:00'),
      act('b', 'Sunset', 'alleppey', '2026-01-06T16:00', '2026-01-06T18:00'),
    ];
    const oldTowns = TOWNS.map((t) => (t.tz === 'Asia/Kolkata' ? { ...t, tz: 'Asia/Calcutta' } : t));
    const before = checkJourney(TRIP, plans, TOWNS, { today: '2025-12-01' });
    const after = checkJourney(TRIP, plans.map(rename), oldTowns, { today: '2025-12-01' });
    expect(after).toEqual(before);
    expect(keys(before)).toContain('link:kochi:alleppey:a:plan');
    expect(keys(before)).toContain('overlap:a:b');
  });
});

describe('the whole check', () => {
  it('has no issues for a trip without plans, and ignores other trips’ and deleted plans', () => {
    expect(check([])).toEqual([]);
    const other = act('o', 'Elsewhere', 'kochi', '2026-01-04T10:00', '2026-01-04T11:00', { trip_id: 'trip-2' });
    const gone = act('g', 'Gone', 'kochi', '2026-01-04T10:00', '2026-01-04T11:00', { deleted_at: '2026-01-02T00:00:00.000Z' });
    expect(check([other, gone])).toEqual([]);
  });

  it('accepts the towns as a map', () => {
    const plans = [stay('s', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'), act('a', 'Backwater cruise', 'alleppey', '2026-01-06T15:00', '2026-01-06T17:00')];
    expect(checkJourney(TRIP, plans, new Map(TOWNS.map((t) => [t.id, t])), { today: '2025-12-01' })).toEqual(check(plans));
  });

  it('sorts by day, then level, then kind, then key', () => {
    const plans = [
      flight('f', 'AI 101', 'delhi', 'kochi', '2026-01-05T07:00', '2026-01-05T10:00', { booking_status: 'to_book' }),
      act('a', 'Fort walk', 'kochi', '2026-01-05T10:20', '2026-01-05T12:00'),
      act('b', 'Boat', 'kochi', '2026-01-05T11:00', '2026-01-05T12:30'),
      stay('s', 'Hotel Marine', 'kochi', '2026-01-06T14:00', '2026-01-08T11:00', { booking_status: 'to_book' }),
      act('c', 'Temple', 'kochi', '2026-01-04T10:00', '2026-01-04T11:00'),
    ];
    expect(keys(check(plans))).toEqual([
      // Mon 5 Jan: problems (before, no-stay, outside, overlap, short), then the booking, then the tip
      'before:c',
      'no-stay:2026-01-05',
      'outside:c',
      'overlap:a:b',
      'short:f:a',
      'unbooked:f',
      'airport-in:f',
      // Tue 6 Jan
      'unbooked:s',
      // Thu 8 Jan
      'no-stay:2026-01-08',
    ]);
  });
});

describe('mixed scenes', () => {
  it('reports a day trip away from a stay and back', () => {
    // Based in Kochi; a plan in Munnar without a way there and back.
    const plans = [
      stay('s', 'Hotel Marine', 'kochi', '2026-01-05T14:00', '2026-01-09T11:00'),
      act('t', 'Tea estate', 'munnar', '2026-01-07T10:00', '2026-01-07T13:00'),
      act('d', 'Dinner cruise', 'kochi', '2026-01-07T19:00', '2026-01-07T21:00'),
    ];
    const issues = check(plans);
    expect(keys(issues, 'link:')).toEqual(['link:kochi:munnar:t:plan', 'link:munnar:kochi:d:plan']);
    const back = find(issues, 'link:munnar:kochi:d:plan');
    expect(back.text).toBe('Nothing gets you from Munnar to Kochi (about 120 km, 3 h by road) between “Tea estate” (10:00) and “Dinner cruise” (19:00).');
    // the plan reads with its start time; the gap runs from its end
    expect(back.fix).toMatchObject({ startLocal: '2026-01-07T13:00', endLocal: '2026-01-07T16:00' });
    const there = find(issues, 'link:kochi:munnar:t:plan');
    // the previous event is the check-in two days before: the gap runs from then, the drive is 3 h
    expect(there.text).toBe('Nothing gets you from Kochi to Munnar (about 120 km, 3 h by road) between check-in at Hotel Marine (14:00) and “Tea estate” (10:00).');
    expect(there.detail).toBe('Wed 7 Jan, between Mon 5 Jan, 14:00 and Wed 7 Jan, 10:00 · about 120 km by road');
    expect(there.fix).toMatchObject({ startLocal: '2026-01-05T14:00', endLocal: '2026-01-05T17:00' });
  });
});

describe('property checks on generated trips', () => {
  const LEVEL = { problem: 0, unbooked: 1, tip: 2 } as const;
  const LEVEL_OF: Record<string, string> = {
    outside: 'problem', overlap: 'problem', short: 'problem', before: 'problem', 'missing-link': 'problem',
    'no-stay': 'problem', unbooked: 'unbooked', airport: 'tip', busy: 'tip',
  };
  const cases = Array.from({ length: 150 }, (_, seed) => seed);

  it.each(cases)('seed %i: never throws, and its issues are well formed and sorted', (seed) => {
    const rand = seeded(seed);
    const start = addDays('2026-01-01', intIn(rand, 0, 360));
    const t = trip({ start_date: start, end_date: addDays(start, intIn(rand, 0, 14)) });
    const plans = randomPlans(seed, t, intIn(rand, 0, 60));
    const options = { today: addDays(start, intIn(rand, -20, 20)), homeCity: rand() < 0.5 ? 'kochi' : null, child: rand() < 0.3 };
    const issues = checkJourney(t, plans, TOWNS, options);
    for (let i = 1; i < issues.length; i++) {
      const a = issues[i - 1]!;
      const b = issues[i]!;
      const order = a.day.localeCompare(b.day) || LEVEL[a.level] - LEVEL[b.level] || (a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0) || (a.key < b.key ? -1 : 1);
      expect(order, `${a.key} before ${b.key}`).toBeLessThan(0);
    }
    expect(new Set(issues.map((i) => i.key)).size).toBe(issues.length);
    for (const issue of issues) {
      expect(issue.day >= t.start_date && issue.day <= t.end_date, issue.key).toBe(true);
      expect(isValidDate(issue.day)).toBe(true);
      expect(issue.level).toBe(LEVEL_OF[issue.kind]);
      expect(issue.text.endsWith('.'), issue.text).toBe(true);
      expect(issue.title.endsWith('.'), issue.title).toBe(false);
      expect(/["']|NaN|undefined|null|Invalid/.test(issue.text + issue.title + issue.detail), issue.text).toBe(false);
      expect(issue.key.startsWith(issue.key.split(':')[0]!)).toBe(true);
      for (const id of issue.plans) expect(plans.some((p) => p.id === id)).toBe(true);
      const fix = issue.fix;
      if (fix?.type === 'transfer') {
        expect(isValidLocal(fix.startLocal) && isValidLocal(fix.endLocal), JSON.stringify(fix)).toBe(true);
        expect(isValidZone(fix.startTz) && isValidZone(fix.endTz)).toBe(true);
        expect(toInstant(fix.endLocal, fix.endTz)).toBeGreaterThan(toInstant(fix.startLocal, fix.startTz));
      } else if (fix?.type === 'stay') {
        expect(fix.date >= t.start_date && fix.date < t.end_date).toBe(true);
      } else if (fix?.type === 'edit') {
        expect(plans.some((p) => p.id === fix.planId)).toBe(true);
      }
    }
    // the same answer again, and whatever the order of the plans after the first
    expect(checkJourney(t, plans, TOWNS, options)).toEqual(issues);
    const [head, ...rest] = plans;
    const shuffled = head ? [head, ...rest.sort(() => (rand() < 0.5 ? -1 : 1))] : [];
    expect(checkJourney(t, shuffled, [...TOWNS].reverse(), options)).toEqual(issues);
  });

  it('checks the generated round-the-world trip without a problem of its own making', () => {
    const { trip: t, plans, towns } = itinerary(400, 400);
    expect(plans.length).toBeGreaterThanOrEqual(400);
    const issues = checkJourney(t, plans, towns, { today: '2026-02-01', homeCity: 'delhi' });
    // every move between stops is a journey; the only links missing lead to and from the few
    // plans the generator puts in some other town
    const byId = new Map(plans.map((p) => [p.id, p]));
    const links = issues.filter((i) => i.key.startsWith('link:'));
    expect(links.length).toBeGreaterThan(0);
    for (const link of links) {
      const [, , , planId] = link.key.split(':');
      const touched = link.plans.map((id) => byId.get(id)!);
      expect(touched.some((p) => p.type !== 'flight' && p.type !== 'transfer' && p.type !== 'stay'), link.key).toBe(true);
      expect(byId.has(planId!)).toBe(true);
    }
    expect(issues.filter((i) => i.key.startsWith('no-stay:'))).toEqual([]);
  });
});
