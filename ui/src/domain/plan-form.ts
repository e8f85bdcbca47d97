// The plan dialog's rules: the form a new or edited plan starts from (defaults by kind and
// preset day, or a prefill), what changes when the user switches kind, subtype, booking state or
// towns, the end following the start, which fields apply, the title made from the towns, the
// save-time rules (default lengths, meals ending at 23:59, untimed starts) and every check with
// its sentence. Stays liked before in the same town and the "Not again" warning are here too.
//
// The form holds what the user typed, as text: an empty time means the time was not given (the
// stored time is then the kind's usual one). Nothing here touches the store; `readPlanForm`
// returns the fields to write and the towns still to resolve into `city` records.

import { amountFieldText, isCurrency, parseAmount, parseAmountField } from './money';
import { normalizeName } from './names';
import {
  CHECK_IN_TIME,
  CHECK_OUT_TIME,
  DEFAULT_START_TIME,
  KINDS,
  MEAL_START_TIME,
  bookingAfterReference,
  bookingAfterSubtype,
  defaultBooking,
  hasDriver,
  isItemType,
  isTravel,
  isWalk,
  tidyPlan,
  townOfDate,
} from './plans';
import type { BookingStatus, CityRow, Id, ItemRow, ItemType, StayVerdict, TripRow } from './records';
import {
  addDays,
  addMinutes,
  currentZoneName,
  datePart,
  daysBetween,
  isValidDate,
  isValidLocal,
  isValidZone,
  joinLocal,
  timePart,
  toInstant,
  toLocal,
} from './time';
import { cityOption, type TownOption } from './towns';

// ---------------------------------------------------------------------------------------------
// Texts

export const TITLE_MAX = 200;
export const REFERENCE_MAX = 200;
export const ADDRESS_MAX = 500;
export const PLACE_NAME_MAX = 200;
export const DRIVER_MAX = 100;
export const NOTES_MAX = 5000;
/** Longest a plan can run, in days (as long as a trip can be). */
export const LONGEST_PLAN_DAYS = 366;
/** The home time zone when the setting is empty. */
export const DEFAULT_HOME_ZONE = 'Asia/Kolkata';

export const PLAN_FORM_TEXT = {
  addTitle: 'Add a plan',
  editTitle: 'Edit plan',
  enter: (what: string) => `Enter ${what}.`,
  keepUnder: (what: string, n: number) => `Keep ${what} under ${n} characters.`,
  chooseType: 'Choose a type.',
  phone: 'Enter a phone number: digits, with spaces, +, - or brackets if you like.',
  notes: (n: number) => `Keep notes under ${n} characters.`,
  enterStart: 'Enter a start date and time.',
  enterEnd: 'Enter an end date and time.',
  chooseZone: 'Choose a time zone.',
  landsBeforeTakeOff: 'The flight lands before it takes off. Check the times and time zones.',
  endBeforeStart: 'The end is before the start.',
  endAfterStart: 'The end must be after the start.',
  tooLong: 'That is longer than a trip can be.',
  chooseCurrency: 'Choose a currency for the cost.',
  negativeCost: 'A planned cost can’t be negative.',
  chooseBooking: 'Choose whether it is booked.',
  dateOrEmpty: 'Enter a date, or leave it empty.',
  bothDateAndTime: 'Enter both a date and a time.',
  dateAndMaybeTime: 'Enter a date, and a time if you know it.',
  checkOutBeforeCheckIn: 'Check-out is before check-in.',
  mealSameDay: 'A meal ends the day it starts: pick an end time after the start.',
  choosePayBy: 'Choose when you’ll pay.',
  paidUnreadable: 'Enter what you’ve paid, or leave it empty.',
  paidOnlyPayLater: 'Only a booking you’ll pay later can be part paid.',
  costFirst: 'Enter the cost first.',
  wholeCost: 'That’s the whole cost. Choose Paid in full instead.',
  moreThanCost: 'That’s more than the cost.',
  pasteInsteadTitle: 'Paste a booking instead?',
  pasteInsteadBody: 'What you’ve typed in this form won’t be kept.',
  pasteInsteadConfirm: 'Paste a booking',
  likedStays: 'Stays you liked:',
  notAgain: (title: string, note: string) =>
    `You marked “${title}” Not again after an earlier stay in this town${note ? `: “${note}”` : '.'}`,
} as const;

/** What a field is called in the general text messages. */
const WHAT = {
  title: 'a title',
  bookingRef: 'the booking reference',
  address: 'the address',
  placeName: 'the name of the place',
  driverName: 'the driver’s name',
} as const;

// ---------------------------------------------------------------------------------------------
// The form

export interface PlanForm {
  type: ItemType | '';
  /** A transfer's subtype ('' reads as Car). */
  subtype: string;
  title: string;
  /** Where a journey leaves from (travel plans only). */
  fromTown: TownOption | null;
  /** A journey's destination, or where any other plan happens. */
  town: TownOption | null;
  address: string;
  /** The name of the place of a meal. */
  placeName: string;
  startDate: string;
  /** 'HH:MM', or '' when the start time is not given. */
  startTime: string;
  startTz: string;
  endDate: string;
  /** 'HH:MM', or '' when the end time is not given. */
  endTime: string;
  endTz: string;
  /** The planned cost as typed. */
  cost: string;
  currency: string;
  booking: BookingStatus | '';
  /** The user picked the booking state (so switching kind or subtype keeps it). */
  bookingChosen: boolean;
  bookingRef: string;
  cancelBy: string;
  /** A booked plan paid later (else paid in full). */
  payLater: boolean;
  payBy: string;
  /** The part already paid, as typed. */
  paid: string;
  paidBy: Id | null;
  driverName: string;
  driverPhone: string;
  notes: string;
  /** A start time the dialog was opened with; switching kind keeps it as the default. */
  presetTime: string;
  /** Date and time boxes holding something half-typed (their text then reads as empty). */
  partial: Partial<Record<'start' | 'end' | 'cancelBy' | 'payBy', boolean>>;
}

/** The fields of the form, in the order they are checked (the first bad one takes the focus). */
export const PLAN_FIELDS = [
  'type',
  'subtype',
  'title',
  'fromTown',
  'town',
  'start',
  'end',
  'startTz',
  'endTz',
  'cost',
  'booking',
  'bookingRef',
  'cancelBy',
  'payBy',
  'paid',
  'paidBy',
  'placeName',
  'address',
  'driverName',
  'driverPhone',
  'notes',
] as const;
export type PlanField = (typeof PLAN_FIELDS)[number];
export type PlanErrors = Partial<Record<PlanField, string>>;

/** What the dialog knows of the trip and its records. */
export interface PlanFormContext {
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date' | 'main_currency'>;
  /** The trip's plans (deleted ones are ignored). */
  plans: readonly ItemRow[];
  /** A saved town by id. */
  city: (id: Id) => CityRow | undefined;
  /** The setting `home_tz` ('' or unknown reads as Asia/Kolkata). */
  homeZone?: string | null;
}

/**
 * Fields another part of the application fills in when it opens the dialog (quick add, the
 * booking reader, a fix of the journey check): any plan fields, with towns either as `city`
 * ids or as picker options (`fromTown`, `town`) not saved yet. Times left out keep the
 * defaults; a start or end time given here counts as given unless its flag says otherwise.
 */
export interface PlanPrefill extends Partial<Omit<ItemRow, 'start_local' | 'end_local'>> {
  start_local?: string | null;
  end_local?: string | null;
  fromTown?: TownOption | null;
  town?: TownOption | null;
}

/** How the dialog was asked to open. */
export interface PlanRequest {
  /** The preset day ('YYYY-MM-DD'); the trip's first day when not given. */
  day?: string | null;
  kind?: ItemType | null;
  /** A preset start time ('HH:MM'), which counts as given. */
  time?: string | null;
  prefill?: PlanPrefill | null;
}

function homeZoneOf(ctx: PlanFormContext): string {
  const z = ctx.homeZone ? currentZoneName(ctx.homeZone) : '';
  return z && isValidZone(z) ? z : DEFAULT_HOME_ZONE;
}

function optionOf(ctx: PlanFormContext, id: Id | null | undefined): TownOption | null {
  if (!id) return null;
  const c = ctx.city(id);
  return c && c.deleted_at === null ? cityOption(c) : null;
}

const HHMM = /^([01]\d|2[0-3]):[0-5]\d$/;

/** A clock time as the form takes it ('HH:MM'). */
export function isClock(text: string): boolean {
  return HHMM.test(text);
}

/** The clock a plan of a kind keeps when its start time is not given. */
function hiddenStart(type: ItemType | ''): string {
  return type === 'stay' ? CHECK_IN_TIME : type === 'food' ? MEAL_START_TIME : DEFAULT_START_TIME;
}

/** The default times of a kind on a date, as form fields (times given only where they are). */
function defaultFormTimes(type: ItemType, date: string, tz: string, presetTime: string): Pick<PlanForm, 'startDate' | 'startTime' | 'endDate' | 'endTime'> {
  if (type === 'stay') {
    return { startDate: date, startTime: presetTime, endDate: addDays(date, 1), endTime: '' };
  }
  const start = joinLocal(date, presetTime || hiddenStart(type));
  const end = addMinutes(start, tz, KINDS[type].minutes);
  if (isTravel({ type })) {
    return { startDate: date, startTime: timePart(start), endDate: datePart(end), endTime: timePart(end) };
  }
  return { startDate: date, startTime: presetTime, endDate: datePart(end), endTime: '' };
}

/** The form of a new plan: defaults by kind and day, then whatever the prefill gives. */
export function newPlanForm(ctx: PlanFormContext, request: PlanRequest = {}): PlanForm {
  const pre = request.prefill ?? {};
  const type: ItemType = isItemType(pre.type) ? pre.type : isItemType(request.kind) ? request.kind : 'activity';
  const preDate = pre.start_local && isValidLocal(pre.start_local) ? datePart(pre.start_local) : null;
  const day = request.day && isValidDate(request.day) ? request.day : preDate ?? ctx.trip.start_date;
  const dayTownId = townOfDate(ctx.plans.filter((p) => p.trip_id === ctx.trip.id), day);
  const dayTown = optionOf(ctx, dayTownId);
  const zone = dayTown ? currentZoneName(dayTown.tz) : homeZoneOf(ctx);
  const presetTime = request.time && isClock(request.time) ? request.time : '';
  const travel = isTravel({ type });
  const form: PlanForm = {
    type,
    subtype: '',
    title: '',
    fromTown: travel ? dayTown : null,
    town: travel ? null : dayTown,
    address: '',
    placeName: '',
    ...defaultFormTimes(type, day, zone, presetTime),
    startTz: zone,
    endTz: zone,
    cost: '',
    currency: ctx.trip.main_currency,
    booking: defaultBooking(type),
    bookingChosen: false,
    bookingRef: '',
    cancelBy: '',
    payLater: false,
    payBy: '',
    paid: '',
    paidBy: null,
    driverName: '',
    driverPhone: '',
    notes: '',
    presetTime,
    partial: {},
  };
  return applyPrefill(form, pre, ctx);
}

function applyPrefill(form: PlanForm, pre: PlanPrefill, ctx: PlanFormContext): PlanForm {
  const f = { ...form };
  if (pre.subtype !== undefined && f.type === 'transfer') f.subtype = pre.subtype ?? '';
  if (pre.title !== undefined) f.title = pre.title ?? '';
  // Towns: options win over ids; a town given for one end of a journey leaves the other alone.
  const from = pre.fromTown !== undefined ? pre.fromTown : pre.from_city_id !== undefined ? optionOf(ctx, pre.from_city_id) : undefined;
  const to = pre.town !== undefined ? pre.town : pre.city_id !== undefined ? optionOf(ctx, pre.city_id) : undefined;
  if (isTravel(f as { type: ItemType })) {
    if (from !== undefined) f.fromTown = from;
    if (to !== undefined) f.town = to;
  } else if (to !== undefined) {
    f.town = to;
  }
  if (from !== undefined && isTravel(f as { type: ItemType }) && from) f.startTz = currentZoneName(from.tz);
  if (to) {
    f.endTz = currentZoneName(to.tz);
    if (!isTravel(f as { type: ItemType })) f.startTz = f.endTz;
  }
  if (pre.start_tz) f.startTz = currentZoneName(pre.start_tz);
  if (pre.end_tz) f.endTz = currentZoneName(pre.end_tz);
  if (!isTravel(f as { type: ItemType })) f.endTz = f.startTz;
  const travel = isTravel(f as { type: ItemType });
  if (pre.start_local && isValidLocal(pre.start_local)) {
    const given = travel || (pre.start_time_set ?? 1) === 1;
    f.startDate = datePart(pre.start_local);
    f.startTime = given ? timePart(pre.start_local) : '';
    if (!pre.end_local) {
      // keep the default length after the new start
      const times = defaultFormTimes(f.type as ItemType, f.startDate, f.startTz, f.startTime);
      f.endDate = times.endDate;
      f.endTime = travel ? times.endTime : '';
    }
  }
  if (pre.end_local && isValidLocal(pre.end_local)) {
    const given = travel || (pre.end_time_set ?? 1) === 1;
    f.endDate = datePart(pre.end_local);
    f.endTime = given ? timePart(pre.end_local) : '';
  }
  if (pre.address !== undefined) f.address = pre.address ?? '';
  if (pre.place_name !== undefined) f.placeName = pre.place_name ?? '';
  if (pre.planned_currency) f.currency = pre.planned_currency;
  if (pre.planned_minor != null) f.cost = amountText(pre.planned_minor, f.currency);
  if (pre.booking_status) {
    f.booking = pre.booking_status;
    f.bookingChosen = true;
  } else if (f.type === 'transfer') {
    f.booking = defaultBooking('transfer', f.subtype);
  }
  if (pre.booking_ref !== undefined) {
    f.bookingRef = pre.booking_ref ?? '';
    if (!pre.booking_status) f.booking = bookingAfterReference(f.booking as BookingStatus, f.bookingRef);
  }
  if (pre.cancel_by) f.cancelBy = pre.cancel_by;
  if (pre.pay_by) {
    f.payLater = true;
    f.payBy = pre.pay_by;
  }
  if (pre.paid_minor != null) f.paid = amountText(pre.paid_minor, f.currency);
  if (pre.paid_by !== undefined) f.paidBy = pre.paid_by ?? null;
  if (pre.driver_name !== undefined) f.driverName = pre.driver_name ?? '';
  if (pre.driver_phone !== undefined) f.driverPhone = pre.driver_phone ?? '';
  if (pre.notes !== undefined) f.notes = pre.notes ?? '';
  return f;
}

function amountText(minor: number, currency: string): string {
  return amountFieldText(minor, currency || 'XXX');
}

/** The form of an existing plan. */
export function planFormFromRow(row: ItemRow, ctx: Pick<PlanFormContext, 'city'>): PlanForm {
  const travel = isTravel(row);
  const currency = row.planned_currency ?? '';
  const opt = (id: Id | null) => optionOf(ctx as PlanFormContext, id);
  return {
    type: row.type,
    subtype: row.type === 'transfer' ? row.subtype : '',
    title: row.title,
    fromTown: travel ? opt(row.from_city_id) : null,
    town: opt(row.city_id),
    address: row.address,
    placeName: row.place_name,
    startDate: datePart(row.start_local),
    startTime: travel || row.start_time_set ? timePart(row.start_local) : '',
    startTz: currentZoneName(row.start_tz),
    endDate: datePart(row.end_local),
    endTime: travel || row.end_time_set ? timePart(row.end_local) : '',
    endTz: currentZoneName(row.end_tz),
    cost: row.planned_minor == null ? '' : amountText(row.planned_minor, currency),
    currency,
    booking: row.booking_status,
    bookingChosen: true,
    bookingRef: row.booking_ref,
    cancelBy: row.cancel_by ?? '',
    payLater: row.pay_by !== null,
    payBy: row.pay_by ?? '',
    paid: row.paid_minor == null ? '' : amountText(row.paid_minor, currency),
    paidBy: row.paid_by,
    driverName: row.driver_name,
    driverPhone: row.driver_phone,
    notes: row.notes,
    presetTime: '',
    partial: {},
  };
}

// ---------------------------------------------------------------------------------------------
// Changes the user makes

/**
 * Switching kind. The towns move between departure and destination as the kinds need (a plan's
 * place becomes a journey's departure; a journey's destination, else its departure, becomes
 * the place), and the zones follow them. On a new plan the booking state goes back to the
 * kind's default unless the user chose one, and the times and time-given flags to the kind's
 * defaults on the chosen day.
 */
export function switchKind(form: PlanForm, type: ItemType, isNew: boolean): PlanForm {
  if (form.type === type) return form;
  const f: PlanForm = { ...form, type };
  const was = form.type !== '' && isTravel({ type: form.type });
  const now = isTravel({ type });
  if (!was && now) {
    f.fromTown = form.town;
    f.town = null;
    if (form.town) f.startTz = currentZoneName(form.town.tz);
    f.endTz = f.startTz;
  } else if (was && !now) {
    f.town = form.town ?? form.fromTown;
    f.fromTown = null;
    if (f.town) f.startTz = currentZoneName(f.town.tz);
    f.endTz = f.startTz;
  }
  if (type !== 'transfer') f.subtype = '';
  if (isNew) {
    if (!form.bookingChosen) f.booking = defaultBooking(type, f.subtype);
    const date = isValidDate(form.startDate) ? form.startDate : null;
    if (date) Object.assign(f, defaultFormTimes(type, date, f.startTz, form.presetTime));
  }
  return f;
}

/** Choosing a transfer's subtype: a walk on a new plan needs no booking unless one was chosen. */
export function changeSubtype(form: PlanForm, subtype: string, isNew: boolean): PlanForm {
  const f = { ...form, subtype };
  if (isNew && form.type === 'transfer') f.booking = bookingAfterSubtype('transfer', subtype, form.booking || 'to_book', form.bookingChosen);
  return f;
}

/** The user picks a booking state. */
export function changeBooking(form: PlanForm, booking: BookingStatus): PlanForm {
  return { ...form, booking, bookingChosen: true };
}

/** Typing a reference into a plan still to book marks it booked. */
export function changeReference(form: PlanForm, bookingRef: string): PlanForm {
  if (form.booking === '') return { ...form, bookingRef };
  const booking = bookingAfterReference(form.booking, bookingRef);
  return { ...form, bookingRef, booking, bookingChosen: form.bookingChosen || booking !== form.booking };
}

/**
 * Ticking "Pay later": the pay-by date starts as the trip's first day, or the plan's own date
 * when that is earlier.
 */
export function changePayLater(form: PlanForm, payLater: boolean, tripStart: string): PlanForm {
  if (!payLater) return { ...form, payLater };
  let payBy = form.payBy;
  if (!isValidDate(payBy)) payBy = isValidDate(form.startDate) && form.startDate < tripStart ? form.startDate : tripStart;
  return { ...form, payLater, payBy };
}

/** Picking where a journey leaves from: the start zone follows the town. */
export function pickFromTown(form: PlanForm, town: TownOption | null): PlanForm {
  const f = { ...form, fromTown: town };
  if (town) {
    f.startTz = currentZoneName(town.tz);
    if (!form.town) f.endTz = f.startTz;
  }
  return f;
}

/** Picking a journey's destination (its end zone follows) or any other plan's place (both zones). */
export function pickTown(form: PlanForm, town: TownOption | null): PlanForm {
  const f = { ...form, town };
  if (town) {
    f.endTz = currentZoneName(town.tz);
    if (form.type === '' || !isTravel({ type: form.type })) f.startTz = f.endTz;
  }
  return f;
}

/** The clock a plan keeps when its end time is not given (as far as the form can tell). */
function hiddenEnd(form: PlanForm): string {
  if (form.type === 'stay') return CHECK_OUT_TIME;
  const start = joinLocal(form.startDate, form.startTime || hiddenStart(form.type));
  const minutes = form.type === '' ? 60 : KINDS[form.type].minutes;
  return isValidLocal(start) ? timePart(addMinutes(start, form.startTz, minutes)) : DEFAULT_START_TIME;
}

/**
 * Moving the start (its date, time or both) moves the end with it. For a plan that is not
 * travel and either has no start time or starts and ends on one day, the end keeps its clock
 * time and its offset in days; otherwise it keeps the same duration, in its own zone. A meal
 * whose end would fall on another day stays on the start's day.
 */
export function moveStart(form: PlanForm, next: { startDate?: string; startTime?: string }): PlanForm {
  const f: PlanForm = { ...form, ...next };
  if (form.type === '' || !isValidDate(form.endDate)) return f;
  const oldStart = joinLocal(form.startDate, form.startTime || hiddenStart(form.type));
  const newStart = joinLocal(f.startDate, f.startTime || hiddenStart(form.type));
  if (!isValidLocal(oldStart) || !isValidLocal(newStart) || oldStart === newStart) return f;
  if (form.startTime !== '' && !isClock(form.startTime)) return f;
  if (f.startTime !== '' && !isClock(f.startTime)) return f;
  const travel = isTravel({ type: form.type });
  if (!travel && (form.startTime === '' || form.startDate === form.endDate)) {
    f.endDate = addDays(f.startDate, daysBetween(form.startDate, form.endDate));
  } else {
    const oldEnd = joinLocal(form.endDate, form.endTime || hiddenEnd(form));
    if (!isValidLocal(oldEnd) || (form.endTime !== '' && !isClock(form.endTime))) return f;
    const s0 = toInstant(oldStart, form.startTz);
    const e0 = toInstant(oldEnd, form.endTz);
    const s1 = toInstant(newStart, f.startTz);
    if (Number.isNaN(s0) || Number.isNaN(e0) || Number.isNaN(s1)) return f;
    const end = toLocal(s1 + (e0 - s0), form.endTz);
    f.endDate = datePart(end);
    if (form.endTime !== '') f.endTime = timePart(end);
  }
  if (form.type === 'food' && f.endDate !== f.startDate) f.endDate = f.startDate;
  return f;
}

// ---------------------------------------------------------------------------------------------
// What the dialog shows

export interface PlanFieldsShown {
  subtype: boolean;
  fromTown: boolean;
  placeName: boolean;
  address: boolean;
  driver: boolean;
  /** Cancel-by, paid in full or pay later: booked plans. */
  bookedDetails: boolean;
  /** Pay-by and part paid. */
  payLater: boolean;
  payer: boolean;
}

/** Which fields apply to the form as it stands. `travellers` is the trip's number of travellers. */
export function fieldsShown(form: PlanForm, travellers: number): PlanFieldsShown {
  const type = form.type;
  const travel = type !== '' && isTravel({ type });
  const booked = form.booking === 'booked';
  const cost = parseAmountField(form.cost, form.currency || 'XXX');
  return {
    subtype: type === 'transfer',
    fromTown: travel,
    placeName: type === 'food',
    address: type !== 'flight',
    driver: type !== '' && hasDriver({ type, subtype: form.subtype }),
    bookedDetails: booked,
    payLater: booked && form.payLater,
    payer: travellers > 1 && form.booking !== 'to_book' && form.booking !== '' && cost.ok && cost.value !== null && cost.value > 0,
  };
}

/** What a town field is called for a kind. */
export function townLabel(type: ItemType | ''): string {
  if (type === 'flight' || type === 'transfer') return 'To';
  if (type === 'stay') return 'Town';
  return 'Where';
}

/**
 * The title a plan gets when its title is left empty: "Flight to {town}", "Walk to {town}",
 * the transfer's subtype (or Car) followed by " to " and the town, or "Free time"; null when
 * none applies (a title must then be typed).
 */
export function madeTitle(form: Pick<PlanForm, 'type' | 'subtype' | 'town'>): string | null {
  const town = form.town?.name.trim();
  if (form.type === 'flight') return town ? `Flight to ${town}` : null;
  if (form.type === 'transfer') {
    if (!town) return null;
    if (isWalk({ type: 'transfer', subtype: form.subtype })) return `Walk to ${town}`;
    return `${form.subtype || 'Car'} to ${town}`;
  }
  if (form.type === 'free') return 'Free time';
  return null;
}

/** True when the form differs from the one the dialog opened with (something was typed). */
export function formChanged(a: PlanForm, b: PlanForm): boolean {
  for (const k of Object.keys(a) as (keyof PlanForm)[]) {
    const x = a[k];
    const y = b[k];
    if (k === 'partial') {
      if (JSON.stringify(x) !== JSON.stringify(y)) return true;
    } else if (k === 'fromTown' || k === 'town') {
      if (((x as TownOption | null)?.key ?? null) !== ((y as TownOption | null)?.key ?? null)) return true;
    } else if (x !== y) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Checks and the fields to save

/** The fields a saved plan gets from the form (towns are resolved by the caller). */
export interface PlanValues {
  type: ItemType;
  subtype: string;
  title: string;
  address: string;
  place_name: string;
  start_local: string;
  start_tz: string;
  end_local: string;
  end_tz: string;
  start_time_set: 0 | 1;
  end_time_set: 0 | 1;
  planned_minor: number | null;
  planned_currency: string | null;
  booking_status: BookingStatus;
  booking_ref: string;
  cancel_by: string | null;
  pay_by: string | null;
  paid_minor: number | null;
  paid_by: Id | null;
  driver_name: string;
  driver_phone: string;
  notes: string;
}

export type PlanRead =
  | { ok: true; values: PlanValues; fromTown: TownOption | null; town: TownOption | null }
  | { ok: false; errors: PlanErrors; first: PlanField };

const PHONE_CHARS = /^\+?[0-9 ()./-]*$/;

/**
 * A phone number: 6 to 15 digits in at most 25 characters of digits, blanks, brackets, dots,
 * slashes and dashes, with an optional leading +. Empty is fine (the number is optional).
 */
export function isPhone(text: string): boolean {
  const t = text.trim();
  if (t === '') return true;
  if (t.length > 25 || !PHONE_CHARS.test(t)) return false;
  const digits = t.replace(/\D/g, '').length;
  return digits >= 6 && digits <= 15;
}

interface Moment {
  /** 'YYYY-MM-DDTHH:MM' with the usual clock when the time was not given. */
  local: string;
  given: boolean;
}

/** Reads a date and time pair; an error sentence, null for "nothing typed", or the moment. */
function readMoment(date: string, time: string, travel: boolean, hidden: string, partial = false): Moment | string | null {
  const d = date.trim();
  const t = time.trim();
  const half = travel ? PLAN_FORM_TEXT.bothDateAndTime : PLAN_FORM_TEXT.dateAndMaybeTime;
  if (partial) return half;
  if (d === '' && t === '') return null;
  if (!isValidDate(d)) return half;
  if (t === '') return travel ? half : { local: joinLocal(d, hidden), given: false };
  if (!isClock(t)) return half;
  return { local: joinLocal(d, t), given: true };
}

/**
 * Checks the form and works out the fields to save, by the save-time rules: a plan that is not
 * travel or a stay and has no end time ends its default length after the start (a meal that
 * would cross midnight ends at 23:59); with no start time but an end time on the same day that
 * is not after the start, it starts at 00:00; an empty title is made from the towns where one
 * applies. Every problem is reported under its field.
 */
export function readPlanForm(form: PlanForm, travellers = 1): PlanRead {
  const errors: PlanErrors = {};
  const shown = fieldsShown(form, travellers);
  const type = form.type;
  if (type === '') errors.type = PLAN_FORM_TEXT.chooseType;
  const travel = type !== '' && isTravel({ type });

  // title and texts
  let title = form.title.trim();
  if (title === '') title = (type !== '' && madeTitle(form)) || '';
  if (title === '') errors.title = PLAN_FORM_TEXT.enter(WHAT.title);
  else if (title.length > TITLE_MAX) errors.title = PLAN_FORM_TEXT.keepUnder(WHAT.title, TITLE_MAX);
  const ref = form.bookingRef.trim();
  if (ref.length > REFERENCE_MAX) errors.bookingRef = PLAN_FORM_TEXT.keepUnder(WHAT.bookingRef, REFERENCE_MAX);
  const address = shown.address ? form.address.trim() : '';
  if (address.length > ADDRESS_MAX) errors.address = PLAN_FORM_TEXT.keepUnder(WHAT.address, ADDRESS_MAX);
  const placeName = shown.placeName ? form.placeName.trim() : '';
  if (placeName.length > PLACE_NAME_MAX) errors.placeName = PLAN_FORM_TEXT.keepUnder(WHAT.placeName, PLACE_NAME_MAX);
  const driverName = shown.driver ? form.driverName.trim() : '';
  const driverPhone = shown.driver ? form.driverPhone.trim() : '';
  if (driverName.length > DRIVER_MAX) errors.driverName = PLAN_FORM_TEXT.keepUnder(WHAT.driverName, DRIVER_MAX);
  if (!isPhone(driverPhone)) errors.driverPhone = PLAN_FORM_TEXT.phone;
  if (form.notes.length > NOTES_MAX) errors.notes = PLAN_FORM_TEXT.notes(NOTES_MAX);

  // zones
  const startTz = currentZoneName(form.startTz.trim());
  const endTz = travel ? currentZoneName(form.endTz.trim()) : startTz;
  if (!startTz || !isValidZone(startTz)) errors.startTz = PLAN_FORM_TEXT.chooseZone;
  if (travel && (!endTz || !isValidZone(endTz))) errors.endTz = PLAN_FORM_TEXT.chooseZone;
  const zonesOk = !errors.startTz && !errors.endTz;

  // times
  let startLocal = '';
  let endLocal = '';
  let startSet: 0 | 1 = 0;
  let endSet: 0 | 1 = 0;
  if (type !== '') {
    const start = readMoment(form.startDate, form.startTime, travel, hiddenStart(type), form.partial.start);
    if (start === null) errors.start = PLAN_FORM_TEXT.enterStart;
    else if (typeof start === 'string') errors.start = start;
    const end = readMoment(form.endDate, form.endTime, travel, type === 'stay' ? CHECK_OUT_TIME : '00:00', form.partial.end);
    const needsEnd = travel || type === 'stay';
    if (end === null && needsEnd) errors.end = PLAN_FORM_TEXT.enterEnd;
    else if (typeof end === 'string') {
      // a half-typed end of a plan that ends by its default length is still a typing slip
      errors.end = end;
    }
    if (typeof start === 'object' && start !== null) {
      startLocal = start.local;
      startSet = start.given || travel ? 1 : 0;
      if (typeof end === 'object' && end !== null && (needsEnd || end.given)) {
        endLocal = end.local;
        endSet = end.given || travel ? 1 : 0;
      }
      if (zonesOk && !errors.end) {
        const r = timesOf(type, startLocal, startTz, startSet, endLocal, endTz, endSet);
        if (typeof r === 'string') errors.end = r;
        else ({ startLocal, endLocal } = r);
      }
    }
  }

  // cost
  let cost: number | null = null;
  const currency = form.currency.trim().toUpperCase();
  if (form.cost.trim() !== '') {
    if (!isCurrency(currency)) errors.cost = PLAN_FORM_TEXT.chooseCurrency;
    else {
      const c = parseAmountField(form.cost, currency, { negative: true });
      if (!c.ok) errors.cost = c.error;
      else if (c.value !== null && c.value < 0) errors.cost = PLAN_FORM_TEXT.negativeCost;
      else cost = c.value;
    }
  }

  // booking
  if (form.booking === '') errors.booking = PLAN_FORM_TEXT.chooseBooking;
  const booked = form.booking === 'booked';
  let cancelBy: string | null = null;
  let payBy: string | null = null;
  let paid: number | null = null;
  if (booked) {
    const cb = form.cancelBy.trim();
    if (form.partial.cancelBy) errors.cancelBy = PLAN_FORM_TEXT.dateOrEmpty;
    else if (cb !== '') {
      if (isValidDate(cb)) cancelBy = cb;
      else errors.cancelBy = PLAN_FORM_TEXT.dateOrEmpty;
    }
    if (form.payLater) {
      const pb = form.payBy.trim();
      if (isValidDate(pb) && !form.partial.payBy) payBy = pb;
      else errors.payBy = PLAN_FORM_TEXT.choosePayBy;
    }
    const pt = form.paid.trim();
    if (pt !== '') {
      const p = currency ? parseAmountField(pt, currency) : parseAmount(pt, 'XXX');
      if (!p.ok || p.value === null || p.value < 0) errors.paid = PLAN_FORM_TEXT.paidUnreadable;
      else if (!form.payLater) errors.paid = PLAN_FORM_TEXT.paidOnlyPayLater;
      else if (cost === null) errors.paid = PLAN_FORM_TEXT.costFirst;
      else if (p.value === cost) errors.paid = PLAN_FORM_TEXT.wholeCost;
      else if (p.value > cost) errors.paid = PLAN_FORM_TEXT.moreThanCost;
      else if (p.value > 0) paid = p.value;
    }
  }

  const first = PLAN_FIELDS.find((f) => errors[f] !== undefined);
  if (first !== undefined) return { ok: false, errors, first };

  const t = type as ItemType;
  const values: PlanValues = {
    type: t,
    subtype: t === 'transfer' ? form.subtype : '',
    title,
    address,
    place_name: placeName,
    start_local: startLocal,
    start_tz: startTz,
    end_local: endLocal,
    end_tz: endTz,
    start_time_set: startSet,
    end_time_set: endSet,
    planned_minor: cost,
    planned_currency: cost === null ? (currency || null) : currency,
    booking_status: form.booking as BookingStatus,
    booking_ref: ref,
    cancel_by: cancelBy,
    pay_by: payBy,
    paid_minor: paid,
    paid_by: shown.payer ? form.paidBy : null,
    driver_name: driverName,
    driver_phone: driverPhone,
    notes: form.notes,
  };
  return { ok: true, values, fromTown: travel ? form.fromTown : null, town: form.town };
}

/**
 * The stored start and end of a plan by its kind, or the sentence of the check that fails.
 * `endLocal` is '' when a plan that is not travel or a stay has no end given.
 */
function timesOf(
  type: ItemType,
  startLocal: string,
  startTz: string,
  startSet: 0 | 1,
  endLocal: string,
  endTz: string,
  endSet: 0 | 1,
): { startLocal: string; endLocal: string } | string {
  const minutes = KINDS[type].minutes;
  if (type !== 'stay' && !isTravel({ type }) && endSet === 0) {
    // ends its default length after the start; a meal that would cross midnight ends at 23:59
    let end = addMinutes(startLocal, startTz, minutes);
    if (type === 'food' && datePart(end) !== datePart(startLocal)) end = joinLocal(datePart(startLocal), '23:59');
    return { startLocal, endLocal: end };
  }
  const startDate = datePart(startLocal);
  const endDate = datePart(endLocal);
  if (type !== 'stay' && !isTravel({ type }) && startSet === 0 && endDate === startDate && endLocal <= startLocal) {
    startLocal = joinLocal(startDate, '00:00');
  }
  const s = toInstant(startLocal, startTz);
  const e = toInstant(endLocal, endTz);
  if (type === 'flight') {
    if (e < s) return PLAN_FORM_TEXT.landsBeforeTakeOff;
    if (e === s) return PLAN_FORM_TEXT.endAfterStart;
  } else if (type === 'transfer') {
    if (e <= s) return PLAN_FORM_TEXT.endAfterStart;
  } else if (type === 'stay') {
    if (endDate < startDate) return PLAN_FORM_TEXT.checkOutBeforeCheckIn;
    // a same-day stay with a time left out keeps the usual times, which may cross
    if (e <= s && (endDate !== startDate || (startSet === 1 && endSet === 1))) return PLAN_FORM_TEXT.endAfterStart;
  } else if (type === 'food') {
    if (endDate !== startDate || e <= s) return PLAN_FORM_TEXT.mealSameDay;
  } else if (e < s) {
    return PLAN_FORM_TEXT.endBeforeStart;
  }
  if (e - s > LONGEST_PLAN_DAYS * 86_400_000) return PLAN_FORM_TEXT.tooLong;
  return { startLocal, endLocal };
}

/**
 * The record fields of a saved plan: the form's values over the plan as it was (or a new
 * plan's defaults), with the towns' `city` ids, tidied so that fields kept only under a
 * condition are cleared when it no longer holds.
 */
export function planRecord(
  values: PlanValues,
  towns: { fromCityId: Id | null; cityId: Id | null },
  before: ItemRow | null,
  tripId: Id,
): Omit<ItemRow, 'id' | 'created_at' | 'updated_at' | 'deleted_at'> {
  const base = {
    trip_id: tripId,
    status: before?.status ?? 'planned',
    unplanned: before?.unplanned ?? 0,
    actual_start: before?.actual_start ?? null,
    actual_end: before?.actual_end ?? null,
    stay_verdict: before?.stay_verdict ?? null,
    stay_note: before?.stay_note ?? '',
  } as const;
  return tidyPlan({
    ...base,
    ...values,
    from_city_id: towns.fromCityId,
    city_id: towns.cityId,
  });
}

// ---------------------------------------------------------------------------------------------
// Stays liked before

export interface LikedStay {
  title: string;
  address: string;
  verdict: StayVerdict;
  note: string;
  /** The stay the suggestion comes from. */
  id: Id;
}

/** A saved town is the picked town: the same record, geoname id, or name and country. */
function isTown(c: CityRow | undefined, town: TownOption): boolean {
  if (!c || c.deleted_at !== null) return false;
  if (town.cityId && c.id === town.cityId) return true;
  if (town.geonameId !== null && c.geoname_id === town.geonameId) return true;
  return normalizeName(c.name) === normalizeName(town.name) && c.country.toUpperCase() === town.country.toUpperCase();
}

function staysWithVerdict(items: readonly ItemRow[], city: (id: Id) => CityRow | undefined, town: TownOption, except: Id | null): ItemRow[] {
  return items
    .filter(
      (p) =>
        p.type === 'stay' &&
        p.deleted_at === null &&
        p.stay_verdict !== null &&
        p.id !== except &&
        !!p.city_id &&
        isTown(city(p.city_id), town),
    )
    .sort((a, b) => (a.start_local < b.start_local ? 1 : a.start_local > b.start_local ? -1 : 0));
}

/**
 * Earlier stays in the same town the user marked "Stay again" or "Maybe": Stay again first,
 * then Maybe, the latest first within each, one per title (ignoring case and blanks).
 */
export function likedStays(items: readonly ItemRow[], city: (id: Id) => CityRow | undefined, town: TownOption | null, except: Id | null = null): LikedStay[] {
  if (!town) return [];
  const out: LikedStay[] = [];
  const seen = new Set<string>();
  const stays = staysWithVerdict(items, city, town, except);
  for (const verdict of ['again', 'maybe'] as const) {
    for (const p of stays) {
      if (p.stay_verdict !== verdict) continue;
      const key = normalizeName(p.title);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ title: p.title.trim(), address: p.address, verdict, note: p.stay_note, id: p.id });
    }
  }
  return out;
}

/** The warning when the typed title is a stay in that town marked "Not again", else null. */
export function notAgainWarning(items: readonly ItemRow[], city: (id: Id) => CityRow | undefined, town: TownOption | null, title: string, except: Id | null = null): string | null {
  if (!town || title.trim() === '') return null;
  const key = normalizeName(title);
  if (key === '') return null;
  // the latest verdict on a stay of that name counts
  const match = staysWithVerdict(items, city, town, except).find((p) => normalizeName(p.title) === key);
  if (!match || match.stay_verdict !== 'not_again') return null;
  return PLAN_FORM_TEXT.notAgain(match.title.trim(), match.stay_note.trim());
}
