import { describe, expect, it } from 'vitest';
import { travelHistory, tripPlaces, type HistoryInput } from './history';
import { expense, person, link, SEED_CATEGORIES } from './planningFixtures';
import type { CityRow, ItemRow, TripPlaceRow, TripRow } from './records';
import { city, trip } from './testing/fixtures';
import { TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

const STAMP = '2026-01-01T00:00:00.000Z';
const place = (id: string, tripId: string, cityId: string, sort: number, fields: Partial<TripPlaceRow> = {}): TripPlaceRow => ({
  id, trip_id: tripId, city_id: cityId, sort, created_at: STAMP, updated_at: STAMP, deleted_at: null, ...fields,
});
// A second record for Kochi, as a town added again on another trip.
const KOCHI_AGAIN = city('kochi-2', 'Kochi', 'IN', 'Asia/Kolkata', 9.93, 76.26);
const CITIES = new Map<string, CityRow>([...TOWNS, KOCHI_AGAIN].map((c) => [c.id, c]));

function history(fields: Partial<HistoryInput>) {
  return travelHistory({
    trips: [], plans: [], places: [], cities: CITIES, expenses: [], rates: [], forex: [], budgets: [], links: [],
    people: [], categories: SEED_CATEGORIES, homeCurrency: 'INR', today: '2026-06-15', ...fields,
  });
}

describe('places of a trip', () => {
  it('takes each town at its earliest time, without the trip’s start and end', () => {
    const plans = [
      flight('f1', 'Out', 'delhi', 'kochi', '2026-01-05T08:00', '2026-01-05T11:00'),
      act('a1', 'Boat', 'alleppey', '2026-01-06T09:00', '2026-01-06T10:00'),
      stay('s1', 'Inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'),
      ride('r1', 'Bus', 'Bus', 'kochi', 'munnar', '2026-01-07T08:00', '2026-01-07T12:00'),
      ride('r2', 'Taxi', 'Taxi', 'thekkady', null, '2026-01-08T08:00', '2026-01-08T09:00'),
      act('a2', 'Skipped', 'kumily', '2026-01-08T09:00', '2026-01-08T10:00', { status: 'skipped' }),
      flight('f2', 'Back', 'munnar', 'delhi', '2026-01-09T08:00', '2026-01-09T11:00'),
    ];
    expect(tripPlaces(trip(), plans, [])).toEqual([
      { cityId: 'kochi', date: '2026-01-05' },
      { cityId: 'alleppey', date: '2026-01-06' },
      { cityId: 'munnar', date: '2026-01-07' },
      { cityId: 'thekkady', date: '2026-01-08' },
    ]);
    // With one journey its destination stays a place.
    expect(tripPlaces(trip(), plans.slice(0, 1), [])).toEqual([{ cityId: 'kochi', date: '2026-01-05' }]);
  });

  it('reads a summary trip’s places in their order, once each, without deleted rows', () => {
    const t = trip({ id: 'p', summary_only: 1, start_date: '2024-02-01' });
    const rows = [place('b', 'p', 'munnar', 1), place('a', 'p', 'kochi', 0), place('c', 'p', 'kochi', 2), place('d', 'p', 'delhi', 3, { deleted_at: STAMP })];
    expect(tripPlaces(t, [], rows)).toEqual([
      { cityId: 'kochi', date: '2024-02-01' },
      { cityId: 'munnar', date: '2024-02-01' },
    ]);
  });
});

describe('travel history', () => {
  const summary = (id: string, start: string, end: string, fields: Partial<TripRow> = {}) =>
    trip({ id, name: id, start_date: start, end_date: end, summary_only: 1, ...fields });

  it('counts each day away once when trips overlap, only up to today, and only started trips', () => {
    const h = history({
      today: '2026-01-04',
      trips: [
        summary('a', '2025-12-30', '2026-01-02'),
        summary('b', '2026-01-01', '2026-01-10'), // running: counts up to today
        summary('c', '2026-02-01', '2026-02-05'), // upcoming
        summary('d', '2025-01-01', '2025-01-31', { deleted_at: STAMP }),
      ],
    });
    expect(h.started.map((t) => t.id)).toEqual(['a', 'b']);
    expect(h.upcoming).toBe(1);
    expect(h.years.map((y) => [y.year, y.trips, y.days])).toEqual([
      [2026, 1, 4],
      [2025, 1, 2],
    ]);
  });

  it('sums spending by the year a trip started, in the home currency, with other currencies apart', () => {
    const booked: ItemRow = stay('hotel', 'Hotel', 'kochi', '2025-12-30T14:00', '2026-01-01T11:00', {
      trip_id: 'kerala', booking_status: 'booked', planned_minor: 10_000, planned_currency: 'INR',
    });
    const h = history({
      trips: [
        trip({ id: 'kerala', start_date: '2025-12-30', end_date: '2026-01-04' }),
        summary('old', '2025-03-01', '2025-03-04', { summary_total_minor: 50_000 }),
        summary('usd', '2025-05-01', '2025-05-04', { summary_total_minor: 700, home_currency: 'USD' }),
        summary('eur', '2025-06-01', '2025-06-04', { summary_total_minor: 300, home_currency: 'EUR' }),
        summary('usd2', '2025-07-01', '2025-07-04', { summary_total_minor: 100, home_currency: 'USD' }),
        summary('none', '2026-02-01', '2026-02-04'),
      ],
      plans: [booked],
      expenses: [expense('e1', { trip_id: 'kerala', date: '2026-01-01', amount_minor: 2_500, home_minor: null })],
      people: [person('alice', 'Alice')],
      links: [link('alice', { trip_id: 'kerala' })],
    });
    expect(h.years.map((y) => [y.year, y.spent, y.other])).toEqual([
      [2026, 0, []],
      [2025, 62_500, [{ currency: 'EUR', amount: 300 }, { currency: 'USD', amount: 800 }]],
    ]);
    expect(h.mostSpent && [h.mostSpent.trip.id, h.mostSpent.amount]).toEqual(['old', 50_000]);
    expect(h.longest && [h.longest.trip.id, h.longest.days]).toEqual(['kerala', 6]);
  });

  it('names places by name and country with their first visit, and countries with their trips and places', () => {
    const h = history({
      trips: [
        trip({ id: 'first', name: 'First', start_date: '2024-01-05', end_date: '2024-01-09' }),
        summary('second', '2025-03-01', '2025-03-04'),
      ],
      plans: [
        act('a1', 'Fort', 'kochi', '2024-01-06T09:00', '2024-01-06T10:00', { trip_id: 'first' }),
        act('a2', 'Museum', 'berlin', '2024-01-07T09:00', '2024-01-07T10:00', { trip_id: 'first' }),
      ],
      places: [place('p1', 'second', 'kochi-2', 0), place('p2', 'second', 'munnar', 1)],
    });
    expect(h.places.map((p) => [p.name, p.country, p.first, p.firstTrip.id, p.trips])).toEqual([
      ['Munnar', 'IN', '2025-03-01', 'second', 1],
      ['Berlin', 'DE', '2024-01-07', 'first', 1],
      ['Kochi', 'IN', '2024-01-06', 'first', 2],
    ]);
    expect(h.countries.map((c) => [c.code, c.first, c.trips, c.places])).toEqual([
      ['DE', '2024-01-07', 1, 1],
      ['IN', '2024-01-06', 2, 2],
    ]);
  });

  it.each([
    ['December: the year so far', '2025-12-20', { year: 2025, soFar: true, trips: 2, days: 8, places: 2, newPlaces: 1, countries: 1 }],
    ['January: the year before', '2026-01-10', { year: 2025, soFar: false, trips: 2, days: 8, places: 2, newPlaces: 1, countries: 1 }],
    ['other months: none', '2025-11-20', null],
  ])('recap in %s', (_name, today, expected) => {
    const h = history({
      today,
      trips: [summary('old', '2024-05-01', '2024-05-03'), summary('a', '2025-02-01', '2025-02-04'), summary('b', '2025-08-01', '2025-08-04')],
      places: [place('p0', 'old', 'kochi', 0), place('p1', 'a', 'kochi', 0), place('p2', 'b', 'munnar', 0)],
    });
    if (expected === null) expect(h.recap).toBeNull();
    else expect(h.recap).toMatchObject(expected);
  });

  it('lists trips missing information', () => {
    const h = history({
      trips: [summary('bare', '2025-01-01', '2025-01-02'), summary('full', '2025-02-01', '2025-02-02', { summary_total_minor: 10 })],
      places: [place('p1', 'full', 'kochi', 0)],
    });
    expect(h.quality.map((q) => [q.trip.id, q.notes])).toEqual([
      ['bare', ['No approximate total, so this trip isn’t in spending stats.', 'No places, so this trip adds no countries or cities.']],
    ]);
  });
});
