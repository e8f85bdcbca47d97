// Spending statistics of a trip (its expenses), cost by day, and the notes on data that keeps
// a trip's figures from being complete.

import { METHODS, METHOD_LABELS, divRound, splitByWeights } from './money';
import { expenseHome, hasCost, toHome, tripRates } from './money-trip';
import { tripTravellers } from './people';
import { isActive, stayNights } from './plans';
import type {
  CityRow,
  ExpenseRow,
  ForexRow,
  Id,
  ItemRow,
  PayMethod,
  PersonRow,
  RateRow,
  TripPlaceRow,
  TripRow,
  TripTravellerRow,
} from './records';
import { addDays, datesFrom, daysBetween } from './time';

export const STATS_TEXT = {
  placeExplanation: 'Each expense counts for the place of its linked plan item, otherwise where you stayed that night.',
  methodExplanation: 'Share of spending by how it was paid.',
  beforeTrip: 'Paid before the trip',
  afterTrip: 'Paid after the trip',
  noPlace: 'No place linked',
  unknownPlace: 'Unknown place',
} as const;

/** The groups that are not towns, in the order they follow the towns. */
export type SpecialPlace = 'before' | 'after' | 'none' | 'unknown';
const SPECIAL_ORDER: readonly SpecialPlace[] = ['before', 'after', 'none', 'unknown'];
const SPECIAL_LABELS: Readonly<Record<SpecialPlace, string>> = {
  before: STATS_TEXT.beforeTrip,
  after: STATS_TEXT.afterTrip,
  none: STATS_TEXT.noPlace,
  unknown: STATS_TEXT.unknownPlace,
};

export interface PlaceGroup {
  /** The town's id, or the special group. */
  key: string;
  label: string;
  cityId: Id | null;
  special: SpecialPlace | null;
  amount: number;
}

export interface MethodShare {
  method: PayMethod;
  label: string;
  amount: number;
  /** Whole percent of the total. */
  percent: number;
}

export interface SpendingStats {
  total: number;
  before: number;
  during: number;
  after: number;
  /** Spending during the trip per day of the trip, rounded. */
  perDay: number | null;
  byPlace: PlaceGroup[];
  byMethod: MethodShare[];
  /** The ten largest expenses, largest first. */
  largest: { expense: ExpenseRow; value: number }[];
  /** How many expenses have no value at home. */
  notCounted: number;
}

export interface StatsInput {
  trip: TripRow;
  expenses: readonly ExpenseRow[];
  plans: readonly ItemRow[];
  cities: readonly CityRow[] | ReadonlyMap<Id, CityRow>;
  rates: readonly RateRow[];
  forex: readonly ForexRow[];
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The town a stay gives a date: the stay whose nights cover it (latest check-in when several),
 * else the stay checking out that day; undefined when no stay touches it.
 */
function stayTown(stays: readonly ItemRow[], date: string): Id | null | undefined {
  let covering: ItemRow | null = null;
  let ending: ItemRow | null = null;
  for (const s of stays) {
    const start = s.start_local.slice(0, 10);
    const end = s.end_local.slice(0, 10);
    if (start <= date && date < end) {
      if (covering === null || s.start_local >= covering.start_local) covering = s;
    } else if (end === date) {
      if (ending === null || s.start_local >= ending.start_local) ending = s;
    }
  }
  const stay = covering ?? ending;
  return stay === null ? undefined : stay.city_id;
}

/** The spending statistics of a trip, over its live expenses. */
export function tripSpendingStats(input: StatsInput): SpendingStats {
  const { trip } = input;
  const home = trip.home_currency;
  const rates = tripRates(trip, input.rates, input.forex);
  const expenses = input.expenses.filter((e) => e.trip_id === trip.id && e.deleted_at === null);
  const plans = input.plans.filter((p) => p.trip_id === trip.id && isActive(p));
  const planById = new Map(plans.map((p) => [p.id, p]));
  const stays = plans.filter((p) => p.type === 'stay');
  const cityOf = (id: Id) =>
    'get' in input.cities ? (input.cities as ReadonlyMap<Id, CityRow>).get(id) : (input.cities as readonly CityRow[]).find((c) => c.id === id);

  let total = 0;
  let before = 0;
  let during = 0;
  let after = 0;
  let notCounted = 0;
  const places = new Map<string, PlaceGroup>();
  const methods = new Map<PayMethod, number>();
  const counted: { expense: ExpenseRow; value: number }[] = [];

  const addPlace = (townId: Id | null, special: SpecialPlace | null, amount: number) => {
    const city = special === null && townId !== null ? cityOf(townId) : undefined;
    const group: SpecialPlace | null = city ? null : (special ?? (townId !== null ? 'unknown' : 'none'));
    const key = city ? `city:${city.id}` : group!;
    const g = places.get(key) ?? {
      key,
      label: city ? city.name : SPECIAL_LABELS[group!],
      cityId: city ? city.id : null,
      special: group,
      amount: 0,
    };
    g.amount += amount;
    places.set(key, g);
  };

  for (const e of expenses) {
    const value = expenseHome(e, rates, home);
    if (value === null) {
      notCounted++;
      continue;
    }
    total += value;
    if (e.date < trip.start_date) before += value;
    else if (e.date > trip.end_date) after += value;
    else during += value;
    methods.set(e.method, (methods.get(e.method) ?? 0) + value);
    counted.push({ expense: e, value });

    const linked = e.item_id ? planById.get(e.item_id) : undefined;
    if (linked && linked.city_id) addPlace(linked.city_id, null, value);
    else if (e.date < trip.start_date) addPlace(null, 'before', value);
    else if (e.date > trip.end_date) addPlace(null, 'after', value);
    else {
      const town = stayTown(stays, e.date);
      addPlace(town ?? null, town ? null : 'none', value);
    }
  }

  const towns = [...places.values()].filter((g) => g.special === null).sort((a, b) => b.amount - a.amount || byText(a.label, b.label) || byText(a.key, b.key));
  const specials = SPECIAL_ORDER.map((s) => places.get(s)).filter((g): g is PlaceGroup => g !== undefined);

  const byMethod: MethodShare[] = METHODS.filter((m) => (methods.get(m) ?? 0) !== 0)
    .map((m) => ({ method: m, label: METHOD_LABELS[m], amount: methods.get(m)!, percent: total === 0 ? 0 : Math.round((methods.get(m)! / total) * 100) }))
    .sort((a, b) => b.amount - a.amount || METHODS.indexOf(a.method) - METHODS.indexOf(b.method));

  const largest = counted
    .sort((a, b) => b.value - a.value || byText(a.expense.date, b.expense.date) || byText(a.expense.id, b.expense.id))
    .slice(0, 10);

  const days = daysBetween(trip.start_date, trip.end_date) + 1;
  const perDay = Number.isFinite(days) && days > 0 ? Number(divRound(BigInt(during), BigInt(days))) : null;

  return { total, before, during, after, perDay, byPlace: [...towns, ...specials], byMethod, largest, notCounted };
}

/**
 * Cost by day: counted expenses on their dates; each priced plan not covered by a linked
 * expense at its converted cost, a stay spread over its nights (split evenly, the first
 * nights taking the odd units), any other plan on its start day. Every day of the trip is
 * listed, and any other day that has money; sorted.
 */
export function costByDay(input: Omit<StatsInput, 'cities'>): { date: string; amount: number }[] {
  const { trip } = input;
  const home = trip.home_currency;
  const rates = tripRates(trip, input.rates, input.forex);
  const expenses = input.expenses.filter((e) => e.trip_id === trip.id && e.deleted_at === null);
  const days = new Map<string, number>();
  const put = (date: string, amount: number) => days.set(date, (days.get(date) ?? 0) + amount);
  for (const d of datesFrom(trip.start_date, trip.end_date)) days.set(d, 0);
  for (const e of expenses) {
    const value = expenseHome(e, rates, home);
    if (value !== null) put(e.date, value);
  }
  const linked = new Set(expenses.map((e) => e.item_id).filter((id): id is Id => id !== null));
  for (const p of input.plans) {
    if (p.trip_id !== trip.id || !isActive(p) || !hasCost(p) || linked.has(p.id)) continue;
    const cost = toHome(p.planned_minor!, p.planned_currency!, rates, home);
    if (cost === null) continue;
    const start = p.start_local.slice(0, 10);
    const nights = p.type === 'stay' ? stayNights(p) : 0;
    if (nights <= 1) {
      put(start, cost);
      continue;
    }
    splitByWeights(cost, new Array<number>(nights).fill(1)).forEach((part, i) => put(addDays(start, i), part));
  }
  return [...days.entries()].map(([date, amount]) => ({ date, amount })).sort((a, b) => byText(a.date, b.date));
}

// ---------------------------------------------------------------------------------------------
// Data quality notes

export interface QualityInput {
  trip: TripRow;
  expenses: readonly ExpenseRow[];
  rates: readonly RateRow[];
  forex: readonly ForexRow[];
  links: readonly TripTravellerRow[];
  people: readonly PersonRow[];
  places: readonly TripPlaceRow[];
}

export const QUALITY_TEXT = {
  noTotal: 'No approximate total, so this trip isn’t in spending stats.',
  noPlaces: 'No places, so this trip adds no countries or cities.',
  noTravellers: 'No travellers on this trip, so there’s no cost per person.',
} as const;

/**
 * What keeps a trip's figures from being complete: for a trip kept only as a summary, a
 * missing total or places; otherwise expenses not counted (with their currencies), expenses
 * left in Other, expenses dated after the trip, and no travellers.
 */
export function dataQualityNotes(input: QualityInput): string[] {
  const { trip } = input;
  const notes: string[] = [];
  if (trip.summary_only) {
    if (trip.summary_total_minor === null || trip.summary_total_minor === undefined) notes.push(QUALITY_TEXT.noTotal);
    if (!input.places.some((p) => p.trip_id === trip.id && p.deleted_at === null)) notes.push(QUALITY_TEXT.noPlaces);
    return notes;
  }
  const home = trip.home_currency;
  const rates = tripRates(trip, input.rates, input.forex);
  const expenses = input.expenses.filter((e) => e.trip_id === trip.id && e.deleted_at === null);
  const missing = expenses.filter((e) => expenseHome(e, rates, home) === null);
  if (missing.length > 0) {
    const n = missing.length;
    const codes = [...new Set(missing.map((e) => e.currency))].sort().join(', ');
    notes.push(
      n === 1
        ? `1 expense in ${codes} isn’t counted: it has no amount in ${home}.`
        : `${n} expenses in ${codes} aren’t counted: they have no amount in ${home}.`,
    );
  }
  const other = expenses.filter((e) => e.category_id === 'cat-other').length;
  if (other > 0) {
    notes.push(
      other === 1
        ? '1 expense is in Other. Give it a category for clearer stats.'
        : `${other} expenses are in Other. Give them a category for clearer stats.`,
    );
  }
  const late = expenses.filter((e) => e.date > trip.end_date).length;
  if (late > 0) {
    notes.push(
      late === 1 ? '1 expense is dated after the trip ended. Check the dates.' : `${late} expenses are dated after the trip ended. Check the dates.`,
    );
  }
  if (tripTravellers(trip, input.links, input.people).length === 0) notes.push(QUALITY_TEXT.noTravellers);
  return notes;
}
