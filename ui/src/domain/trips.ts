// Trips as the user manages them: which trip to open, and how long a deleted trip is kept.
import type { TripRow } from './records';
import { daysBetween } from './time';

/**
 * The trip to open: the first trip that is not summary-only whose dates include today, else the
 * not-summary-only trip with the earliest start after today, else null.
 */
export function chooseTrip<T extends Pick<TripRow, 'start_date' | 'end_date' | 'summary_only' | 'deleted_at'>>(
  trips: readonly T[],
  day: string,
): T | null {
  const full = trips.filter((t) => t.deleted_at === null && t.summary_only !== 1);
  const running = full.find((t) => t.start_date <= day && day <= t.end_date);
  if (running) return running;
  let next: T | null = null;
  for (const t of full) if (t.start_date > day && (next === null || t.start_date < next.start_date)) next = t;
  return next;
}

/**
 * Days left before a deleted trip is purged: 30 less the whole days from the UTC date of its
 * deletion to today, never below 0.
 */
export function daysLeftInBin(deletedAt: string, today: string): number {
  return Math.max(0, 30 - daysBetween(deletedAt.slice(0, 10), today));
}

/** "Deleted for good in {n} days", singular for one. */
export function binText(days: number): string {
  return `Deleted for good in ${days} ${days === 1 ? 'day' : 'days'}`;
}
