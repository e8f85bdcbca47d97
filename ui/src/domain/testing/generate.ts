// Generated trips for property checks and the journey benchmark. Same seed, same trip.

import type { BookingStatus, CityRow, ItemRow, ItemStatus, ItemType, TripRow } from '../records';
import { addDays, addMinutes, daysBetween, toInstant, toLocal } from '../time';
import { plan, trip } from './fixtures';
import { TOWNS } from './journeyFixtures';
import { intIn, pick, seeded } from './random';

const TYPES: ItemType[] = ['flight', 'transfer', 'stay', 'activity', 'food', 'free'];
const SUBTYPES = ['Taxi', 'Train', 'Bus', 'Ferry', 'Car', 'Walk', 'Other', ''];
const STATUSES: ItemStatus[] = ['planned', 'planned', 'planned', 'done', 'skipped'];
const BOOKINGS: BookingStatus[] = ['to_book', 'booked', 'not_needed'];
const ODD_ZONES = ['Asia/Calcutta', 'Europe/Kiev', 'UTC', 'Pacific/Apia', 'America/St_Johns', 'Mars/Olympus'];

const hhmm = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;

/**
 * Any valid plans at all: random kinds, towns (known, missing or none), zones (the town's, an
 * old name, or now and then one the platform does not know), times from two days before the
 * trip to two days after, lengths from nothing to a day and a half (sometimes ending before
 * they start), untimed plans, plans that didn’t happen and every booking state.
 */
export function randomPlans(seed: number, t: TripRow, count: number): ItemRow[] {
  const rand = seeded(seed);
  const townIds: (string | null)[] = [...TOWNS.map((c) => c.id), null, null, 'ghost'];
  const zoneOf = (id: string | null) => TOWNS.find((c) => c.id === id)?.tz ?? 'Asia/Kolkata';
  const span = daysBetween(t.start_date, t.end_date);
  const plans: ItemRow[] = [];
  for (let i = 0; i < count; i++) {
    const type = pick(rand, TYPES);
    const travel = type === 'flight' || type === 'transfer';
    const from = travel ? pick(rand, townIds) : null;
    const to = pick(rand, townIds);
    const date = addDays(t.start_date, intIn(rand, -2, span + 2));
    const start = `${date}T${hhmm(intIn(rand, 0, 24 * 60 - 1))}`;
    const startTz = rand() < 0.1 ? pick(rand, ODD_ZONES) : zoneOf(from ?? to);
    const endTz = travel ? (rand() < 0.1 ? pick(rand, ODD_ZONES) : zoneOf(to)) : startTz;
    const length = rand() < 0.05 ? -intIn(rand, 1, 600) : intIn(rand, 0, 36 * 60);
    plans.push(
      plan({
        id: `r${seed}-${i}`,
        type,
        subtype: type === 'transfer' ? pick(rand, SUBTYPES) : '',
        title: `${type} ${i}`,
        from_city_id: from,
        city_id: to,
        start_local: start,
        start_tz: startTz,
        end_local: addMinutes(start, 'UTC', length),
        end_tz: endTz,
        status: pick(rand, STATUSES),
        booking_status: pick(rand, BOOKINGS),
        start_time_set: travel || rand() < 0.8 ? 1 : 0,
        end_time_set: travel || rand() < 0.8 ? 1 : 0,
        created_at: `2026-01-0${intIn(rand, 1, 3)}T00:00:00.000Z`,
      }),
    );
  }
  return plans;
}

interface Leg {
  town: CityRow;
  days: number;
}

/**
 * A long, busy trip that holds together in the main: a journey between towns every few days
 * (flights across zones and the date line, drives and trains within a country), a stay in
 * each town, and every day activities, meals, free time and local rides. About `count` plans.
 */
export function itinerary(seed: number, count: number): { trip: TripRow; plans: ItemRow[]; towns: CityRow[] } {
  const rand = seeded(seed);
  const byId = new Map(TOWNS.map((c) => [c.id, c]));
  const route = ['delhi', 'kochi', 'alleppey', 'munnar', 'dubai', 'berlin', 'munich', 'nyc', 'boston', 'hnl', 'akl', 'delhi'];
  // about seven plans a day, shared among the stops of the route
  const stops = route.length - 1;
  const perLeg = Math.max(1, Math.ceil(count / 7 / stops));
  const legs: Leg[] = [];
  for (let i = 0; i < stops; i++) legs.push({ town: byId.get(route[i + 1]!)!, days: perLeg });
  const start = '2026-03-01';
  const plans: ItemRow[] = [];
  let n = 0;
  const add = (fields: Partial<ItemRow> & Pick<ItemRow, 'type' | 'start_local' | 'end_local'>) => {
    plans.push(plan({ id: `g${seed}-${n}`, title: `${fields.type} ${n}`, ...fields }));
    n += 1;
  };
  let date = start;
  let here = byId.get(route[0]!)!;
  for (const leg of legs) {
    const to = leg.town;
    // the journey in, in the morning
    const abroad = to.country !== here.country || to.tz !== here.tz;
    const dep = `${date}T${hhmm(intIn(rand, 6, 9) * 60)}`;
    const minutes = abroad ? intIn(rand, 3, 14) * 60 : intIn(rand, 2, 4) * 60;
    // arrival text in the destination's zone
    const arr = toLocal(toInstant(dep, here.tz) + minutes * 60_000, to.tz);
    add({
      type: abroad ? 'flight' : 'transfer',
      subtype: abroad ? '' : pick(rand, ['Car', 'Train', 'Bus']),
      from_city_id: here.id,
      city_id: to.id,
      start_local: dep,
      start_tz: here.tz,
      end_local: arr,
      end_tz: to.tz,
      booking_status: pick(rand, BOOKINGS),
    });
    const arrDate = arr.slice(0, 10);
    const outDate = addDays(arrDate, leg.days);
    add({
      type: 'stay', city_id: to.id, start_local: `${arrDate}T14:00`, end_local: `${outDate}T11:00`,
      start_tz: to.tz, end_tz: to.tz, booking_status: pick(rand, BOOKINGS), start_time_set: rand() < 0.7 ? 1 : 0,
    });
    // a ride from the airport now and then
    if (rand() < 0.6) {
      add({
        type: 'transfer', subtype: 'Taxi', from_city_id: to.id, city_id: null,
        start_local: addMinutes(arr, to.tz, 20), end_local: addMinutes(arr, to.tz, 60), start_tz: to.tz, end_tz: to.tz,
      });
    }
    for (let d = 0; d < leg.days && n < count; d++) {
      const day = addDays(arrDate, d);
      let t = d === 0 ? 15 * 60 : 8 * 60 + intIn(rand, 0, 60);
      while (t < 22 * 60 && n < count) {
        const kind = pick(rand, ['activity', 'activity', 'activity', 'food', 'free', 'taxi'] as const);
        const len = kind === 'food' ? 60 : kind === 'taxi' ? 30 : intIn(rand, 1, 4) * 45;
        const s = `${day}T${hhmm(t)}`;
        const e = addMinutes(s, to.tz, len);
        if (kind === 'taxi') {
          add({ type: 'transfer', subtype: 'Taxi', from_city_id: to.id, city_id: to.id, start_local: s, end_local: e, start_tz: to.tz, end_tz: to.tz });
        } else {
          add({
            type: kind, city_id: rand() < 0.95 ? to.id : pick(rand, TOWNS).id, start_local: s, end_local: e, start_tz: to.tz, end_tz: to.tz,
            start_time_set: rand() < 0.9 ? 1 : 0, end_time_set: rand() < 0.9 ? 1 : 0, status: rand() < 0.05 ? 'skipped' : 'planned',
            booking_status: kind === 'activity' && rand() < 0.2 ? 'to_book' : 'not_needed',
          });
        }
        t += len + intIn(rand, 0, 3) * 15;
      }
    }
    here = to;
    date = outDate;
  }
  const t = trip({ start_date: start, end_date: date, name: 'Around the world' });
  return { trip: t, plans, towns: TOWNS };
}
