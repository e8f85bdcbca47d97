// The Plan tab's view of a trip: the days it offers (the trip's dates, and the dates of plans
// that fall outside them), and what one day shows: the stays touching it, its plans in day
// order with the gaps between them, the plans carried over from earlier days, the town of the
// day and the journey check's issues on it.

import type { JourneyIssue } from './journey';
import {
  type Gap,
  type StayOnDate,
  comparePlans,
  gapsOfDate,
  isTravel,
  plansOfDate,
  staysOnDate,
  townOfDate,
} from './plans';
import type { Id, ItemRow, TripRow } from './records';
import { datePart, datesFrom, daysBetween, isValidDate, isValidLocal } from './time';

export interface PlanDay {
  date: string;
  /** Day number within the trip (1 on the first day); null for a date outside the trip. */
  number: number | null;
}

/** The date a plan is listed on: the date it starts. */
export function planDate(p: Pick<ItemRow, 'start_local'>): string {
  return datePart(p.start_local);
}

/**
 * The days of the Plan tab: every date of the trip, and before and after them the dates on
 * which live plans start outside the trip (a stay also by the date it ends, when that is after
 * the trip), so no plan is out of reach.
 */
export function planDays(trip: Pick<TripRow, 'start_date' | 'end_date'>, plans: readonly ItemRow[]): PlanDay[] {
  const inside = isValidDate(trip.start_date) && isValidDate(trip.end_date) && trip.end_date >= trip.start_date
    ? datesFrom(trip.start_date, trip.end_date)
    : [];
  const outside = new Set<string>();
  for (const p of plans) {
    if (p.deleted_at !== null || !isValidLocal(p.start_local)) continue;
    const d = planDate(p);
    if (d < trip.start_date || d > trip.end_date) outside.add(d);
    if (p.type === 'stay' && isValidLocal(p.end_local)) {
      const e = datePart(p.end_local);
      if (e > trip.end_date && d <= trip.end_date) outside.add(e);
    }
  }
  const days: PlanDay[] = inside.map((date) => ({ date, number: daysBetween(trip.start_date, date) + 1 }));
  for (const date of outside) days.push({ date, number: null });
  return days.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** The day the tab opens on: the route's day, else today during the trip, else the first day. */
export function openingDay(days: readonly PlanDay[], trip: Pick<TripRow, 'start_date' | 'end_date'>, today: string, asked?: string | null): string {
  if (asked && days.some((d) => d.date === asked)) return asked;
  if (today >= trip.start_date && today <= trip.end_date) return today;
  return days.find((d) => d.number === 1)?.date ?? days[0]?.date ?? trip.start_date;
}

export type DayEntry = { kind: 'plan'; plan: ItemRow; skipped: boolean } | { kind: 'gap'; gap: Gap };

export interface DayView {
  date: string;
  stays: StayOnDate[];
  /** The day's plans in day order (untimed first; those that didn't happen among them), with gaps between. */
  entries: DayEntry[];
  /** Plans other than stays that started earlier and run into this day. */
  carried: ItemRow[];
  /** The plans of the day that are not skipped, in day order (the neighbours for moving). */
  order: ItemRow[];
  /** Where the user is that day (a `city` id), if known. */
  town: Id | null;
  /** The journey check's issues on this day. */
  issues: JourneyIssue[];
}

/**
 * What one day shows. Gaps count only plans that are not skipped; a plan that didn't happen
 * still shows in its place (struck through by the screen).
 */
export function dayView(plans: readonly ItemRow[], date: string, issues: readonly JourneyIssue[]): DayView {
  const { plans: own, carried } = plansOfDate(plans, date);
  const gaps = gapsOfDate(own);
  const skipped = plans.filter((p) => p.type !== 'stay' && p.deleted_at === null && p.status === 'skipped' && planDate(p) === date);
  const listed = [...own, ...skipped].sort(comparePlans);
  const gapBefore = new Map<Id, Gap>(gaps.map((g) => [g.before.id, g]));
  const entries: DayEntry[] = [];
  for (const p of listed) {
    const g = gapBefore.get(p.id);
    if (g) entries.push({ kind: 'gap', gap: g });
    entries.push({ kind: 'plan', plan: p, skipped: p.status === 'skipped' });
  }
  return {
    date,
    stays: staysOnDate(plans, date),
    entries,
    carried,
    order: own,
    town: townOfDate(plans, date),
    issues: issues.filter((i) => i.day === date),
  };
}

/** The issues that concern each plan, by plan id. */
export function issuesByPlan(issues: readonly JourneyIssue[]): Map<Id, JourneyIssue[]> {
  const out = new Map<Id, JourneyIssue[]>();
  for (const i of issues) {
    for (const id of i.plans) {
      let list = out.get(id);
      if (!list) out.set(id, (list = []));
      list.push(i);
    }
  }
  return out;
}

/** The towns a plan row names: "Kochi → Delhi" for a journey, else its place. */
export function planPlaceText(p: Pick<ItemRow, 'type' | 'from_city_id' | 'city_id'>, name: (id: Id) => string | null): string {
  const to = p.city_id ? name(p.city_id) : null;
  if (isTravel(p)) {
    const from = p.from_city_id ? name(p.from_city_id) : null;
    if (from && to && from !== to) return `${from} → ${to}`;
    return to ? `to ${to}` : from ? `from ${from}` : '';
  }
  return to ?? '';
}
