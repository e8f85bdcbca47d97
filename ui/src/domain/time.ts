// Dates, wall-clock times and time zones, shared by every screen and check.
//
// Vocabulary used throughout:
// - a date is 'YYYY-MM-DD' text naming a real calendar day;
// - a local text is 'YYYY-MM-DDTHH:MM' wall-clock text, read in an IANA zone stored beside it;
// - an instant is a number of milliseconds since 1970-01-01T00:00:00Z (like Date.now()).
//
// Zone data comes from the platform (Intl). Zone names are compared and shown under their
// current names: some platforms still report the older name of a zone (Asia/Calcutta for
// Asia/Kolkata), so every name passes through `currentZoneName` first.
//
// Pure functions only: nothing here reads the clock except where a caller passes `now`.

// ---------------------------------------------------------------------------------------------
// Zone names

/** Older zone names and the current name each is read as. */
export const OLD_ZONE_NAMES: Readonly<Record<string, string>> = Object.freeze({
  'Africa/Asmera': 'Africa/Asmara',
  'America/Buenos_Aires': 'America/Argentina/Buenos_Aires',
  'America/Catamarca': 'America/Argentina/Catamarca',
  'America/Cordoba': 'America/Argentina/Cordoba',
  'America/Godthab': 'America/Nuuk',
  'America/Indianapolis': 'America/Indiana/Indianapolis',
  'America/Jujuy': 'America/Argentina/Jujuy',
  'America/Louisville': 'America/Kentucky/Louisville',
  'America/Mendoza': 'America/Argentina/Mendoza',
  'Asia/Calcutta': 'Asia/Kolkata',
  'Asia/Katmandu': 'Asia/Kathmandu',
  'Asia/Rangoon': 'Asia/Yangon',
  'Asia/Saigon': 'Asia/Ho_Chi_Minh',
  'Atlantic/Faeroe': 'Atlantic/Faroe',
  'Europe/Kiev': 'Europe/Kyiv',
  'Pacific/Enderbury': 'Pacific/Kanton',
  'Pacific/Ponape': 'Pacific/Pohnpei',
  'Pacific/Truk': 'Pacific/Chuuk',
});

/** The current name of a zone: an old name is replaced, any other name is returned unchanged. */
export function currentZoneName(tz: string): string {
  return OLD_ZONE_NAMES[tz] ?? tz;
}

/** True when two zone names are the same zone (their current names match). */
export function sameZone(a: string, b: string): boolean {
  return currentZoneName(a) === currentZoneName(b);
}

// Per zone: its formatter, made on first use, and the zone's offset for each UTC day in which
// it does not change (NaN for a day with a change, read exactly each time). `null` marks a zone
// the platform refused.
interface ZoneData {
  f: Intl.DateTimeFormat;
  days: Map<number, number>;
}
const zones = new Map<string, ZoneData | null>();
const ZONE_DAYS_LIMIT = 20_000;

function zoneData(tz: string): ZoneData | null {
  let z = zones.get(tz);
  if (z !== undefined) return z;
  try {
    const f = new Intl.DateTimeFormat('en-US', {
      timeZone: tz,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    z = { f, days: new Map() };
  } catch {
    z = null;
  }
  zones.set(tz, z);
  return z;
}

/** True when the platform can format a time in the zone (old names included). */
export function isValidZone(tz: string): boolean {
  if (typeof tz !== 'string' || tz === '') return false;
  return zoneData(tz) !== null;
}

/**
 * The zone list offered to the user: every zone the platform knows under its current name,
 * plus every zone given in `inUse` (also under its current name, even when the platform does
 * not know it, so that a stored zone can still be shown), without repeats, sorted.
 */
export function zoneList(inUse: Iterable<string> = []): string[] {
  const names = new Set<string>();
  for (const z of platformZones()) names.add(currentZoneName(z));
  for (const z of inUse) if (typeof z === 'string' && z !== '') names.add(currentZoneName(z));
  return [...names].sort(compareText);
}

let platformZoneCache: readonly string[] | null = null;

function platformZones(): readonly string[] {
  if (platformZoneCache === null) {
    const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
    platformZoneCache = typeof intl.supportedValuesOf === 'function' ? intl.supportedValuesOf('timeZone') : [];
  }
  return platformZoneCache;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Calendar arithmetic on 'YYYY-MM-DD' and 'YYYY-MM-DDTHH:MM'

const MINUTE_MS = 60_000;
const DAY_MS = 86_400_000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (civil calendar arithmetic,
// valid for every year the texts can hold).
function daysFromCivil(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(days: number): [number, number, number] {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (m <= 2 ? 1 : 0), m, d];
}

function realDay(y: number, m: number, d: number): boolean {
  if (!(m >= 1 && m <= 12 && d >= 1)) return false;
  const leap = (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
  const lengths = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return d <= lengths[m - 1]!;
}

// A digit at position i, or NaN.
function digit(text: string, i: number): number {
  const c = text.charCodeAt(i) - 48;
  return c >= 0 && c <= 9 ? c : NaN;
}

// Days since 1970-01-01 of the 'YYYY-MM-DD' at the start of the text, or NaN when it is not
// a real calendar day.
function parseDays(text: string): number {
  if (text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45) return NaN;
  const y = digit(text, 0) * 1000 + digit(text, 1) * 100 + digit(text, 2) * 10 + digit(text, 3);
  const m = digit(text, 5) * 10 + digit(text, 6);
  const d = digit(text, 8) * 10 + digit(text, 9);
  return realDay(y, m, d) ? daysFromCivil(y, m, d) : NaN;
}

/** True for 'YYYY-MM-DD' naming a real calendar day (2026-02-29 is not one). */
export function isValidDate(text: string): boolean {
  return typeof text === 'string' && text.length === 10 && !Number.isNaN(parseDays(text));
}

/** True for 'YYYY-MM-DDTHH:MM' on a real calendar day with an hour below 24 and a minute below 60. */
export function isValidLocal(text: string): boolean {
  return typeof text === 'string' && !Number.isNaN(localAsUtc(text));
}

/** The local text read as if it were UTC, in milliseconds; NaN when the text is not valid. */
export function localAsUtc(text: string): number {
  if (text.length !== 16 || text.charCodeAt(10) !== 84 || text.charCodeAt(13) !== 58) return NaN;
  const days = parseDays(text);
  const h = digit(text, 11) * 10 + digit(text, 12);
  const mi = digit(text, 14) * 10 + digit(text, 15);
  if (!(h < 24 && mi < 60)) return NaN;
  return days * DAY_MS + (h * 60 + mi) * MINUTE_MS;
}

/** The date read as UTC midnight, in milliseconds; NaN when it is not a valid date. */
export function dateAsUtc(date: string): number {
  return date.length === 10 ? parseDays(date) * DAY_MS : NaN;
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function pad4(n: number): string {
  return n >= 1000 && n <= 9999 ? String(n) : String(n).padStart(4, '0');
}

/** UTC milliseconds as 'YYYY-MM-DDTHH:MM' (the UTC wall clock). */
export function utcToLocalText(ms: number): string {
  const days = Math.floor(ms / DAY_MS);
  const [y, m, d] = civilFromDays(days);
  const minutes = Math.floor((ms - days * DAY_MS) / MINUTE_MS);
  return `${pad4(y)}-${pad2(m)}-${pad2(d)}T${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}`;
}

/** UTC milliseconds as 'YYYY-MM-DD'. */
export function utcToDate(ms: number): string {
  return utcToLocalText(ms).slice(0, 10);
}

/** The date part of a local text ('2026-01-05T09:00' → '2026-01-05'). */
export function datePart(local: string): string {
  return local.slice(0, 10);
}

/** The time part of a local text ('2026-01-05T09:00' → '09:00'). */
export function timePart(local: string): string {
  return local.slice(11, 16);
}

/** Joins a date and 'HH:MM' into a local text. */
export function joinLocal(date: string, hhmm: string): string {
  return `${date}T${hhmm}`;
}

/** The date n days after (n < 0: before) the given date. */
export function addDays(date: string, n: number): string {
  const ms = dateAsUtc(date);
  if (Number.isNaN(ms)) return date;
  return utcToDate(ms + Math.round(n) * DAY_MS);
}

/** Whole days from date a to date b (negative when b is earlier); NaN when either is invalid. */
export function daysBetween(a: string, b: string): number {
  return parseDays(b.slice(0, 10)) - parseDays(a.slice(0, 10));
}

/** Every date from start to end inclusive (empty when end is before start). */
export function datesFrom(start: string, end: string): string[] {
  const out: string[] = [];
  const a = dateAsUtc(start);
  const b = dateAsUtc(end);
  if (Number.isNaN(a) || Number.isNaN(b)) return out;
  for (let t = a; t <= b; t += DAY_MS) out.push(utcToDate(t));
  return out;
}

/**
 * The ISO 8601 week of a date as "YYYY-Www": the week (Monday to Sunday) that holds the date,
 * named by the year of its Thursday and numbered from the week that contains 4 January.
 */
export function isoWeek(date: string): string {
  const days = parseDays(date.slice(0, 10));
  const monday0 = (((days + 3) % 7) + 7) % 7; // Monday 0 … Sunday 6
  const thursday = days - monday0 + 3;
  const year = civilFromDays(thursday)[0];
  const jan4 = parseDays(`${String(year).padStart(4, '0')}-01-04`);
  const week1Monday = jan4 - ((((jan4 + 3) % 7) + 7) % 7);
  const week = Math.floor((thursday - week1Monday) / 7) + 1;
  return `${String(year).padStart(4, '0')}-W${String(week).padStart(2, '0')}`;
}

/** Day of the week of a date: 0 Sunday to 6 Saturday (NaN for an invalid date). */
export function weekday(date: string): number {
  const days = parseDays(date.slice(0, 10));
  return (((days + 4) % 7) + 7) % 7; // 1970-01-01 was a Thursday
}

// ---------------------------------------------------------------------------------------------
// Zones and instants

/**
 * The zone's offset from UTC at an instant, in milliseconds (positive east of Greenwich).
 * An unknown zone reads as UTC (offset 0).
 */
export function zoneOffsetMs(tz: string, instant: number): number {
  const z = zoneData(tz);
  if (z === null || !Number.isFinite(instant)) return 0;
  return offsetOf(z, instant);
}

// The offset at an instant: from the day cache when the zone keeps one offset all that UTC
// day (its offsets at the first and last second of the day agree), else read exactly.
function offsetOf(z: ZoneData, instant: number): number {
  const day = Math.floor(instant / DAY_MS);
  let off = z.days.get(day);
  if (off === undefined) {
    const first = rawOffset(z.f, day * DAY_MS);
    const last = rawOffset(z.f, (day + 1) * DAY_MS - 1000);
    off = first === last ? first : NaN;
    if (z.days.size >= ZONE_DAYS_LIMIT) z.days.clear();
    z.days.set(day, off);
  }
  return Number.isNaN(off) ? rawOffset(z.f, instant) : off;
}

// The offset as the platform formats it: the wall clock (to the second) less the instant.
const PARTS_RE = /(\d+)\/(\d+)\/(\d+),? (\d+):(\d+):(\d+)/;
function rawOffset(f: Intl.DateTimeFormat, instant: number): number {
  const whole = Math.floor(instant / 1000) * 1000;
  const m = PARTS_RE.exec(f.format(whole));
  if (m === null) return 0;
  const h = Number(m[4]) % 24;
  const wall = daysFromCivil(Number(m[3]), Number(m[1]), Number(m[2])) * DAY_MS + ((h * 60 + Number(m[5])) * 60 + Number(m[6])) * 1000;
  return wall - whole;
}

// The wall clock an instant shows in a zone, read as UTC (to the millisecond).
function wallMs(z: ZoneData, instant: number): number {
  return instant + offsetOf(z, instant);
}

const INSTANT_CACHE_LIMIT = 50_000;
// Cached instants by zone, then by text; `instantCount` counts the entries of all zones.
const instantCache = new Map<string, Map<string, number>>();
let instantCount = 0;

/**
 * The instant a wall-clock text shows in a zone. The text is first read as if it were UTC (r);
 * the zone's offsets two days before r, at r and two days after r each give a candidate
 * r − offset; candidates at which the zone really shows that wall clock are kept and the
 * earliest wins, so an autumn time that happens twice means its first occurrence. A time that
 * falls into a spring-forward gap has no such candidate and is read with the offset from two
 * days before (02:30 on the night clocks go from 02:00 to 03:00 becomes 03:30).
 *
 * NaN when the text is not a valid local text. A zone the platform does not know reads as UTC.
 * Results are cached by zone and text; the cache is emptied whenever it has reached 50 000
 * entries.
 */
export function toInstant(local: string, tz: string): number {
  let byText = instantCache.get(tz);
  if (byText !== undefined) {
    const hit = byText.get(local);
    if (hit !== undefined) return hit;
  }
  const value = computeInstant(local, tz);
  if (instantCount >= INSTANT_CACHE_LIMIT) {
    instantCache.clear();
    instantCount = 0;
    byText = undefined;
  }
  if (byText === undefined) instantCache.set(tz, (byText = new Map()));
  byText.set(local, value);
  instantCount += 1;
  return value;
}

function computeInstant(local: string, tz: string): number {
  const r = localAsUtc(local);
  if (Number.isNaN(r)) return NaN;
  const z = zoneData(tz);
  if (z === null) return r;
  const before = offsetOf(z, r - 2 * DAY_MS);
  const at = offsetOf(z, r);
  const after = offsetOf(z, r + 2 * DAY_MS);
  let best = NaN;
  for (const off of before === at && at === after ? [at] : [before, at, after]) {
    const candidate = r - off;
    if (wallMs(z, candidate) === r && !(candidate >= best)) best = candidate;
  }
  return Number.isNaN(best) ? r - before : best;
}

/** Number of cached instants (for tests of the cache). */
export function instantCacheSize(): number {
  return instantCount;
}

/** Empties the instant cache. */
export function clearInstantCache(): void {
  instantCache.clear();
  instantCount = 0;
}

/** The wall-clock text ('YYYY-MM-DDTHH:MM', 24-hour) an instant shows in a zone. */
export function toLocal(instant: number, tz: string): string {
  const z = zoneData(tz);
  if (z === null) return utcToLocalText(instant);
  return utcToLocalText(wallMs(z, instant));
}

/** The date ('YYYY-MM-DD') an instant falls on in a zone. */
export function dateIn(instant: number, tz: string): string {
  return toLocal(instant, tz).slice(0, 10);
}

/** Adds minutes to a local text: to the instant, add, and back to a text in the same zone. */
export function addMinutes(local: string, tz: string, minutes: number): string {
  const t = toInstant(local, tz);
  if (Number.isNaN(t)) return local;
  return toLocal(t + minutes * MINUTE_MS, tz);
}

/** Minutes from one (local, zone) to another; NaN when either text is invalid. */
export function minutesBetween(fromLocal: string, fromTz: string, toLocalText: string, toTz: string): number {
  return (toInstant(toLocalText, toTz) - toInstant(fromLocal, fromTz)) / MINUTE_MS;
}

/** Today's date in a zone at the instant `now`. */
export function todayIn(tz: string, now: number): string {
  return dateIn(now, tz);
}

/**
 * An offset shown as text: "UTC", then "+" or the true minus sign "−" (U+2212), the hours, and
 * a colon with two-digit minutes only when the minutes are not zero: UTC+5:30, UTC−3, UTC+0.
 * Offsets are given in minutes and rounded to whole minutes.
 */
export function offsetText(offsetMinutes: number): string {
  const total = Math.round(offsetMinutes);
  const sign = total < 0 ? '\u2212' : '+';
  const abs = Math.abs(total);
  const h = Math.floor(abs / 60);
  const m = abs % 60;
  return m === 0 ? `UTC${sign}${h}` : `UTC${sign}${h}:${pad2(m)}`;
}

/** The offset text of a zone at an instant (UTC+5:30 for Asia/Kolkata). */
export function zoneOffsetText(tz: string, instant: number): string {
  return offsetText(zoneOffsetMs(tz, instant) / MINUTE_MS);
}

// ---------------------------------------------------------------------------------------------
// Texts for dates, ranges, durations and clock times

export const SHORT_WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;
export const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'] as const;
export const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;
export const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
] as const;

interface Ymd {
  y: number;
  m: number;
  d: number;
}

function ymd(date: string): Ymd | null {
  const days = parseDays(date.slice(0, 10));
  if (Number.isNaN(days)) return null;
  const [y, m, d] = civilFromDays(days);
  return { y, m, d };
}

/** A day: short weekday, day and short month ("Sun 5 Jan"). Accepts a date or a local text. */
export function dayText(date: string): string {
  const p = ymd(date);
  if (p === null) return date;
  return `${SHORT_WEEKDAYS[weekday(date.slice(0, 10))]} ${p.d} ${SHORT_MONTHS[p.m - 1]}`;
}

/** A date with its year: day, short month, year ("5 Jan 2026"). */
export function dateText(date: string): string {
  const p = ymd(date);
  if (p === null) return date;
  return `${p.d} ${SHORT_MONTHS[p.m - 1]} ${p.y}`;
}

/** A whole day: full weekday, day and full month ("Sunday 5 January"). */
export function wholeDayText(date: string): string {
  const p = ymd(date);
  if (p === null) return date;
  return `${WEEKDAYS[weekday(date.slice(0, 10))]} ${p.d} ${MONTHS[p.m - 1]}`;
}

/** A month: short month and year ("Jan 2026"). Accepts 'YYYY-MM' or a date. */
export function monthText(month: string): string {
  const p = ymd(month.length === 7 ? `${month}-01` : month);
  if (p === null) return month;
  return `${SHORT_MONTHS[p.m - 1]} ${p.y}`;
}

/**
 * A range of dates: "5–9 Jan 2026" within one month (en dash), "28 Jan – 3 Feb 2026" within one
 * year, "28 Dec 2025 – 3 Jan 2026" across years; a one-day range is the single date.
 */
export function rangeText(start: string, end: string): string {
  const a = ymd(start);
  const b = ymd(end);
  if (a === null || b === null) return `${start} – ${end}`;
  if (a.y === b.y && a.m === b.m && a.d === b.d) return dateText(start);
  if (a.y === b.y && a.m === b.m) return `${a.d}–${b.d} ${SHORT_MONTHS[b.m - 1]} ${b.y}`;
  if (a.y === b.y) return `${a.d} ${SHORT_MONTHS[a.m - 1]} – ${b.d} ${SHORT_MONTHS[b.m - 1]} ${b.y}`;
  return `${dateText(start)} – ${dateText(end)}`;
}

/**
 * A duration in minutes as days, hours and minutes joined by blanks ("1 day", "2 days 3 h",
 * "3 h 20 min", "20 min"), leaving out zero parts, and the minutes when there are days. No
 * time at all (or a negative one) is "0 min". Minutes are rounded to whole minutes.
 */
export function durationText(minutes: number): string {
  const total = Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0;
  const days = Math.floor(total / 1440);
  const hours = Math.floor((total % 1440) / 60);
  const mins = total % 60;
  const parts: string[] = [];
  if (days > 0) parts.push(days === 1 ? '1 day' : `${days} days`);
  if (hours > 0) parts.push(`${hours} h`);
  if (mins > 0 && days === 0) parts.push(`${mins} min`);
  return parts.length === 0 ? '0 min' : parts.join(' ');
}

/** The setting `time_format`. */
export type TimeFormat = '24h' | '12h';

/** Shows a clock time ('HH:MM'); journey texts and screens take one of these. */
export type ClockFormatter = (hhmm: string) => string;

/**
 * A clock time in the chosen format. Takes 'HH:MM' or a whole local text. `24h` shows the
 * stored HH:MM; `12h` shows the hour 1 to 12 (12 for noon and midnight), a colon, two-digit
 * minutes, a blank and "am" or "pm" ("9:05 am", "12:00 pm", "12:30 am").
 */
export function clockText(time: string, format: TimeFormat = '24h'): string {
  const hhmm = time.length > 5 ? timePart(time) : time;
  if (format !== '12h') return hhmm;
  const m = /^(\d{2}):(\d{2})$/.exec(hhmm);
  if (m === null) return hhmm;
  const h = Number(m[1]);
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return `${h12}:${m[2]} ${h < 12 ? 'am' : 'pm'}`;
}

/** The clock time of an instant on this machine's own clock, in the chosen format ("20:30", "8:30 pm"). */
export function machineClockText(ms: number, format: string | null | undefined): string {
  const d = new Date(ms);
  const hhmm = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  return clockText(hhmm, format === '12h' ? '12h' : '24h');
}

/** A clock formatter for a `time_format` setting value (anything but '12h' means 24h). */
export function clockFormatter(format: string | null | undefined): ClockFormatter {
  const f: TimeFormat = format === '12h' ? '12h' : '24h';
  return (hhmm) => clockText(hhmm, f);
}
