// What the Trips screen shows of each trip, memoised: the records are grouped by trip once per
// change of their table, and each trip's figures are worked out only when its card is drawn
// and again only when something they read changed.
import { computed, type ReadonlySignal } from '@preact/signals';
import { today } from '../../app/clock';
import { tripPlaces } from '../../domain/history';
import { formatAmount, numberFormatOf } from '../../domain/money';
import { tripMoney } from '../../domain/money-trip';
import type { Id, TripRow } from '../../domain/records';
import { bookingsDone, cardMoneyText, lengthText, phaseText, toWrapUp, TRIP_CARD_TEXT } from '../../domain/trips';
import { rangeText } from '../../domain/time';
import { db } from '../../store';

function groupByTrip<T extends { trip_id: Id }>(rows: readonly T[]): Map<Id, T[]> {
  const out = new Map<Id, T[]>();
  for (const r of rows) {
    const list = out.get(r.trip_id);
    if (list) list.push(r);
    else out.set(r.trip_id, [r]);
  }
  return out;
}

const NONE: never[] = [];

const plans = computed(() => groupByTrip(db.all('item')));
const expenses = computed(() => groupByTrip(db.all('expense')));
const budgets = computed(() => groupByTrip(db.all('budget')));
const rates = computed(() => groupByTrip(db.all('rate')));
const forex = computed(() => groupByTrip(db.all('forex')));
const links = computed(() => groupByTrip(db.all('trip_traveller')));
const places = computed(() => groupByTrip(db.all('trip_place')));

export interface CardFigures {
  dates: string;
  length: string;
  phase: string;
  places: string;
  /** "2 of 5 booked", or null when nothing needs booking. */
  bookings: string | null;
  money: string;
  toWrapUp: boolean;
}

/** The figures of one trip's card, from its records. */
function figuresOf(trip: TripRow, day: string): CardFigures {
  const format = numberFormatOf(db.setting('number_format', 'IN'));
  const home = trip.home_currency;
  const tripPlans = plans.value.get(trip.id) ?? NONE;
  const names = tripPlaces(trip, tripPlans, places.value.get(trip.id) ?? NONE)
    .map((p) => db.get('city', p.cityId)?.name)
    .filter((n): n is string => Boolean(n));
  let money: string;
  let bookings: string | null = null;
  const amount = (minor: number) => formatAmount(minor, home, { format, decimals: 'never' });
  if (trip.summary_only === 1) {
    money = cardMoneyText(trip, 0, null, amount);
  } else {
    const m = tripMoney({
      trip,
      expenses: expenses.value.get(trip.id) ?? NONE,
      plans: tripPlans,
      budgets: budgets.value.get(trip.id) ?? NONE,
      rates: rates.value.get(trip.id) ?? NONE,
      forex: forex.value.get(trip.id) ?? NONE,
      links: links.value.get(trip.id) ?? NONE,
      people: db.all('person'),
      categories: db.all('category'),
      today: day,
    });
    money = cardMoneyText(trip, m.total, m.budget, amount);
    const b = bookingsDone(tripPlans);
    if (b.total > 0) bookings = TRIP_CARD_TEXT.booked(b.done, b.total);
  }
  return {
    dates: rangeText(trip.start_date, trip.end_date),
    length: lengthText(trip.start_date, trip.end_date),
    phase: phaseText(trip, day),
    places: names.length > 0 ? names.join(' · ') : TRIP_CARD_TEXT.noPlaces,
    bookings,
    money,
    toWrapUp: toWrapUp(trip, day),
  };
}

const cache = new Map<Id, ReadonlySignal<CardFigures | null>>();

/** The memoised figures of a trip's card (null once the trip is gone). */
export function cardFigures(tripId: Id): ReadonlySignal<CardFigures | null> {
  let figures = cache.get(tripId);
  if (!figures) {
    figures = computed(() => {
      const trip = db.get('trip', tripId);
      return trip ? figuresOf(trip, today.value) : null;
    });
    cache.set(tripId, figures);
  }
  return figures;
}
