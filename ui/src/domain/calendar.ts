// A trip as an iCalendar file (RFC 5545) that calendar programs import: one event per timed
// plan, in its own time zone, with a VTIMEZONE built from the platform's zone data for the
// years the trip touches; stays as all-day spans from check-in to check-out; flights with
// their numbers; booking references and drivers only when asked for.

import ical from 'ical-generator';
import { hasDriver, isActive, isTravel, transferSubtype } from './plans';
import type { CityRow, Id, ItemRow, TripRow } from './records';
import { addDays, currentZoneName, datePart, dateAsUtc, isValidZone, toInstant, toLocal, utcToLocalText, zoneOffsetMs } from './time';

export const CALENDAR_TEXT = {
  button: 'Add to calendar',
  references: 'Include booking references and drivers',
  saveTitle: 'Save the trip to a calendar file',
  saved: (file: string) => `Saved ${file}. Open it with your calendar to add the trip.`,
} as const;

const MINUTE = 60_000;
const DAY = 86_400_000;

// ---------------------------------------------------------------------------------------------
// Time zones

/** The moments a zone's offset changes between two instants, with the offsets around them. */
export function zoneTransitions(tz: string, from: number, to: number): { at: number; before: number; after: number }[] {
  const out: { at: number; before: number; after: number }[] = [];
  let t = from;
  let off = zoneOffsetMs(tz, t);
  while (t < to) {
    const next = Math.min(t + DAY, to);
    const nextOff = zoneOffsetMs(tz, next);
    if (nextOff !== off) {
      // The change lies in (t, next]: narrow it down to the minute.
      let lo = t;
      let hi = next;
      while (hi - lo > MINUTE) {
        const mid = lo + Math.floor((hi - lo) / 2 / MINUTE) * MINUTE || lo + MINUTE;
        if (zoneOffsetMs(tz, mid) === off) lo = mid;
        else hi = mid;
      }
      out.push({ at: hi, before: off, after: nextOff });
      off = nextOff;
    }
    t = next;
  }
  return out;
}

function offsetText(ms: number): string {
  const total = Math.round(ms / MINUTE);
  const sign = total < 0 ? '-' : '+';
  const abs = Math.abs(total);
  return `${sign}${String(Math.floor(abs / 60)).padStart(2, '0')}${String(abs % 60).padStart(2, '0')}`;
}

/** 'YYYY-MM-DDTHH:MM' as the basic form 'YYYYMMDDTHHMM00'. */
function basic(local: string): string {
  return `${local.slice(0, 4)}${local.slice(5, 7)}${local.slice(8, 10)}T${local.slice(11, 13)}${local.slice(14, 16)}00`;
}

/**
 * The VTIMEZONE of a zone for the span from one instant to another: an observance for the
 * offset in force at the start, then one per change of offset (DAYLIGHT when clocks go
 * forward, STANDARD when they go back), each starting at the wall-clock time just before it.
 */
export function vtimezone(tz: string, from: number, to: number): string {
  const first = zoneOffsetMs(tz, from);
  const lines = ['BEGIN:VTIMEZONE', `TZID:${tz}`];
  const observance = (kind: 'STANDARD' | 'DAYLIGHT', wall: string, before: number, after: number) => {
    lines.push(`BEGIN:${kind}`, `DTSTART:${basic(wall)}`, `TZOFFSETFROM:${offsetText(before)}`, `TZOFFSETTO:${offsetText(after)}`, `END:${kind}`);
  };
  observance('STANDARD', utcToLocalText(from + first), first, first);
  for (const x of zoneTransitions(tz, from, to)) {
    observance(x.after > x.before ? 'DAYLIGHT' : 'STANDARD', utcToLocalText(x.at + x.before), x.before, x.after);
  }
  lines.push('END:VTIMEZONE');
  return lines.join('\r\n');
}

// A wall-clock time in a zone, in the shape the calendar writer takes for zoned times: a Date
// at the right instant whose calendar getters read the zone's wall clock.
class WallDate extends Date {
  readonly internal: Date;
  readonly wall: string;
  readonly timeZone: string;
  constructor(instant: number, wall: string, tz: string) {
    super(instant);
    this.internal = new Date(instant);
    this.wall = wall;
    this.timeZone = tz;
  }
  withTimeZone(): WallDate {
    return this;
  }
  tzComponents() {
    return { year: this.getFullYear(), month: this.getMonth(), date: this.getDate(), hours: this.getHours(), minutes: this.getMinutes(), seconds: 0 };
  }
  override getFullYear(): number {
    return Number(this.wall.slice(0, 4));
  }
  override getMonth(): number {
    return Number(this.wall.slice(5, 7)) - 1;
  }
  override getDate(): number {
    return Number(this.wall.slice(8, 10));
  }
  override getHours(): number {
    return Number(this.wall.slice(11, 13));
  }
  override getMinutes(): number {
    return Number(this.wall.slice(14, 16));
  }
  override getSeconds(): number {
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Events

export interface CalendarOptions {
  /** Include booking references and drivers. */
  references: boolean;
}

const FLIGHT_NUMBER = /\b([A-Z][A-Z0-9]|[A-Z0-9][A-Z])\s?(\d{1,4})\b/;

/** The flight number in a flight's title ("6E 2134" in "IndiGo 6E2134"), or null. */
export function flightNumber(title: string): string | null {
  const m = FLIGHT_NUMBER.exec(title);
  return m ? `${m[1]} ${Number(m[2])}` : null;
}

/** The file name offered when saving a trip's calendar. */
export function calendarFileName(trip: Pick<TripRow, 'name'>): string {
  const base = trip.name.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, ' ').replace(/\s+/g, ' ').trim();
  return `${base || 'Trip'}.ics`;
}

/**
 * The trip as iCalendar text. Timed plans (start time given, not stays, live and not skipped)
 * become events in their start zone (a journey's arrival is given in that zone too); stays
 * become all-day events from check-in to check-out, both days included. `now` stamps the
 * events.
 */
export function tripCalendar(
  trip: Pick<TripRow, 'id' | 'name' | 'start_date' | 'end_date'>,
  plans: readonly ItemRow[],
  towns: ReadonlyMap<Id, CityRow>,
  options: CalendarOptions,
  now: number,
): string {
  const from = dateAsUtc(addDays(trip.start_date, -2));
  const to = dateAsUtc(addDays(trip.end_date, 3));
  // The zones' data must cover every event, also plans outside the trip's dates.
  let spanStart = from;
  let spanEnd = to;
  const cal = ical({
    name: trip.name,
    prodId: { company: 'Trekmoor', product: 'Trip calendar', language: 'EN' },
    timezone: {
      name: null,
      generator: (tz) => vtimezone(tz, spanStart, spanEnd),
    },
  });
  const name = (id: Id | null) => (id ? towns.get(id)?.name : undefined);
  const mine = plans.filter((p) => p.trip_id === trip.id && isActive(p));
  for (const p of mine) {
    const description: string[] = [];
    if (p.type === 'flight') {
      const number = flightNumber(p.title);
      if (number) description.push(`Flight ${number}`);
    }
    const a = isTravel(p) ? name(p.from_city_id) : undefined;
    const b = name(p.city_id);
    const route = a && b && a !== b ? `${a} → ${b}` : null;
    if (route) description.push(route);
    if (options.references) {
      if (p.booking_ref.trim() !== '') description.push(`Booking reference: ${p.booking_ref.trim()}`);
      if (hasDriver(p) && (p.driver_name.trim() !== '' || p.driver_phone.trim() !== '')) {
        description.push(['Driver', p.driver_name.trim(), p.driver_phone.trim()].filter((x) => x !== '').join(' '));
      }
    }
    if (p.notes.trim() !== '') description.push(p.notes.trim());
    // Where it happens: a meal's place, the address, the town (a ride within one town: that town).
    const town = route ? '' : (b ?? a ?? '');
    const place = [p.type === 'food' ? p.place_name.trim() : '', p.address.trim(), town].filter((x) => x !== '');
    const common = {
      id: `${p.id}@trekmoor`,
      stamp: new Date(now),
      summary: p.title.trim() || (p.type === 'transfer' ? transferSubtype(p) : p.type),
      ...(description.length > 0 ? { description: description.join('\n') } : {}),
      ...(place.length > 0 ? { location: place.join(', ') } : {}),
    };
    if (p.type === 'stay') {
      const start = datePart(p.start_local);
      const end = addDays(datePart(p.end_local) > start ? datePart(p.end_local) : start, 1);
      cal.createEvent({ ...common, allDay: true, start: new Date(dateAsUtc(start)), end: new Date(dateAsUtc(end)) });
      continue;
    }
    if (!p.start_time_set) continue;
    const tz = isValidZone(p.start_tz) ? currentZoneName(p.start_tz) : 'UTC';
    const s = toInstant(p.start_local, tz);
    if (Number.isNaN(s)) continue;
    const e0 = toInstant(p.end_local, isValidZone(p.end_tz) ? p.end_tz : tz);
    const e = Number.isNaN(e0) || e0 < s ? s : e0;
    spanStart = Math.min(spanStart, s - DAY);
    spanEnd = Math.max(spanEnd, e + DAY);
    cal.createEvent({
      ...common,
      timezone: tz,
      start: new WallDate(s, toLocal(s, tz), tz),
      end: new WallDate(e, toLocal(e, tz), tz),
    });
  }
  return cal.toString();
}
