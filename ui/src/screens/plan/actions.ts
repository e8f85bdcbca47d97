// What the user does to plans from the Plan tab and the plan dialog: each is one commit with
// its label, so the undo toast, Undo and Redo work for all of them.
import { itemDialog } from '../../app/dialogs';
import { openTrip } from '../../app/router';
import type { IssueFix } from '../../domain/journey';
import type { PlanPrefill } from '../../domain/plan-form';
import { planDate } from '../../domain/plan-day';
import { moveByDays, moveToDate, placeNear, type MovePatch } from '../../domain/plan-move';
import type { Id, ItemRow, ItemType } from '../../domain/records';
import { db, label } from '../../store';
import { citiesById } from './model';

/** What the plan dialog is opened with (the `itemDialog` slot). */
export interface PlanDialogRequest {
  tripId: Id;
  itemId?: Id;
  day?: string;
  kind?: ItemType;
  /** A start time ('HH:MM') given with the day. */
  time?: string;
  prefill?: PlanPrefill;
}

export function openPlanDialog(request: PlanDialogRequest): void {
  itemDialog.value = { ...request };
}

/** Opens what an issue's fix proposes: the plan to change, a new journey or a new stay. */
export function runFix(tripId: Id, fix: IssueFix): void {
  if (fix.type === 'edit') {
    openPlanDialog({ tripId, itemId: fix.planId });
  } else if (fix.type === 'transfer') {
    openPlanDialog({
      tripId,
      day: fix.startLocal.slice(0, 10),
      kind: 'transfer',
      prefill: {
        type: 'transfer',
        from_city_id: fix.fromCityId,
        city_id: fix.toCityId,
        start_local: fix.startLocal,
        end_local: fix.endLocal,
        start_tz: fix.startTz,
        end_tz: fix.endTz,
      },
    });
  } else {
    openPlanDialog({ tripId, day: fix.date, kind: 'stay', prefill: fix.cityId ? { type: 'stay', city_id: fix.cityId } : { type: 'stay' } });
  }
}

function commitMove(p: ItemRow, patch: MovePatch | null): boolean {
  if (!patch) return false;
  db.commit(label.plan.moved(p.title), [db.patch('item', p.id, patch)]);
  return true;
}

function follow(p: ItemRow, patch: MovePatch | null): boolean {
  if (!commitMove(p, patch)) return false;
  openTrip(p.trip_id, 'itinerary', { day: planDate(patch!), focusItem: p.id });
  return true;
}

/** Moves a plan by whole days and follows it to its new day. */
export function moveDays(p: ItemRow, days: number): boolean {
  return follow(p, moveByDays(p, days));
}

/** Moves a plan to a date (dropped on a day). */
export function moveToDay(p: ItemRow, date: string): boolean {
  return follow(p, moveToDate(p, date));
}

/** Places a plan before or after another one and follows it to its day. */
export function moveNear(p: ItemRow, other: ItemRow, where: 'before' | 'after'): boolean {
  return follow(p, placeNear(p, other, where, (id) => citiesById.value.get(id)));
}

export function markBooked(p: ItemRow): void {
  db.commit(label.plan.booked(p.title), [db.patch('item', p.id, { booking_status: 'booked' })]);
}

/** Marks a plan as didn't happen, or back as planned. */
export function toggleSkipped(p: ItemRow): void {
  if (p.status === 'skipped') db.commit(label.plan.edited(p.title), [db.patch('item', p.id, { status: 'planned' })]);
  else db.commit(label.plan.didntHappen(p.title), [db.patch('item', p.id, { status: 'skipped' })]);
}

/** Deletes a plan (the toast offers Undo). */
export function deletePlan(p: ItemRow): void {
  db.commit(label.plan.deleted(p.title), [db.softDelete('item', p.id)]);
}
