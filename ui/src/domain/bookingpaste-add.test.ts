import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { AppInfo, RowSet, Statement } from '../platform/types';
import { RecordStore, type StoreAdapter } from '../store/store';
import {
  BOOKING_TEXT,
  addProposals,
  bookingContext,
  canAdd,
  chosenAtFirst,
  proposalPrefill,
  proposalView,
  readBooking,
  type BookingSources,
  type Proposal,
} from './bookingpaste';
import { COLUMNS, type TableName } from './records';
import { city, plan, trip } from './testing/fixtures';
import { TownList } from './towns';

const NOW = Date.UTC(2026, 9, 10, 12, 0, 0);
type Row = { id: string } & Record<string, string | number | null>;

/** A host double: rows per table for loading, every written batch recorded. */
class Host implements StoreAdapter {
  batches: Statement[][] = [];
  constructor(private rows: Partial<Record<TableName, Row[]>>) {}
  async info(): Promise<AppInfo> {
    return { data_dir: '/d', db_path: '/d/travel.db', backup_dir: '/d/backups', version: '0', open_error: null, needs_key: false, key_problem: null, encrypted: true, os: 'linux' };
  }
  async selectRows(sql: string): Promise<RowSet> {
    const table = /FROM (\w+)$/.exec(sql)![1] as TableName;
    const columns = [...COLUMNS[table]] as string[];
    return { columns, rows: (this.rows[table] ?? []).map((r) => columns.map((c) => r[c] ?? null)) };
  }
  async execute(statements: Statement[]) {
    this.batches.push(statements);
  }
}

// A small town list and airport list stand in for the reference data.
const LIST = new TownList({
  source: 't',
  zones: 'Asia/Kolkata.Asia/Dubai.Europe/London.Asia/Bangkok',
  cities: [
    [1277333, 'Bengaluru', 'IN', 0, 8443, 12.97, 77.59],
    [292223, 'Dubai', 'AE', 1, 3478, 25.07, 55.3],
    [2643743, 'London', 'GB', 2, 8961, 51.5, -0.13],
    [1275004, 'Kolkata', 'IN', 0, 4631, 22.56, 88.36],
    [1271476, 'Guwahati', 'IN', 0, 957, 26.18, 91.75],
    [1263968, 'Munnar', 'IN', 0, 38, 10.08, 77.06],
    [1151254, 'Phuket', 'TH', 3, 89, 7.89, 98.39],
  ],
});
const AIRPORTS: Record<string, readonly [number, string]> = {
  BLR: [1277333, 'Kempegowda'], DXB: [292223, 'Dubai'], LHR: [2643743, 'Heathrow'], CCU: [1275004, 'Netaji'], GAU: [1271476, 'Borjhar'],
};
const TRIP = trip({ id: 'trip-1', start_date: '2026-11-12', end_date: '2026-11-24' });
const SAVED_DUBAI = city('dubai-saved', 'Dubai', 'AE', 'Asia/Dubai', null, null, { geoname_id: 292223 });

function sources(fields: Partial<BookingSources> = {}): BookingSources {
  return { trip: TRIP, plans: [], cities: [SAVED_DUBAI], towns: LIST, airports: AIRPORTS, homeZone: 'Asia/Kolkata', ...fields };
}

const fixture = (name: string) => readFileSync(join(__dirname, 'fixtures', 'bookings', `${name}.txt`), 'utf8');

async function storeWith(rows: Partial<Record<TableName, Row[]>>) {
  const host = new Host(rows);
  let n = 0;
  const store = new RecordStore({ now: () => NOW, newId: () => `id-${++n}` });
  await store.init(host);
  host.batches = [];
  return { store, host };
}

describe('the reading context from the records', () => {
  it('finds towns by airport (saved towns first) and by name, and the first day’s zone', () => {
    const stayInPhuket = plan({ type: 'stay', city_id: 'hkt', start_local: '2026-11-12T14:00', end_local: '2026-11-14T11:00' });
    const elsewhere = plan({ type: 'stay', trip_id: 'other', city_id: 'dubai-saved', start_local: '2026-11-12T14:00', end_local: '2026-11-14T11:00' });
    const gone = plan({ type: 'flight', title: 'EK 3', start_local: '2026-11-19T09:45', end_local: '2026-11-19T14:05', deleted_at: '2026-11-01T00:00:00.000Z' });
    const ctx = bookingContext(sources({ plans: [elsewhere, stayInPhuket, gone], cities: [SAVED_DUBAI, city('hkt', 'Phuket', 'TH', 'Asia/Bangkok')] }));
    expect(ctx.airport('DXB')).toEqual({ geonameId: 292223, name: 'Dubai' });
    expect(ctx.airport('XXX')).toBeNull();
    expect(ctx.airport('hasOwnProperty')).toBeNull();
    expect(ctx.townOf(292223)).toMatchObject({ name: 'Dubai', cityId: 'dubai-saved' });
    expect(ctx.townOf(2643743)).toMatchObject({ name: 'London', cityId: null, tz: 'Europe/London' });
    expect(ctx.townNamed('munnar')).toMatchObject({ name: 'Munnar', geonameId: 1263968 });
    expect(ctx.townNamed('Mun')).toBeNull();
    expect(ctx.firstDayZone).toBe('Asia/Bangkok');
    expect(ctx.plans).toEqual([stayInPhuket]);
  });

  it('reads without the reference data while it loads', () => {
    const ctx = bookingContext(sources({ towns: null, airports: null, cities: [] }));
    expect(ctx.airport('DXB')).toBeNull();
    expect(ctx.townNamed('Munnar')).toBeNull();
    expect(ctx.firstDayZone).toBeNull();
  });
});

describe('choosing and adding proposals', () => {
  it('adds a connection as two booked flights in one change, saving each new town once', async () => {
    const { store, host } = await storeWith({ city: [SAVED_DUBAI as unknown as Row], trip: [TRIP as unknown as Row] });
    const read = readBooking(fixture('connection'), bookingContext(sources()));
    expect(read.proposals.map(chosenAtFirst)).toEqual([true, true]);
    const result = addProposals(store, 'trip-1', read.proposals);
    if (!result.ok) throw new Error(result.error);
    expect(result.label).toBe('Added 2 bookings');
    store.commit(result.label, result.changes);
    await store.flush();
    expect(host.batches).toHaveLength(1);
    const cities = store.live('city');
    expect(cities.map((c) => c.name).sort()).toEqual(['Bengaluru', 'Dubai', 'London']);
    const id = (name: string) => cities.find((c) => c.name === name)!.id;
    expect(id('Dubai')).toBe('dubai-saved');
    const plans = result.ids.map((i) => store.get('item', i)!);
    expect(plans.map((p) => [p.title, p.from_city_id, p.city_id, p.start_local, p.start_tz, p.end_local, p.end_tz, p.booking_status, p.booking_ref])).toEqual([
      ['Emirates EK 567', id('Bengaluru'), id('Dubai'), '2026-11-19T04:35', 'Asia/Kolkata', '2026-11-19T07:25', 'Asia/Dubai', 'booked', '5731-2209-4418'],
      ['Emirates EK 3', id('Dubai'), id('London'), '2026-11-19T09:45', 'Asia/Dubai', '2026-11-19T14:05', 'Europe/London', 'booked', '5731-2209-4418'],
    ]);
    // A price shared by two flights is no one flight's cost.
    expect(plans.map((p) => [p.planned_minor, p.planned_currency])).toEqual([[null, null], [null, null]]);
    store.undo();
    expect(store.live('item')).toEqual([]);
    expect(store.live('city').map((c) => c.id)).toEqual(['dubai-saved']);
  });

  it('adds one flight with its price as the planned cost and names it in the label', async () => {
    const { store } = await storeWith({});
    const read = readBooking(fixture('indigo-oneway'), bookingContext(sources()));
    const result = addProposals(store, 'trip-1', read.proposals);
    if (!result.ok) throw new Error(result.error);
    expect(result.label).toBe('Added IndiGo 6E 271');
    store.commit(result.label, result.changes);
    expect(store.get('item', result.ids[0]!)).toMatchObject({
      type: 'flight', planned_minor: 542000, planned_currency: 'INR', booking_ref: 'K7QW2P', start_time_set: 1, end_time_set: 1, status: 'planned', subtype: '',
    });
  });

  it('adds a stay read without times with the usual times, not given', async () => {
    const { store } = await storeWith({});
    const read = readBooking('Hotel: Tea Garden Homestay, Munnar\nCheck-in 18 Nov 2026\nCheck-out 21 Nov 2026', bookingContext(sources()));
    const result = addProposals(store, 'trip-1', read.proposals);
    if (!result.ok) throw new Error(result.error);
    store.commit(result.label, result.changes);
    const stay = store.get('item', result.ids[0]!)!;
    expect(stay).toMatchObject({ type: 'stay', start_local: '2026-11-18T14:00', end_local: '2026-11-21T11:00', start_time_set: 0, end_time_set: 0, from_city_id: null });
    expect(store.get('city', stay.city_id)).toMatchObject({ name: 'Munnar', geoname_id: 1263968 });
  });

  it('leaves out what is incomplete, and refuses when nothing is left', async () => {
    const { store } = await storeWith({});
    const read = readBooking('6E 271 CCU GAU 14 Nov 2026 07:15 08:25\nUK 817 to LHR\n16 Nov 2026, 7:05 pm', bookingContext(sources()));
    expect(read.proposals.map(canAdd)).toEqual([true, false]);
    const result = addProposals(store, 'trip-1', read.proposals);
    expect(result.ok && result.ids.length).toBe(1);
    expect(addProposals(store, 'trip-1', [read.proposals[1]!])).toEqual({ ok: false, error: BOOKING_TEXT.chooseOne });
    expect(addProposals(store, 'trip-1', [])).toEqual({ ok: false, error: BOOKING_TEXT.chooseOne });
  });

  it.each([
    ['complete, within the trip, new', '6E 271 CCU GAU 14 Nov 2026 07:15 08:25', [], true],
    ['outside the trip', '6E 271 CCU GAU 30 Nov 2026 07:15 08:25', [], false],
    ['already in the plan', '6E 271 CCU GAU 14 Nov 2026 07:15 08:25', [plan({ type: 'flight', title: 'IndiGo 6E 271', start_local: '2026-11-14T07:15', end_local: '2026-11-14T08:25' })], false],
    ['missing the landing time', '6E 271 CCU GAU 14 Nov 2026 07:15', [], false],
  ])('%s: chosen at first = %s', (_, text, plans, expected) => {
    const p = readBooking(text, bookingContext(sources({ plans }))).proposals[0]!;
    expect(chosenAtFirst(p)).toBe(expected);
  });
});

describe('a proposal on its card and in the plan dialog', () => {
  const read = (text: string) => readBooking(text, bookingContext(sources())).proposals;
  it.each([
    [
      'a flight on one day',
      '6E 271 Kolkata (CCU) to Guwahati (GAU), Sat 14 Nov 2026, 07:15 to 08:25\nPNR: K7QW2P\nGrand Total ₹ 5,420.00',
      {
        title: 'IndiGo 6E 271', where: 'Kolkata (CCU) → Guwahati (GAU)', when: 'Sat 14 Nov, 07:15 (UTC+5:30) → 08:25 (UTC+5:30)',
        reference: 'K7QW2P', price: '₹5,420', missing: null,
      },
    ],
    [
      'an overnight flight across zones',
      'AI 332 Delhi (BLR) - Dubai (DXB)\nDate: 20 Nov\nDep 23:30 Arr 02:10',
      {
        title: 'Air India AI 332', where: 'Bengaluru (BLR) → Dubai (DXB)', when: 'Fri 20 Nov, 23:30 (UTC+5:30) → Sat 21 Nov, 02:10 (UTC+4)',
        reference: '', price: null, missing: null,
      },
    ],
    [
      'a flight missing its landing',
      'UK 817 to LHR\n16 Nov 2026, 7:05 pm',
      { title: 'Vistara UK 817', where: '? → London (LHR)', when: 'Mon 16 Nov, 19:05 (UTC+5:30)', reference: '', price: null, missing: 'Still missing: where it leaves from, the landing time.' },
    ],
    [
      'a flight missing its times',
      'UK 817 BLR LHR\n16 Nov 2026',
      { title: 'Vistara UK 817', where: 'Bengaluru (BLR) → London (LHR)', when: 'Mon 16 Nov', reference: '', price: null, missing: 'Still missing: the take-off time, the landing time.' },
    ],
    [
      'a stay with its times',
      fixture('homestay-message'),
      {
        title: 'Tea Garden Homestay - Munnar', where: 'Pothamedu View Point Road, Munnar, Kerala',
        when: 'Check-in Wed 18 Nov, 13:00 (UTC+5:30) · Check-out Sat 21 Nov, 11:00 (UTC+5:30)', reference: '', price: '₹9,000', missing: null,
      },
    ],
    [
      'a stay without times or a town in its address',
      'Hotel: Coral Inn, Munnar\nAddress: 4 Beach Road\nCheck-in 18 Nov 2026\nCheck-out 21 Nov 2026',
      { title: 'Coral Inn, Munnar', where: 'Munnar · 4 Beach Road', when: 'Check-in Wed 18 Nov · Check-out Sat 21 Nov', reference: '', price: null, missing: null },
    ],
  ])('%s', (_, text, expected) => expect(proposalView(read(text)[0]!, '24h', 'IN')).toEqual(expected));

  it('shows times in the 12-hour format when chosen', () => {
    expect(proposalView(read('6E 271 CCU GAU 14 Nov 2026 07:15 18:25')[0]!, '12h', 'IN').when).toBe('Sat 14 Nov, 7:15 am (UTC+5:30) → 6:25 pm (UTC+5:30)');
  });

  it('fills the plan dialog with everything read, towns as options', () => {
    const p: Proposal = read('UK 817 to LHR\n16 Nov 2026, 7:05 pm\nPNR: X9Y8Z7')[0]!;
    expect(proposalPrefill(p)).toEqual({
      type: 'flight', title: 'Vistara UK 817', address: '', start_local: '2026-11-16T19:05', start_tz: 'Asia/Kolkata', end_local: null, end_tz: 'Europe/London',
      start_time_set: 1, end_time_set: 1, booking_status: 'booked', booking_ref: 'X9Y8Z7', planned_minor: null, planned_currency: null,
      fromTown: null, town: expect.objectContaining({ name: 'London', tz: 'Europe/London' }),
    });
  });
});
