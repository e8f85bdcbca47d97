// The journey of a trip at a glance: the stops (towns where the user stays or changes
// transport, each with the nights spent there) and the legs between them (the flight or ride
// that made the move, or "Not planned" when nothing does), with road distances.
//
// Pure functions over one trip's plans and the known towns.

import { roadKm } from './geo';
import { samePlace, type Towns } from './journey';
import { isActive, isJourney, stayNights, transferSubtype } from './plans';
import type { BookingStatus, CityRow, Id, ItemRow } from './records';
import { datePart, toInstant } from './time';

export interface Stop {
  /** The town (a `city` id), or null when a plan names none. */
  town: Id | null;
  /** Nights of the stays checked into at this stop. */
  nights: number;
  /** A stop added because the journey does not start or end at home. */
  home: boolean;
}

export interface Leg {
  /** The journey that made the move, or null when nothing planned does ("Not planned"). */
  journey: ItemRow | null;
  /** "Flight", the transfer's subtype (default "Car"), or "Not planned". */
  mode: string;
  /** The journey's booking state, or null when not planned. */
  state: BookingStatus | null;
  /** The journey's start date, or null when not planned. */
  date: string | null;
  /** Road distance between the two stops in km, or null without coordinates. */
  km: number | null;
}

export interface JourneySummary {
  stops: Stop[];
  /** `legs[i]` runs from `stops[i]` to `stops[i + 1]`. */
  legs: Leg[];
}

export const NOT_PLANNED = 'Not planned';

type PointKind = 'arrive' | 'check-in' | 'depart';
const TIE: Record<PointKind, number> = { arrive: 0, 'check-in': 1, depart: 2 };

interface Point {
  kind: PointKind;
  at: number;
  town: Id | null;
  plan: ItemRow;
}

function townMap(towns: Towns): ReadonlyMap<Id, CityRow> {
  if (towns instanceof Map) return towns;
  const m = new Map<Id, CityRow>();
  for (const t of towns as readonly CityRow[]) if (t.deleted_at === null) m.set(t.id, t);
  return m;
}

/** How a journey is named in a leg: "Flight", or the transfer's subtype ("Car" when none). */
export function legMode(journey: ItemRow): string {
  return journey.type === 'flight' ? 'Flight' : transferSubtype(journey);
}

/**
 * The stops and legs of a trip. The stays' check-ins and the journeys' departures and arrivals,
 * in time order, make the stops; consecutive points in the same place are one stop, which
 * gathers the nights of its stays. A stay checked into while a journey to its town is under way
 * (a check-in time before the landing) counts at the arrival. Between two stops the leg is the
 * journey that made the move, or "Not planned". With a home town, a first and a last stop at
 * home are added when the journey does not start or end there.
 */
export function journeySummary(plans: readonly ItemRow[], towns: Towns, homeTown: Id | null): JourneySummary {
  const map = townMap(towns);
  const town = (id: Id | null) => (id ? (map.get(id) ?? null) : null);
  const same = (a: Id | null, b: Id | null) => {
    if (a === b) return true;
    if (a === null || b === null) return false;
    const ta = town(a);
    const tb = town(b);
    // Unknown towns are never merged with another one here: a stop needs a place.
    return !!ta && !!tb && samePlace(ta, tb);
  };

  const points: Point[] = [];
  for (const p of plans) {
    if (!isActive(p)) continue;
    if (isJourney(p)) {
      const s = toInstant(p.start_local, p.start_tz);
      const e = toInstant(p.end_local, p.end_tz);
      if (Number.isNaN(s) || Number.isNaN(e)) continue;
      points.push({ kind: 'depart', at: s, town: p.from_city_id, plan: p });
      points.push({ kind: 'arrive', at: Math.max(s, e), town: p.city_id, plan: p });
    } else if (p.type === 'stay' && p.city_id) {
      const s = toInstant(p.start_local, p.start_tz);
      if (!Number.isNaN(s)) points.push({ kind: 'check-in', at: s, town: p.city_id, plan: p });
    }
  }
  // A stay counts from the earliest landing in its town on the check-in date that comes after
  // the check-in time and before check-out (the room waits until the user gets there).
  for (const pt of points) {
    if (pt.kind !== 'check-in') continue;
    const out = toInstant(pt.plan.end_local, pt.plan.end_tz);
    const day = datePart(pt.plan.start_local);
    let earliest = Infinity;
    for (const a of points) {
      if (a.kind !== 'arrive' || !same(a.town, pt.town) || a.at <= pt.at || !(a.at < out)) continue;
      if (datePart(a.plan.end_local) === day) earliest = Math.min(earliest, a.at);
    }
    if (earliest < Infinity) pt.at = earliest;
  }
  points.sort(
    (a, b) =>
      a.at - b.at ||
      TIE[a.kind] - TIE[b.kind] ||
      (a.plan.start_local < b.plan.start_local ? -1 : a.plan.start_local > b.plan.start_local ? 1 : 0) ||
      (a.plan.id < b.plan.id ? -1 : a.plan.id > b.plan.id ? 1 : 0),
  );

  const stops: Stop[] = [];
  const legs: Leg[] = [];
  const leg = (from: Id | null, to: Id | null, journey: ItemRow | null): Leg => ({
    journey,
    mode: journey ? legMode(journey) : NOT_PLANNED,
    state: journey ? journey.booking_status : null,
    date: journey ? datePart(journey.start_local) : null,
    km: roadKm(town(from), town(to)),
  });
  const moveTo = (to: Id | null, journey: ItemRow | null) => {
    const last = stops[stops.length - 1];
    if (last && same(last.town, to)) return last;
    if (last) legs.push(leg(last.town, to, journey));
    const stop: Stop = { town: to, nights: 0, home: false };
    stops.push(stop);
    return stop;
  };

  let under: ItemRow | null = null; // a journey under way
  let waiting = 0; // nights of stays in the journey's destination checked into before it lands
  for (const pt of points) {
    if (pt.kind === 'depart') {
      moveTo(pt.town, null);
      under = pt.plan;
      waiting = 0;
    } else if (pt.kind === 'arrive') {
      if (under !== pt.plan) continue;
      moveTo(pt.town, pt.plan).nights += waiting;
      under = null;
      waiting = 0;
    } else if (under !== null && same(under.city_id, pt.town)) {
      waiting += stayNights(pt.plan);
    } else {
      moveTo(pt.town, null).nights += stayNights(pt.plan);
    }
  }
  if (under !== null) {
    // A journey that never lands within the plans (bad times): it still reaches its destination.
    moveTo(under.city_id, under).nights += waiting;
  }

  if (homeTown !== null && stops.length > 0) {
    if (!same(stops[0]!.town, homeTown)) {
      legs.unshift(leg(homeTown, stops[0]!.town, null));
      stops.unshift({ town: homeTown, nights: 0, home: true });
    }
    const last = stops[stops.length - 1]!;
    if (!same(last.town, homeTown)) {
      legs.push(leg(last.town, homeTown, null));
      stops.push({ town: homeTown, nights: 0, home: true });
    }
  }
  return { stops, legs };
}

/** The legs of a summary that move between towns, with how far each is from booked. */
export function legStates(summary: JourneySummary): { booked: number; toBook: number; missing: number } {
  let booked = 0;
  let toBook = 0;
  let missing = 0;
  for (const l of summary.legs) {
    if (l.journey === null) missing += 1;
    else if (l.state === 'to_book') toBook += 1;
    else booked += 1;
  }
  return { booked, toBook, missing };
}
