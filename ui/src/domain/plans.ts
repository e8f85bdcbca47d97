// Rules every screen shares for plans (`item` records): the kinds with their labels and
// defaults, travel and local transfers, default times and the time-given flags, the booking
// rules, and the shape of a day (stays touching a date, the plans of a date, gaps, the town).
//
// Pure functions over records; nothing here touches the store or the host.

import type { BookingStatus, Id, ItemRow, ItemStatus, ItemType, StayVerdict } from './records';
import { addDays, addMinutes, datePart, daysBetween, joinLocal, toInstant } from './time';

// ---------------------------------------------------------------------------------------------
// Kinds

export interface KindInfo {
  /** The `type` column value. */
  type: ItemType;
  /** What the kind is called on screen. */
  label: string;
  /** Id of the expense category a cost of this kind goes to by default. */
  category: string;
  /** Default length in minutes (a stay runs from 14:00 on its day to 11:00 the next day instead). */
  minutes: number;
  /** Booking state a new plan of this kind starts with. */
  booking: BookingStatus;
}

/** The plan kinds in the order they are offered. */
export const KIND_LIST: readonly KindInfo[] = Object.freeze([
  { type: 'flight', label: 'Flight', category: 'cat-flights', minutes: 180, booking: 'to_book' },
  { type: 'transfer', label: 'Car, bus or train', category: 'cat-transport', minutes: 60, booking: 'to_book' },
  { type: 'stay', label: 'Hotel', category: 'cat-stay', minutes: 21 * 60, booking: 'to_book' },
  { type: 'activity', label: 'Activity', category: 'cat-activities', minutes: 120, booking: 'not_needed' },
  { type: 'food', label: 'Food', category: 'cat-food', minutes: 60, booking: 'not_needed' },
  { type: 'free', label: 'Free time', category: 'cat-other', minutes: 60, booking: 'not_needed' },
] satisfies KindInfo[]);

/** The kinds by `type`. */
export const KINDS: Readonly<Record<ItemType, KindInfo>> = Object.freeze(
  Object.fromEntries(KIND_LIST.map((k) => [k.type, k])) as Record<ItemType, KindInfo>,
);

/** Every `type` value, in the order they are offered. */
export const ITEM_TYPES: readonly ItemType[] = KIND_LIST.map((k) => k.type);

/** True for one of the six `type` values. */
export function isItemType(value: unknown): value is ItemType {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(KINDS, value);
}

/** The label of a kind ("Flight"); an unknown type shows as it is. */
export function kindLabel(type: string): string {
  return isItemType(type) ? KINDS[type].label : type;
}

/** The subtypes a transfer can have (other kinds keep an empty subtype). */
export const TRANSFER_SUBTYPES = ['Taxi', 'Train', 'Bus', 'Ferry', 'Car', 'Walk', 'Other'] as const;
export type TransferSubtype = (typeof TRANSFER_SUBTYPES)[number];

/** Booking states with their labels. */
export const BOOKING_LABELS: Readonly<Record<BookingStatus, string>> = Object.freeze({
  to_book: 'To book',
  booked: 'Booked',
  not_needed: 'No booking needed',
});

/** How a skipped plan is described. */
export const SKIPPED_TEXT = 'didn’t happen';

/** Plan statuses; `skipped` reads as “didn’t happen”. */
export const ITEM_STATUSES: readonly ItemStatus[] = ['planned', 'done', 'skipped'];

/** Stay verdicts with their labels. */
export const STAY_VERDICT_LABELS: Readonly<Record<StayVerdict, string>> = Object.freeze({
  again: 'Stay again',
  maybe: 'Maybe',
  not_again: 'Not again',
});

/** Longest stay note, in characters. */
export const STAY_NOTE_MAX = 200;
/** Longest driver name, in characters. */
export const DRIVER_NAME_MAX = 100;

/** Usual check-in and check-out times of a stay, and the default starts of other plans. */
export const CHECK_IN_TIME = '14:00';
export const CHECK_OUT_TIME = '11:00';
export const DEFAULT_START_TIME = '09:00';
export const MEAL_START_TIME = '13:00';

// ---------------------------------------------------------------------------------------------
// Travel

type Kinded = Pick<ItemRow, 'type'>;
type Placed = Pick<ItemRow, 'type' | 'from_city_id' | 'city_id'>;
type Subtyped = Pick<ItemRow, 'type' | 'subtype'>;

/** Flights and transfers are travel plans. */
export function isTravel(p: Kinded): boolean {
  return p.type === 'flight' || p.type === 'transfer';
}

/**
 * A ride within one town: a transfer with a departure town whose destination is empty or the
 * same record. The journey check counts these as filling gaps, never as moves between towns.
 */
export function isLocalTransfer(p: Placed): boolean {
  return p.type === 'transfer' && !!p.from_city_id && (!p.city_id || p.city_id === p.from_city_id);
}

/** A journey between towns: a flight, or a transfer that is not local. */
export function isJourney(p: Placed): boolean {
  return p.type === 'flight' || (p.type === 'transfer' && !isLocalTransfer(p));
}

/** The subtype a transfer is shown with: its own, or "Car" when none was chosen. */
export function transferSubtype(p: Subtyped): string {
  return p.type === 'transfer' ? p.subtype || 'Car' : '';
}

/**
 * A transfer that goes by road or on foot: car, taxi, bus, walk or other, but not train or
 * ferry (and not a flight).
 */
export function isRoadTransfer(p: Subtyped): boolean {
  return p.type === 'transfer' && p.subtype !== 'Train' && p.subtype !== 'Ferry';
}

/** A walk. */
export function isWalk(p: Subtyped): boolean {
  return p.type === 'transfer' && p.subtype === 'Walk';
}

/** Car, taxi, bus or other journeys (not walk, train or ferry) keep a driver's name and phone. */
export function hasDriver(p: Subtyped): boolean {
  return isRoadTransfer(p) && p.subtype !== 'Walk';
}

// ---------------------------------------------------------------------------------------------
// Defaults

/** Booking state a new plan starts with; a walk needs no booking. */
export function defaultBooking(type: ItemType, subtype = ''): BookingStatus {
  if (type === 'transfer' && subtype === 'Walk') return 'not_needed';
  return KINDS[type].booking;
}

/**
 * Booking state after the user changed a new plan's subtype: a walk switches to “No booking
 * needed” unless the user already chose a state; otherwise the current state stays.
 */
export function bookingAfterSubtype(
  type: ItemType,
  subtype: string,
  current: BookingStatus,
  userChose: boolean,
): BookingStatus {
  if (!userChose && type === 'transfer' && subtype === 'Walk') return 'not_needed';
  return current;
}

/** The default start clock time of a kind: 14:00 for a stay, 13:00 for a meal, else 09:00. */
export function defaultStartTime(type: ItemType): string {
  return type === 'stay' ? CHECK_IN_TIME : type === 'food' ? MEAL_START_TIME : DEFAULT_START_TIME;
}

/**
 * Default start and end of a new plan on a date. A stay runs from 14:00 to 11:00 the next day;
 * other kinds start at `time` (default 09:00, a meal 13:00) and end after the kind's default
 * length, counted in the zone (so a length across a clock change stays a true length).
 */
export function defaultTimes(
  type: ItemType,
  date: string,
  tz = 'UTC',
  time?: string,
): { start_local: string; end_local: string } {
  if (type === 'stay') {
    return { start_local: joinLocal(date, time ?? CHECK_IN_TIME), end_local: joinLocal(addDays(date, 1), CHECK_OUT_TIME) };
  }
  const start = joinLocal(date, time ?? defaultStartTime(type));
  return { start_local: start, end_local: addMinutes(start, tz, KINDS[type].minutes) };
}

/**
 * The time-given flags of a new plan. Travel plans always have both times given. Other plans
 * start untimed (their stored times are the defaults) unless a start time was preset, which
 * counts as given.
 */
export function defaultTimeFlags(type: ItemType, presetTime = false): { start_time_set: 0 | 1; end_time_set: 0 | 1 } {
  if (isTravel({ type })) return { start_time_set: 1, end_time_set: 1 };
  return { start_time_set: presetTime ? 1 : 0, end_time_set: 0 };
}

// ---------------------------------------------------------------------------------------------
// Booking rules and conditional fields

type Tidyable = Pick<
  ItemRow,
  | 'type'
  | 'subtype'
  | 'booking_status'
  | 'cancel_by'
  | 'pay_by'
  | 'paid_minor'
  | 'planned_minor'
  | 'stay_verdict'
  | 'stay_note'
  | 'driver_name'
  | 'driver_phone'
  | 'from_city_id'
>;

/** Typing a booking reference into a plan that is still to book marks it booked. */
export function bookingAfterReference(current: BookingStatus, reference: string): BookingStatus {
  return current === 'to_book' && reference.trim() !== '' ? 'booked' : current;
}

/**
 * The plan with the fields that are kept only under conditions cleared when they no longer
 * apply: `cancel_by` and `pay_by` only while booked; `paid_minor` only while booked with a
 * pay-by date and a cost; `stay_note` only with a verdict; the verdict only on stays; driver
 * details only on car, taxi, bus or other journeys; the subtype only on transfers; the
 * departure town only on travel plans. Returns a new object; the input is not changed.
 */
export function tidyPlan<T extends Tidyable>(p: T): T {
  const out = { ...p };
  const booked = out.booking_status === 'booked';
  if (!booked) {
    out.cancel_by = null;
    out.pay_by = null;
  }
  if (!booked || !out.pay_by || out.planned_minor == null || out.planned_minor <= 0) out.paid_minor = null;
  if (out.type !== 'stay') out.stay_verdict = null;
  if (out.stay_verdict == null) out.stay_note = '';
  if (out.type !== 'transfer') out.subtype = '';
  if (!hasDriver(out)) {
    out.driver_name = '';
    out.driver_phone = '';
  }
  if (!isTravel(out)) out.from_city_id = null;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Instants and order

/** Live (not deleted) and not skipped: the plans the day shapes and the money look at. */
export function isActive(p: Pick<ItemRow, 'deleted_at' | 'status'>): boolean {
  return p.deleted_at === null && p.status !== 'skipped';
}

/** The instant a plan starts (its start text in its start zone); NaN when the text is invalid. */
export function startInstant(p: Pick<ItemRow, 'start_local' | 'start_tz'>): number {
  return toInstant(p.start_local, p.start_tz);
}

/** The instant a plan ends (its end text in its end zone); NaN when the text is invalid. */
export function endInstant(p: Pick<ItemRow, 'end_local' | 'end_tz'>): number {
  return toInstant(p.end_local, p.end_tz);
}

function cmpNum(a: number, b: number): number {
  // Invalid instants (NaN) sort after every valid one, so a broken plan never hides others.
  const an = Number.isNaN(a);
  const bn = Number.isNaN(b);
  if (an || bn) return an === bn ? 0 : an ? 1 : -1;
  return a - b;
}

function cmpText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The order of plans within a day: untimed plans (start time not given) first, then by start
 * instant, end instant, creation time and id.
 */
export function comparePlans(a: ItemRow, b: ItemRow): number {
  if (a.start_time_set !== b.start_time_set) return a.start_time_set ? 1 : -1;
  return (
    cmpNum(startInstant(a), startInstant(b)) ||
    cmpNum(endInstant(a), endInstant(b)) ||
    cmpText(a.created_at, b.created_at) ||
    cmpText(a.id, b.id)
  );
}

// ---------------------------------------------------------------------------------------------
// Day shapes

/** Whole nights of a stay: days from its start date to its end date, never below 0. */
export function stayNights(p: Pick<ItemRow, 'start_local' | 'end_local'>): number {
  const n = daysBetween(datePart(p.start_local), datePart(p.end_local));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export type StayRole = 'check-out' | 'day-use' | 'check-in' | 'night';

export interface StayOnDate {
  plan: ItemRow;
  role: StayRole;
  /** Which night this date is (1 on the check-in date); 0 for a check-out or a day use. */
  night: number;
  /** The stay's nights in all. */
  nights: number;
}

const ROLE_ORDER: Record<StayRole, number> = { 'check-out': 0, 'day-use': 1, 'check-in': 2, night: 3 };

/**
 * The stays touching a date, among live stays that are not skipped: a stay of no nights is a
 * day use on its start date; otherwise its end date is a check-out, its start date a check-in
 * (night 1 of n) and every date between night k of n. Sorted check-out, day use, check-in,
 * night, then by start.
 */
export function staysOnDate(plans: readonly ItemRow[], date: string): StayOnDate[] {
  const out: StayOnDate[] = [];
  for (const p of plans) {
    if (p.type !== 'stay' || !isActive(p)) continue;
    const start = datePart(p.start_local);
    const end = datePart(p.end_local);
    const nights = stayNights(p);
    if (nights === 0 && date === start) out.push({ plan: p, role: 'day-use', night: 0, nights });
    else if (date === end) out.push({ plan: p, role: 'check-out', night: 0, nights });
    else if (date === start) out.push({ plan: p, role: 'check-in', night: 1, nights });
    else if (date > start && date < end) out.push({ plan: p, role: 'night', night: daysBetween(start, date) + 1, nights });
  }
  return out.sort(
    (a, b) =>
      ROLE_ORDER[a.role] - ROLE_ORDER[b.role] ||
      cmpNum(startInstant(a.plan), startInstant(b.plan)) ||
      cmpText(a.plan.start_local, b.plan.start_local) ||
      cmpText(a.plan.id, b.plan.id),
  );
}

export interface PlansOfDate {
  /** Plans other than stays that start on the date, in day order. */
  plans: ItemRow[];
  /** Plans other than stays that started on an earlier date and end on or after this one. */
  carried: ItemRow[];
}

/** The plans of a date (live, not skipped, not stays), with those carried over from earlier. */
export function plansOfDate(plans: readonly ItemRow[], date: string): PlansOfDate {
  const own: ItemRow[] = [];
  const carried: ItemRow[] = [];
  for (const p of plans) {
    if (p.type === 'stay' || !isActive(p)) continue;
    const start = datePart(p.start_local);
    if (start === date) own.push(p);
    else if (start < date && datePart(p.end_local) >= date) carried.push(p);
  }
  return { plans: own.sort(comparePlans), carried: carried.sort(comparePlans) };
}

export interface Gap {
  /** Instant the free time begins (the latest end so far). */
  start: number;
  /** Instant the free time ends (the next plan's start). */
  end: number;
  /** Length in whole minutes. */
  minutes: number;
  /** The plan that ends last before the gap. */
  after: ItemRow;
  /** The plan that starts after the gap. */
  before: ItemRow;
}

/** Shortest free time reported as a gap, in minutes. */
export const GAP_MINUTES = 30;

/**
 * Gaps of 30 minutes or more among a day's timed plans (start time given), taken in the order
 * given (that of `plansOfDate`): between the latest end so far and the next start. A plan's
 * end is its stored end, or its start when the end is earlier.
 */
export function gapsOfDate(dayPlans: readonly ItemRow[]): Gap[] {
  const gaps: Gap[] = [];
  let latestEnd = NaN;
  let latestPlan: ItemRow | null = null;
  for (const p of dayPlans) {
    if (!p.start_time_set) continue;
    const s = startInstant(p);
    if (Number.isNaN(s)) continue;
    const e0 = endInstant(p);
    const e = Number.isNaN(e0) || e0 < s ? s : e0;
    if (latestPlan !== null && s - latestEnd >= GAP_MINUTES * 60_000) {
      gaps.push({ start: latestEnd, end: s, minutes: Math.floor((s - latestEnd) / 60_000), after: latestPlan, before: p });
    }
    if (latestPlan === null || e > latestEnd) {
      latestEnd = e;
      latestPlan = p;
    }
  }
  return gaps;
}

/**
 * The town of a date: the town of the stay whose nights cover it (check-in on or before the
 * date, check-out after it; the latest check-in when several do); else the town of the last
 * plan with a town that starts on or before the date; else the first plan with a town.
 * Journeys count with their destination. Null when no plan has a town.
 */
export function townOfDate(plans: readonly ItemRow[], date: string): Id | null {
  const active = plans
    .filter((p) => isActive(p) && !!p.city_id)
    .sort((a, b) => cmpText(datePart(a.start_local), datePart(b.start_local)) || comparePlans(a, b));
  let stay: ItemRow | null = null;
  for (const p of active) {
    if (p.type !== 'stay') continue;
    if (datePart(p.start_local) <= date && datePart(p.end_local) > date) {
      if (stay === null || cmpNum(startInstant(stay), startInstant(p)) <= 0) stay = p;
    }
  }
  if (stay !== null) return stay.city_id;
  let last: ItemRow | null = null;
  for (const p of active) {
    if (datePart(p.start_local) > date) continue;
    if (last === null || cmpNum(startInstant(last), startInstant(p)) <= 0) last = p;
  }
  if (last !== null) return last.city_id;
  return active[0]?.city_id ?? null;
}
