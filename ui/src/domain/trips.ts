// Trips as the user manages them: which trip to open, how long a deleted trip is kept, the
// colours and kinds, phases and lengths as text, and what the Trips screen shows.
import type { ItemRow, TripKind, TripRow } from './records';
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

// ---------------------------------------------------------------------------------------------
// Colours and kinds

/** The trip colours in palette order, with their names. */
export const TRIP_COLOURS: readonly { value: string; name: string }[] = Object.freeze([
  { value: '#0B7A75', name: 'Teal' },
  { value: '#4C55C7', name: 'Indigo' },
  { value: '#C7771A', name: 'Amber' },
  { value: '#9B3E8F', name: 'Plum' },
  { value: '#2576B9', name: 'Blue' },
  { value: '#3F7D3A', name: 'Green' },
  { value: '#B83A4B', name: 'Red' },
]);

/** A new trip's colour: the palette entry at the number of trips ever made (deleted ones too), modulo 7. */
export function colourForNewTrip(tripsEver: number): string {
  const n = Math.max(0, Math.floor(tripsEver));
  return TRIP_COLOURS[n % TRIP_COLOURS.length]!.value;
}

export const TRIP_KINDS: readonly TripKind[] = ['personal', 'family', 'friends', 'work', 'other'];

export const TRIP_KIND_LABELS: Readonly<Record<TripKind, string>> = Object.freeze({
  personal: 'Personal',
  family: 'Family',
  friends: 'Friends',
  work: 'Work',
  other: 'Other',
});

export function isTripKind(v: unknown): v is TripKind {
  return typeof v === 'string' && (TRIP_KINDS as readonly string[]).includes(v);
}

/** The kind as a word inside the change label ("family"), or null for "another kind of trip". */
export function kindWord(kind: TripKind): string | null {
  return kind === 'other' ? null : TRIP_KIND_LABELS[kind].toLowerCase();
}

// ---------------------------------------------------------------------------------------------
// Phases and lengths

export type TripPhase = 'before' | 'during' | 'after';

/** Where a date falls against a trip: before its first day, during it, or after its last. */
export function tripPhase(trip: Pick<TripRow, 'start_date' | 'end_date'>, day: string): TripPhase {
  if (day < trip.start_date) return 'before';
  if (day > trip.end_date) return 'after';
  return 'during';
}

/** Days of a trip, first and last included. */
export function tripDays(trip: Pick<TripRow, 'start_date' | 'end_date'>): number {
  return daysBetween(trip.start_date, trip.end_date) + 1;
}

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/**
 * The trip's phase as text on a date: "Starts tomorrow", "Starts in 5 days"; "Day 3 of 7"
 * during it; "Ended yesterday", "Ended 12 days ago" (under 45 days), "Ended 3 months ago"
 * (days ÷ 30.44 rounded, at least 2, under 12), "Ended a year ago", "Ended 4 years ago"
 * (whole years of 365.25 days).
 */
export function phaseText(trip: Pick<TripRow, 'start_date' | 'end_date'>, day: string): string {
  const phase = tripPhase(trip, day);
  if (phase === 'before') {
    const n = daysBetween(day, trip.start_date);
    return n === 1 ? 'Starts tomorrow' : `Starts in ${n} days`;
  }
  if (phase === 'during') return `Day ${daysBetween(trip.start_date, day) + 1} of ${tripDays(trip)}`;
  const ago = daysBetween(trip.end_date, day);
  if (ago === 1) return 'Ended yesterday';
  if (ago < 45) return `Ended ${ago} days ago`;
  const months = Math.max(2, Math.round(ago / 30.44));
  if (months < 12) return `Ended ${months} months ago`;
  const years = Math.floor(ago / 365.25);
  return years <= 1 ? 'Ended a year ago' : `Ended ${years} years ago`;
}

/** A trip's length: "5 days, 4 nights", "1 day, 0 nights". */
export function lengthText(start: string, end: string): string {
  const days = daysBetween(start, end) + 1;
  return `${plural(days, 'day', 'days')}, ${plural(Math.max(0, days - 1), 'night', 'nights')}`;
}

// ---------------------------------------------------------------------------------------------
// The Trips screen

/** An ended trip that is not summary-only and not wrapped up yet. */
export function toWrapUp(trip: Pick<TripRow, 'end_date' | 'summary_only' | 'wrapped_at'>, day: string): boolean {
  return trip.end_date < day && trip.summary_only !== 1 && !trip.wrapped_at;
}

export interface PastYear<T> {
  year: string;
  /** "Earlier in 2026" for the current year, else the year. */
  heading: string;
  trips: T[];
}

export interface TripSections<T> {
  /** The trip under way today, else the next one, as the large card. */
  featured: { trip: T; heading: 'Under way' | 'Next up' } | null;
  /** The rest of the coming and running trips, by start. */
  coming: T[];
  comingHeading: 'Coming up' | 'Also coming up';
  /** Ended trips by year of start, newest first. */
  past: PastYear<T>[];
}

type Listed = Pick<TripRow, 'id' | 'start_date' | 'end_date' | 'summary_only' | 'deleted_at'>;

function byStart(a: Listed, b: Listed): number {
  return a.start_date < b.start_date ? -1 : a.start_date > b.start_date ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * The sections of the Trips screen on a date. Trips that have not ended are coming up (a
 * summary-only trip never is: it is a record of the past); the first of them running today is
 * "Under way", else the earliest is "Next up"; the others follow under "Also coming up" after
 * "Next up", "Coming up" after "Under way". Ended trips are grouped by the year they started.
 */
export function tripSections<T extends Listed>(trips: readonly T[], day: string): TripSections<T> {
  const live = trips.filter((t) => t.deleted_at === null);
  const coming = live.filter((t) => t.end_date >= day && t.summary_only !== 1).sort(byStart);
  const past = live.filter((t) => t.end_date < day || t.summary_only === 1).sort((a, b) => byStart(b, a));
  const running = coming.find((t) => t.start_date <= day);
  const featuredTrip = running ?? coming[0] ?? null;
  const featured = featuredTrip ? { trip: featuredTrip, heading: running ? ('Under way' as const) : ('Next up' as const) } : null;
  const years: PastYear<T>[] = [];
  const thisYear = day.slice(0, 4);
  for (const t of past) {
    const year = t.start_date.slice(0, 4);
    let group = years[years.length - 1];
    if (!group || group.year !== year) {
      group = { year, heading: year === thisYear ? `Earlier in ${year}` : year, trips: [] };
      years.push(group);
    }
    group.trips.push(t);
  }
  return {
    featured,
    coming: coming.filter((t) => t !== featuredTrip),
    comingHeading: running ? 'Coming up' : 'Also coming up',
    past: years,
  };
}

/** Bookings done of the plans that need booking (live, not skipped, not "not needed"). */
export function bookingsDone(plans: readonly Pick<ItemRow, 'deleted_at' | 'status' | 'booking_status'>[]): { done: number; total: number } {
  let done = 0;
  let total = 0;
  for (const p of plans) {
    if (p.deleted_at !== null || p.status === 'skipped' || p.booking_status === 'not_needed') continue;
    total++;
    if (p.booking_status === 'booked') done++;
  }
  return { done, total };
}

export const TRIP_CARD_TEXT = {
  noPlaces: 'No places yet',
  noCosts: 'No costs or budget yet',
  noTotal: 'No total added',
  about: (amount: string) => `About ${amount}`,
  booked: (done: number, total: number) => `${done} of ${total} booked`,
  cost: (amount: string) => `${amount} in total`,
  budgetOnly: (amount: string) => `Budget ${amount}`,
  costOfBudget: (amount: string, budget: string) => `${amount} of ${budget} budget`,
  toWrapUp: 'To wrap up',
} as const;

/**
 * The money line of a card: a summary trip's "About {amount}" or "No total added"; else the
 * trip cost, with the budget beside it when there is one, or "No costs or budget yet".
 */
export function cardMoneyText(
  trip: Pick<TripRow, 'summary_only' | 'summary_total_minor'>,
  total: number,
  budget: number | null,
  format: (minor: number) => string,
): string {
  if (trip.summary_only === 1) return trip.summary_total_minor == null ? TRIP_CARD_TEXT.noTotal : TRIP_CARD_TEXT.about(format(trip.summary_total_minor));
  const hasBudget = budget !== null && budget > 0;
  if (total === 0 && !hasBudget) return TRIP_CARD_TEXT.noCosts;
  if (total === 0) return TRIP_CARD_TEXT.budgetOnly(format(budget!));
  return hasBudget ? TRIP_CARD_TEXT.costOfBudget(format(total), format(budget!)) : TRIP_CARD_TEXT.cost(format(total));
}
