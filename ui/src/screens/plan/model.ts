// What the Plan tab and the plan dialog read, worked out once per change of the records they
// depend on: a trip's plans, its journey check and its days. Other screens may read the same
// journey check from here instead of running their own.
import { computed, type ReadonlySignal } from '@preact/signals';
import { today } from '../../app/clock';
import { checkJourney, type JourneyIssue } from '../../domain/journey';
import { childOnTrip, tripTravellers, type Traveller } from '../../domain/people';
import { planDays, type PlanDay } from '../../domain/plan-day';
import type { CityRow, Id, ItemRow, TripRow } from '../../domain/records';
import { clockFormatter, type ClockFormatter } from '../../domain/time';
import { usedLately } from '../../domain/townStore';
import { db } from '../../store';

/** Live towns by id. */
export const citiesById = computed(() => {
  const map = new Map<Id, CityRow>();
  for (const c of db.live('city')) map.set(c.id, c);
  return map;
});

/** Towns of the most recently edited plans ("Used lately" in the narrow layout's town pickers). */
export const townsUsedLately = computed(() => usedLately(db.live('item'), (id) => citiesById.value.get(id)));

/** Clock times as the setting `time_format` asks. */
export const clock = computed<ClockFormatter>(() => clockFormatter(db.setting('time_format', '24h')));

/** Live plans by trip. */
const plansByTrip = computed(() => {
  const map = new Map<Id, ItemRow[]>();
  for (const p of db.live('item')) {
    let list = map.get(p.trip_id);
    if (!list) map.set(p.trip_id, (list = []));
    list.push(p);
  }
  return map;
});

const NO_PLANS: readonly ItemRow[] = Object.freeze([]);

export interface TripPlan {
  trip: TripRow;
  /** Live plans of the trip, in load order. */
  plans: readonly ItemRow[];
  /** The days the Plan tab offers. */
  days: PlanDay[];
  travellers: Traveller[];
}

interface Memo {
  plan: ReadonlySignal<TripPlan | null>;
  check: ReadonlySignal<JourneyIssue[]>;
}

const memos = new Map<Id, Memo>();

function memoOf(tripId: Id): Memo {
  let m = memos.get(tripId);
  if (m) return m;
  const plans = computed(() => plansByTrip.value.get(tripId) ?? NO_PLANS);
  const trip = computed(() => {
    const t = db.get('trip', tripId);
    return t && t.deleted_at === null ? t : null;
  });
  const travellers = computed(() => {
    const t = trip.value;
    return t ? tripTravellers(t, db.live('trip_traveller'), db.all('person')) : [];
  });
  const plan = computed<TripPlan | null>(() => {
    const t = trip.value;
    if (!t) return null;
    const list = plans.value;
    return { trip: t, plans: list, days: planDays(t, list), travellers: travellers.value };
  });
  const check = computed<JourneyIssue[]>(() => {
    const t = trip.value;
    if (!t) return [];
    return checkJourney(t, plans.value, citiesById.value, {
      homeCity: db.setting('home_city', '') || null,
      today: today.value,
      clock: clock.value,
      child: childOnTrip(t, db.live('trip_traveller'), db.all('person')),
    });
  });
  m = { plan, check };
  memos.set(tripId, m);
  return m;
}

/** A trip with its plans and days (null when the trip is missing or deleted). */
export function tripPlan(tripId: Id): ReadonlySignal<TripPlan | null> {
  return memoOf(tripId).plan;
}

/** The journey check of a trip, run again only when something it reads changes. */
export function tripIssues(tripId: Id): ReadonlySignal<JourneyIssue[]> {
  return memoOf(tripId).check;
}

/** A town's name, or null. */
export function townName(id: Id | null | undefined): string | null {
  return id ? citiesById.value.get(id)?.name ?? null : null;
}
