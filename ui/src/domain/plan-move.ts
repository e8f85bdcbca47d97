// Moving plans: to another day (start and end keep their clock times), or before or after
// another plan (the duration stays; after a flight the moved plan leaves time to get out of
// the airport: 30 minutes after a domestic flight, 60 after an international one). These give
// the fields to change; the screen commits them as one change labelled "Moved {title}".

import { endInstant, startInstant } from './plans';
import type { CityRow, Id, ItemRow } from './records';
import { addDays, datePart, daysBetween, isValidLocal, joinLocal, timePart, toLocal } from './time';

/** The fields a move changes. */
export type MovePatch = Pick<ItemRow, 'start_local' | 'end_local' | 'start_time_set' | 'end_time_set'>;

/** Minutes allowed after landing: 30 when both of the flight's towns are known and in one country, else 60. */
export function landingAllowance(flight: Pick<ItemRow, 'from_city_id' | 'city_id'>, city: (id: Id) => CityRow | undefined): 30 | 60 {
  const from = flight.from_city_id ? city(flight.from_city_id) : undefined;
  const to = flight.city_id ? city(flight.city_id) : undefined;
  if (from && to && from.country.trim().toUpperCase() === to.country.trim().toUpperCase()) return 30;
  return 60;
}

function shiftLocal(local: string, days: number): string {
  return joinLocal(addDays(datePart(local), days), timePart(local));
}

/** Moves a plan by whole days, keeping its clock times; null when nothing would change. */
export function moveByDays(p: ItemRow, days: number): MovePatch | null {
  if (!Number.isInteger(days) || days === 0 || !isValidLocal(p.start_local) || !isValidLocal(p.end_local)) return null;
  return {
    start_local: shiftLocal(p.start_local, days),
    end_local: shiftLocal(p.end_local, days),
    start_time_set: p.start_time_set,
    end_time_set: p.end_time_set,
  };
}

/** Moves a plan to a date, keeping its clock times (the end keeps its offset in days). */
export function moveToDate(p: ItemRow, date: string): MovePatch | null {
  if (!isValidLocal(p.start_local)) return null;
  return moveByDays(p, daysBetween(datePart(p.start_local), date));
}

/**
 * Places a plan before or after another one. After it, the plan starts when the other ends,
 * plus the landing allowance when the other is a flight (not for a stay or free time being
 * moved); before it, the plan ends when the other starts. The duration stays, each end is
 * written in its own zone, and a plan other than a stay then has both times given. When the
 * other plan has no start time (and is not a stay), only the day changes. Null when nothing
 * would change or the times cannot be read.
 */
export function placeNear(
  p: ItemRow,
  other: ItemRow,
  where: 'before' | 'after',
  city: (id: Id) => CityRow | undefined,
): MovePatch | null {
  if (other.id === p.id) return null;
  if (other.type !== 'stay' && other.start_time_set === 0) return moveToDate(p, datePart(other.start_local));
  const s0 = startInstant(p);
  const e0 = endInstant(p);
  const os = startInstant(other);
  const oe0 = endInstant(other);
  if ([s0, e0, os, oe0].some(Number.isNaN)) return null;
  const duration = Math.max(0, e0 - s0);
  let start: number;
  if (where === 'after') {
    start = Math.max(os, oe0);
    if (other.type === 'flight' && p.type !== 'stay' && p.type !== 'free') start += landingAllowance(other, city) * 60_000;
  } else {
    start = os - duration;
  }
  const patch: MovePatch = {
    start_local: toLocal(start, p.start_tz),
    end_local: toLocal(start + duration, p.end_tz),
    start_time_set: p.type === 'stay' ? p.start_time_set : 1,
    end_time_set: p.type === 'stay' ? p.end_time_set : 1,
  };
  const same =
    patch.start_local === p.start_local &&
    patch.end_local === p.end_local &&
    patch.start_time_set === p.start_time_set &&
    patch.end_time_set === p.end_time_set;
  return same ? null : patch;
}

/**
 * Alt + up or down on a plan of a day's list (in day order): up places it before the plan
 * above it, down after the plan below it. Null at either end of the list or when the plan is
 * not in it.
 */
export function neighbourMove(
  list: readonly ItemRow[],
  id: Id,
  direction: 'up' | 'down',
): { other: ItemRow; where: 'before' | 'after' } | null {
  const i = list.findIndex((p) => p.id === id);
  if (i < 0) return null;
  const other = direction === 'up' ? list[i - 1] : list[i + 1];
  if (!other) return null;
  return { other, where: direction === 'up' ? 'before' : 'after' };
}
