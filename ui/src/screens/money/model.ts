// What the money screens read: one trip's money, worked out from the record store's live
// records and memoised per trip, so a redraw that changes nothing recomputes nothing.
import { computed, type ReadonlySignal } from '@preact/signals';
import { today } from '../../app/clock';
import { formatAmount, compactAmount, numberFormatOf, type NumberFormat } from '../../domain/money';
import { expenseDays, expenseRows } from '../../domain/money-charts';
import { costByDay, dataQualityNotes, tripSpendingStats } from '../../domain/money-stats';
import { forexBalances, tripMoney, type TripMoney } from '../../domain/money-trip';
import type { CategoryRow, ExpenseRow, ForexRow, Id, ItemRow, RateRow, TripRow, TripTravellerRow } from '../../domain/records';
import { db } from '../../store';

/** The setting `number_format`. */
export const numberFormat = computed<NumberFormat>(() => numberFormatOf(db.setting('number_format', 'IN')));

/** An amount as shown on these screens, in the user's number format. */
export function money(minor: number, currency: string): string {
  return formatAmount(minor, currency, { format: numberFormat.value });
}

/** The compact form (chart axes). */
export function compact(minor: number, currency: string): string {
  return compactAmount(minor, currency, numberFormat.value);
}

/** Every category record, in their order; and the ids of live ones. */
export const categories = computed(() => [...db.all('category')].sort((a, b) => a.sort - b.sort || (a.name < b.name ? -1 : 1)));
export const liveCategoryIds = computed(() => new Set(db.live('category').map((c) => c.id)));
export function categoryOf(id: Id): CategoryRow | undefined {
  return db.get('category', id);
}

function tripRecords<T extends { trip_id: Id }>(rows: readonly T[], tripId: Id): T[] {
  return rows.filter((r) => r.trip_id === tripId);
}

export interface TripMoneyModel {
  trip: TripRow;
  money: TripMoney;
}

const models = new Map<Id, ReadonlySignal<TripMoneyModel | null>>();

/** The memoised money of a trip (null when the trip is gone). */
export function moneyModel(tripId: Id): ReadonlySignal<TripMoneyModel | null> {
  let m = models.get(tripId);
  if (!m) {
    const expenses = computed(() => tripRecords(db.live('expense'), tripId));
    const plans = computed(() => tripRecords(db.live('item'), tripId));
    const forex = computed(() => tripRecords(db.live('forex'), tripId));
    const rates = computed(() => tripRecords(db.live('rate'), tripId));
    const budgets = computed(() => tripRecords(db.all('budget'), tripId));
    const links = computed(() => tripRecords(db.live('trip_traveller'), tripId));
    const summary = computed(() => {
      const trip = db.get('trip', tripId);
      if (!trip || trip.deleted_at !== null) return null;
      return {
        trip,
        money: tripMoney({
          trip,
          expenses: expenses.value,
          plans: plans.value,
          budgets: budgets.value,
          rates: rates.value,
          forex: forex.value,
          links: links.value,
          people: db.all('person'),
          categories: db.all('category'),
          today: today.value,
        }),
      };
    });
    m = summary;
    models.set(tripId, m);
    details.set(tripId, { expenses, plans, forex, rates, links });
  }
  return m;
}

interface TripLists {
  expenses: ReadonlySignal<ExpenseRow[]>;
  plans: ReadonlySignal<ItemRow[]>;
  forex: ReadonlySignal<ForexRow[]>;
  rates: ReadonlySignal<RateRow[]>;
  links: ReadonlySignal<TripTravellerRow[]>;
}
const details = new Map<Id, TripLists>();

/** The trip's own live records, memoised (call `moneyModel` first). */
export function tripLists(tripId: Id): TripLists {
  moneyModel(tripId);
  return details.get(tripId)!;
}

const listModels = new Map<string, ReadonlySignal<ReturnType<typeof expenseRows>>>();

/** The rows of the expense list for a trip and a filter. */
export function expenseListRows(tripId: Id, filter: string | undefined): ReadonlySignal<ReturnType<typeof expenseRows>> {
  const key = `${tripId} ${filter ?? ''}`;
  let m = listModels.get(key);
  if (!m) {
    const lists = tripLists(tripId);
    const model = moneyModel(tripId);
    m = computed(() => {
      const current = model.value;
      if (!current) return [];
      return expenseRows(expenseDays(lists.expenses.value, current.trip, current.money.rates, filter, liveCategoryIds.value));
    });
    listModels.set(key, m);
  }
  return m;
}

function cached<T>(cache: Map<Id, ReadonlySignal<T>>, tripId: Id, make: () => ReadonlySignal<T>): ReadonlySignal<T> {
  let m = cache.get(tripId);
  if (!m) cache.set(tripId, (m = make()));
  return m;
}

const forexModels = new Map<Id, ReadonlySignal<ReturnType<typeof forexBalances>>>();
const notesModels = new Map<Id, ReadonlySignal<string[]>>();
const statsModels = new Map<Id, ReadonlySignal<StatsModel | null>>();

export interface StatsModel {
  trip: TripRow;
  stats: ReturnType<typeof tripSpendingStats>;
  days: ReturnType<typeof costByDay>;
}

/** Forex balances of a trip, per currency and form. */
export function forexModel(tripId: Id): ReadonlySignal<ReturnType<typeof forexBalances>> {
  const lists = tripLists(tripId);
  return cached(forexModels, tripId, () => computed(() => {
    const trip = db.get('trip', tripId);
    return trip ? forexBalances(trip, lists.forex.value, lists.expenses.value) : [];
  }));
}

/** The data-quality notes of a trip. */
export function notesModel(tripId: Id): ReadonlySignal<string[]> {
  const lists = tripLists(tripId);
  return cached(notesModels, tripId, () => computed(() => {
    const trip = db.get('trip', tripId);
    if (!trip) return [];
    return dataQualityNotes({
      trip,
      expenses: lists.expenses.value,
      rates: lists.rates.value,
      forex: lists.forex.value,
      links: lists.links.value,
      people: db.all('person'),
      places: db.live('trip_place'),
    });
  }));
}

/** The spending statistics and cost by day of a trip. */
export function statsModel(tripId: Id): ReadonlySignal<StatsModel | null> {
  const lists = tripLists(tripId);
  return cached(statsModels, tripId, () => computed(() => {
    const trip = db.get('trip', tripId);
    if (!trip || trip.deleted_at !== null) return null;
    const input = { trip, expenses: lists.expenses.value, plans: lists.plans.value, rates: lists.rates.value, forex: lists.forex.value };
    return {
      trip,
      stats: tripSpendingStats({ ...input, cities: db.all('city') }),
      days: costByDay(input),
    };
  }));
}
