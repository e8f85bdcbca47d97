// Quick add: one typed line ("450 thb taxi", "dinner 8pm") read into an expense or a plan, and
// what the dialog needs to add the reading (the plan's date, zone, times and booking state).
//
// Pure functions of the line and a small context; nothing here touches the store or the host.

import type { BookingStatus, CategoryRow, CityRow, ExpenseRow, Id, ItemRow, ItemType, PayMethod, TripRow } from './records';
import { amountFieldText, formatAmount, isCurrency, parseAmount, type NumberFormat } from './money';
import type { ExpenseForm } from './money-edits';
import { toHome } from './money-trip';
import { defaultBooking, defaultTimes, kindLabel, tidyPlan, townOfDate } from './plans';
import { chooseTrip } from './trips';
import { addDays, clockText, datePart, dayText, isValidDate, joinLocal, timePart, type TimeFormat } from './time';

export const QUICK_ADD_TEXT = {
  empty: 'Type an expense like “450 thb taxi” or a plan like “dinner 8pm”.',
  nothing: 'Add an amount for an expense (450 thb taxi) or a time for a plan (dinner 8pm).',
  noteTooLong: 'Keep the note under 500 characters.',
  titleTooLong: 'Keep the title under 200 characters.',
  zero: 'The amount can’t be zero.',
  clickOutside: 'Press Enter to add it, or Esc to close without adding.',
  summaryOnly: 'This past trip only keeps a summary, so it has no expenses or plans. Use Edit trip to change its total.',
  noTrip: 'Create a trip first, then quick-add expenses and plans to it.',
} as const;

/** The lines the dialog offers as examples. */
export const QUICK_ADD_EXAMPLES: readonly string[] = [
  '450 thb taxi',
  'lunch 600 card',
  '200 snacks yesterday',
  'dinner 8pm',
  'museum 10:30',
  'taxi to airport 6am',
];

export const NOTE_MAX = 500;
export const TITLE_MAX = 200;

export interface QuickAddContext {
  /** The trip's main currency: amounts without a currency are in it. */
  mainCurrency: string;
  homeCurrency: string;
  /** The categories; deleted ones are ignored. */
  categories: readonly Pick<CategoryRow, 'id' | 'name' | 'deleted_at'>[];
  /** Today's date. */
  today: string;
  /** The date an expense gets when the line names none (today, but not after the trip's last day). */
  defaultDate: string;
  tripStart: string;
  tripEnd: string;
}

export type QuickAddResult =
  | { kind: 'none'; error: string }
  | {
      kind: 'expense';
      amountMinor: number;
      currency: string;
      categoryId: Id;
      method: PayMethod;
      date: string;
      note: string;
    }
  | { kind: 'item'; type: ItemType; title: string; time: string; date: string | null };

/** The default date of an expense: today, but not after the trip's last day. */
export function quickAddDefaultDate(today: string, tripEnd: string): string {
  return today > tripEnd ? tripEnd : today;
}

// ---------------------------------------------------------------------------------------------
// Word tables

const CATEGORY_WORDS: Readonly<Record<string, string>> = (() => {
  const table: [string, string][] = [
    ['cat-transport', 'taxi cab cabs grab uber ola bolt bus train metro mrt bts ferry boat tuk tuktuk auto rickshaw fuel petrol diesel parking toll transfer transport rental scooter bike'],
    ['cat-food', 'food lunch dinner breakfast brunch snack snacks coffee tea cafe drinks drink beer juice water meal restaurant icecream dessert groceries grocery'],
    ['cat-stay', 'hotel stay room resort hostel airbnb homestay villa'],
    ['cat-flights', 'flight flights airfare airline'],
    ['cat-activities', 'ticket tickets tour tours entry museum show park activity activities safari spa massage aquarium zoo temple cruise'],
    ['cat-shopping', 'shopping souvenir souvenirs gift gifts clothes market'],
    ['cat-visa', 'visa fee fees'],
    ['cat-insurance', 'insurance'],
  ];
  const out: Record<string, string> = {};
  for (const [id, words] of table) for (const w of words.split(' ')) out[w] = id;
  return out;
})();

const KIND_WORDS: Readonly<Record<string, ItemType>> = (() => {
  const out: Record<string, ItemType> = {};
  const table: [ItemType, string][] = [
    ['food', 'lunch dinner breakfast brunch food cafe coffee meal restaurant'],
    ['transfer', 'taxi cab train bus ferry transfer boat'],
    ['flight', 'flight'],
    ['free', 'rest nap free relax pool'],
  ];
  for (const [kind, words] of table) for (const w of words.split(' ')) out[w] = kind;
  return out;
})();

const METHOD_WORDS: Readonly<Record<string, PayMethod>> = {
  cash: 'cash',
  card: 'card',
  credit: 'card',
  debit: 'card',
  mastercard: 'card',
  amex: 'card',
  rupay: 'card',
  upi: 'upi',
  gpay: 'upi',
  phonepe: 'upi',
  paytm: 'upi',
  forex: 'forex_card',
  forexcard: 'forex_card',
};

/** Words after which "card" is a thing, not a way of paying. */
const NOT_A_PAYMENT_CARD = new Set('sim memory sd gift post greeting greetings playing key boarding scratch top-up topup'.split(' '));
/** Words after which "visa" means paying by card (the word is used up with it). */
const VISA_CARD_BEFORE = new Set('by via using with on'.split(' '));

/** Words after which a bare number is a label (room 204), when the line has a time. */
const LABEL_WORDS = new Set('room gate seat platform terminal row pier locker berth counter booth stall hall floor level #'.split(' '));

const SYMBOLS: Readonly<Record<string, string>> = { '₹': 'INR', $: 'USD', '€': 'EUR', '£': 'GBP', '฿': 'THB' };

/** Codes that are also ordinary words: they are currencies only when typed in capitals. */
const CAPITAL_ONLY = new Set('ALL CUP TOP TRY PEN MOP BAM SOS GEL MAD BOB NAD TMT SAR'.split(' '));

/** The currency a three-letter word names, or null; capital-only codes must be typed in capitals. */
export function currencyWord(typed: string): string | null {
  if (!/^[A-Za-z]{3}$/.test(typed)) return null;
  const code = typed.toUpperCase();
  if (!isCurrency(code)) return null;
  if (CAPITAL_ONLY.has(code) && typed !== code) return null;
  return code;
}

// ---------------------------------------------------------------------------------------------
// Reading

interface Word {
  /** As typed. */
  typed: string;
  /** Trailing punctuation removed, case kept (for capital-only codes). */
  bare: string;
  /** Lower case, trailing punctuation removed: what is matched. */
  match: string;
  used: boolean;
}

interface Amount {
  index: number;
  /** The number as typed (commas and point kept). */
  number: string;
  value: number;
  currency: string | null;
  /** Index of a separate currency word taken with it. */
  currencyIndex: number | null;
}

const NUMBER = '(?:\\d[\\d,]*(?:\\.\\d+)?|\\.\\d+)';
const SYMBOL_NUMBER = new RegExp(`^([₹$€£฿])?(${NUMBER})([₹$€£฿])?$`, 'u');
const CODE_NUMBER = new RegExp(`^([A-Za-z]{3})?(${NUMBER})([A-Za-z]{3})?$`);
const TIME_12H = /^(\d{1,2})(?:[:.](\d{2}))?(am|pm)$/;
const TIME_24H = /^(\d{1,2}):(\d{2})$/;
const TIME_AFTER_AT = /^(\d{1,2})(?:\.(\d{2}))?$/;
const QUARTER_TIME = /^(\d{1,2})\.(00|15|30|45)$/;

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** A comma before one or two final digits is a decimal comma ("12,50"), as amounts are parsed. */
const DECIMAL_COMMA = /^\d+,\d{1,2}$/;

/** The value of a typed number, for choosing the largest amount: "12,50" is 12.5, "1,200" is 1200. */
function numberValue(text: string): number {
  return Number(DECIMAL_COMMA.test(text) ? text.replace(',', '.') : text.replace(/,/g, ''));
}

/** Moves a bare or 24-hour-style morning time to the afternoon for dinner (1–11) and lunch (1–4). */
function afternoon(hour: number, words: readonly Word[]): number {
  const has = (w: string) => words.some((x) => x.match === w);
  if (has('dinner') && hour >= 1 && hour <= 11) return hour + 12;
  if (has('lunch') && hour >= 1 && hour <= 4) return hour + 12;
  return hour;
}

/** The year of the trip's first or last day that makes day/month a date within the trip, else the first valid one. */
function dayMonthDate(day: number, month: number, ctx: QuickAddContext): string | null {
  const years = [ctx.tripStart.slice(0, 4), ctx.tripEnd.slice(0, 4)];
  const candidates = years
    .map((y) => `${y}-${pad2(month)}-${pad2(day)}`)
    .filter((d) => isValidDate(d));
  const inside = candidates.find((d) => d >= ctx.tripStart && d <= ctx.tripEnd);
  return inside ?? candidates[0] ?? null;
}

function capitalise(text: string): string {
  return text === '' ? text : text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * Reads one quick-add line into an expense, a plan or a message. The words are matched in
 * lower case without trailing punctuation; a time, a date and an amount are each taken once,
 * then a method, a category and a plan kind; what is left is the note or the title.
 */
export function readQuickAdd(line: string, ctx: QuickAddContext): QuickAddResult {
  const text = String(line ?? '')
    .trim()
    .replace(/(\d)\s+(am|pm)(?![A-Za-z])/gi, '$1$2');
  if (text === '') return { kind: 'none', error: QUICK_ADD_TEXT.empty };

  const words: Word[] = text.split(/\s+/).map((typed) => {
    const bare = typed.replace(/[.,!?;:]+$/, '');
    return { typed, bare, match: bare.toLowerCase(), used: false };
  });

  // Time: the first one.
  let time: { hour: number; minute: number; indices: number[] } | null = null;
  for (let i = 0; i < words.length && time === null; i++) {
    const w = words[i]!.match;
    const afterAt = i > 0 && words[i - 1]!.match === 'at';
    let m = TIME_12H.exec(w);
    let hour = -1;
    let minute = 0;
    if (m) {
      const h = Number(m[1]);
      minute = m[2] ? Number(m[2]) : 0;
      if (h >= 1 && h <= 12 && minute < 60) hour = (h % 12) + (m[3] === 'pm' ? 12 : 0);
    } else if ((m = TIME_24H.exec(w))) {
      const h = Number(m[1]);
      minute = Number(m[2]);
      if (h <= 23 && minute <= 59) hour = afternoon(h, words);
    } else if (afterAt && (m = TIME_AFTER_AT.exec(w))) {
      const h = Number(m[1]);
      minute = m[2] ? Number(m[2]) : 0;
      if (h <= 23 && minute <= 59) hour = afternoon(h, words);
    }
    if (hour >= 0) time = { hour, minute, indices: afterAt ? [i - 1, i] : [i] };
  }
  if (time) for (const i of time.indices) words[i]!.used = true;

  // Date: the first one.
  let date: string | null = null;
  for (const w of words) {
    if (w.used) continue;
    const m = /^(\d{1,2})\/(\d{1,2})$/.exec(w.match);
    let found: string | null = null;
    if (m) found = dayMonthDate(Number(m[1]), Number(m[2]), ctx);
    else if (w.match === 'today') found = ctx.today;
    else if (w.match === 'yesterday') found = addDays(ctx.today, -1);
    if (found) {
      date = found;
      w.used = true;
      break;
    }
  }

  // Amounts.
  const amounts: Amount[] = [];
  for (let i = 0; i < words.length; i++) {
    const w = words[i]!;
    if (w.used) continue;
    let number: string | null = null;
    let currency: string | null = null;
    const s = SYMBOL_NUMBER.exec(w.bare);
    if (s && !(s[1] && s[3])) {
      number = s[2]!;
      const sym = s[1] ?? s[3];
      currency = sym ? SYMBOLS[sym]! : null;
    } else {
      const c = CODE_NUMBER.exec(w.bare);
      if (c && (c[1] === undefined) !== (c[3] === undefined)) {
        const code = currencyWord(c[1] ?? c[3]!);
        if (code) {
          number = c[2]!;
          currency = code;
        }
      }
    }
    if (number === null) continue;
    if (currency === null && time !== null && i > 0 && LABEL_WORDS.has(words[i - 1]!.match)) continue;
    amounts.push({ index: i, number, value: numberValue(number), currency, currencyIndex: null });
  }
  const taken = new Set<number>();
  for (const a of amounts) {
    if (a.currency !== null) continue;
    for (const j of [a.index + 1, a.index - 1]) {
      const n = words[j];
      if (!n || n.used || taken.has(j) || amounts.some((b) => b.index === j)) continue;
      const code = n.bare.length === 1 && SYMBOLS[n.bare] ? SYMBOLS[n.bare]! : currencyWord(n.bare);
      if (code) {
        a.currency = code;
        a.currencyIndex = j;
        taken.add(j);
        break;
      }
    }
  }
  if (time === null && amounts.every((a) => a.currency === null) && words.some((w) => KIND_WORDS[w.match])) {
    const k = amounts.findIndex((a) => {
      const m = QUARTER_TIME.exec(a.number);
      return m !== null && Number(m[1]) <= 23;
    });
    if (k >= 0) {
      const a = amounts[k]!;
      const m = QUARTER_TIME.exec(a.number)!;
      time = { hour: afternoon(Number(m[1]), words), minute: Number(m[2]), indices: [a.index] };
      words[a.index]!.used = true;
      amounts.splice(k, 1);
    }
  }
  let amount: Amount | null = amounts.find((a) => a.currency !== null) ?? null;
  if (amount === null) {
    for (const a of amounts) if (amount === null || a.value > amount.value) amount = a;
  }
  if (amount) {
    words[amount.index]!.used = true;
    if (amount.currencyIndex !== null) words[amount.currencyIndex]!.used = true;
    // With an amount, the time's words stay in the note.
    if (time) for (const i of time.indices) words[i]!.used = false;
  }

  // Method, category and plan kind among the words still not used.
  let method: PayMethod | null = null;
  for (let i = 0; i < words.length && method === null; i++) {
    const w = words[i]!;
    if (w.used) continue;
    const before = i > 0 ? words[i - 1]! : null;
    if (w.match === 'visa') {
      if (before && !before.used && VISA_CARD_BEFORE.has(before.match)) {
        method = 'card';
        w.used = true;
        before.used = true;
      }
      continue;
    }
    const found = METHOD_WORDS[w.match];
    if (!found) continue;
    if (w.match === 'card' && before && NOT_A_PAYMENT_CARD.has(before.match)) continue;
    method = found;
    w.used = true;
  }
  const live = ctx.categories.filter((c) => c.deleted_at === null);
  const liveIds = new Set(live.map((c) => c.id));
  let categoryId: Id | null = null;
  for (const w of words) {
    if (w.used) continue;
    const named = live.find((c) => c.name.toLowerCase() === w.match);
    if (named) {
      categoryId = named.id;
      break;
    }
  }
  if (categoryId === null) {
    for (const w of words) {
      const id = !w.used ? CATEGORY_WORDS[w.match] : undefined;
      if (id && liveIds.has(id)) {
        categoryId = id;
        break;
      }
    }
  }
  let kind: ItemType | null = null;
  for (const w of words) {
    if (!w.used && KIND_WORDS[w.match]) {
      kind = KIND_WORDS[w.match]!;
      break;
    }
  }

  const rest = words.filter((w) => !w.used).map((w) => w.typed).join(' ');

  if (amount) {
    if (rest.length > NOTE_MAX) return { kind: 'none', error: QUICK_ADD_TEXT.noteTooLong };
    const currency = amount.currency ?? ctx.mainCurrency;
    const parsed = parseAmount(amount.number, currency);
    if (!parsed.ok) return { kind: 'none', error: parsed.error };
    if (parsed.value === 0) return { kind: 'none', error: QUICK_ADD_TEXT.zero };
    return {
      kind: 'expense',
      amountMinor: parsed.value,
      currency,
      categoryId: categoryId ?? 'cat-other',
      method: method ?? 'cash',
      date: date ?? ctx.defaultDate,
      note: rest,
    };
  }
  if (time) {
    if (rest.length > TITLE_MAX) return { kind: 'none', error: QUICK_ADD_TEXT.titleTooLong };
    const type = kind ?? 'activity';
    const title = rest !== '' ? capitalise(rest) : type === 'food' ? 'Meal' : 'Plan';
    return { kind: 'item', type, title, time: `${pad2(time.hour)}:${pad2(time.minute)}`, date };
  }
  return { kind: 'none', error: QUICK_ADD_TEXT.nothing };
}

// ---------------------------------------------------------------------------------------------
// Adding what was read

export interface QuickPlanContext {
  tripStart: string;
  tripEnd: string;
  today: string;
  /** The day the dialog was opened for, if any. */
  openedFor: string | null;
  /** The town of a date in the trip (its `city` id and zone), or null. */
  townOfDate: (date: string) => { cityId: Id; tz: string } | null;
  /** The zone of the home town (the fallback). */
  homeZone: string;
}

export interface QuickPlan {
  type: ItemType;
  title: string;
  start_local: string;
  end_local: string;
  start_tz: string;
  end_tz: string;
  booking_status: BookingStatus;
  start_time_set: 1;
  end_time_set: 1;
  /** The departure town of a journey. */
  from_city_id: Id | null;
  /** The place of a plan that is not a journey. */
  city_id: Id | null;
}

/** The date a read plan goes on: its own, else the dialog's day, else today within the trip, else the first day. */
export function quickPlanDate(read: { date: string | null }, ctx: Pick<QuickPlanContext, 'tripStart' | 'tripEnd' | 'today' | 'openedFor'>): string {
  if (read.date) return read.date;
  if (ctx.openedFor) return ctx.openedFor;
  if (ctx.today >= ctx.tripStart && ctx.today <= ctx.tripEnd) return ctx.today;
  return ctx.tripStart;
}

/**
 * The fields of the plan a quick-add reading adds: on its date at the time read, in the zone of
 * that day's town (else the home zone), lasting the kind's default length, with the kind's
 * default booking state and both times given; a journey leaves from that town, other plans
 * happen there.
 */
export function quickAddPlan(read: Extract<QuickAddResult, { kind: 'item' }>, ctx: QuickPlanContext): QuickPlan {
  const date = quickPlanDate(read, ctx);
  const town = ctx.townOfDate(date);
  const tz = town?.tz ?? ctx.homeZone;
  const times = read.type === 'stay'
    ? { start_local: joinLocal(date, read.time), end_local: defaultTimes('stay', date, tz).end_local }
    : defaultTimes(read.type, date, tz, read.time);
  const journey = read.type === 'flight' || read.type === 'transfer';
  return {
    type: read.type,
    title: read.title,
    ...times,
    start_tz: tz,
    end_tz: tz,
    booking_status: defaultBooking(read.type),
    start_time_set: 1,
    end_time_set: 1,
    from_city_id: journey ? (town?.cityId ?? null) : null,
    city_id: journey ? null : (town?.cityId ?? null),
  };
}

/** The plan fields of a quick-add reading as a new plan record of the trip (not yet stored). */
export function quickPlanRecord(plan: QuickPlan, tripId: Id): Omit<ItemRow, 'id' | 'created_at' | 'updated_at' | 'deleted_at'> {
  return tidyPlan({
    trip_id: tripId,
    type: plan.type,
    subtype: '',
    title: plan.title,
    from_city_id: plan.from_city_id,
    city_id: plan.city_id,
    address: '',
    start_local: plan.start_local,
    start_tz: plan.start_tz,
    end_local: plan.end_local,
    end_tz: plan.end_tz,
    planned_minor: null,
    planned_currency: null,
    booking_ref: '',
    notes: '',
    status: 'planned',
    unplanned: 0,
    actual_start: null,
    actual_end: null,
    booking_status: plan.booking_status,
    cancel_by: null,
    pay_by: null,
    start_time_set: plan.start_time_set,
    end_time_set: plan.end_time_set,
    paid_minor: null,
    paid_by: null,
    stay_verdict: null,
    stay_note: '',
    place_name: '',
    driver_name: '',
    driver_phone: '',
  });
}

/**
 * The expense dialog's form for a read expense, as the expense operation saves it: no exact
 * home amount, for everyone, no payer, no plan.
 */
export function quickExpenseForm(read: Extract<QuickAddResult, { kind: 'expense' }>): ExpenseForm {
  return {
    date: read.date,
    amount: amountFieldText(read.amountMinor, read.currency),
    currency: read.currency,
    homeAmount: '',
    category: read.categoryId,
    method: read.method,
    paidBy: null,
    forWhom: 'everyone',
    itemId: null,
    note: read.note,
  };
}

/** The record fields a read expense fills into the full expense dialog. */
export function quickExpensePrefill(
  read: Extract<QuickAddResult, { kind: 'expense' }>,
): Pick<ExpenseRow, 'date' | 'amount_minor' | 'currency' | 'category_id' | 'method' | 'note'> {
  return { date: read.date, amount_minor: read.amountMinor, currency: read.currency, category_id: read.categoryId, method: read.method, note: read.note };
}

/** The record fields a read plan fills into the full plan dialog (the same fields Enter would add). */
export function quickPlanPrefill(plan: QuickPlan): QuickPlan {
  return { ...plan };
}

// ---------------------------------------------------------------------------------------------
// Which trip

/** Where quick add was asked for: the route's trip (if any), its tab and its day. */
export interface QuickAddPlace {
  tripId: Id | null;
  tab: string | null;
  day: string | null;
}

export type QuickAddTarget = { ok: true; tripId: Id; day: string | null } | { ok: false; message: string };

/**
 * The trip quick add opens for: none for a summary-only trip on screen; else the route's trip
 * when it exists and is not deleted, else the trip start-up would open; none without one. The
 * route's day goes along when its Plan tab is showing.
 */
export function quickAddTarget(
  place: QuickAddPlace,
  trips: readonly Pick<TripRow, 'id' | 'start_date' | 'end_date' | 'summary_only' | 'deleted_at'>[],
  today: string,
): QuickAddTarget {
  const current = place.tripId === null ? undefined : trips.find((t) => t.id === place.tripId);
  const live = current && current.deleted_at === null ? current : null;
  if (live && live.summary_only === 1) return { ok: false, message: QUICK_ADD_TEXT.summaryOnly };
  const target = live ?? chooseTrip(trips, today);
  if (!target) return { ok: false, message: QUICK_ADD_TEXT.noTrip };
  const day = place.tripId === target.id && place.tab === 'itinerary' && place.day && isValidDate(place.day) ? place.day : null;
  return { ok: true, tripId: target.id, day };
}

// ---------------------------------------------------------------------------------------------
// Contexts from the records

/** The reading context of a trip: its currencies and days, the categories, today and the default date. */
export function quickAddContext(
  trip: Pick<TripRow, 'main_currency' | 'home_currency' | 'start_date' | 'end_date'>,
  categories: readonly Pick<CategoryRow, 'id' | 'name' | 'deleted_at'>[],
  today: string,
): QuickAddContext {
  return {
    mainCurrency: trip.main_currency,
    homeCurrency: trip.home_currency,
    categories,
    today,
    defaultDate: quickAddDefaultDate(today, trip.end_date),
    tripStart: trip.start_date,
    tripEnd: trip.end_date,
  };
}

/**
 * What adding a read plan needs of the trip: the town of each date from the trip's plans (its
 * saved town's zone), the day the dialog was opened for and the home zone.
 */
export function quickPlanContext(
  trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>,
  plans: readonly ItemRow[],
  city: (id: Id) => Pick<CityRow, 'id' | 'tz' | 'deleted_at'> | undefined,
  today: string,
  openedFor: string | null,
  homeZone: string,
): QuickPlanContext {
  const own = plans.filter((p) => p.trip_id === trip.id);
  return {
    tripStart: trip.start_date,
    tripEnd: trip.end_date,
    today,
    openedFor,
    homeZone,
    townOfDate: (date) => {
      const id = townOfDate(own, date);
      const c = id ? city(id) : undefined;
      return c && c.deleted_at === null && c.tz ? { cityId: c.id, tz: c.tz } : null;
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The live reading as a sentence

export interface QuickSentenceContext {
  homeCurrency: string;
  /** Rates to the home currency (per unit), by currency. */
  rates: ReadonlyMap<string, string>;
  /** The name a category is shown with. */
  categoryName: (id: Id) => string;
  numberFormat: NumberFormat;
  timeFormat: TimeFormat;
  /** The date a read plan goes on. */
  planDate: (read: { date: string | null }) => string;
}

const PAID: Readonly<Record<PayMethod, string>> = {
  cash: 'paid in cash',
  card: 'paid by card',
  upi: 'paid by UPI',
  forex_card: 'paid by forex card',
};

/** The amount of a read expense, with roughly what it is at home when foreign and a rate is known. */
function amountWithHome(read: Extract<QuickAddResult, { kind: 'expense' }>, ctx: QuickSentenceContext): string {
  const amount = formatAmount(read.amountMinor, read.currency, { format: ctx.numberFormat });
  if (read.currency === ctx.homeCurrency) return amount;
  const home = toHome(read.amountMinor, read.currency, ctx.rates, ctx.homeCurrency);
  return home === null ? amount : `${amount} (about ${formatAmount(home, ctx.homeCurrency, { format: ctx.numberFormat })})`;
}

/**
 * What Enter would add, as a sentence: "Adds ฿450 (about ₹1,080) to Transport, paid in cash,
 * on Mon 16 Nov." or "Adds “Dinner” (Food) at 20:00 on Mon 16 Nov."; or the reading's message.
 */
export function quickAddSentence(result: QuickAddResult, ctx: QuickSentenceContext): string {
  if (result.kind === 'none') return result.error;
  if (result.kind === 'expense') {
    return `Adds ${amountWithHome(result, ctx)} to ${ctx.categoryName(result.categoryId)}, ${PAID[result.method]}, on ${dayText(result.date)}.`;
  }
  const date = ctx.planDate(result);
  return `Adds “${result.title}” (${kindLabel(result.type)}) at ${clockText(result.time, ctx.timeFormat)} on ${dayText(date)}.`;
}

/** One line of the list of entries added since the dialog opened. */
export function quickAddedLine(
  added: { kind: 'expense'; amountMinor: number; currency: string; categoryId: Id; note: string; date: string } | { kind: 'item'; title: string; start_local: string },
  ctx: Pick<QuickSentenceContext, 'categoryName' | 'numberFormat' | 'timeFormat'>,
): string {
  if (added.kind === 'expense') {
    const parts = [formatAmount(added.amountMinor, added.currency, { format: ctx.numberFormat }), ctx.categoryName(added.categoryId)];
    if (added.note !== '') parts.push(added.note);
    parts.push(dayText(added.date));
    return parts.join(' · ');
  }
  return [added.title, clockText(timePart(added.start_local), ctx.timeFormat), dayText(datePart(added.start_local))].join(' · ');
}
