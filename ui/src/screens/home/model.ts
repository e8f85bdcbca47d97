// What the Home tab reads, worked out once per change of the records it depends on: the
// trip's money, readiness, next steps, days, journey summary and notes from earlier trips.
import { computed, type ReadonlySignal } from '@preact/signals';
import { today } from '../../app/clock';
import { tripPlaces } from '../../domain/history';
import {
  dayByDay,
  earlierNotes,
  homeFigures,
  nextSteps,
  offerThreeSteps,
  readiness,
  type DayRow,
  type HomeFigures,
  type Readiness,
  type Step,
} from '../../domain/home';
import { resolveHomeTown } from '../../domain/journey';
import { journeySummary, type JourneySummary } from '../../domain/journey-summary';
import { numberFormatOf, type NumberFormat } from '../../domain/money';
import { tripMoney, type TripMoney } from '../../domain/money-trip';
import { documentChecks, tripTravellers } from '../../domain/people';
import type { ChecklistItemRow, CityRow, Id, ItemRow, TripRow } from '../../domain/records';
import { db } from '../../store';
import { citiesById, clock, tripIssues } from '../plan/model';

export { citiesById, clock };

/** The setting `number_format`. */
export const numberFormat = computed<NumberFormat>(() => numberFormatOf(db.setting('number_format', 'IN')));

/** The setting `home_tz`. */
export const homeZone = computed(() => db.setting('home_tz', 'Asia/Kolkata') || 'Asia/Kolkata');

function byTrip<T extends { trip_id: Id }>(rows: readonly T[]): Map<Id, T[]> {
  const map = new Map<Id, T[]>();
  for (const r of rows) {
    const list = map.get(r.trip_id);
    if (list) list.push(r);
    else map.set(r.trip_id, [r]);
  }
  return map;
}

const plansByTrip = computed(() => byTrip(db.live('item')));
const itemsByTrip = computed(() => byTrip(db.live('checklist_item')));
const NONE: readonly never[] = Object.freeze([]);

/** The towns of a trip (its places), as town records. */
export function placesOfTrip(t: TripRow): CityRow[] {
  const cities = citiesById.value;
  return tripPlaces(t, plansByTrip.value.get(t.id) ?? NONE, db.live('trip_place'))
    .map((p) => cities.get(p.cityId))
    .filter((c): c is CityRow => !!c);
}

export interface HomeModel {
  trip: TripRow;
  plans: readonly ItemRow[];
  items: readonly ChecklistItemRow[];
  money: TripMoney;
  figures: HomeFigures;
  readiness: Readiness;
  steps: Step[];
  days: DayRow[];
  summary: JourneySummary;
  homeTown: Id | null;
  notes: TripRow[];
  threeSteps: boolean;
}

const memos = new Map<Id, ReadonlySignal<HomeModel | null>>();

/** The Home tab's figures of a trip (null when the trip is missing or deleted). */
export function homeModel(tripId: Id): ReadonlySignal<HomeModel | null> {
  let m = memos.get(tripId);
  if (m) return m;
  const trip = computed(() => {
    const t = db.get('trip', tripId);
    return t && t.deleted_at === null ? t : null;
  });
  const plans = computed(() => plansByTrip.value.get(tripId) ?? NONE);
  const money = computed(() => {
    const t = trip.value;
    if (!t) return null;
    return tripMoney({
      trip: t,
      expenses: db.live('expense'),
      plans: plans.value,
      budgets: db.live('budget'),
      rates: db.live('rate'),
      forex: db.live('forex'),
      links: db.live('trip_traveller'),
      people: db.all('person'),
      categories: db.all('category'),
      today: today.value,
    });
  });
  const homeTown = computed(() => resolveHomeTown(db.setting('home_city', '') || null, plans.value, citiesById.value));
  const summary = computed(() => journeySummary(plans.value, citiesById.value, homeTown.value));
  const notes = computed(() => {
    const t = trip.value;
    return t ? earlierNotes(t, db.live('trip'), placesOfTrip) : [];
  });
  m = computed<HomeModel | null>(() => {
    const t = trip.value;
    const mo = money.value;
    if (!t || !mo) return null;
    const list = plans.value;
    const items = itemsByTrip.value.get(tripId) ?? NONE;
    const issues = tripIssues(tripId).value;
    const travellers = tripTravellers(t, db.live('trip_traveller'), db.all('person'));
    const findings = documentChecks({
      trip: t,
      plans: list,
      cities: citiesById.value,
      links: db.live('trip_traveller'),
      people: db.all('person'),
      documents: db.live('document'),
      homeCity: db.setting('home_city', '') || null,
      today: today.value,
    });
    return {
      trip: t,
      plans: list,
      items,
      money: mo,
      figures: homeFigures(mo, list),
      readiness: readiness({ trip: t, plans: list, summary: summary.value, items, money: mo, findings, travellers }),
      steps: nextSteps({ trip: t, plans: list, issues, items, today: today.value }),
      days: dayByDay(t, list, citiesById.value, issues, homeTown.value, clock.value),
      summary: summary.value,
      homeTown: homeTown.value,
      notes: notes.value,
      threeSteps: offerThreeSteps(list),
    };
  });
  memos.set(tripId, m);
  return m;
}
