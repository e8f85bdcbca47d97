import { describe, expect, it } from 'vitest';
import { STATS_TEXT, costByDay, dataQualityNotes, tripSpendingStats, type QualityInput } from './money-stats';
import { NOW_ISO, expense, link, person, rate } from './planningFixtures';
import type { ExpenseRow, TripPlaceRow } from './records';
import { city, plan, trip } from './testing/fixtures';

const T = trip({ start_date: '2026-01-04', end_date: '2026-01-09' });
const cities = [city('kochi', 'Kochi', 'IN', 'Asia/Kolkata'), city('munnar', 'Munnar', 'IN', 'Asia/Kolkata'), city('alleppey', 'Alleppey', 'IN', 'Asia/Kolkata')];
const plans = [
  plan({ id: 'kstay', type: 'stay', city_id: 'kochi', start_local: '2026-01-05T14:00', end_local: '2026-01-07T11:00', planned_minor: 500_001, planned_currency: 'INR' }),
  plan({ id: 'mstay', type: 'stay', city_id: 'munnar', start_local: '2026-01-07T14:00', end_local: '2026-01-09T11:00', planned_minor: 400_000, planned_currency: 'INR' }),
  plan({ id: 'boat', type: 'activity', city_id: 'alleppey', start_local: '2026-01-08T09:00', end_local: '2026-01-08T12:00', planned_minor: 30_000, planned_currency: 'INR' }),
  plan({ id: 'ghost', type: 'activity', city_id: 'nowhere', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00' }),
  plan({ id: 'free', type: 'free', start_local: '2026-01-06T15:00', end_local: '2026-01-06T16:00' }),
  plan({ id: 'fly', type: 'flight', from_city_id: 'alleppey', city_id: 'kochi', start_local: '2026-01-04T09:00', end_local: '2026-01-04T11:00', planned_minor: 800_000, planned_currency: 'INR' }),
  plan({ id: 'skipped', type: 'activity', status: 'skipped', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00', planned_minor: 99_999, planned_currency: 'INR' }),
  plan({ id: 'euros', type: 'activity', start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00', planned_minor: 1000, planned_currency: 'EUR' }),
];
const rupees = (n: number) => n * 100;
const expenses: ExpenseRow[] = [
  expense('e1', { date: '2026-01-03', amount_minor: rupees(500) }),
  expense('e2', { date: '2026-01-05', amount_minor: rupees(1000) }),
  expense('e3', { date: '2026-01-06', amount_minor: rupees(2000), method: 'card' }),
  expense('e4', { date: '2026-01-07', amount_minor: rupees(3000), method: 'upi', item_id: 'mstay' }),
  expense('e5', { date: '2026-01-08', amount_minor: rupees(400), item_id: 'boat' }),
  expense('e6', { date: '2026-01-09', amount_minor: rupees(600) }),
  expense('e7', { date: '2026-01-10', amount_minor: rupees(700) }),
  expense('e8', { date: '2026-01-06', amount_minor: rupees(800), item_id: 'ghost' }),
  expense('e9', { date: '2026-01-06', amount_minor: 1000, currency: 'EUR' }),
  expense('e10', { date: '2026-01-06', amount_minor: rupees(100), item_id: 'free' }),
  expense('e11', { date: '2026-01-04', amount_minor: rupees(50) }),
  expense('e12', { date: '2026-01-06', amount_minor: rupees(50) }),
  expense('e13', { date: '2026-01-06', amount_minor: rupees(9999), deleted_at: NOW_ISO }),
  expense('e14', { date: '2026-01-06', amount_minor: rupees(9999), trip_id: 'trip-2' }),
];

describe('trip spending statistics', () => {
  const stats = tripSpendingStats({ trip: T, expenses, plans, cities, rates: [], forex: [] });

  it('adds up spending before, during and after the trip, and per day of it', () => {
    expect([stats.total, stats.before, stats.during, stats.after]).toEqual([rupees(9200), rupees(500), rupees(8000), rupees(700)]);
    expect(stats.perDay).toBe(133_333);
    expect(stats.notCounted).toBe(1);
  });

  it('puts each expense where its plan was, else where you stayed that night, with the other groups last', () => {
    expect(stats.byPlace.map((g) => [g.label, g.amount])).toEqual([
      ['Munnar', rupees(3600)],
      ['Kochi', rupees(3150)],
      ['Alleppey', rupees(400)],
      ['Paid before the trip', rupees(500)],
      ['Paid after the trip', rupees(700)],
      ['No place linked', rupees(50)],
      ['Unknown place', rupees(800)],
    ]);
    expect(stats.byPlace[0]).toMatchObject({ key: 'city:munnar', cityId: 'munnar', special: null });
    expect(stats.byPlace[6]).toMatchObject({ key: 'unknown', cityId: null, special: 'unknown' });
    expect(STATS_TEXT.placeExplanation).toBe('Each expense counts for the place of its linked plan item, otherwise where you stayed that night.');
  });

  it('shares spending by how it was paid', () => {
    expect(stats.byMethod).toEqual([
      { method: 'cash', label: 'Cash', amount: rupees(4200), percent: 46 },
      { method: 'upi', label: 'UPI', amount: rupees(3000), percent: 33 },
      { method: 'card', label: 'Card', amount: rupees(2000), percent: 22 },
    ]);
    expect(STATS_TEXT.methodExplanation).toBe('Share of spending by how it was paid.');
  });

  it('lists the ten largest expenses, ties by date', () => {
    expect(stats.largest.map((l) => l.expense.id)).toEqual(['e4', 'e3', 'e2', 'e8', 'e7', 'e6', 'e1', 'e5', 'e10', 'e11']);
  });

  it('uses the exact home amount and the trip’s rates', () => {
    const s = tripSpendingStats({
      trip: T,
      expenses: [
        expense('a', { amount_minor: 1000, currency: 'EUR', method: 'forex_card' }),
        expense('b', { amount_minor: 1000, currency: 'USD', home_minor: 83_000, method: 'forex_card' }),
      ],
      plans: [], cities, rates: [rate('r', 'EUR', '90.5')], forex: [],
    });
    expect(s.total).toBe(90_500 + 83_000);
    expect(s.byMethod).toEqual([{ method: 'forex_card', label: 'Forex card', amount: 173_500, percent: 100 }]);
    expect(s.byPlace.map((g) => g.label)).toEqual(['No place linked']);
  });
});

describe('cost by day', () => {
  it('spreads a priced stay over its nights and puts other plans on their start day', () => {
    expect(costByDay({ trip: T, expenses, plans, rates: [], forex: [] })).toEqual([
      { date: '2026-01-03', amount: 50_000 },
      { date: '2026-01-04', amount: 805_000 },
      { date: '2026-01-05', amount: 350_001 },
      { date: '2026-01-06', amount: 545_000 },
      { date: '2026-01-07', amount: 300_000 },
      { date: '2026-01-08', amount: 40_000 },
      { date: '2026-01-09', amount: 60_000 },
      { date: '2026-01-10', amount: 70_000 },
    ]);
  });

  it('lists every day of a trip with nothing spent', () => {
    expect(costByDay({ trip: trip({ start_date: '2026-01-04', end_date: '2026-01-05' }), expenses: [], plans: [], rates: [], forex: [] })).toEqual([
      { date: '2026-01-04', amount: 0 },
      { date: '2026-01-05', amount: 0 },
    ]);
  });
});

describe('data quality notes', () => {
  const base = (over: Partial<QualityInput>): QualityInput => ({
    trip: T, expenses: [], rates: [], forex: [], links: [link('a')], people: [person('a', 'Asha')], places: [], ...over,
  });
  const place = (fields: Partial<TripPlaceRow> = {}): TripPlaceRow => ({
    id: 'tp', trip_id: 'trip-1', city_id: 'kochi', sort: 1, created_at: NOW_ISO, updated_at: NOW_ISO, deleted_at: null, ...fields,
  });

  it('for a trip kept as a summary: a missing total and missing places', () => {
    const summary = trip({ ...T, summary_only: 1, summary_total_minor: null });
    expect(dataQualityNotes(base({ trip: summary, places: [place({ deleted_at: NOW_ISO })] }))).toEqual([
      'No approximate total, so this trip isn’t in spending stats.',
      'No places, so this trip adds no countries or cities.',
    ]);
    expect(dataQualityNotes(base({ trip: { ...summary, summary_total_minor: 5_000_000 }, places: [place()] }))).toEqual([]);
  });

  it('one of each, in the singular', () => {
    expect(dataQualityNotes(base({
      expenses: [
        expense('a', { amount_minor: 1000, currency: 'USD', category_id: 'cat-food' }),
        expense('b', { amount_minor: 1000, category_id: 'cat-other', date: '2026-01-10' }),
      ],
      links: [],
    }))).toEqual([
      '1 expense in USD isn’t counted: it has no amount in INR.',
      '1 expense is in Other. Give it a category for clearer stats.',
      '1 expense is dated after the trip ended. Check the dates.',
      'No travellers on this trip, so there’s no cost per person.',
    ]);
  });

  it('several, in the plural, with the currencies sorted', () => {
    expect(dataQualityNotes(base({
      expenses: [
        expense('a', { amount_minor: 1000, currency: 'USD', date: '2026-01-11' }),
        expense('b', { amount_minor: 1000, currency: 'EUR', date: '2026-01-12' }),
        expense('c', { amount_minor: 1000, currency: 'EUR', category_id: 'cat-food' }),
        expense('d', { amount_minor: 1000, currency: 'THB', home_minor: 2500, category_id: 'cat-food' }),
        expense('e', { amount_minor: 1000, currency: 'JPY', deleted_at: NOW_ISO }),
      ],
    }))).toEqual([
      '3 expenses in EUR, USD aren’t counted: they have no amount in INR.',
      '2 expenses are in Other. Give them a category for clearer stats.',
      '2 expenses are dated after the trip ended. Check the dates.',
    ]);
  });

  it('nothing to say about a tidy trip', () => {
    expect(dataQualityNotes(base({ expenses: [expense('a', { amount_minor: 1000, category_id: 'cat-food' })] }))).toEqual([]);
  });
});
