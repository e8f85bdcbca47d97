// The booking reader: a pasted confirmation (an e-mail or a message) read into flights (by
// airline flight numbers and airport codes) and hotel stays (by check-in and check-out), each
// turned into a proposed booked plan with what is still missing.
//
// A pure function of the text and a small context; the airport and town lookups are handed in
// so the reader runs on small tables in tests and on the reference data in the application.

import type { Change } from './changes';
import { edit, refuse, type EditResult } from './edits';
import { label } from './labels';
import { formatAmount, type NumberFormat } from './money';
import type { CityRow, Id, ItemRow, ItemType } from './records';
import { exactTown, optionForGeoname, type TownList, type TownOption } from './towns';
import { storePickedTown, type TownRecords } from './townStore';
import { normalizeName } from './names';
import { addDays, clockText, datePart, dayText, isValidDate, joinLocal, timePart, toInstant, zoneOffsetText, type TimeFormat } from './time';
import { CHECK_IN_TIME, CHECK_OUT_TIME, tidyPlan, townOfDate } from './plans';

export const BOOKING_TEXT = {
  nothingFound: 'No flight or hotel booking found in this.',
  nothingFoundHint: 'Check you copied the whole confirmation, including the dates and airport codes. Or add it yourself.',
  addYourself: 'Add it yourself',
  worksWith: 'Works with flight confirmations that show airport codes (like CCU) and hotel confirmations with check-in and check-out dates. The text is read on this device only.',
  from: 'where it leaves from',
  to: 'where it lands',
  notInList: (what: string, code: string) => `${what} (the airport code ${code} isn’t in the list)`,
  date: 'the date',
  takeOff: 'the take-off time',
  landing: 'the landing time',
  hotelName: 'the hotel’s name',
  checkInDate: 'the check-in date',
  checkOutDate: 'the check-out date',
  town: 'the town',
  order: 'check-out after check-in',
  stillMissing: (parts: readonly string[]) => `Still missing: ${parts.join(', ')}.`,
  outside: 'Outside this trip’s dates',
  already: 'Already in the plan',
  chooseOne: 'Choose a booking to add.',
} as const;

export const AIRLINES: Readonly<Record<string, string>> = Object.freeze({
  '6E': 'IndiGo', AI: 'Air India', IX: 'Air India Express', QP: 'Akasa Air', SG: 'SpiceJet', UK: 'Vistara',
  I5: 'AIX Connect', '9I': 'Alliance Air', S5: 'Star Air', G8: 'Go First', '2T': 'TruJet', EK: 'Emirates',
  EY: 'Etihad', QR: 'Qatar Airways', FZ: 'flydubai', G9: 'Air Arabia', WY: 'Oman Air', GF: 'Gulf Air',
  SV: 'Saudia', KU: 'Kuwait Airways', TG: 'Thai Airways', FD: 'Thai AirAsia', SL: 'Thai Lion Air',
  WE: 'Thai Smile', PG: 'Bangkok Airways', SQ: 'Singapore Airlines', TR: 'Scoot', MH: 'Malaysia Airlines',
  AK: 'AirAsia', OD: 'Batik Air', UL: 'SriLankan Airlines', BG: 'Biman', KB: 'Druk Air', RA: 'Nepal Airlines',
  CX: 'Cathay Pacific', VN: 'Vietnam Airlines', VJ: 'VietJet', LH: 'Lufthansa', BA: 'British Airways',
  AF: 'Air France', KL: 'KLM', TK: 'Turkish Airlines', VS: 'Virgin Atlantic', UA: 'United', AA: 'American',
  DL: 'Delta', NH: 'ANA', JL: 'Japan Airlines', QF: 'Qantas', MU: 'China Eastern', CA: 'Air China',
  ET: 'Ethiopian', MS: 'EgyptAir', J9: 'Jazeera Airways', XY: 'flynas', '3K': 'Jetstar Asia',
  '5J': 'Cebu Pacific', '8M': 'Myanmar Airways', H1: 'Hahn Air',
});

/** Three-capital words that are never read as airport codes. */
export const NOT_AIRPORTS: ReadonlySet<string> = new Set(
  ('PNR INR USD THB EUR GBP AED SGD GST TAX FEE PAX ADT CHD INF AND THE FOR ALL NON YOU ARE VIA NEW AIR BAG ' +
    'KGS HRS MRS REF NOT OUT ONE TWO PDF SMS OTP UPI EMI MRP VAT TBA TBC NIL ETA ETD DEP ARR TERM').split(' '),
);

export interface BookingContext {
  tripStart: string;
  tripEnd: string;
  /** The airport of an IATA code: the geoname id of the town it serves and its name; null when unknown. */
  airport: (code: string) => { geonameId: number; name: string } | null;
  /** The town of a geoname id (saved or from the town list), or null. */
  townOf: (geonameId: number) => TownOption | null;
  /** The town a name matches exactly, or null. */
  townNamed: (name: string) => TownOption | null;
  /** Zone of the town of the trip's first day, if known. */
  firstDayZone: string | null;
  homeZone: string;
  /** The trip's plans (deleted ones are ignored). */
  plans: readonly Pick<ItemRow, 'type' | 'title' | 'start_local' | 'booking_ref' | 'deleted_at'>[];
}

export interface Price {
  minor: number;
  currency: string;
}

export interface FlightRead {
  flightNo: string;
  airline: string | null;
  from: string | null;
  to: string | null;
  departDate: string | null;
  departTime: string | null;
  arriveDate: string | null;
  arriveTime: string | null;
  reference: string | null;
  price: Price | null;
}

export interface StayRead {
  name: string | null;
  address: string | null;
  checkInDate: string | null;
  checkInTime: string | null;
  checkOutDate: string | null;
  checkOutTime: string | null;
  reference: string | null;
  price: Price | null;
}

export interface ProposedPlan {
  type: ItemType;
  title: string;
  /** The departure town of a flight. */
  fromTown: TownOption | null;
  /** Where a flight lands, or the town of a stay. */
  town: TownOption | null;
  address: string;
  start_local: string | null;
  start_tz: string;
  end_local: string | null;
  end_tz: string;
  start_time_set: 0 | 1;
  end_time_set: 0 | 1;
  booking_status: 'booked';
  booking_ref: string;
  planned_minor: number | null;
  planned_currency: string | null;
}

export interface Proposal {
  kind: 'flight' | 'stay';
  flight: FlightRead | null;
  stay: StayRead | null;
  plan: ProposedPlan;
  /** What is still missing, as the dialog names it; empty when the plan can be added as it is. */
  missing: string[];
  /** It starts (a stay: has a night) outside the trip's dates. */
  outside: boolean;
  /** A live plan of the trip looks like the same booking. */
  already: boolean;
}

export interface BookingRead {
  flights: FlightRead[];
  stays: StayRead[];
  proposals: Proposal[];
}

// ---------------------------------------------------------------------------------------------
// Dates and times

interface Found<T> {
  pos: number;
  end: number;
  value: T;
}

const MONTHS: Readonly<Record<string, number>> = (() => {
  const names = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october', 'november', 'december'];
  const out: Record<string, number> = { sept: 9 };
  names.forEach((n, i) => {
    out[n] = i + 1;
    out[n.slice(0, 3)] = i + 1;
  });
  return out;
})();
const MONTH = '(january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec)';
const MONTH_WORD = MONTH.replace('(', '(?:');

// What may not follow the digits of a year: more digits, a time's ":" or "." with its minutes,
// a clock suffix ("18 Nov 2030 hrs"), or a month or a year ("14 Nov - 16 Nov", "Nov 14 - Nov 16,
// 2027": the 16 is the next date's day). A four-digit year is 19xx or 20xx, so in "18 Nov
// 0615-0735 hrs" the digits are times.
const NOT_A_YEAR_AFTER =
  `(?!\\d|[:.]\\d)(?!\\s*h(?:rs|ours)?\\b)(?!(?:st|nd|rd|th)?[\\s.,-]*${MONTH_WORD}\\b)(?!,?\\s*(?:19|20)\\d{2}\\b)`;
const YEAR = `((?:19|20)\\d{2}|\\d{2})${NOT_A_YEAR_AFTER}`;

interface DateForm {
  re: RegExp;
  /** Year (null when not written), month and day. */
  read: (m: RegExpExecArray) => [number | null, number, number];
}

const DATE_FORMS: readonly DateForm[] = [
  { re: /\b(\d{4})-(\d{2})-(\d{2})\b/g, read: (m) => [Number(m[1]), Number(m[2]), Number(m[3])] },
  {
    // The day and its month are joined by blanks or one hyphen, not a spaced hyphen: in
    // "Nov 14 - Nov 16" the 14 belongs to the first month.
    re: new RegExp(`\\b(\\d{1,2})(?:st|nd|rd|th)?(?:-|\\s*)${MONTH}\\b\\.?(?:[\\s,-]+${YEAR})?`, 'gi'),
    read: (m) => [m[3] ? year(m[3]) : null, MONTHS[m[2]!.toLowerCase()]!, Number(m[1])],
  },
  {
    re: new RegExp(`\\b${MONTH}\\b\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?\\b(?:,?\\s+((?:19|20)\\d{2})${NOT_A_YEAR_AFTER})?`, 'gi'),
    read: (m) => [m[3] ? Number(m[3]) : null, MONTHS[m[1]!.toLowerCase()]!, Number(m[2])],
  },
  { re: /\b(\d{1,2})[/.](\d{1,2})[/.](\d{4}|\d{2})\b/g, read: (m) => [year(m[3]!), Number(m[2]), Number(m[1])] },
];

function year(text: string): number {
  return text.length === 2 ? 2000 + Number(text) : Number(text);
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function ymd(y: number, m: number, d: number): string {
  return `${String(y).padStart(4, '0')}-${pad2(m)}-${pad2(d)}`;
}

/** Lines that say when the booking was made: their dates are not the trip's. */
const BOOKING_MADE = /booked on|booking date|date of booking|date of issue|date of purchase|issued|payment|paid on|transaction|invoice|order date|generated/i;

function lineBounds(text: string, pos: number): [number, number] {
  const start = text.lastIndexOf('\n', pos - 1) + 1;
  const nl = text.indexOf('\n', pos);
  return [start, nl < 0 ? text.length : nl];
}

interface DateSpan extends Found<string> {
  month: number;
  day: number;
  /** The year was written. */
  withYear: boolean;
  /** On a line about when the booking was made. */
  made: boolean;
}

/** Words between the two dates of a range ("14 Nov - 16 Nov 2026", "14 Nov to 16 Nov 2026"). */
const RANGE_BETWEEN = /^\s*(?:-|to|till|until|through|thru)\s*$/i;

/** Every date in the text with its position, also those on lines about when the booking was made. */
function scanDates(text: string, tripStart: string, tripEnd: string): DateSpan[] {
  const out: DateSpan[] = [];
  for (const form of DATE_FORMS) {
    form.re.lastIndex = 0;
    let m: RegExpExecArray | null;
    while ((m = form.re.exec(text))) {
      const pos = m.index;
      const end = pos + m[0].length;
      if (out.some((d) => pos < d.end && end > d.pos)) continue;
      const [y, mo, d] = form.read(m);
      let date: string | null = null;
      if (y !== null) {
        const c = ymd(y, mo, d);
        if (isValidDate(c)) date = c;
      } else {
        const sy = Number(tripStart.slice(0, 4));
        const years = [sy, Number(tripEnd.slice(0, 4)), sy + 1];
        const valid = years.map((yy) => ymd(yy, mo, d)).filter(isValidDate);
        date = valid.find((c) => c >= tripStart && c <= tripEnd) ?? valid[0] ?? null;
      }
      if (date === null) continue;
      const [ls, le] = lineBounds(text, pos);
      out.push({ pos, end, value: date, month: mo, day: d, withYear: y !== null, made: BOOKING_MADE.test(text.slice(ls, le)) });
    }
  }
  out.sort((a, b) => a.pos - b.pos);
  // The first date of a range without its own year takes the range's year (the year before when
  // the range runs over a new year).
  for (let i = 0; i + 1 < out.length; i++) {
    const first = out[i]!;
    const second = out[i + 1]!;
    if (first.withYear || !second.withYear || !RANGE_BETWEEN.test(text.slice(first.end, second.pos))) continue;
    const y = Number(second.value.slice(0, 4));
    const same = ymd(y, first.month, first.day);
    const c = isValidDate(same) && same <= second.value ? same : ymd(y - 1, first.month, first.day);
    if (isValidDate(c)) first.value = c;
  }
  return out;
}

/**
 * Every date in the text with its position. A date without a year takes the year of the trip's
 * start, its end or the year after its start, preferring one within the trip; the first date of
 * a range takes the range's year. Dates on a line about when the booking was made are left out.
 */
export function findDates(text: string, tripStart: string, tripEnd: string): Found<string>[] {
  return scanDates(text, tripStart, tripEnd)
    .filter((d) => !d.made)
    .map(({ pos, end, value }) => ({ pos, end, value }));
}

function clock(h: number, mi: number, suffix: string | undefined): string | null {
  const s = (suffix ?? '').toLowerCase().replace(/\./g, '');
  if (mi > 59) return null;
  if (s === 'am' || s === 'pm') {
    if (h < 1 || h > 12) return null;
    return `${pad2((h % 12) + (s === 'pm' ? 12 : 0))}:${pad2(mi)}`;
  }
  return h <= 23 ? `${pad2(h)}:${pad2(mi)}` : null;
}

const SUFFIX = '(a\\.m\\.|p\\.m\\.|am|pm|hrs|hours|h)';

/**
 * Every time in the text with its position (HH:MM, 24-hour), outside the given date spans. Times
 * on a line about when the booking was made are left out, like its dates.
 */
export function findTimes(text: string, dates: readonly Found<string>[] = []): Found<string>[] {
  return scanTimes(text, dates)
    .filter((t) => !t.made)
    .map(({ pos, end, value }) => ({ pos, end, value }));
}

/** Every time outside the given date spans, also those on lines about when the booking was made. */
function scanTimes(text: string, dates: readonly Found<string>[]): (Found<string> & { made: boolean })[] {
  const out: (Found<string> & { made: boolean })[] = [];
  const taken: [number, number][] = dates.map((d) => [d.pos, d.end]);
  const free = (a: number, b: number) => !taken.some(([x, y]) => a < y && b > x);
  const add = (pos: number, end: number, value: string | null) => {
    if (value === null || !free(pos, end)) return;
    taken.push([pos, end]);
    const [ls, le] = lineBounds(text, pos);
    out.push({ pos, end, value, made: BOOKING_MADE.test(text.slice(ls, le)) });
  };
  let m: RegExpExecArray | null;
  // HHMM-HHMM, each time with or without its suffix ("0615-0735hrs", "0615 hrs - 0735 hrs").
  const range = /(\b([01]\d|2[0-3])([0-5]\d)(?:\s*(?:hrs|hours|h)\b)?\s*-\s*)([01]\d|2[0-3])([0-5]\d)(?:\s*(?:hrs|hours|h)\b|\b)/gi;
  while ((m = range.exec(text))) {
    const second = m.index + m[1]!.length;
    if (!free(m.index, m.index + m[0].length)) continue;
    add(m.index, m.index + 4, clock(Number(m[2]), Number(m[3]), undefined));
    add(second, m.index + m[0].length, clock(Number(m[4]), Number(m[5]), undefined));
  }
  const hhmm = new RegExp(`\\b(\\d{2})(\\d{2})\\s*(hrs|hours|h)\\b`, 'gi');
  while ((m = hhmm.exec(text))) add(m.index, m.index + m[0].length, clock(Number(m[1]), Number(m[2]), undefined));
  const hm = new RegExp(`\\b(\\d{1,2})([:.])(\\d{2})(?!\\d)(?:\\s*${SUFFIX}(?![a-z]))?`, 'gi');
  while ((m = hm.exec(text))) {
    if (m[2] === '.' && !m[4]) continue;
    add(m.index, m.index + m[0].length, clock(Number(m[1]), Number(m[3]), m[4]));
  }
  return out.sort((a, b) => a.pos - b.pos);
}

// ---------------------------------------------------------------------------------------------
// Reference and price

const REFERENCE = new RegExp(
  '(?:airline\\s+pnr|pnr(?:\\s*no\\.?|\\s*number)?|booking\\s*(?:reference|ref|id|number|code)|confirmation\\s*(?:number|code|no\\.?|#)|' +
    'reservation\\s*(?:number|code|id)|itinerary\\s*(?:id|number)|trip\\s*id)' +
    // Further label words ("Booking Reference Number:", "PNR Status:") are not the code.
    '(?:\\s+(?:number|num|no|status|details?|code|id)\\b\\.?)*' +
    '\\s*(?:is\\b)?\\s*[:#.-]?\\s*([A-Za-z0-9][A-Za-z0-9.-]{5,30})',
  'gi',
);

/** Six-letter label words that stand where a reference could. */
const LABEL_NOT_CODE = new Set(['NUMBER', 'STATUS', 'DETAIL']);

/**
 * The booking reference: the first code after a reference word that has a digit or is six
 * letters. Six letters in mixed case ("Status") are a word, not a code.
 */
export function findReference(text: string): string | null {
  REFERENCE.lastIndex = 0;
  let m: RegExpExecArray | null;
  while ((m = REFERENCE.exec(text))) {
    const typed = m[1]!.replace(/[.-]+$/, '');
    const code = typed.toUpperCase();
    if (code.length < 6 || code.length > 21) continue;
    if (/\d/.test(code)) return code;
    if (/^[A-Z]{6}$/.test(code) && !LABEL_NOT_CODE.has(code) && (typed === code || typed === typed.toLowerCase())) return code;
  }
  return null;
}

const MARKERS: Readonly<Record<string, string>> = {
  '₹': 'INR', rs: 'INR', 'rs.': 'INR', inr: 'INR', $: 'USD', usd: 'USD', '฿': 'THB', thb: 'THB',
  '€': 'EUR', eur: 'EUR', '£': 'GBP', gbp: 'GBP', aed: 'AED', sgd: 'SGD',
};
const MARKER = '(₹|rs\\.?|inr|\\$|usd|฿|thb|€|eur|£|gbp|aed|sgd)';
const AMOUNT = '(\\d[\\d,]*(?:\\.\\d{1,2})?)';
const PRICE = new RegExp(
  `(?:grand\\s+total|\\btotal(?:\\s+(?:amount|price|fare|paid|charges))?|amount\\s+(?:paid|charged|payable)|you\\s+paid|net\\s+payable)` +
    `\\s*(?:\\([^)\\n]*\\))?\\s*[:-]?\\s*(?:${MARKER}\\s*${AMOUNT}|${AMOUNT}\\s*${MARKER}(?![a-z]))`,
  'gi',
);

/** The price: the largest amount with a currency marker after a total word, in minor units of two decimals. */
export function findPrice(text: string): Price | null {
  PRICE.lastIndex = 0;
  let best: Price | null = null;
  let m: RegExpExecArray | null;
  while ((m = PRICE.exec(text))) {
    const marker = (m[1] ?? m[4])!.toLowerCase();
    const number = (m[2] ?? m[3])!.replace(/,/g, '');
    const [whole, fraction = ''] = number.split('.');
    const minor = Number(whole) * 100 + Number(fraction.padEnd(2, '0'));
    if (!Number.isSafeInteger(minor) || minor <= 0) continue;
    if (best === null || minor > best.minor) best = { minor, currency: MARKERS[marker]! };
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Flights

// A flight number is a word of its own: "KL4M7Q" is a reference, not KL 4.
const FLIGHT = new RegExp(`(?<![A-Za-z0-9])(${Object.keys(AIRLINES).join('|')})[ -]?(\\d{1,4})(?![A-Za-z0-9])`, 'g');

interface FlightMark {
  pos: number;
  code: string;
  flightNo: string;
}

/** Words of a line that is part of an address. */
const ADDRESS_WORDS = /\b(?:address|road|rd|highway|hwy|marg|nagar|street|lane|near|opp|opposite|bypass|sector|village|district|pin|pincode|colony|plot)\b/i;

/**
 * A national highway in an address ("NH 48, Gurugram") is no flight: "NH" and a number on a line
 * with address words, or followed by a comma on a line that names no airport.
 */
function isRoadNumber(text: string, m: RegExpExecArray, airports: readonly Found<string>[]): boolean {
  if (m[1] !== 'NH') return false;
  const [ls, le] = lineBounds(text, m.index);
  if (ADDRESS_WORDS.test(text.slice(ls, le))) return true;
  const comma = /^\s*,/.test(text.slice(m.index + m[0].length, le));
  return comma && !airports.some((a) => a.pos >= ls && a.pos < le);
}

function findFlights(text: string, airports: readonly Found<string>[], address: [number, number] | null): FlightMark[] {
  const seen = new Set<string>();
  const out: FlightMark[] = [];
  FLIGHT.lastIndex = 0;
  let m: RegExpExecArray | null;
  while ((m = FLIGHT.exec(text))) {
    if (address && m.index >= address[0] && m.index < address[1]) continue;
    if (isRoadNumber(text, m, airports)) continue;
    const flightNo = `${m[1]} ${Number(m[2])}`;
    if (seen.has(flightNo)) continue;
    seen.add(flightNo);
    out.push({ pos: m.index, code: m[1]!, flightNo });
  }
  return out;
}

/** Zone abbreviations that also are airport codes; right after a time they are its zone ("07:15 IST"). */
const ZONE_WORDS: ReadonlySet<string> = new Set(
  ('IST GMT UTC BST CET EET WET EST EDT CST CDT MST MDT PST PDT HST JST KST SGT ICT WIB WIT MYT PHT NPT PKT BDT ' +
    'BTT MMT MVT AST SST WAT CAT EAT MSK ACT').split(' '),
);
const WEEKDAYS: ReadonlySet<string> = new Set('MON TUE WED THU FRI SAT SUN'.split(' '));

/**
 * A three-capital word that belongs to a date or a time rather than naming an airport: a month
 * inside a date ("14 NOV"), a weekday right before or after a date ("SAT 14 NOV"), or a zone
 * right after a time ("07:15 IST").
 */
function partOfDateOrTime(text: string, pos: number, code: string, dates: readonly Found<unknown>[], times: readonly Found<unknown>[]): boolean {
  const end = pos + code.length;
  if (dates.some((d) => pos >= d.pos && end <= d.end)) return true;
  if (WEEKDAYS.has(code)) {
    const joins = (between: string) => /^[\s,.]*$/.test(between) && !between.includes('\n');
    if (dates.some((d) => (d.pos >= end && joins(text.slice(end, d.pos))) || (d.end <= pos && joins(text.slice(d.end, pos))))) return true;
  }
  if (ZONE_WORDS.has(code)) {
    if (times.some((t) => t.end <= pos && /^[ \t]*\(?$/.test(text.slice(t.end, pos)))) return true;
  }
  return false;
}

function findAirports(text: string, ctx: BookingContext, dates: readonly Found<unknown>[] = [], times: readonly Found<unknown>[] = []): Found<string>[] {
  const all: (Found<string> & { bracketed: boolean })[] = [];
  // An airport code is a word of its own: "HBX7QK" is a reference, not the airport HBX.
  const re = /(?<![A-Za-z0-9])[A-Z]{3}(?![A-Za-z0-9])/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    const code = m[0];
    if (NOT_AIRPORTS.has(code) || ctx.airport(code) === null) continue;
    if (partOfDateOrTime(text, m.index, code, dates, times)) continue;
    const bracketed = text[m.index - 1] === '(' && text[m.index + 3] === ')';
    all.push({ pos: m.index, end: m.index + 3, value: code, bracketed });
  }
  const inBrackets = all.filter((a) => a.bracketed);
  return inBrackets.length >= 2 ? inBrackets : all;
}

const TOWARDS = /\b(?:to|arriving|landing|destination)\b|→/i;

// ---------------------------------------------------------------------------------------------
// Stays

const LODGING = /\b(?:hotel|resort|home\s?stay|retreat|inn|lodge|villa|palace|suites?|residency|guest\s?house|hostel|cottage|camp|bungalow|apartments?|stay)\b/i;
const NOT_A_NAME = /your|booking|confirm|thank|dear|check|reservation|cancel/i;
const NAME_LINE = /^[ \t]*(?:hotel\s+name|property\s+name|hotel|property|accommodation|stay\s+at)\s*[:-]\s*(.+)$/im;

function stayName(text: string): string | null {
  const m = NAME_LINE.exec(text);
  if (m && m[1]!.trim() !== '') return m[1]!.trim().slice(0, 80);
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.length > 70) continue;
    if (LODGING.test(line) && !NOT_A_NAME.test(line)) return line.slice(0, 80);
  }
  return null;
}

/** The address after the word "address" (on its line, else the next line with text), and where it stands. */
function findAddress(text: string): { value: string; pos: number; end: number } | null {
  const m = /\baddress\b\s*[:-]?[ \t]*(.*)$/im.exec(text);
  if (!m) return null;
  let rest = m[1]!.trim();
  let end = m.index + m[0].length;
  if (rest === '') {
    const next = /\n[ \t]*(\S[^\n]*)/.exec(text.slice(end));
    if (next) {
      rest = next[1]!.trim();
      end += next.index + next[0].length;
    }
  }
  return rest === '' ? null : { value: rest.slice(0, 160), pos: m.index, end };
}

function stayAddress(text: string): string | null {
  return findAddress(text)?.value ?? null;
}

function firstAfter<T>(list: readonly Found<T>[], from: number, within: number): T | null {
  return list.find((f) => f.pos >= from && f.pos <= from + within)?.value ?? null;
}

function readStay(text: string, dates: readonly Found<string>[], times: readonly Found<string>[]): StayRead | null {
  // Check-in and check-out are words: "checking" and "checkouts" are not them.
  const inAt = /\bcheck[\s-]?in\b/i.exec(text);
  const outAt = /\bcheck[\s-]?out\b/i.exec(text);
  if (!inAt || !outAt) return null;
  const inEnd = inAt.index + inAt[0].length;
  const outEnd = outAt.index + outAt[0].length;
  return {
    name: stayName(text),
    address: stayAddress(text),
    checkInDate: firstAfter(dates, inEnd, 80),
    checkInTime: firstAfter(times, inEnd, 90),
    checkOutDate: firstAfter(dates, outEnd, 80),
    checkOutTime: firstAfter(times, outEnd, 90),
    reference: null,
    price: null,
  };
}

// ---------------------------------------------------------------------------------------------
// Reading

/** Non-breaking and narrow spaces become blanks, en and em dashes hyphens, line ends "\n". */
export function tidyPaste(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(/[\u00a0\u202f\u2007]/g, ' ').replace(/[\u2013\u2014]/g, '-');
}

/** Reads a pasted confirmation into flights, stays and the proposed plans. */
export function readBooking(raw: string, ctx: BookingContext): BookingRead {
  const text = tidyPaste(String(raw ?? ''));
  if (text.trim() === '') return { flights: [], stays: [], proposals: [] };
  const allDates = scanDates(text, ctx.tripStart, ctx.tripEnd);
  const allTimes = scanTimes(text, allDates);
  const dates = allDates.filter((d) => !d.made);
  const times = allTimes.filter((t) => !t.made);
  const reference = findReference(text);
  const price = findPrice(text);
  const airports = findAirports(text, ctx, allDates, allTimes);
  const address = findAddress(text);

  const marks = findFlights(text, airports, address && [address.pos, address.end]);
  const lineStarts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') lineStarts.push(i + 1);
  const lineOf = (pos: number) => {
    let k = 0;
    while (k + 1 < lineStarts.length && lineStarts[k + 1]! <= pos) k++;
    return k;
  };
  const lineEnd = (k: number) => (k + 1 < lineStarts.length ? lineStarts[k + 1]! - 1 : text.length);
  const starts = marks.map((f) => {
    if (marks.length === 1) return 0;
    const k = lineOf(f.pos);
    const own = airports.some((a) => a.pos >= lineStarts[k]! && a.pos < lineEnd(k));
    return own || k === 0 ? lineStarts[k]! : lineStarts[k - 1]!;
  });
  const flights: FlightRead[] = [];
  marks.forEach((f, i) => {
    const from = starts[i]!;
    const to = marks.length === 1 ? text.length : i + 1 < marks.length ? Math.max(from, starts[i + 1]!) : text.length;
    const inSection = <T>(list: readonly Found<T>[]) => list.filter((x) => x.pos >= from && x.pos < to);
    const codes = inSection(airports);
    let fromCode: string | null = null;
    let toCode: string | null = null;
    const distinct = [...new Set(codes.map((c) => c.value))];
    if (distinct.length >= 2) {
      fromCode = distinct[0]!;
      toCode = distinct[1]!;
    } else if (distinct.length === 1) {
      const c = codes[0]!;
      if (TOWARDS.test(text.slice(Math.max(0, c.pos - 40), c.pos))) toCode = c.value;
      else fromCode = c.value;
    }
    if (fromCode === null && toCode === null) return;
    const ds = inSection(dates).map((d) => d.value);
    const ts = inSection(times).map((t) => t.value);
    const departDate = ds[0] ?? null;
    let arriveDate = ds[1] ?? ds[0] ?? null;
    const departTime = ts[0] ?? null;
    const arriveTime = ts[1] ?? null;
    if (arriveDate !== null && arriveDate === departDate && departTime && arriveTime && arriveTime < departTime) {
      arriveDate = addDays(arriveDate, 1);
    }
    flights.push({
      flightNo: f.flightNo,
      airline: AIRLINES[f.code] ?? null,
      from: fromCode,
      to: toCode,
      departDate,
      departTime,
      arriveDate,
      arriveTime,
      reference,
      price: null,
    });
  });
  if (flights.length === 1) flights[0]!.price = price;

  const stays: StayRead[] = [];
  const stay = readStay(text, dates, times);
  if (stay && (stay.checkInDate || stay.checkOutDate) && (flights.length === 0 || stay.name)) {
    stays.push({ ...stay, reference, price: flights.length === 0 ? price : null });
  }

  const proposals = [...flights.map((f) => flightProposal(f, ctx)), ...stays.map((s) => stayProposal(s, ctx))];
  return { flights, stays, proposals };
}

// ---------------------------------------------------------------------------------------------
// Proposals

function fallbackZone(ctx: BookingContext): string {
  return ctx.firstDayZone ?? ctx.homeZone;
}

function airportTown(code: string | null, ctx: BookingContext): TownOption | null {
  if (code === null) return null;
  const a = ctx.airport(code);
  return a ? ctx.townOf(a.geonameId) : null;
}

function sameBooking(ctx: BookingContext, type: ItemType, date: string | null, title: string, reference: string, flightNo: string | null): boolean {
  if (date === null) return false;
  const t = normalizeName(title);
  return ctx.plans.some((p) => {
    if (p.deleted_at !== null || p.type !== type || p.start_local.slice(0, 10) !== date) return false;
    if (normalizeName(p.title) === t) return true;
    if (flightNo !== null && normalizeName(p.title).includes(normalizeName(flightNo))) return true;
    return reference !== '' && p.booking_ref.trim().toUpperCase() === reference;
  });
}

function flightProposal(f: FlightRead, ctx: BookingContext): Proposal {
  const fromTown = airportTown(f.from, ctx);
  const toTown = airportTown(f.to, ctx);
  const title = f.airline ? `${f.airline} ${f.flightNo}` : f.flightNo;
  const missing: string[] = [];
  if (f.from === null) missing.push(BOOKING_TEXT.from);
  else if (fromTown === null) missing.push(BOOKING_TEXT.notInList(BOOKING_TEXT.from, f.from));
  if (f.to === null) missing.push(BOOKING_TEXT.to);
  else if (toTown === null) missing.push(BOOKING_TEXT.notInList(BOOKING_TEXT.to, f.to));
  if (f.departDate === null) missing.push(BOOKING_TEXT.date);
  if (f.departTime === null) missing.push(BOOKING_TEXT.takeOff);
  if (f.arriveTime === null) missing.push(BOOKING_TEXT.landing);
  const startTz = fromTown?.tz ?? fallbackZone(ctx);
  const endTz = toTown?.tz ?? startTz;
  const reference = f.reference ?? '';
  return {
    kind: 'flight',
    flight: f,
    stay: null,
    plan: {
      type: 'flight',
      title,
      fromTown,
      town: toTown,
      address: '',
      start_local: f.departDate && f.departTime ? joinLocal(f.departDate, f.departTime) : null,
      start_tz: startTz,
      end_local: f.arriveDate && f.arriveTime ? joinLocal(f.arriveDate, f.arriveTime) : null,
      end_tz: endTz,
      start_time_set: 1,
      end_time_set: 1,
      booking_status: 'booked',
      booking_ref: reference,
      planned_minor: f.price?.minor ?? null,
      planned_currency: f.price?.currency ?? null,
    },
    missing,
    outside: f.departDate !== null && (f.departDate < ctx.tripStart || f.departDate > ctx.tripEnd),
    already: sameBooking(ctx, 'flight', f.departDate, title, reference, f.flightNo),
  };
}

/** The town of a stay: the first part of the address, then of the name, that names a town exactly. */
function stayTown(s: StayRead, ctx: BookingContext): TownOption | null {
  const parts = [...(s.address ?? '').split(','), ...(s.name ?? '').split(/[,-]/)];
  for (const part of parts) {
    const name = part.replace(/\d/g, '').trim();
    if ((name.match(/\p{L}/gu) ?? []).length < 3) continue;
    const town = ctx.townNamed(name);
    if (town) return town;
  }
  return null;
}

function stayProposal(s: StayRead, ctx: BookingContext): Proposal {
  const town = stayTown(s, ctx);
  const missing: string[] = [];
  if (!s.name) missing.push(BOOKING_TEXT.hotelName);
  if (!s.checkInDate) missing.push(BOOKING_TEXT.checkInDate);
  if (!s.checkOutDate) missing.push(BOOKING_TEXT.checkOutDate);
  if (!town) missing.push(BOOKING_TEXT.town);
  const start = s.checkInDate ? joinLocal(s.checkInDate, s.checkInTime ?? CHECK_IN_TIME) : null;
  const end = s.checkOutDate ? joinLocal(s.checkOutDate, s.checkOutTime ?? CHECK_OUT_TIME) : null;
  if (start && end && !(end > start)) missing.push(BOOKING_TEXT.order);
  const tz = town?.tz ?? fallbackZone(ctx);
  const reference = s.reference ?? '';
  const title = s.name ?? '';
  // A stay is outside the trip when any of its nights is: the nights run from check-in to the day before check-out.
  const lastNight = s.checkOutDate ? addDays(s.checkOutDate, -1) : s.checkInDate;
  const outside =
    (s.checkInDate !== null && (s.checkInDate < ctx.tripStart || s.checkInDate > ctx.tripEnd)) ||
    (lastNight !== null && (lastNight > ctx.tripEnd || lastNight < ctx.tripStart));
  return {
    kind: 'stay',
    flight: null,
    stay: s,
    plan: {
      type: 'stay',
      title,
      fromTown: null,
      town,
      address: s.address ?? '',
      start_local: start,
      start_tz: tz,
      end_local: end,
      end_tz: tz,
      start_time_set: s.checkInTime ? 1 : 0,
      end_time_set: s.checkOutTime ? 1 : 0,
      booking_status: 'booked',
      booking_ref: reference,
      planned_minor: s.price?.minor ?? null,
      planned_currency: s.price?.currency ?? null,
    },
    missing,
    outside,
    already: title !== '' && sameBooking(ctx, 'stay', s.checkInDate, title, reference, null),
  };
}

// ---------------------------------------------------------------------------------------------
// Adding proposals

/** Whether a proposal can be added as it is (nothing missing). */
export function canAdd(p: Proposal): boolean {
  return p.missing.length === 0 && p.plan.start_local !== null && p.plan.end_local !== null;
}

/** Whether a proposal starts out chosen: complete, within the trip and not in the plan already. */
export function chosenAtFirst(p: Proposal): boolean {
  return canAdd(p) && !p.outside && !p.already;
}

/** A complete proposal as the record fields of a booked plan, with its reference and its price as the planned cost. */
export function proposalRecord(
  p: Proposal,
  tripId: Id,
  towns: { fromCityId: Id | null; cityId: Id | null },
): Omit<ItemRow, 'id' | 'created_at' | 'updated_at' | 'deleted_at'> {
  const plan = p.plan;
  return tidyPlan({
    trip_id: tripId,
    type: plan.type,
    subtype: '',
    title: plan.title,
    from_city_id: towns.fromCityId,
    city_id: towns.cityId,
    address: plan.address,
    start_local: plan.start_local ?? '',
    start_tz: plan.start_tz,
    end_local: plan.end_local ?? '',
    end_tz: plan.end_tz,
    planned_minor: plan.planned_minor,
    planned_currency: plan.planned_minor === null ? null : plan.planned_currency,
    booking_ref: plan.booking_ref,
    notes: '',
    status: 'planned',
    unplanned: 0,
    actual_start: null,
    actual_end: null,
    booking_status: 'booked',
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
 * Adds the complete proposals as booked plans in one change ("Added IndiGo 6E 271", or "Added
 * 2 bookings"), saving the towns they name that are not saved yet. Incomplete ones are left out.
 */
export function addProposals(store: TownRecords, tripId: Id, proposals: readonly Proposal[]): EditResult<{ ids: Id[] }> {
  const usable = proposals.filter(canAdd);
  if (usable.length === 0) return refuse(BOOKING_TEXT.chooseOne);
  const changes: Change[] = [];
  const ids: Id[] = [];
  for (const p of usable) {
    const fromCityId = p.plan.fromTown ? storePickedTown(store, p.plan.fromTown, changes) : null;
    const cityId = p.plan.town ? storePickedTown(store, p.plan.town, changes) : null;
    const id = store.newId();
    ids.push(id);
    changes.push(store.put('item', { id, ...proposalRecord(p, tripId, { fromCityId, cityId }) }));
  }
  const name = usable.length === 1 ? label.plan.added(usable[0]!.plan.title) : label.plan.addedBookings(usable.length);
  return { ...edit(name, changes), ids };
}

/** What the plan dialog is filled in with for a proposal ("Fill in the rest", "Check the details first"). */
export interface ProposalPrefill {
  type: ItemType;
  title: string;
  address: string;
  start_local: string | null;
  start_tz: string;
  end_local: string | null;
  end_tz: string;
  start_time_set: 0 | 1;
  end_time_set: 0 | 1;
  booking_status: 'booked';
  booking_ref: string;
  planned_minor: number | null;
  planned_currency: string | null;
  fromTown: TownOption | null;
  town: TownOption | null;
}

export function proposalPrefill(p: Proposal): ProposalPrefill {
  const plan = p.plan;
  return {
    type: plan.type,
    title: plan.title,
    address: plan.address,
    start_local: plan.start_local,
    start_tz: plan.start_tz,
    end_local: plan.end_local,
    end_tz: plan.end_tz,
    start_time_set: plan.start_time_set,
    end_time_set: plan.end_time_set,
    booking_status: 'booked',
    booking_ref: plan.booking_ref,
    planned_minor: plan.planned_minor,
    planned_currency: plan.planned_minor === null ? null : plan.planned_currency,
    fromTown: plan.fromTown,
    town: plan.town,
  };
}

// ---------------------------------------------------------------------------------------------
// The reading context from the records and the reference data

export interface BookingSources {
  trip: { id: Id; start_date: string; end_date: string };
  /** Every plan (other trips' and deleted ones are left out here). */
  plans: readonly ItemRow[];
  cities: readonly CityRow[];
  /** The town list, or null while it is not loaded. */
  towns: TownList | null;
  /** The airport list (IATA code → geoname id and name), or null while it is not loaded. */
  airports: Readonly<Record<string, readonly [number, string]>> | null;
  homeZone: string;
}

/** The reader's context for a trip: its dates, its live plans, the towns and airports, and the zones to fall back on. */
export function bookingContext(src: BookingSources): BookingContext {
  const own = src.plans.filter((p) => p.trip_id === src.trip.id && p.deleted_at === null);
  const firstTownId = townOfDate(own, src.trip.start_date);
  const firstTown = firstTownId ? src.cities.find((c) => c.id === firstTownId && c.deleted_at === null) : undefined;
  return {
    tripStart: src.trip.start_date,
    tripEnd: src.trip.end_date,
    airport: (code) => {
      const hit = src.airports && Object.hasOwn(src.airports, code) ? src.airports[code] : undefined;
      return hit ? { geonameId: hit[0], name: hit[1] } : null;
    },
    townOf: (geonameId) => optionForGeoname(src.towns, geonameId, src.cities),
    townNamed: (name) => exactTown(src.towns, name, src.cities),
    firstDayZone: firstTown?.tz || null,
    homeZone: src.homeZone,
    plans: own,
  };
}

// ---------------------------------------------------------------------------------------------
// A proposal as the dialog shows it

export interface ProposalView {
  title: string;
  /** Flights: "Kolkata (CCU) → Guwahati (GAU)"; stays: the town and the address. */
  where: string;
  /** When, in the plan's zones: "Sat 14 Nov, 07:15 (UTC+5:30) → 08:25 (UTC+5:30)". */
  when: string;
  reference: string;
  price: string | null;
  /** "Still missing: …", or null. */
  missing: string | null;
}

function momentText(local: string | null, tz: string, withDay: boolean, timeGiven: boolean, timeFormat: TimeFormat): string | null {
  if (local === null) return null;
  const day = dayText(datePart(local));
  if (!timeGiven) return day;
  const instant = toInstant(local, tz);
  const offset = Number.isNaN(instant) ? '' : ` (${zoneOffsetText(tz, instant)})`;
  const clock = `${clockText(timePart(local), timeFormat)}${offset}`;
  return withDay ? `${day}, ${clock}` : clock;
}

function placeText(town: TownOption | null, code: string | null): string | null {
  if (town && code) return `${town.name} (${code})`;
  return town?.name ?? code;
}

/** The words of a proposal's card. */
export function proposalView(p: Proposal, timeFormat: TimeFormat, numberFormat: NumberFormat): ProposalView {
  const plan = p.plan;
  let where: string;
  let when: string;
  if (p.kind === 'flight') {
    const from = placeText(plan.fromTown, p.flight?.from ?? null) ?? '?';
    const to = placeText(plan.town, p.flight?.to ?? null) ?? '?';
    where = `${from} → ${to}`;
    const start = momentText(plan.start_local, plan.start_tz, true, true, timeFormat) ?? (p.flight?.departDate ? dayText(p.flight.departDate) : '');
    const sameDay = plan.start_local !== null && plan.end_local !== null && datePart(plan.start_local) === datePart(plan.end_local);
    const end = momentText(plan.end_local, plan.end_tz, !sameDay, true, timeFormat);
    when = end ? `${start} → ${end}` : start;
  } else {
    const town = plan.town?.name ?? '';
    where = plan.address === '' ? town : town !== '' && !plan.address.includes(town) ? `${town} · ${plan.address}` : plan.address;
    const start = momentText(plan.start_local, plan.start_tz, true, plan.start_time_set === 1, timeFormat);
    const end = momentText(plan.end_local, plan.end_tz, true, plan.end_time_set === 1, timeFormat);
    when = [start && `Check-in ${start}`, end && `Check-out ${end}`].filter(Boolean).join(' · ');
  }
  return {
    title: plan.title || (p.kind === 'stay' ? 'Hotel stay' : 'Flight'),
    where,
    when,
    reference: plan.booking_ref,
    price: plan.planned_minor === null || plan.planned_currency === null ? null : formatAmount(plan.planned_minor, plan.planned_currency, { format: numberFormat }),
    missing: p.missing.length === 0 ? null : BOOKING_TEXT.stillMissing(p.missing),
  };
}
