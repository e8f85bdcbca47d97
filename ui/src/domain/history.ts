// The travel history across trips ("Your travels"): trips started, days away and spending per
// year, the places and countries with their first visits, the longest trip and the one with
// most spent, the year's recap, and the trips whose figures are missing something.
//
// Pure functions over the loaded records; the screen memoises the result.

import { placeKey } from './home';
import { isActive, isJourney, isLocalTransfer } from './plans';
import { dataQualityNotes } from './money-stats';
import { tripMoney } from './money-trip';
import type {
  BudgetRow,
  CategoryRow,
  CityRow,
  ExpenseRow,
  ForexRow,
  Id,
  ItemRow,
  PersonRow,
  RateRow,
  TripPlaceRow,
  TripRow,
  TripTravellerRow,
} from './records';
import { datePart, datesFrom, daysBetween, toInstant } from './time';

function cmpText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Places of one trip

export interface TripPlace {
  cityId: Id;
  /** The date of the town's earliest time on the trip (a summary trip: its first day). */
  date: string;
}

/**
 * The places of a trip: the towns of its live plans that are not skipped, each at its earliest
 * time (a journey's destination at its arrival, its departure town at its start; other plans
 * at their start), leaving out the first journey's departure town and, with more than one
 * journey, the last journey's destination (the start and end of the trip); in order of time,
 * then id. A summary-only trip's places are its `trip_place` towns in their order.
 */
export function tripPlaces(trip: Pick<TripRow, 'id' | 'summary_only' | 'start_date'>, plans: readonly ItemRow[], places: readonly TripPlaceRow[]): TripPlace[] {
  if (trip.summary_only === 1) {
    const seen = new Set<Id>();
    return places
      .filter((p) => p.trip_id === trip.id && p.deleted_at === null)
      .sort((a, b) => a.sort - b.sort || cmpText(a.id, b.id))
      .filter((p) => !seen.has(p.city_id) && (seen.add(p.city_id), true))
      .map((p) => ({ cityId: p.city_id, date: trip.start_date }));
  }
  const active = plans.filter((p) => p.trip_id === trip.id && isActive(p));
  const journeys = active
    .filter(isJourney)
    .map((p) => ({ p, s: toInstant(p.start_local, p.start_tz) }))
    .sort((a, b) => a.s - b.s || cmpText(a.p.id, b.p.id))
    .map((x) => x.p);
  const first = journeys[0];
  const last = journeys.length > 1 ? journeys[journeys.length - 1] : undefined;
  const best = new Map<Id, { at: number; local: string; id: Id }>();
  const offer = (town: Id | null, local: string, tz: string, id: Id) => {
    if (!town) return;
    const at = toInstant(local, tz);
    const cur = best.get(town);
    if (!cur || at < cur.at || (at === cur.at && id < cur.id)) best.set(town, { at, local, id });
  };
  for (const p of active) {
    if (isJourney(p)) {
      if (p !== first) offer(p.from_city_id, p.start_local, p.start_tz, p.id);
      if (p !== last) offer(p.city_id, p.end_local, p.end_tz, p.id);
    } else if (isLocalTransfer(p)) {
      offer(p.from_city_id, p.start_local, p.start_tz, p.id);
    } else {
      offer(p.city_id, p.start_local, p.start_tz, p.id);
    }
  }
  return [...best.entries()]
    .sort(([, a], [, b]) => (Number.isNaN(a.at) ? 1 : Number.isNaN(b.at) ? -1 : a.at - b.at) || cmpText(a.id, b.id))
    .map(([cityId, x]) => ({ cityId, date: datePart(x.local) }));
}

// ---------------------------------------------------------------------------------------------
// History

export interface HistoryInput {
  trips: readonly TripRow[];
  plans: readonly ItemRow[];
  places: readonly TripPlaceRow[];
  cities: ReadonlyMap<Id, CityRow>;
  expenses: readonly ExpenseRow[];
  rates: readonly RateRow[];
  forex: readonly ForexRow[];
  budgets: readonly BudgetRow[];
  links: readonly TripTravellerRow[];
  people: readonly PersonRow[];
  categories: readonly CategoryRow[];
  /** The setting `home_currency`. */
  homeCurrency: string;
  today: string;
}

export interface OtherMoney {
  currency: string;
  amount: number;
}

export interface YearFigures {
  year: number;
  /** Trips started that year. */
  trips: number;
  /** Dates away that year, each counted once. */
  days: number;
  /** Spent on trips started that year, in the home currency. */
  spent: number;
  /** Trips kept in another home currency, summed per currency. */
  other: OtherMoney[];
}

export interface PlaceVisit {
  key: string;
  name: string;
  country: string;
  /** A town record of the place (the first one seen), for the map. */
  town: CityRow;
  first: string;
  firstTrip: TripRow;
  trips: number;
}

export interface CountryVisit {
  code: string;
  first: string;
  firstTrip: TripRow;
  trips: number;
  places: number;
}

export interface Recap {
  year: number;
  /** True in December (the year so far), false in January (the year before). */
  soFar: boolean;
  trips: number;
  days: number;
  spent: number;
  places: number;
  newPlaces: number;
  countries: number;
}

export interface TripSpend {
  trip: TripRow;
  /** Paid plus spent, or a summary trip's total; in the trip's home currency. */
  amount: number;
  currency: string;
}

export interface History {
  started: TripRow[];
  upcoming: number;
  /** Newest year first. */
  years: YearFigures[];
  /** Newest first visit first. */
  places: PlaceVisit[];
  countries: CountryVisit[];
  longest: { trip: TripRow; days: number } | null;
  mostSpent: TripSpend | null;
  recap: Recap | null;
  /** Trips whose figures are missing something, with what. */
  quality: { trip: TripRow; notes: string[] }[];
}

export const HISTORY_TEXT = {
  title: 'Your travels',
  spendingNote:
    'Bookings marked paid and expenses you logged, for trips that have started. Past trips added as a summary count their approximate total.',
  missing: 'Some trips are missing information',
} as const;

function groupBy<T extends { trip_id: Id }>(rows: readonly T[]): Map<Id, T[]> {
  const out = new Map<Id, T[]>();
  for (const r of rows) {
    const list = out.get(r.trip_id);
    if (list) list.push(r);
    else out.set(r.trip_id, [r]);
  }
  return out;
}

const year = (date: string) => Number(date.slice(0, 4));

/** The spending of one trip: paid plus spent, or a summary trip's total (null when none). */
export function tripSpend(trip: TripRow, byTrip: Omit<HistoryInput, 'trips' | 'homeCurrency' | 'cities' | 'places'>): number | null {
  if (trip.summary_only === 1) return trip.summary_total_minor;
  const m = tripMoney({ trip, ...byTrip });
  return m.paid + m.spent;
}

/**
 * The travel history. Trips count once they have started (first day on or before today).
 * Days away count each date once, even when trips overlap, up to today. Spending counts by the
 * year a trip started, only for trips kept in the current home currency; others are summed
 * apart per currency. A place is a name-and-country pair.
 */
export function travelHistory(input: HistoryInput): History {
  const { today } = input;
  const live = input.trips.filter((t) => t.deleted_at === null);
  const started = live.filter((t) => t.start_date <= today).sort((a, b) => cmpText(a.start_date, b.start_date) || cmpText(a.id, b.id));
  const upcoming = live.length - started.length;

  const plans = groupBy(input.plans);
  const expenses = groupBy(input.expenses);
  const rates = groupBy(input.rates);
  const forex = groupBy(input.forex);
  const budgets = groupBy(input.budgets);
  const links = groupBy(input.links);

  const years = new Map<number, YearFigures>();
  const yearOf = (y: number) => {
    let f = years.get(y);
    if (!f) years.set(y, (f = { year: y, trips: 0, days: 0, spent: 0, other: [] }));
    return f;
  };

  const away = new Set<string>();
  const spends: TripSpend[] = [];
  const quality: { trip: TripRow; notes: string[] }[] = [];
  for (const t of started) {
    const f = yearOf(year(t.start_date));
    f.trips += 1;
    const last = t.end_date < today ? t.end_date : today;
    for (const d of datesFrom(t.start_date, last)) away.add(d);
    const own = {
      plans: plans.get(t.id) ?? [],
      expenses: expenses.get(t.id) ?? [],
      rates: rates.get(t.id) ?? [],
      forex: forex.get(t.id) ?? [],
      budgets: budgets.get(t.id) ?? [],
      links: links.get(t.id) ?? [],
      people: input.people,
      categories: input.categories,
      today,
    };
    const amount = tripSpend(t, own);
    if (amount !== null) {
      spends.push({ trip: t, amount, currency: t.home_currency });
      if (t.home_currency === input.homeCurrency) f.spent += amount;
      else {
        const o = f.other.find((x) => x.currency === t.home_currency);
        if (o) o.amount += amount;
        else f.other.push({ currency: t.home_currency, amount });
      }
    }
    const notes = dataQualityNotes({
      trip: t,
      expenses: own.expenses,
      rates: own.rates,
      forex: own.forex,
      links: own.links,
      people: input.people,
      places: input.places,
    });
    if (notes.length > 0) quality.push({ trip: t, notes });
  }
  for (const d of away) yearOf(year(d)).days += 1;
  for (const f of years.values()) f.other.sort((a, b) => cmpText(a.currency, b.currency));

  // Places and countries, in the order the trips started.
  const placeMap = new Map<string, PlaceVisit & { tripIds: Set<Id> }>();
  const placesByTrip = new Map<Id, string[]>();
  for (const t of started) {
    const keys: string[] = [];
    for (const p of tripPlaces(t, plans.get(t.id) ?? [], input.places)) {
      const town = input.cities.get(p.cityId);
      if (!town) continue;
      const key = placeKey(town);
      keys.push(key);
      const cur = placeMap.get(key);
      if (!cur) {
        placeMap.set(key, {
          key,
          name: town.name.trim(),
          country: town.country.trim().toUpperCase(),
          town,
          first: p.date,
          firstTrip: t,
          trips: 1,
          tripIds: new Set([t.id]),
        });
      } else {
        if (!cur.tripIds.has(t.id)) {
          cur.tripIds.add(t.id);
          cur.trips += 1;
        }
        if (p.date < cur.first) {
          cur.first = p.date;
          cur.firstTrip = t;
        }
      }
    }
    placesByTrip.set(t.id, keys);
  }
  const places = [...placeMap.values()]
    .map(({ tripIds: _ids, ...rest }) => rest)
    .sort((a, b) => cmpText(b.first, a.first) || cmpText(a.name, b.name));

  const countryMap = new Map<string, CountryVisit & { tripIds: Set<Id> }>();
  for (const p of [...placeMap.values()].sort((a, b) => cmpText(a.first, b.first))) {
    if (p.country === '') continue;
    const cur = countryMap.get(p.country);
    if (!cur) {
      countryMap.set(p.country, { code: p.country, first: p.first, firstTrip: p.firstTrip, trips: 0, places: 1, tripIds: new Set(p.tripIds) });
    } else {
      cur.places += 1;
      for (const id of p.tripIds) cur.tripIds.add(id);
    }
  }
  const countries = [...countryMap.values()]
    .map(({ tripIds, ...rest }) => ({ ...rest, trips: tripIds.size }))
    .sort((a, b) => cmpText(b.first, a.first) || cmpText(a.code, b.code));

  let longest: History['longest'] = null;
  for (const t of started) {
    const days = daysBetween(t.start_date, t.end_date) + 1;
    if (longest === null || days > longest.days) longest = { trip: t, days };
  }
  let mostSpent: TripSpend | null = null;
  for (const s of spends) {
    if (s.currency !== input.homeCurrency || s.amount <= 0) continue;
    if (mostSpent === null || s.amount > mostSpent.amount) mostSpent = s;
  }

  const month = Number(today.slice(5, 7));
  let recap: Recap | null = null;
  if (month === 12 || month === 1) {
    const y = month === 12 ? year(today) : year(today) - 1;
    const f = years.get(y);
    const inYear = started.filter((t) => year(t.start_date) === y);
    const keys = new Set(inYear.flatMap((t) => placesByTrip.get(t.id) ?? []));
    const codes = new Set([...keys].map((k) => placeMap.get(k)!.country).filter((c) => c !== ''));
    recap = {
      year: y,
      soFar: month === 12,
      trips: f?.trips ?? 0,
      days: f?.days ?? 0,
      spent: f?.spent ?? 0,
      places: keys.size,
      newPlaces: [...keys].filter((k) => year(placeMap.get(k)!.first) === y).length,
      countries: codes.size,
    };
  }

  return {
    started,
    upcoming,
    years: [...years.values()].sort((a, b) => b.year - a.year),
    places,
    countries,
    longest,
    mostSpent,
    recap,
    quality,
  };
}
