// What the money and stats screens draw and list: the bars of the charts (by category, by
// method, by place), the day-by-day series, the money tab's category filter and the expense
// list grouped by day. Amounts are minor units of the trip's home currency.

import { expenseHome, type TripMoney } from './money-trip';
import type { SpendingStats } from './money-stats';
import type { CategoryRow, ExpenseRow, Id, TripRow } from './records';
import { dayText, wholeDayText } from './time';

// ---------------------------------------------------------------------------------------------
// Bars

export interface Bar {
  key: string;
  label: string;
  value: number;
  /** Whole percent of the chart's total (0 when the total is not above 0). */
  percent: number;
  /** The category's own colour, when the bar is a category. */
  color: string | null;
}

function percentOf(value: number, total: number): number {
  return total > 0 ? Math.round((value / total) * 100) : 0;
}

export const CHART_TEXT = {
  unknownCategory: 'Unknown category',
} as const;

/** A bar per category line of the trip's money (its total: paid, to pay and spent), largest first. */
export function categoryBars(money: Pick<TripMoney, 'categories' | 'total'>): (Bar & { paid: number; toPay: number; spent: number; budget: number | null })[] {
  return money.categories
    .filter((l) => l.total !== 0)
    .map((l) => ({
      key: l.id,
      label: l.category?.name ?? CHART_TEXT.unknownCategory,
      value: l.total,
      percent: percentOf(l.total, money.total),
      color: l.category?.color ?? null,
      paid: l.paid,
      toPay: l.toPay,
      spent: l.spent,
      budget: l.budget,
    }));
}

/** A bar per way of paying, as the statistics order them. */
export function methodBars(stats: Pick<SpendingStats, 'byMethod'>): Bar[] {
  return stats.byMethod.map((m) => ({ key: m.method, label: m.label, value: m.amount, percent: m.percent, color: null }));
}

/** A bar per place (towns first, then the other groups), with its share of the total. */
export function placeBars(stats: Pick<SpendingStats, 'byPlace' | 'total'>): Bar[] {
  return stats.byPlace.map((g) => ({ key: g.key, label: g.label, value: g.amount, percent: percentOf(g.amount, stats.total), color: null }));
}

/** The largest value a bar chart must reach (0 for none); negative bars (refunds) count by size. */
export function barsMax(bars: readonly Pick<Bar, 'value'>[]): number {
  return bars.reduce((m, b) => Math.max(m, Math.abs(b.value)), 0);
}

// ---------------------------------------------------------------------------------------------
// Day by day

export interface DayPoint {
  date: string;
  /** "Mon 5 Jan". */
  label: string;
  amount: number;
  /** Running total up to and including this day. */
  cumulative: number;
  /** Day number within the trip (1 for its first day), or null outside it. */
  tripDay: number | null;
}

export interface DaySeries {
  points: DayPoint[];
  /** The largest day (0 when there is none above 0). */
  max: number;
  /** The smallest day (a refund can make a day negative), at most 0. */
  min: number;
  /** The average over the trip's own days, rounded down; null for no trip day. */
  average: number | null;
}

/** The day-by-day series of a trip from its cost by day. */
export function daySeries(days: readonly { date: string; amount: number }[], trip: Pick<TripRow, 'start_date' | 'end_date'>): DaySeries {
  let running = 0;
  let inTrip = 0;
  let tripSum = 0;
  const points = [...days]
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
    .map((d) => {
      running += d.amount;
      const within = d.date >= trip.start_date && d.date <= trip.end_date;
      if (within) {
        inTrip++;
        tripSum += d.amount;
      }
      return { date: d.date, label: dayText(d.date), amount: d.amount, cumulative: running, tripDay: within ? inTrip : null };
    });
  const max = points.reduce((m, p) => Math.max(m, p.amount), 0);
  const min = points.reduce((m, p) => Math.min(m, p.amount), 0);
  return { points, max, min, average: inTrip > 0 ? Math.floor(tripSum / inTrip) : null };
}

// ---------------------------------------------------------------------------------------------
// The money tab's category filter

/** Markers of the filter besides a category id. */
export const FILTER_BEFORE = '__before';
export const FILTER_AFTER = '__after';
export const FILTER_NONE = '__none';

export const FILTER_TEXT = {
  before: 'Paid before the trip',
  after: 'Paid after the trip',
  none: 'No category',
  all: 'All expenses',
} as const;

/**
 * Whether an expense passes the filter: a category id keeps that category's expenses;
 * `__before` and `__after` keep those dated before the trip's first or after its last day;
 * `__none` keeps those whose category no longer exists (deleted or unknown). No filter keeps all.
 */
export function matchesFilter(
  e: Pick<ExpenseRow, 'date' | 'category_id'>,
  filter: string | null | undefined,
  trip: Pick<TripRow, 'start_date' | 'end_date'>,
  liveCategories: ReadonlySet<Id>,
): boolean {
  if (!filter) return true;
  if (filter === FILTER_BEFORE) return e.date < trip.start_date;
  if (filter === FILTER_AFTER) return e.date > trip.end_date;
  if (filter === FILTER_NONE) return !liveCategories.has(e.category_id);
  return e.category_id === filter;
}

/** What the filter shows, in words: the category's name, or the marker's words. */
export function filterLabel(filter: string | null | undefined, categories: readonly CategoryRow[]): string {
  if (!filter) return FILTER_TEXT.all;
  if (filter === FILTER_BEFORE) return FILTER_TEXT.before;
  if (filter === FILTER_AFTER) return FILTER_TEXT.after;
  if (filter === FILTER_NONE) return FILTER_TEXT.none;
  return categories.find((c) => c.id === filter)?.name ?? CHART_TEXT.unknownCategory;
}

// ---------------------------------------------------------------------------------------------
// The expense list, by day

export interface ExpenseLine {
  expense: ExpenseRow;
  /** Its value at home, or null when it is not counted. */
  value: number | null;
  refund: boolean;
}

export interface ExpenseDay {
  date: string;
  /** "Monday 5 January". */
  label: string;
  /** The day's counted total. */
  total: number;
  lines: ExpenseLine[];
}

/**
 * A trip's live expenses that pass the filter, grouped by day, the latest day first and, within
 * a day, the latest entered first.
 */
export function expenseDays(
  expenses: readonly ExpenseRow[],
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date' | 'home_currency'>,
  rates: ReadonlyMap<string, string>,
  filter: string | null | undefined,
  liveCategories: ReadonlySet<Id>,
): ExpenseDay[] {
  const days = new Map<string, ExpenseDay>();
  for (const e of expenses) {
    if (e.trip_id !== trip.id || e.deleted_at !== null || !matchesFilter(e, filter, trip, liveCategories)) continue;
    let day = days.get(e.date);
    if (!day) days.set(e.date, (day = { date: e.date, label: wholeDayText(e.date), total: 0, lines: [] }));
    const value = expenseHome(e, rates, trip.home_currency);
    if (value !== null) day.total += value;
    day.lines.push({ expense: e, value, refund: e.amount_minor < 0 });
  }
  const later = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);
  const out = [...days.values()].sort((a, b) => later(a.date, b.date));
  for (const d of out) d.lines.sort((a, b) => later(a.expense.created_at, b.expense.created_at) || later(a.expense.id, b.expense.id));
  return out;
}

/** The rows of the expense list as drawn: a heading per day, then its expenses. */
export type ExpenseListRow = { kind: 'day'; day: ExpenseDay } | { kind: 'expense'; line: ExpenseLine; day: ExpenseDay };

export function expenseRows(days: readonly ExpenseDay[]): ExpenseListRow[] {
  const rows: ExpenseListRow[] = [];
  for (const day of days) {
    rows.push({ kind: 'day', day });
    for (const line of day.lines) rows.push({ kind: 'expense', line, day });
  }
  return rows;
}
