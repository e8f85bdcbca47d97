import { describe, expect, it } from 'vitest';
import {
  FILTER_AFTER,
  FILTER_BEFORE,
  FILTER_NONE,
  barsMax,
  categoryBars,
  daySeries,
  expenseDays,
  expenseRows,
  filterLabel,
  matchesFilter,
  methodBars,
  placeBars,
} from './money-charts';
import { costByDay, tripSpendingStats } from './money-stats';
import { tripMoney, tripRates } from './money-trip';
import { SEED_CATEGORIES, budget, category, expense, link, person, rate } from './planningFixtures';
import { city, plan, trip } from './testing/fixtures';

const T = trip({ start_date: '2026-01-05', end_date: '2026-01-08' });
const categories = [...SEED_CATEGORIES, category('cat-mine', 'Souvenirs', { color: '#AA5500' }), category('cat-gone', 'Gone', { deleted_at: '2026-01-02T00:00:00.000Z' })];
const live = new Set(categories.filter((c) => c.deleted_at === null).map((c) => c.id));

describe('bars of the charts', () => {
  const expenses = [
    expense('food', { date: '2026-01-06', amount_minor: 30_000, category_id: 'cat-food', method: 'card' }),
    expense('refund', { date: '2026-01-06', amount_minor: -5_000, category_id: 'cat-food', method: 'card' }),
    expense('gift', { date: '2026-01-07', amount_minor: 10_000, category_id: 'cat-mine', method: 'upi' }),
    expense('lost', { date: '2026-01-08', amount_minor: 5_000, category_id: 'cat-nowhere' }),
    expense('usd', { date: '2026-01-07', amount_minor: 100, currency: 'USD' }),
  ];
  const plans = [plan({ type: 'stay', city_id: 'goa', start_local: '2026-01-05T14:00', end_local: '2026-01-07T11:00', planned_minor: 60_000, planned_currency: 'INR', booking_status: 'to_book' })];
  const money = tripMoney({
    trip: T, expenses, plans, budgets: [budget('b1', 'cat-shopping', 1_000)], rates: [], forex: [], links: [link('a')], people: [person('a', 'A')], categories, today: '2026-01-01',
  });

  it('gives a bar per category with money, largest first, in its own colour and with its parts', () => {
    expect(categoryBars(money).map((b) => [b.key, b.label, b.value, b.percent, b.color, b.paid, b.toPay, b.spent])).toEqual([
      ['cat-stay', 'Stay', 60_000, 60, '#7A5AC8', 0, 60_000, 0],
      ['cat-food', 'Food', 25_000, 25, '#D08A1E', 0, 0, 25_000],
      ['cat-mine', 'Souvenirs', 10_000, 10, '#AA5500', 0, 0, 10_000],
      ['cat-nowhere', 'Unknown category', 5_000, 5, null, 0, 0, 5_000],
    ]);
    // Shopping holds only a budget: its line exists, but it has nothing to draw.
    expect(money.categories.some((l) => l.id === 'cat-shopping')).toBe(true);
  });

  it('gives bars per method and place from the statistics, with shares of the total', () => {
    const stats = tripSpendingStats({ trip: T, expenses, plans, cities: [city('goa', 'Goa', 'IN', 'Asia/Kolkata')], rates: [], forex: [] });
    expect(methodBars(stats).map((b) => [b.key, b.label, b.value, b.percent])).toEqual([
      ['card', 'Card', 25_000, 63],
      ['upi', 'UPI', 10_000, 25],
      ['cash', 'Cash', 5_000, 13],
    ]);
    expect(placeBars(stats).map((b) => [b.label, b.value, b.percent])).toEqual([
      ['Goa', 35_000, 88],
      ['No place linked', 5_000, 13],
    ]);
  });

  it.each([
    [[], 0],
    [[{ value: 5 }, { value: 12 }], 12],
    [[{ value: 5 }, { value: -40 }], 40],
  ])('the scale of %j reaches %i', (bars, max) => {
    expect(barsMax(bars)).toBe(max);
  });

  it('gives no shares when nothing is spent', () => {
    const empty = tripMoney({ trip: T, expenses: [], plans: [], budgets: [], rates: [], forex: [], links: [], people: [], categories, today: '2026-01-01' });
    expect(categoryBars(empty)).toEqual([]);
    expect(placeBars({ byPlace: [{ key: 'none', label: 'No place linked', cityId: null, special: 'none', amount: 0 }], total: 0 })[0]!.percent).toBe(0);
  });
});

describe('the day-by-day series', () => {
  it('numbers the trip’s days, keeps a running total and averages over the trip’s own days', () => {
    const s = daySeries(
      [
        { date: '2026-01-06', amount: 300 },
        { date: '2026-01-03', amount: 1000 },
        { date: '2026-01-05', amount: 100 },
        { date: '2026-01-07', amount: -50 },
        { date: '2026-01-08', amount: 0 },
        { date: '2026-01-10', amount: 20 },
      ],
      T,
    );
    expect(s.points.map((p) => [p.date, p.label, p.amount, p.cumulative, p.tripDay])).toEqual([
      ['2026-01-03', 'Sat 3 Jan', 1000, 1000, null],
      ['2026-01-05', 'Mon 5 Jan', 100, 1100, 1],
      ['2026-01-06', 'Tue 6 Jan', 300, 1400, 2],
      ['2026-01-07', 'Wed 7 Jan', -50, 1350, 3],
      ['2026-01-08', 'Thu 8 Jan', 0, 1350, 4],
      ['2026-01-10', 'Sat 10 Jan', 20, 1370, null],
    ]);
    expect([s.max, s.min, s.average]).toEqual([1000, -50, 87]);
  });

  it.each([
    ['no days', [], { max: 0, min: 0, average: null }],
    ['days only outside the trip', [{ date: '2026-02-01', amount: 5 }], { max: 5, min: 0, average: null }],
    ['a trip that only got refunds', [{ date: '2026-01-05', amount: -3 }, { date: '2026-01-06', amount: 0 }], { max: 0, min: -3, average: -2 }],
  ])('%s', (_name, days, expected) => {
    expect(daySeries(days, T)).toMatchObject(expected);
  });

  it('spreads a stay over its nights, as cost by day gives it', () => {
    const plans = [plan({ type: 'stay', start_local: '2026-01-05T14:00', end_local: '2026-01-08T11:00', planned_minor: 1000, planned_currency: 'INR' })];
    const s = daySeries(costByDay({ trip: T, expenses: [], plans, rates: [], forex: [] }), T);
    expect(s.points.map((p) => p.amount)).toEqual([334, 333, 333, 0]);
    expect(s.average).toBe(250);
  });
});

describe('the category filter', () => {
  it.each([
    [null, '2026-01-06', 'cat-food', true],
    ['', '2026-01-06', 'cat-food', true],
    ['cat-food', '2026-01-06', 'cat-food', true],
    ['cat-food', '2026-01-06', 'cat-stay', false],
    [FILTER_BEFORE, '2026-01-04', 'cat-food', true],
    [FILTER_BEFORE, '2026-01-05', 'cat-food', false],
    [FILTER_AFTER, '2026-01-09', 'cat-food', true],
    [FILTER_AFTER, '2026-01-08', 'cat-food', false],
    [FILTER_NONE, '2026-01-06', 'cat-gone', true],
    [FILTER_NONE, '2026-01-06', 'cat-nowhere', true],
    [FILTER_NONE, '2026-01-06', 'cat-other', false],
  ])('%s keeps an expense of %s in %s: %s', (filter, date, categoryId, kept) => {
    expect(matchesFilter({ date, category_id: categoryId }, filter, T, live)).toBe(kept);
  });

  it.each([
    [undefined, 'All expenses'],
    ['cat-mine', 'Souvenirs'],
    ['cat-gone', 'Gone'],
    ['cat-nowhere', 'Unknown category'],
    [FILTER_BEFORE, 'Paid before the trip'],
    [FILTER_AFTER, 'Paid after the trip'],
    [FILTER_NONE, 'No category'],
  ])('%s reads %j', (filter, text) => {
    expect(filterLabel(filter, categories)).toBe(text);
  });
});

describe('the expense list by day', () => {
  const at = (n: number) => `2026-01-0${n}T00:00:00.000Z`;
  const expenses = [
    expense('a', { date: '2026-01-05', amount_minor: 100, created_at: at(1) }),
    expense('b', { date: '2026-01-07', amount_minor: 200, created_at: at(2), category_id: 'cat-food' }),
    expense('c', { date: '2026-01-07', amount_minor: -50, created_at: at(3), category_id: 'cat-food' }),
    expense('d', { date: '2026-01-07', amount_minor: 500, currency: 'USD', created_at: at(4) }),
    expense('e', { date: '2026-01-04', amount_minor: 1000, currency: 'EUR', created_at: at(5) }),
    expense('x', { date: '2026-01-07', amount_minor: 999, deleted_at: at(6) }),
    expense('y', { date: '2026-01-07', amount_minor: 999, trip_id: 'trip-2' }),
  ];
  const rates = tripRates(T, [rate('r', 'EUR', '90')], []);

  it('groups by day, latest day first and latest entered first, with counted totals and marks', () => {
    const days = expenseDays(expenses, T, rates, null, live);
    expect(days.map((d) => [d.date, d.label, d.total, d.lines.map((l) => [l.expense.id, l.value, l.refund])])).toEqual([
      ['2026-01-07', 'Wednesday 7 January', 150, [['d', null, false], ['c', -50, true], ['b', 200, false]]],
      ['2026-01-05', 'Monday 5 January', 100, [['a', 100, false]]],
      ['2026-01-04', 'Sunday 4 January', 90_000, [['e', 90_000, false]]],
    ]);
    expect(expenseRows(days).map((r) => (r.kind === 'day' ? r.day.date : r.line.expense.id))).toEqual(['2026-01-07', 'd', 'c', 'b', '2026-01-05', 'a', '2026-01-04', 'e']);
  });

  it.each([
    ['cat-food', [['2026-01-07', ['c', 'b']]]],
    [FILTER_BEFORE, [['2026-01-04', ['e']]]],
    [FILTER_AFTER, []],
  ])('keeps only what %s shows', (filter, expected) => {
    expect(expenseDays(expenses, T, rates, filter, live).map((d) => [d.date, d.lines.map((l) => l.expense.id)])).toEqual(expected);
  });
});
