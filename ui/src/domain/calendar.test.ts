import ICAL from 'ical.js';
import { describe, expect, it } from 'vitest';
import { calendarFileName, flightNumber, tripCalendar, vtimezone, zoneTransitions } from './calendar';
import type { CityRow, ItemRow } from './records';
import { city, trip } from './testing/fixtures';
import { TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

const TOWN_MAP = new Map<string, CityRow>([...TOWNS, city('berlin', 'Berlin', 'DE', 'Europe/Berlin', 52.52, 13.405)].map((t) => [t.id, t]));
const NOW = Date.UTC(2026, 0, 1, 9, 30);

interface Parsed {
  uid: string;
  summary: string;
  description: string | null;
  location: string | null;
  allDay: boolean;
  start: string;
  end: string;
}

/** Parses the text with an independent reader, resolving zoned times through its VTIMEZONEs. */
function parse(text: string): Parsed[] {
  const root = new ICAL.Component(ICAL.parse(text));
  for (const vtz of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(vtz);
  try {
    return root.getAllSubcomponents('vevent').map((v) => {
      const e = new ICAL.Event(v);
      const iso = (t: ICAL.Time) => (t.isDate ? t.toString() : new Date(t.toUnixTime() * 1000).toISOString());
      return {
        uid: e.uid,
        summary: e.summary,
        description: e.description ?? null,
        location: e.location ?? null,
        allDay: e.startDate.isDate,
        start: iso(e.startDate),
        end: iso(e.endDate),
      };
    });
  } finally {
    ICAL.TimezoneService.reset();
  }
}

describe('time zone data', () => {
  it.each([
    ['Europe/Berlin', '2026-01-01', '2027-01-01', ['2026-03-29T01:00:00.000Z +60→+120', '2026-10-25T01:00:00.000Z +120→+60']],
    ['Pacific/Auckland', '2026-01-01', '2026-12-31', ['2026-04-04T14:00:00.000Z +780→+720', '2026-09-26T14:00:00.000Z +720→+780']],
    ['Asia/Kolkata', '2026-01-01', '2027-01-01', []],
  ])('finds the changes of %s', (tz, from, to, expected) => {
    const list = zoneTransitions(tz, Date.parse(from), Date.parse(to));
    expect(list.map((x) => `${new Date(x.at).toISOString()} +${x.before / 60_000}→+${x.after / 60_000}`)).toEqual(expected);
  });

  it('starts each observance at the wall clock before the change', () => {
    const text = vtimezone('Europe/Berlin', Date.parse('2026-03-20'), Date.parse('2026-11-01'));
    expect(text.split('\r\n')).toEqual([
      'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin',
      'BEGIN:STANDARD', 'DTSTART:20260320T010000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0100', 'END:STANDARD',
      'BEGIN:DAYLIGHT', 'DTSTART:20260329T020000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'END:DAYLIGHT',
      'BEGIN:STANDARD', 'DTSTART:20261025T030000', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'END:STANDARD',
      'END:VTIMEZONE',
    ]);
  });
});

describe('trip calendar', () => {
  const T = trip({ name: 'Spring in Berlin', start_date: '2026-03-27', end_date: '2026-03-31' });
  const plans: ItemRow[] = [
    flight('f1', 'Emirates EK45', 'dubai', 'berlin', '2026-03-28T08:00', '2026-03-28T12:30', { booking_ref: 'PNR123' }),
    stay('s1', 'Spree hotel', 'berlin', '2026-03-28T14:00', '2026-03-30T11:00', { booking_ref: 'H-77', start_time_set: 0 }),
    // After the clocks went forward in the night: 10:00 summer time is 08:00 UTC.
    act('a1', 'Museum island', 'berlin', '2026-03-29T10:00', '2026-03-29T12:00', { address: 'Bodestraße 1', start_tz: 'Europe/Berlin', end_tz: 'Europe/Berlin' }),
    ride('r1', 'Airport taxi', 'Taxi', 'berlin', null, '2026-03-31T06:00', '2026-03-31T06:45', {
      start_tz: 'Europe/Berlin', end_tz: 'Europe/Berlin', driver_name: 'Jonas', driver_phone: '+49 30 1234567',
    }),
    act('a2', 'Any time walk', 'berlin', '2026-03-30T09:00', '2026-03-30T10:00', { start_time_set: 0, start_tz: 'Europe/Berlin' }),
    act('a3', 'Skipped', 'berlin', '2026-03-30T15:00', '2026-03-30T16:00', { status: 'skipped', start_tz: 'Europe/Berlin' }),
    act('a4', 'Gone', 'berlin', '2026-03-30T15:00', '2026-03-30T16:00', { deleted_at: '2026-01-02T00:00:00.000Z' }),
    act('x1', 'Other trip', 'berlin', '2026-03-30T15:00', '2026-03-30T16:00', { trip_id: 'trip-2' }),
  ];

  it('writes timed plans in their own zones and stays as all-day spans, read back by a parser', () => {
    const events = parse(tripCalendar(T, plans, TOWN_MAP, { references: false }, NOW));
    expect(events).toEqual([
      {
        uid: 'f1@trekmoor', summary: 'Emirates EK45', description: 'Flight EK 45\nDubai → Berlin', location: null, allDay: false,
        start: '2026-03-28T04:00:00.000Z', end: '2026-03-28T11:30:00.000Z',
      },
      {
        uid: 's1@trekmoor', summary: 'Spree hotel', description: null, location: 'Berlin', allDay: true,
        start: '2026-03-28', end: '2026-03-31',
      },
      {
        uid: 'a1@trekmoor', summary: 'Museum island', description: null, location: 'Bodestraße 1, Berlin', allDay: false,
        start: '2026-03-29T08:00:00.000Z', end: '2026-03-29T10:00:00.000Z',
      },
      {
        uid: 'r1@trekmoor', summary: 'Airport taxi', description: null, location: 'Berlin', allDay: false,
        start: '2026-03-31T04:00:00.000Z', end: '2026-03-31T04:45:00.000Z',
      },
    ]);
  });

  it('adds booking references and drivers only when asked', () => {
    const events = parse(tripCalendar(T, plans, TOWN_MAP, { references: true }, NOW));
    expect(events.map((e) => e.description)).toEqual([
      'Flight EK 45\nDubai → Berlin\nBooking reference: PNR123',
      'Booking reference: H-77',
      null,
      'Driver Jonas +49 30 1234567',
    ]);
  });

  it('keeps to the format: CRLF lines of at most 75 octets, one VTIMEZONE per zone used', () => {
    const long = act('l1', 'A very long title '.repeat(8), 'berlin', '2026-03-29T15:00', '2026-03-29T16:00', { start_tz: 'Europe/Berlin', end_tz: 'Europe/Berlin' });
    const text = tripCalendar(T, [...plans, long], TOWN_MAP, { references: true }, NOW);
    const lines = text.split('\r\n');
    expect(lines[0]).toBe('BEGIN:VCALENDAR');
    expect(text.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
    expect(Math.max(...lines.map((l) => new TextEncoder().encode(l).length))).toBeLessThanOrEqual(75);
    expect(lines.filter((l) => l.startsWith('TZID:'))).toEqual(['TZID:Asia/Dubai', 'TZID:Europe/Berlin']);
    expect(lines.filter((l) => l.startsWith('DTSTAMP:'))[0]).toBe('DTSTAMP:20260101T093000Z');
    expect(parse(text).find((e) => e.uid === 'l1@trekmoor')!.summary).toBe('A very long title '.repeat(8).trim());
  });

  it('reads zones south of the equator across their change', () => {
    const nz = trip({ start_date: '2026-04-03', end_date: '2026-04-06' });
    const text = tripCalendar(nz, [
      act('n1', 'Before', 'akl', '2026-04-04T10:00', '2026-04-04T11:00', { start_tz: 'Pacific/Auckland', end_tz: 'Pacific/Auckland' }),
      act('n2', 'After', 'akl', '2026-04-05T10:00', '2026-04-05T11:00', { start_tz: 'Pacific/Auckland', end_tz: 'Pacific/Auckland' }),
    ], TOWN_MAP, { references: false }, NOW);
    expect(parse(text).map((e) => e.start)).toEqual(['2026-04-03T21:00:00.000Z', '2026-04-04T22:00:00.000Z']);
  });

  it('reads an old zone name under its current name', () => {
    const text = tripCalendar(trip(), [act('k1', 'Fort', 'kochi', '2026-01-05T09:00', '2026-01-05T10:00', { start_tz: 'Asia/Calcutta', end_tz: 'Asia/Calcutta' })], TOWN_MAP, { references: false }, NOW);
    expect(text).toContain('DTSTART;TZID=Asia/Kolkata:20260105T090000');
    expect(parse(text)[0]!.start).toBe('2026-01-05T03:30:00.000Z');
  });
});

describe('names', () => {
  it.each([
    ['IndiGo 6E 2134', '6E 2134'],
    ['Emirates EK045', 'EK 45'],
    ['Flight to Delhi', null],
    ['AI 1', 'AI 1'],
  ])('flight number in %s', (title, expected) => {
    expect(flightNumber(title)).toBe(expected);
  });

  it.each([
    ['Kerala 2026', 'Kerala 2026.ics'],
    ['Goa: beach/rest?', 'Goa beach rest.ics'],
    ['Trip *1*', 'Trip 1.ics'],
    ['  ', 'Trip.ics'],
  ])('file name of %s', (name, expected) => {
    expect(calendarFileName({ name })).toBe(expected);
  });
});
