import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BOOKING_TEXT, findDates, findPrice, findReference, findTimes, readBooking, tidyPaste, type BookingContext, type Proposal } from './bookingpaste';
import type { TownOption } from './towns';
import { normalizeName } from './names';
import { plan } from './testing/fixtures';
import { intIn, pick, seeded } from './testing/random';

// A few towns and airports stand in for the reference data.
const town = (geonameId: number, name: string, country: string, tz: string): TownOption => ({
  key: `g:${geonameId}`, name, country, tz, geonameId, cityId: null, population: 100, lat: null, lon: null,
});
const TOWNS = [
  town(1275004, 'Kolkata', 'IN', 'Asia/Kolkata'),
  town(1271476, 'Guwahati', 'IN', 'Asia/Kolkata'),
  town(1275339, 'Mumbai', 'IN', 'Asia/Kolkata'),
  town(1273294, 'Delhi', 'IN', 'Asia/Kolkata'),
  town(1277333, 'Bengaluru', 'IN', 'Asia/Kolkata'),
  town(1263968, 'Munnar', 'IN', 'Asia/Kolkata'),
  town(292223, 'Dubai', 'AE', 'Asia/Dubai'),
  town(2643743, 'London', 'GB', 'Europe/London'),
  town(1609350, 'Bangkok', 'TH', 'Asia/Bangkok'),
  town(1151254, 'Phuket', 'TH', 'Asia/Bangkok'),
  town(1270642, 'Gurugram', 'IN', 'Asia/Kolkata'),
];
const AIRPORTS: Record<string, number> = {
  CCU: 1275004, GAU: 1271476, BOM: 1275339, DEL: 1273294, BLR: 1277333, DXB: 292223, LHR: 2643743, BKK: 1609350, HKT: 1151254,
  IXB: 1259999, // Bagdogra: its town is not in this small list
  TRV: 1254163, // Thiruvananthapuram: also reads as part of an agency's reference
  // Codes that are also references, zones, weekdays and months in ordinary confirmations.
  HBX: 1269920, IST: 745044, ICT: 4281730, SAT: 4726206, NOV: 3348313, DEC: 4236895, SUN: 5594956,
};

function context(fields: Partial<BookingContext> = {}): BookingContext {
  return {
    tripStart: '2026-11-12',
    tripEnd: '2026-11-24',
    airport: (code) => (AIRPORTS[code] !== undefined ? { geonameId: AIRPORTS[code]!, name: `${code} airport` } : null),
    townOf: (id) => TOWNS.find((t) => t.geonameId === id) ?? null,
    townNamed: (name) => TOWNS.find((t) => normalizeName(t.name) === normalizeName(name)) ?? null,
    firstDayZone: null,
    homeZone: 'Asia/Kolkata',
    plans: [],
    ...fields,
  };
}

/** A proposal in the compact form the fixtures' expected files use. */
function compact(p: Proposal): Record<string, unknown> {
  const base = {
    kind: p.kind,
    title: p.plan.title,
    ...(p.kind === 'flight' ? { from: p.plan.fromTown?.name ?? null, to: p.plan.town?.name ?? null } : { town: p.plan.town?.name ?? null, address: p.plan.address }),
    start_local: p.plan.start_local,
    start_tz: p.plan.start_tz,
    end_local: p.plan.end_local,
    end_tz: p.plan.end_tz,
    time_set: [p.plan.start_time_set, p.plan.end_time_set],
    booking_ref: p.plan.booking_ref,
    price: p.plan.planned_minor === null ? null : [p.plan.planned_minor, p.plan.planned_currency],
    missing: p.missing,
    outside: p.outside,
    already: p.already,
  };
  return base;
}

const FIXTURES = join(__dirname, 'fixtures', 'bookings');

describe('confirmation fixtures', () => {
  const names = readdirSync(FIXTURES).filter((f) => f.endsWith('.txt')).map((f) => f.slice(0, -4)).sort();
  it('has its fixtures', () => expect(names.length).toBeGreaterThanOrEqual(8));
  it.each(names)('%s', (name) => {
    const text = readFileSync(join(FIXTURES, `${name}.txt`), 'utf8');
    const expected = JSON.parse(readFileSync(join(FIXTURES, `${name}.json`), 'utf8')) as unknown;
    const read = readBooking(text, context());
    expect(read.proposals.map(compact)).toEqual(expected);
    // Every proposal is booked.
    for (const p of read.proposals) expect(p.plan.booking_status).toBe('booked');
  });
});

describe('readBooking', () => {
  it('reads the one-line confirmation', () => {
    const read = readBooking('6E 271 Kolkata (CCU) to Guwahati (GAU), Sat 14 Nov 2026, 07:15 to 08:25', context());
    expect(read.flights).toEqual([{
      flightNo: '6E 271', airline: 'IndiGo', from: 'CCU', to: 'GAU', departDate: '2026-11-14', departTime: '07:15',
      arriveDate: '2026-11-14', arriveTime: '08:25', reference: null, price: null,
    }]);
    expect(read.proposals[0]!.plan.title).toBe('IndiGo 6E 271');
    expect(read.proposals[0]!.missing).toEqual([]);
  });

  it.each([
    ['', 0],
    ['   \n  ', 0],
    ['Lunch with Meera on 14 Nov 2026 at 1:00 pm', 0],
    // A flight number with no airport is dropped.
    ['Your flight 6E 271 on 14 Nov 2026 leaves at 07:15', 0],
  ])('finds nothing in %j', (text, n) => expect(readBooking(text, context()).proposals).toHaveLength(n));

  it('drops repeated flight numbers and leading zeros', () => {
    const read = readBooking('SG 0081 BOM to DEL\nFlight SG-81 departs 14 Nov 2026 06:00, lands 08:10', context());
    expect(read.flights.map((f) => f.flightNo)).toEqual(['SG 81']);
    expect(read.flights[0]).toMatchObject({ from: 'BOM', to: 'DEL', departTime: '06:00', arriveTime: '08:10' });
  });

  it('reads a lone code after "to" as the destination only', () => {
    const read = readBooking('UK 817 to DEL\n16 Nov 2026, 7:05 pm', context());
    expect(read.flights[0]).toMatchObject({ from: null, to: 'DEL', departTime: '19:05', arriveTime: null });
    expect(read.proposals[0]!.missing).toEqual([BOOKING_TEXT.from, BOOKING_TEXT.landing]);
    const leaving = readBooking('UK 817 from BOM\n16 Nov 2026', context());
    expect(leaving.flights[0]).toMatchObject({ from: 'BOM', to: null });
    expect(leaving.proposals[0]!.missing).toEqual([BOOKING_TEXT.to, BOOKING_TEXT.takeOff, BOOKING_TEXT.landing]);
  });

  it('names every missing part of a flight', () => {
    const read = readBooking('QR 557 CCU DOH', context({ airport: (c) => (c === 'CCU' ? { geonameId: 1275004, name: 'x' } : c === 'DOH' ? { geonameId: 290030, name: 'y' } : null) }));
    expect(read.proposals[0]!.missing).toEqual([
      'where it lands (the airport code DOH isn’t in the list)',
      BOOKING_TEXT.date,
      BOOKING_TEXT.takeOff,
      BOOKING_TEXT.landing,
    ]);
    expect(read.proposals[0]!.plan).toMatchObject({ title: 'Qatar Airways QR 557', start_local: null, end_local: null });
  });

  it('ignores three-capital words that are not airports, and uses only bracketed codes when two are bracketed', () => {
    const text = 'PNR AND TAX: none\nTG 316 Delhi (DEL) - Bangkok (BKK) via CCU\n20 Nov 2026 23:45 - 05:20';
    const read = readBooking(text, context());
    expect(read.flights[0]).toMatchObject({ from: 'DEL', to: 'BKK', arriveDate: '2026-11-21' });
  });

  it('marks proposals outside the trip and ones already in the plan', () => {
    const existing = [
      plan({ type: 'flight', title: 'IndiGo 6E 271', start_local: '2026-11-14T07:15', end_local: '2026-11-14T08:25' }),
      plan({ type: 'flight', title: 'My Guwahati flight (6E 512)', start_local: '2026-11-15T09:00', end_local: '2026-11-15T10:00' }),
      plan({ type: 'stay', title: 'Somewhere else', booking_ref: 'ab12345', start_local: '2026-11-18T14:00', end_local: '2026-11-19T11:00' }),
      plan({ type: 'flight', title: 'AI 101', start_local: '2026-11-16T09:00', end_local: '2026-11-16T10:00', deleted_at: '2026-10-01T00:00:00.000Z' }),
    ];
    const ctx = context({ plans: existing });
    const already = (text: string) => readBooking(text, ctx).proposals.map((p) => [p.already, p.outside]);
    expect(already('6E 271 CCU GAU 14 Nov 2026 07:15 08:25')).toEqual([[true, false]]);
    expect(already('6E 271 CCU GAU 15 Nov 2026 07:15 08:25')).toEqual([[false, false]]);
    expect(already('6E 512 CCU GAU 15 Nov 2026 07:15 08:25')).toEqual([[true, false]]);
    expect(already('AI 101 CCU DEL 16 Nov 2026 09:00 11:30')).toEqual([[false, false]]);
    expect(already('6E 271 CCU GAU 25 Nov 2026 07:15 08:25')).toEqual([[false, true]]);
    expect(already('6E 271 CCU GAU 11 Nov 2026 07:15 08:25')).toEqual([[false, true]]);
    const stay = (checkIn: string, checkOut: string) =>
      `Hotel: Lake View Inn, Munnar\nBooking ID: AB12345\nCheck-in: ${checkIn}\nCheck-out: ${checkOut}`;
    expect(already(stay('18 Nov 2026', '19 Nov 2026'))).toEqual([[true, false]]);
    // The last night is the trip's last night: inside.
    expect(already(stay('23 Nov 2026', '25 Nov 2026'))).toEqual([[false, false]]);
    expect(already(stay('23 Nov 2026', '26 Nov 2026'))).toEqual([[false, true]]);
    expect(already(stay('11 Nov 2026', '13 Nov 2026'))).toEqual([[false, true]]);
  });

  it('names what a stay is missing, with the usual times when none were read', () => {
    const read = readBooking('Your stay\nCheck-in: 20 Nov 2026\nCheck-out: 19 Nov 2026', context({ firstDayZone: 'Asia/Bangkok' }));
    expect(read.proposals).toHaveLength(1);
    const p = read.proposals[0]!;
    expect(p.missing).toEqual([BOOKING_TEXT.hotelName, BOOKING_TEXT.town, BOOKING_TEXT.order]);
    expect(p.plan).toMatchObject({
      start_local: '2026-11-20T14:00', end_local: '2026-11-19T11:00', start_time_set: 0, end_time_set: 0, start_tz: 'Asia/Bangkok',
    });
    const noDates = readBooking('Hotel: Coral Inn, Phuket\ncheckin soon, checkout later\nCheck-in 15:00', context());
    expect(noDates.proposals).toEqual([]);
    const oneDate = readBooking('Hotel: Coral Inn, Phuket\ncheckin 20 Nov\ncheckout time 11 am', context());
    expect(oneDate.proposals[0]!.missing).toEqual([BOOKING_TEXT.checkOutDate]);
    expect(oneDate.proposals[0]!.plan).toMatchObject({ town: { name: 'Phuket' }, start_tz: 'Asia/Bangkok', start_local: '2026-11-20T14:00' });
  });

  it('needs a stay’s name when flights were found too', () => {
    const text = 'AI 665 BOM DEL 14 Nov 2026 10:00 12:10\nWeb check-in opens 48 hrs before. Check-out of the lounge by 20 Nov 2026.';
    expect(readBooking(text, context()).proposals.map((p) => p.kind)).toEqual(['flight']);
    const both = `${text}\nStay at: Hotel Grand Delhi, Delhi`;
    const read = readBooking(both, context());
    expect(read.proposals.map((p) => p.kind)).toEqual(['flight', 'stay']);
    expect(read.proposals[1]!.plan).toMatchObject({ title: 'Hotel Grand Delhi, Delhi', town: { name: 'Delhi' }, planned_minor: null });
  });

  it('keeps the name and the address within their lengths', () => {
    const name = 'A'.repeat(90);
    const address = `${'B'.repeat(170)}, Phuket`;
    const read = readBooking(`Property name: ${name}\nAddress: ${address}\nCheck-in 20 Nov 2026\nCheck-out 22 Nov 2026`, context());
    expect(read.stays[0]!.name).toBe('A'.repeat(80));
    expect(read.stays[0]!.address).toBe('B'.repeat(160));
  });

  it('finds a lodging heading but not a greeting', () => {
    const text = 'Thank you for booking with Sunrise Resorts\nDear guest, your villa is ready\nSeashell Beach Resort & Spa\nCheck-in 20 Nov 2026 Check-out 22 Nov 2026';
    expect(readBooking(text, context()).stays[0]!.name).toBe('Seashell Beach Resort & Spa');
  });
});

describe('readings of ordinary confirmations', () => {
  const flights = (text: string) =>
    readBooking(text, context()).flights.map((f) => [f.flightNo, f.from, f.to, f.departDate, f.departTime, f.arriveTime]);

  it.each([
    // An airport code is a word of its own, not three capitals glued to digits.
    ['Booking reference HBX7QK, 6E 271 CCU to GAU', [['6E 271', 'CCU', 'GAU', null, null, null]]],
    // A flight number ends at a word boundary: KL4M7Q is no KL 4.
    ['6E 271 CCU GAU 14 Nov 2026 07:15 08:25\nBooking reference: KL4M7Q', [['6E 271', 'CCU', 'GAU', '2026-11-14', '07:15', '08:25']]],
    ['KL 872 DEL LHR', [['KL 872', 'DEL', 'LHR', null, null, null]]],
    // A zone after a time is no airport; a bracketed or bare code elsewhere still is.
    ['AI 764 CCU 07:15 IST - BOM 09:55 IST', [['AI 764', 'CCU', 'BOM', null, '07:15', '09:55']]],
    ['TG 316 DEL 23:45 (IST) BKK 05:20 (ICT)', [['TG 316', 'DEL', 'BKK', null, '23:45', '05:20']]],
    ['TK 717 IST DEL', [['TK 717', 'IST', 'DEL', null, null, null]]],
    // Weekdays and months beside a date are no airports.
    ['SAT 14 NOV\nUK 707 DEL BOM', [['UK 707', 'DEL', 'BOM', '2026-11-14', null, null]]],
    ['Departs SUN, 15 NOV 26 UK 707 DEL BOM', [['UK 707', 'DEL', 'BOM', '2026-11-15', null, null]]],
    ['20 DEC 2026 SUN UK 707 DEL BOM', [['UK 707', 'DEL', 'BOM', '2026-12-20', null, null]]],
    // A time right after a date is no year.
    ['SG 8169 BLR DEL 18 Nov 0615-0735 hrs', [['SG 8169', 'BLR', 'DEL', '2026-11-18', '06:15', '07:35']]],
    // A national highway in an address is no flight, and leaves the real flight its date and times.
    ['AI 665 BOM DEL\n14 Nov 2026 10:00 12:10\nNH 48, Gurugram', [['AI 665', 'BOM', 'DEL', '2026-11-14', '10:00', '12:10']]],
    ['AI 665 BOM DEL 14 Nov 2026 10:00 12:10\nAddress: Plot 5, Sector 18, NH 48', [['AI 665', 'BOM', 'DEL', '2026-11-14', '10:00', '12:10']]],
    ['AI 665 BOM DEL\n14 Nov 2026 10:00 12:10\nHotel: Aloft, NH 48, Gurugram', [['AI 665', 'BOM', 'DEL', '2026-11-14', '10:00', '12:10']]],
    // ANA's flights still read.
    ['NH 838 BOM DEL 14 Nov 2026 10:00 12:10', [['NH 838', 'BOM', 'DEL', '2026-11-14', '10:00', '12:10']]],
    ['NH 829, BOM DEL', [['NH 829', 'BOM', 'DEL', null, null, null]]],
  ])('%j', (text, expected) => expect(flights(text)).toEqual(expected));

  it('reads “check-in” and “check-out” only as words', () => {
    const stays = (text: string) => readBooking(text, context()).stays.map((s) => [s.checkInDate, s.checkOutDate]);
    expect(stays('Thanks for checking with us on 2 Oct 2026\nLake View Inn, Munnar\nCheck-in 18 Nov, check-out 20 Nov')).toEqual([['2026-11-18', '2026-11-20']]);
    expect(stays('Thanks for checking out our sale, ends 20 Nov 2026. Pay at checkout.')).toEqual([]);
    expect(stays('Lake View Inn\ncheckin 18 Nov 2026 checkout 20 Nov 2026')).toEqual([['2026-11-18', '2026-11-20']]);
  });

  it('keeps a check-out’s year before a full stop', () => {
    const read = readBooking('Hotel: Fort Inn, Delhi\nCheck-in: 30 Dec 2026.\nCheck-out: 5 Jan 2027.', context({ tripStart: '2026-12-28', tripEnd: '2027-01-06' }));
    expect(read.stays.map((s) => [s.checkInDate, s.checkOutDate])).toEqual([['2026-12-30', '2027-01-05']]);
  });
});

describe('dates', () => {
  const d = (text: string, start = '2026-11-12', end = '2026-11-24') => findDates(tidyPaste(text), start, end).map((x) => x.value);
  it.each([
    ['2026-11-14', ['2026-11-14']],
    ['14 Nov 2026', ['2026-11-14']],
    ['14th November, 2026', ['2026-11-14']],
    ['1st Dec 26', ['2026-12-01']],
    ['14-Nov-2026', ['2026-11-14']],
    ['3 Sept 2026', ['2026-09-03']],
    ['Nov 14, 2026', ['2026-11-14']],
    ['November 14th', ['2026-11-14']],
    ['14/11/2026', ['2026-11-14']],
    ['14.11.26', ['2026-11-14']],
    ['31/02/2026', []],
    ['30 Feb', []],
    ['Sat, 14 Nov, 07:15', ['2026-11-14']],
    ['booked on 2 Sep 2026, flying 14 Nov 2026', []],
    ['Invoice 2026-09-02\nDeparture 2026-11-14', ['2026-11-14']],
    ['from 14 Nov to 16 Nov', ['2026-11-14', '2026-11-16']],
    // A year before a full stop is kept.
    ['Check-out: 5 Jan 2027.', ['2027-01-05']],
    ['Check-out: 5 Jan 27.', ['2027-01-05']],
    ['14 Nov 10.30 am', ['2026-11-14']],
    // The first date of a range takes the range's year (the year before across a new year).
    ['14 Nov - 16 Nov 2027', ['2027-11-14', '2027-11-16']],
    ['14 Nov – 16 Nov 2026', ['2026-11-14', '2026-11-16']],
    ['14 Nov to 16 Nov 2027', ['2027-11-14', '2027-11-16']],
    ['28 Dec - 2 Jan 2028', ['2027-12-28', '2028-01-02']],
    ['Nov 14 - Nov 16, 2027', ['2027-11-14', '2027-11-16']],
    ['14-Nov - 16-Nov-27', ['2027-11-14', '2027-11-16']],
    ['14 Nov, 16 Nov 2027', ['2026-11-14', '2027-11-16']],
    // A time right after a date is no year.
    ['18 Nov 0615-0735 hrs', ['2026-11-18']],
    ['18 Nov 0615hrs', ['2026-11-18']],
    // A written year stays a year before a time range.
    ['14 Nov 2026 - 1830 hrs', ['2026-11-14']],
    ['14 Nov 2027 - 1830 hrs', ['2027-11-14']],
    ['14-Nov-27 - 1830 hrs', ['2027-11-14']],
    ['18 Nov 2030 hrs', ['2026-11-18']],
    ['Nov 18 0615-0735 hrs', ['2026-11-18']],
    ['18 Nov 2026 0615-0735 hrs', ['2026-11-18']],
    ['18 Nov 0615', ['2026-11-18']],
  ])('%j', (text, expected) => expect(d(text)).toEqual(expected));

  it.each([
    ['2 Jan', '2026-12-28', '2027-01-05', '2027-01-02'],
    ['30 Dec', '2026-12-28', '2027-01-05', '2026-12-30'],
    ['15 Mar', '2026-12-28', '2027-01-05', '2026-03-15'],
    ['29 Feb', '2027-12-30', '2028-03-01', '2028-02-29'],
  ])('%s in a trip from %s to %s', (text, start, end, expected) => expect(d(text, start, end)).toEqual([expected]));
});

describe('times', () => {
  const t = (text: string) => findTimes(tidyPaste(text)).map((x) => x.value);
  it.each([
    ['07:15', ['07:15']],
    ['7:05 pm', ['19:05']],
    ['12:30 a.m.', ['00:30']],
    ['12:10 PM', ['12:10']],
    ['9.40 pm', ['21:40']],
    ['9.40', []],
    ['0630 hrs', ['06:30']],
    ['1845h', ['18:45']],
    ['0705 hours', ['07:05']],
    ['0705', []],
    ['0650-0920', ['06:50', '09:20']],
    ['0650 – 0920', ['06:50', '09:20']],
    ['25:10', []],
    ['13:00 pm', []],
    ['Issued 18:42\nDeparts 06:10', ['06:10']],
    // A range keeps both times whatever suffix follows either.
    ['dep 0615-0735hrs', ['06:15', '07:35']],
    ['0615hrs-0735hrs', ['06:15', '07:35']],
    ['0615 hrs - 0735 hrs', ['06:15', '07:35']],
    ['0615-0735 Hrs', ['06:15', '07:35']],
    ['0615-0735h', ['06:15', '07:35']],
    ['0615-0735hx', []],
  ])('%j', (text, expected) => expect(t(text)).toEqual(expected));
});

describe('reference and price', () => {
  it.each([
    ['PNR: K7QW2P', 'K7QW2P'],
    ['PNR No. abc123', 'ABC123'],
    ['Airline PNR - QWERTY', 'QWERTY'],
    ['Booking reference is TRV-88214907.', 'TRV-88214907'],
    ['Confirmation #: 4419023871', '4419023871'],
    ['Reservation code: HOTELS', 'HOTELS'],
    ['Itinerary number 7312-0044-9981', '7312-0044-9981'],
    ['Booking ID: PENDING\nPNR: X9Y8Z7', 'X9Y8Z7'],
    ['Booking ID: ABCDEFG', null],
    ['PNR: AB12', null],
    // Label words are not references.
    ['Booking Reference Number: AB12CD', 'AB12CD'],
    ['PNR Status: Confirmed', null],
    ['PNR Status: CNF\nPNR: K7QW2P', 'K7QW2P'],
    ['Booking reference: Number pending', null],
    ['Booking Ref Details: ZX81QP', 'ZX81QP'],
    ['pnr: qwerty', 'QWERTY'],
    ['Booking reference: Please see below', null],
    ['no reference here', null],
  ])('%j → %s', (text, expected) => expect(findReference(text)).toBe(expected));

  it.each([
    ['Grand Total ₹ 5,420.00', { minor: 542000, currency: 'INR' }],
    ['Total fare: Rs. 18,430', { minor: 1843000, currency: 'INR' }],
    ['Total amount paid: INR 48,760', { minor: 4876000, currency: 'INR' }],
    ['Total fare (incl. taxes): $1,284.60', { minor: 128460, currency: 'USD' }],
    ['You paid 1,480 THB', { minor: 148000, currency: 'THB' }],
    ['Net payable - €96.5', { minor: 9650, currency: 'EUR' }],
    ['Amount charged: 230 AED', { minor: 23000, currency: 'AED' }],
    ['Total: ₹ 1,200\nGrand total: ₹ 1,450', { minor: 145000, currency: 'INR' }],
    ['Total taxes ₹ 900', null],
    ['Base fare ₹ 3,950', null],
    ['Total 4 nights', null],
  ])('%j', (text, expected) => expect(findPrice(tidyPaste(text))).toEqual(expected));
});

describe('any pasted text', () => {
  // Pieces of real confirmations shuffled together with noise: the reader never throws, and every
  // proposal it makes is well formed.
  const PIECES = [
    '6E 271', 'EK 500', 'AI-0332', '(CCU)', '(DXB)', 'BOM', 'LHR', 'to', '→', 'Check-in', 'check out', 'Hotel:', 'Address',
    '14 Nov 2026', 'Nov 15', '20/11/26', '2026-11-16', '07:15', '9:40 pm', '0650-0920', '1845 hrs', 'PNR:', 'K7QW2P',
    'Grand Total', '₹ 5,420.00', '$12', 'Booked on', '\n', '\n', ' ', '\u00a0', '\u2013', 'Resort', 'Munnar,', 'xyz', '((', ':',
  ];
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i', (seed) => {
    const rand = seeded(seed);
    for (let n = 0; n < 200; n++) {
      const parts: string[] = [];
      const count = intIn(rand, 0, 40);
      for (let i = 0; i < count; i++) parts.push(pick(rand, PIECES));
      const text = parts.join(pick(rand, [' ', '', '\n']));
      const read = readBooking(text, context());
      expect(read.proposals).toHaveLength(read.flights.length + read.stays.length);
      for (const p of read.proposals) {
        expect(p.plan.booking_status).toBe('booked');
        if (p.plan.start_local !== null) expect(p.plan.start_local).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);
        if (p.plan.end_local !== null) expect(p.plan.end_local).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);
        expect(p.missing.length === 0 ? p.plan.start_local !== null && p.plan.end_local !== null : true).toBe(true);
        if (p.kind === 'flight') expect(p.flight!.from !== null || p.flight!.to !== null).toBe(true);
      }
    }
  });
});
