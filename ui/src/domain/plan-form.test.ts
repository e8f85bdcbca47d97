import { describe, expect, it } from 'vitest';
import {
  type PlanForm,
  type PlanFormContext,
  type PlanRequest,
  PLAN_FORM_TEXT as T,
  changeBooking,
  changePayLater,
  changeReference,
  changeSubtype,
  fieldsShown,
  formChanged,
  isPhone,
  likedStays,
  madeTitle,
  moveStart,
  newPlanForm,
  notAgainWarning,
  pickFromTown,
  pickTown,
  planFormFromRow,
  planRecord,
  readPlanForm,
  switchKind,
} from './plan-form';
import type { CityRow, ItemRow } from './records';
import { city } from './testing/fixtures';
import { DUBAI, KOCHI, MUNNAR, TOWNS, act, flight, stay } from './testing/journeyFixtures';
import { cityOption, handOption, type TownOption } from './towns';

// Trip: Mon 5 Jan to Fri 9 Jan 2026. Two nights in Kochi, then two in Munnar.
const TRIP = { id: 'trip-1', start_date: '2026-01-05', end_date: '2026-01-09', main_currency: 'INR' };
const KOCHI_STAY = stay('s1', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00');
const MUNNAR_STAY = stay('s2', 'Tea Hills', 'munnar', '2026-01-07T14:00', '2026-01-09T11:00');
const CITIES = new Map<string, CityRow>(TOWNS.map((c) => [c.id, c]));

function ctx(plans: ItemRow[] = [KOCHI_STAY, MUNNAR_STAY], homeZone: string | null = null): PlanFormContext {
  return { trip: TRIP, plans, city: (id) => CITIES.get(id), homeZone };
}

const kochi = cityOption(KOCHI);
const munnar = cityOption(MUNNAR);
const dubai = cityOption(DUBAI);
/** A town from the town list, not saved yet. */
const goa: TownOption = { key: 'g:1271157', name: 'Goa', country: 'IN', tz: 'Asia/Kolkata', geonameId: 1271157, cityId: null, population: 100, lat: 15.5, lon: 73.8 };

type Shape = Partial<Omit<PlanForm, 'fromTown' | 'town'>> & { fromTown?: string | null; town?: string | null };

/** The form with towns shown by name, for compact expectations. */
function shape(f: PlanForm): Shape {
  return { ...f, fromTown: f.fromTown?.name ?? null, town: f.town?.name ?? null };
}

describe('a new plan’s defaults', () => {
  it.each<[string, PlanRequest, PlanFormContext, Shape]>([
    [
      'an activity on the first day, in the town of that day, untimed',
      {},
      ctx(),
      { type: 'activity', town: 'Kochi', fromTown: null, startDate: '2026-01-05', startTime: '', endDate: '2026-01-05', endTime: '', startTz: 'Asia/Kolkata', endTz: 'Asia/Kolkata', booking: 'not_needed', currency: 'INR', payLater: false },
    ],
    [
      'a flight leaves from the day’s town, has no destination and both times given',
      { kind: 'flight', day: '2026-01-08' },
      ctx(),
      { type: 'flight', fromTown: 'Munnar', town: null, startDate: '2026-01-08', startTime: '09:00', endDate: '2026-01-08', endTime: '12:00', booking: 'to_book' },
    ],
    [
      'a flight at a preset 23:00 lands the next day',
      { kind: 'flight', day: '2026-01-06', time: '23:00' },
      ctx(),
      { startDate: '2026-01-06', startTime: '23:00', endDate: '2026-01-07', endTime: '02:00' },
    ],
    [
      'a transfer is still to book',
      { kind: 'transfer', day: '2026-01-07' },
      ctx(),
      { type: 'transfer', fromTown: 'Munnar', startTime: '09:00', endTime: '10:00', booking: 'to_book', subtype: '' },
    ],
    [
      'a stay runs to the next day with its usual times not given',
      { kind: 'stay', day: '2026-01-06' },
      ctx(),
      { type: 'stay', town: 'Kochi', startDate: '2026-01-06', startTime: '', endDate: '2026-01-07', endTime: '', booking: 'to_book' },
    ],
    [
      'a meal starts untimed (13:00 kept) and ends the same day',
      { kind: 'food', day: '2026-01-08' },
      ctx(),
      { type: 'food', town: 'Munnar', startTime: '', endDate: '2026-01-08', endTime: '', booking: 'not_needed' },
    ],
    [
      'a preset time counts as given',
      { day: '2026-01-06', time: '18:30' },
      ctx(),
      { startTime: '18:30', endTime: '', presetTime: '18:30' },
    ],
    [
      'no town yet: the home time zone',
      { day: '2026-01-06' },
      ctx([], 'Europe/Berlin'),
      { town: null, startTz: 'Europe/Berlin', endTz: 'Europe/Berlin' },
    ],
    [
      'no town and no home zone: Asia/Kolkata',
      {},
      ctx([], ''),
      { startTz: 'Asia/Kolkata' },
    ],
    [
      'an old home zone name reads as its current name',
      {},
      ctx([], 'Asia/Calcutta'),
      { startTz: 'Asia/Kolkata' },
    ],
    [
      'an unreadable preset day falls back to the first day',
      { day: '2026-02-30' },
      ctx(),
      { startDate: '2026-01-05' },
    ],
  ])('%s', (_name, request, context, expected) => {
    expect(shape(newPlanForm(context, request))).toMatchObject(expected);
  });
});

describe('a new plan filled in by another part of the application', () => {
  it.each<[string, PlanRequest, Shape]>([
    [
      'quick add: a plan with its time, zone and place',
      { prefill: { type: 'food', title: 'Dinner', start_local: '2026-01-06T20:00', end_local: '2026-01-06T21:00', start_tz: 'Asia/Kolkata', end_tz: 'Asia/Kolkata', booking_status: 'not_needed', start_time_set: 1, end_time_set: 1, from_city_id: null, city_id: 'kochi' } },
      { type: 'food', title: 'Dinner', town: 'Kochi', startDate: '2026-01-06', startTime: '20:00', endDate: '2026-01-06', endTime: '21:00', booking: 'not_needed', bookingChosen: true },
    ],
    [
      'the booking reader: a booked flight between towns not saved yet, with its price',
      {
        prefill: {
          type: 'flight', title: '6E 123', fromTown: kochi, town: goa, address: '', start_local: '2026-01-06T06:10', start_tz: 'Asia/Kolkata',
          end_local: '2026-01-06T07:25', end_tz: 'Asia/Kolkata', start_time_set: 1, end_time_set: 1, booking_status: 'booked', booking_ref: 'PNR8Q', planned_minor: 450000, planned_currency: 'INR',
        },
      },
      { type: 'flight', fromTown: 'Kochi', town: 'Goa', startTime: '06:10', endTime: '07:25', booking: 'booked', bookingRef: 'PNR8Q', cost: '4500', currency: 'INR' },
    ],
    [
      'a proposed journey from the journey check, across zones',
      { day: '2026-01-06', prefill: { type: 'transfer', from_city_id: 'kochi', city_id: 'dubai', start_local: '2026-01-06T11:00', end_local: '2026-01-06T12:45', start_tz: 'Asia/Kolkata', end_tz: 'Asia/Dubai' } },
      { type: 'transfer', fromTown: 'Kochi', town: 'Dubai', startTz: 'Asia/Kolkata', endTz: 'Asia/Dubai', startTime: '11:00', endTime: '12:45', booking: 'to_book', bookingChosen: false },
    ],
    [
      'a stay read without times keeps them not given',
      { prefill: { type: 'stay', title: 'Sea View', town: goa, start_local: '2026-01-07T14:00', end_local: '2026-01-09T11:00', start_time_set: 0, end_time_set: 0 } },
      { type: 'stay', town: 'Goa', startDate: '2026-01-07', startTime: '', endDate: '2026-01-09', endTime: '' },
    ],
    [
      'a start alone keeps the kind’s length after it',
      { prefill: { type: 'flight', start_local: '2026-01-08T22:30' } },
      { startDate: '2026-01-08', startTime: '22:30', endDate: '2026-01-09', endTime: '01:30' },
    ],
    [
      'a reference typed into a plan still to book marks it booked',
      { kind: 'stay', prefill: { booking_ref: 'HX-1' } },
      { booking: 'booked', bookingRef: 'HX-1' },
    ],
    [
      'a walk needs no booking',
      { prefill: { type: 'transfer', subtype: 'Walk', city_id: 'kochi' } },
      { subtype: 'Walk', booking: 'not_needed' },
    ],
    [
      'a pay-by date opens pay later, with the part paid',
      { prefill: { type: 'stay', booking_status: 'booked', planned_minor: 1000000, planned_currency: 'INR', pay_by: '2026-01-01', paid_minor: 300000 } },
      { payLater: true, payBy: '2026-01-01', paid: '3000', cost: '10000' },
    ],
  ])('%s', (_name, request, expected) => {
    expect(shape(newPlanForm(ctx(), request))).toMatchObject(expected);
  });
});

describe('an existing plan’s form', () => {
  it('shows given times only, the towns, the cost and the pay-later details', () => {
    const row = stay('h', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T10:00', {
      start_time_set: 0, end_time_set: 1, booking_status: 'booked', planned_minor: 1250050, planned_currency: 'INR', pay_by: '2026-01-02', paid_minor: 500000,
    });
    expect(shape(planFormFromRow(row, ctx()))).toMatchObject({
      type: 'stay', town: 'Kochi', startTime: '', endTime: '10:00', cost: '12500.50', paid: '5000', payLater: true, payBy: '2026-01-02', bookingChosen: true,
    });
    const f = flight('f', 'EK 1', 'kochi', 'dubai', '2026-01-06T10:00', '2026-01-06T12:30');
    expect(shape(planFormFromRow(f, ctx()))).toMatchObject({ fromTown: 'Kochi', town: 'Dubai', startTz: 'Asia/Kolkata', endTz: 'Asia/Dubai', payLater: false, cost: '' });
  });
});

describe('switching kind', () => {
  const base = newPlanForm(ctx(), { day: '2026-01-06' });

  it.each<[string, PlanForm, PlanForm['type'], boolean, Shape]>([
    ['an activity becomes a flight: its place is where the flight leaves from', base, 'flight', true, { fromTown: 'Kochi', town: null, startTime: '09:00', endTime: '12:00', booking: 'to_book' }],
    ['a flight with a destination becomes an activity there', { ...newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' }), town: dubai, endTz: 'Asia/Dubai' }, 'activity', true, { town: 'Dubai', fromTown: null, startTz: 'Asia/Dubai', endTz: 'Asia/Dubai', startTime: '', endTime: '', booking: 'not_needed' }],
    ['a flight without a destination becomes an activity where it left from', newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' }), 'activity', true, { town: 'Kochi', fromTown: null }],
    ['a flight becomes a transfer: both towns stay', { ...newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' }), town: munnar }, 'transfer', true, { fromTown: 'Kochi', town: 'Munnar', startTime: '09:00', endTime: '10:00' }],
    ['a chosen booking state stays', changeBooking(base, 'booked'), 'food', true, { booking: 'booked' }],
    ['a stay gets its nights and untimed defaults', { ...base, startTime: '10:00' }, 'stay', true, { startDate: '2026-01-06', startTime: '', endDate: '2026-01-07', endTime: '', booking: 'to_book' }],
    ['a preset time is kept as the new kind’s start', newPlanForm(ctx(), { day: '2026-01-06', time: '18:00' }), 'flight', true, { startTime: '18:00', endTime: '21:00' }],
    ['a transfer’s subtype goes when it is no longer a transfer', { ...newPlanForm(ctx(), { kind: 'transfer', day: '2026-01-06' }), subtype: 'Bus' }, 'flight', true, { subtype: '' }],
    ['an existing plan keeps its times and booking', { ...base, startTime: '10:00', endTime: '11:00', booking: 'booked' }, 'food', false, { startTime: '10:00', endTime: '11:00', booking: 'booked', town: 'Kochi' }],
  ])('%s', (_name, form, type, isNew, expected) => {
    expect(shape(switchKind(form, type as Exclude<PlanForm['type'], ''>, isNew))).toMatchObject(expected);
  });
});

describe('subtype, booking state, reference and pay later', () => {
  const transfer = newPlanForm(ctx(), { kind: 'transfer', day: '2026-01-06' });
  it.each([
    ['a walk on a new plan needs no booking', changeSubtype(transfer, 'Walk', true).booking, 'not_needed'],
    ['unless the user chose a state', changeSubtype(changeBooking(transfer, 'booked'), 'Walk', true).booking, 'booked'],
    ['an existing plan keeps its state', changeSubtype(transfer, 'Walk', false).booking, 'to_book'],
    ['another subtype keeps the state', changeSubtype(transfer, 'Train', true).booking, 'to_book'],
    ['a reference marks a plan still to book as booked', changeReference(transfer, 'PNR 1').booking, 'booked'],
    ['blanks are no reference', changeReference(transfer, '   ').booking, 'to_book'],
    ['a reference leaves “No booking needed” alone', changeReference(changeBooking(transfer, 'not_needed'), 'X').booking, 'not_needed'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it.each([
    ['the trip’s first day', '2026-01-06', '', '2026-01-05'],
    ['the plan’s own date when it is earlier', '2026-01-03', '', '2026-01-03'],
    ['a date already chosen stays', '2026-01-06', '2025-12-20', '2025-12-20'],
  ])('pay later is due by %s', (_name, startDate, payBy, expected) => {
    expect(changePayLater({ ...transfer, startDate, payBy }, true, TRIP.start_date).payBy).toBe(expected);
  });
});

describe('picking towns', () => {
  const f = newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' });
  it('gives a journey’s start the departure zone and its end the destination’s zone', () => {
    const there = pickTown(f, dubai);
    expect([there.startTz, there.endTz]).toEqual(['Asia/Kolkata', 'Asia/Dubai']);
    const from = pickFromTown(there, cityOption(city('b', 'Berlin', 'DE', 'Europe/Berlin')));
    expect([from.startTz, from.endTz]).toEqual(['Europe/Berlin', 'Asia/Dubai']);
  });
  it('gives another plan its place’s zone at both ends, under the zone’s current name', () => {
    const a = pickTown(newPlanForm(ctx()), handOption('Kolkata', 'IN', 'Asia/Calcutta'));
    expect([a.startTz, a.endTz]).toEqual(['Asia/Kolkata', 'Asia/Kolkata']);
  });
});

describe('the end follows the start', () => {
  const a = (fields: Partial<PlanForm>) => ({ ...newPlanForm(ctx(), { day: '2026-01-06' }), ...fields });
  const fl = (fields: Partial<PlanForm>) => ({ ...newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' }), ...fields });
  it.each<[string, PlanForm, { startDate?: string; startTime?: string }, Pick<PlanForm, 'endDate' | 'endTime'>]>([
    ['an untimed plan keeps its day offset', a({ endDate: '2026-01-07' }), { startDate: '2026-01-08' }, { endDate: '2026-01-09', endTime: '' }],
    ['a same-day plan keeps its end clock time', a({ startTime: '10:00', endTime: '12:00' }), { startTime: '11:00' }, { endDate: '2026-01-06', endTime: '12:00' }],
    ['a same-day plan moved to another day', a({ startTime: '10:00', endTime: '12:00' }), { startDate: '2026-01-08' }, { endDate: '2026-01-08', endTime: '12:00' }],
    ['a plan over several days keeps its duration', a({ startTime: '10:00', endDate: '2026-01-07', endTime: '12:00' }), { startTime: '20:00' }, { endDate: '2026-01-07', endTime: '22:00' }],
    ['a flight across zones keeps its duration in the arrival zone', fl({ town: dubai, startTime: '10:00', endTz: 'Asia/Dubai', endTime: '12:30' }), { startTime: '11:00' }, { endDate: '2026-01-06', endTime: '13:30' }],
    ['a flight moved late lands the next day', fl({ startTime: '09:00', endTime: '12:00' }), { startTime: '22:00' }, { endDate: '2026-01-07', endTime: '01:00' }],
    ['a late meal ending after midnight stays on the start’s day', a({ type: 'food', startTime: '22:00', endDate: '2026-01-07', endTime: '00:30' }), { startTime: '23:00' }, { endDate: '2026-01-06', endTime: '01:30' }],
    ['a stay keeps its nights', { ...newPlanForm(ctx(), { kind: 'stay', day: '2026-01-06' }), endDate: '2026-01-08' }, { startDate: '2026-01-07' }, { endDate: '2026-01-09', endTime: '' }],
    ['a half-typed start leaves the end alone', a({ startTime: '10:00', endTime: '12:00' }), { startTime: '1' }, { endDate: '2026-01-06', endTime: '12:00' }],
    ['an unreadable date leaves the end alone', a({ endDate: '2026-01-07' }), { startDate: '2026-01-3' }, { endDate: '2026-01-07', endTime: '' }],
  ])('%s', (_name, form, next, expected) => {
    const moved = moveStart(form, next);
    expect({ endDate: moved.endDate, endTime: moved.endTime }).toEqual(expected);
    expect(moved.startDate).toBe(next.startDate ?? form.startDate);
  });
});

describe('titles made from towns', () => {
  it.each<[string, Pick<PlanForm, 'type' | 'subtype' | 'town'>, string | null]>([
    ['a flight', { type: 'flight', subtype: '', town: dubai }, 'Flight to Dubai'],
    ['a walk', { type: 'transfer', subtype: 'Walk', town: kochi }, 'Walk to Kochi'],
    ['a train', { type: 'transfer', subtype: 'Train', town: munnar }, 'Train to Munnar'],
    ['a transfer without a subtype goes by car', { type: 'transfer', subtype: '', town: munnar }, 'Car to Munnar'],
    ['free time', { type: 'free', subtype: '', town: null }, 'Free time'],
    ['a flight without a destination', { type: 'flight', subtype: '', town: null }, null],
    ['an activity', { type: 'activity', subtype: '', town: kochi }, null],
  ])('%s', (_name, form, expected) => {
    expect(madeTitle(form)).toBe(expected);
  });
});

describe('the phone number of a driver', () => {
  it.each([
    ['', true],
    ['+91 98470 12345', true],
    ['(0484) 236-1234', true],
    ['98.47/01.23', true],
    ['123456', true],
    ['12345', false],
    ['1234567890123456', false],
    ['+91 (0) 98470-12345 ext 9', false],
    ['91+9847012345', false],
    ['+1 (555) 000 - 000 - 0000 00', false],
  ])('“%s” is %s', (text, ok) => {
    expect(isPhone(text)).toBe(ok);
  });
});

describe('checks and the fields saved', () => {
  const activity = (f: Partial<PlanForm> = {}): PlanForm => ({ ...newPlanForm(ctx(), { day: '2026-01-06' }), title: 'Fort walk', ...f });
  const fl = (f: Partial<PlanForm> = {}): PlanForm => ({ ...newPlanForm(ctx(), { kind: 'flight', day: '2026-01-06' }), town: dubai, endTz: 'Asia/Dubai', ...f });
  const hotel = (f: Partial<PlanForm> = {}): PlanForm => ({ ...newPlanForm(ctx(), { kind: 'stay', day: '2026-01-06' }), title: 'Kochi Inn', ...f });
  const booked = (f: Partial<PlanForm> = {}): PlanForm => hotel({ booking: 'booked', cost: '10000', ...f });
  const long = (n: number) => 'x'.repeat(n);

  it.each<[string, PlanForm, string, string]>([
    ['no type', activity({ type: '' }), 'type', T.chooseType],
    ['no title and none to make', activity({ title: '  ' }), 'title', 'Enter a title.'],
    ['a long title', activity({ title: long(201) }), 'title', 'Keep a title under 200 characters.'],
    ['a long reference', activity({ bookingRef: long(201) }), 'bookingRef', 'Keep the booking reference under 200 characters.'],
    ['a long address', activity({ address: long(501) }), 'address', 'Keep the address under 500 characters.'],
    ['a long place name', activity({ type: 'food', placeName: long(201) }), 'placeName', 'Keep the name of the place under 200 characters.'],
    ['a long driver’s name', fl({ type: 'transfer', driverName: long(101) }), 'driverName', 'Keep the driver’s name under 100 characters.'],
    ['a bad phone', fl({ type: 'transfer', subtype: 'Taxi', driverPhone: '12' }), 'driverPhone', T.phone],
    ['long notes', activity({ notes: long(5001) }), 'notes', 'Keep notes under 5000 characters.'],
    ['no start', activity({ startDate: '', startTime: '' }), 'start', T.enterStart],
    ['a flight’s half-typed start box', fl({ startDate: '', startTime: '', partial: { start: true } }), 'start', T.bothDateAndTime],
    ['a plan’s half-typed end box', activity({ endDate: '', endTime: '', partial: { end: true } }), 'end', T.dateAndMaybeTime],
    ['a half-typed cancel-by box', hotel({ booking: 'booked', cancelBy: '', partial: { cancelBy: true } }), 'cancelBy', T.dateOrEmpty],
    ['a half-typed pay-by box', hotel({ booking: 'booked', payLater: true, payBy: '', partial: { payBy: true } }), 'payBy', T.choosePayBy],
    ['a flight’s start without a time', fl({ startTime: '' }), 'start', T.bothDateAndTime],
    ['a flight’s start with a half-typed time', fl({ startTime: '9:0' }), 'start', T.bothDateAndTime],
    ['a plan’s time without a date', activity({ startDate: '', startTime: '10:00' }), 'start', T.dateAndMaybeTime],
    ['a plan’s impossible date', activity({ startDate: '2026-02-30' }), 'start', T.dateAndMaybeTime],
    ['a flight without an end', fl({ endDate: '', endTime: '' }), 'end', T.enterEnd],
    ['a stay without a check-out', hotel({ endDate: '' }), 'end', T.enterEnd],
    ['a plan’s end time without a date', activity({ endDate: '', endTime: '11:00' }), 'end', T.dateAndMaybeTime],
    ['no zone', activity({ startTz: '' }), 'startTz', T.chooseZone],
    ['an unknown zone', activity({ startTz: 'Mars/Olympus' }), 'startTz', T.chooseZone],
    ['a flight without an arrival zone', fl({ endTz: '' }), 'endTz', T.chooseZone],
    // 10:00 in Kochi is 04:30 UTC; 08:00 in Dubai is 04:00 UTC
    ['a flight landing before take-off once zones are counted', fl({ startTime: '10:00', endTime: '08:00' }), 'end', T.landsBeforeTakeOff],
    ['a flight landing as it takes off', fl({ startTime: '10:00', endTime: '08:30' }), 'end', T.endAfterStart],
    ['a transfer ending as it starts', fl({ type: 'transfer', startTime: '10:00', endTz: 'Asia/Kolkata', endTime: '10:00' }), 'end', T.endAfterStart],
    ['an activity ending before its start', activity({ startTime: '10:00', endTime: '09:00' }), 'end', T.endBeforeStart],
    ['an activity ending the day before', activity({ startTime: '10:00', endDate: '2026-01-05', endTime: '11:00' }), 'end', T.endBeforeStart],
    ['a check-out before check-in', hotel({ endDate: '2026-01-05' }), 'end', T.checkOutBeforeCheckIn],
    ['a day use whose given times cross', hotel({ startTime: '15:00', endDate: '2026-01-06', endTime: '12:00' }), 'end', T.endAfterStart],
    ['a meal ending the next day', activity({ type: 'food', startTime: '21:00', endDate: '2026-01-07', endTime: '00:30' }), 'end', T.mealSameDay],
    ['a meal ending at its start', activity({ type: 'food', startTime: '21:00', endTime: '21:00' }), 'end', T.mealSameDay],
    ['a plan longer than a trip can be', activity({ startTime: '10:00', endDate: '2027-01-08', endTime: '10:00' }), 'end', T.tooLong],
    ['a cost without a currency', activity({ cost: '500', currency: '' }), 'cost', T.chooseCurrency],
    ['a negative cost', activity({ cost: '-500' }), 'cost', T.negativeCost],
    ['an unreadable cost', activity({ cost: '5 hundred' }), 'cost', 'Use digits only, for example 1200 or 12.50.'],
    ['no booking state', activity({ booking: '' }), 'booking', T.chooseBooking],
    ['a half-typed cancel-by date', booked({ cancelBy: '2026-01' }), 'cancelBy', T.dateOrEmpty],
    ['pay later without a date', booked({ payLater: true, payBy: '' }), 'payBy', T.choosePayBy],
    ['an unreadable part paid', booked({ payLater: true, payBy: '2026-01-02', paid: 'half' }), 'paid', T.paidUnreadable],
    ['a negative part paid', booked({ payLater: true, payBy: '2026-01-02', paid: '-10' }), 'paid', T.paidUnreadable],
    ['a part paid on a booking paid in full', booked({ paid: '3000' }), 'paid', T.paidOnlyPayLater],
    ['a part paid without a cost', booked({ cost: '', payLater: true, payBy: '2026-01-02', paid: '3000' }), 'paid', T.costFirst],
    ['the whole cost as the part paid', booked({ payLater: true, payBy: '2026-01-02', paid: '10000' }), 'paid', T.wholeCost],
    ['more than the cost paid', booked({ payLater: true, payBy: '2026-01-02', paid: '12000.50' }), 'paid', T.moreThanCost],
  ])('%s', (_name, form, field, sentence) => {
    const read = readPlanForm(form);
    expect(read.ok).toBe(false);
    if (read.ok) return;
    expect(read.errors[field as keyof typeof read.errors]).toBe(sentence);
  });

  it('names the first bad field in the order of the form', () => {
    const read = readPlanForm(activity({ title: '', startDate: '', notes: long(5001) }));
    expect(read.ok ? null : [read.first, Object.keys(read.errors).sort()]).toEqual(['title', ['notes', 'start', 'title']]);
  });

  it.each<[string, PlanForm, Partial<ReturnType<typeof valuesOf>>]>([
    ['an untimed activity ends its default length after 09:00', activity(), { start_local: '2026-01-06T09:00', end_local: '2026-01-06T11:00', start_time_set: 0, end_time_set: 0 }],
    ['a timed activity without an end ends two hours later', activity({ startTime: '23:00' }), { start_local: '2026-01-06T23:00', end_local: '2026-01-07T01:00', start_time_set: 1, end_time_set: 0 }],
    ['an end date without an end time is left to the default length', activity({ startTime: '10:00', endDate: '2026-01-08' }), { end_local: '2026-01-06T12:00', end_time_set: 0 }],
    ['an untimed meal runs 13:00 to 14:00', activity({ type: 'food', title: 'Lunch' }), { start_local: '2026-01-06T13:00', end_local: '2026-01-06T14:00' }],
    ['a late meal without an end ends at 23:59', activity({ type: 'food', title: 'Supper', startTime: '23:30' }), { start_local: '2026-01-06T23:30', end_local: '2026-01-06T23:59', end_time_set: 0 }],
    ['no start time and an earlier end that day: starts at 00:00', activity({ endTime: '08:00' }), { start_local: '2026-01-06T00:00', end_local: '2026-01-06T08:00', start_time_set: 0, end_time_set: 1 }],
    ['no start time and a later end keeps 09:00', activity({ endTime: '10:00' }), { start_local: '2026-01-06T09:00', end_local: '2026-01-06T10:00' }],
    ['an untimed stay keeps 14:00 and 11:00', hotel(), { start_local: '2026-01-06T14:00', end_local: '2026-01-07T11:00', start_time_set: 0, end_time_set: 0 }],
    ['an untimed day use keeps the usual times', hotel({ endDate: '2026-01-06' }), { start_local: '2026-01-06T14:00', end_local: '2026-01-06T11:00' }],
    ['a flight to Dubai across zones', fl({ title: '', startTime: '10:00', endTime: '12:30' }), { title: 'Flight to Dubai', start_tz: 'Asia/Kolkata', end_tz: 'Asia/Dubai', start_time_set: 1, end_time_set: 1 }],
    ['free time without a title', activity({ type: 'free', title: '' }), { title: 'Free time' }],
    ['a plan other than travel keeps one zone', activity({ endTz: 'Asia/Dubai' }), { end_tz: 'Asia/Kolkata' }],
    ['a cost in the currency’s minor units', activity({ cost: '1,250.50' }), { planned_minor: 125050, planned_currency: 'INR' }],
    ['a booked stay paid later with part paid', booked({ payLater: true, payBy: '2026-01-02', paid: '3000', cancelBy: '2026-01-01' }), { booking_status: 'booked', pay_by: '2026-01-02', paid_minor: 300000, cancel_by: '2026-01-01' }],
    ['booking details of a plan no longer booked are dropped', booked({ booking: 'to_book', payLater: true, payBy: '2026-01-02', paid: '3000', cancelBy: '2026-01-01' }), { pay_by: null, paid_minor: null, cancel_by: null }],
    ['the driver only on a car, taxi, bus or other journey', fl({ type: 'transfer', subtype: 'Train', driverName: 'Ravi', driverPhone: '98470 12345' }), { driver_name: '', driver_phone: '' }],
    ['the payer only when offered', booked({ paidBy: 'p1' }), { paid_by: null }],
  ])('%s', (_name, form, expected) => {
    expect(valuesOf(form)).toMatchObject(expected);
  });

  it('keeps the payer with more than one traveller, a cost and a plan not still to book', () => {
    const read = readPlanForm(booked({ paidBy: 'p1' }), 2);
    expect(read.ok && read.values.paid_by).toBe('p1');
    const toBook = readPlanForm(booked({ booking: 'to_book', paidBy: 'p1' }), 2);
    expect(toBook.ok && toBook.values.paid_by).toBe(null);
  });

  it('hands back the towns to resolve: a journey’s both, another plan’s place', () => {
    const read = readPlanForm(fl({ fromTown: kochi, town: goa }));
    expect(read.ok && [read.fromTown?.key, read.town?.key]).toEqual(['c:kochi', 'g:1271157']);
    const a = readPlanForm(activity({ fromTown: kochi, town: munnar }));
    expect(a.ok && [a.fromTown, a.town?.key]).toEqual([null, 'c:munnar']);
  });
});

function valuesOf(form: PlanForm) {
  const read = readPlanForm(form);
  if (!read.ok) throw new Error(`refused: ${JSON.stringify(read.errors)}`);
  return read.values;
}

describe('which fields apply', () => {
  const f = (fields: Partial<PlanForm>) => ({ ...newPlanForm(ctx(), { day: '2026-01-06' }), ...fields });
  it.each<[string, PlanForm, number, Partial<ReturnType<typeof fieldsShown>>]>([
    ['an activity', f({}), 1, { subtype: false, fromTown: false, placeName: false, address: true, driver: false, bookedDetails: false, payer: false }],
    ['a meal names its place', f({ type: 'food' }), 1, { placeName: true }],
    ['a flight has no address or driver', f({ type: 'flight' }), 1, { fromTown: true, address: false, driver: false }],
    ['a taxi has a driver', f({ type: 'transfer', subtype: 'Taxi' }), 1, { subtype: true, driver: true }],
    ['a car by default', f({ type: 'transfer', subtype: '' }), 1, { driver: true }],
    ['a ferry has none', f({ type: 'transfer', subtype: 'Ferry' }), 1, { driver: false }],
    ['a booked plan', f({ booking: 'booked' }), 1, { bookedDetails: true, payLater: false }],
    ['a booked plan paid later', f({ booking: 'booked', payLater: true }), 1, { payLater: true }],
    ['the payer with two travellers and a cost', f({ booking: 'booked', cost: '100' }), 2, { payer: true }],
    ['no payer for one traveller', f({ booking: 'booked', cost: '100' }), 1, { payer: false }],
    ['no payer without a cost', f({ booking: 'booked', cost: '' }), 2, { payer: false }],
    ['no payer while still to book', f({ booking: 'to_book', cost: '100' }), 2, { payer: false }],
    ['a payer when no booking is needed', f({ booking: 'not_needed', cost: '100' }), 2, { payer: true }],
  ])('%s', (_name, form, travellers, expected) => {
    expect(fieldsShown(form, travellers)).toMatchObject(expected);
  });
});

describe('the record saved', () => {
  it('keeps what the form does not show and tidies what no longer applies', () => {
    const before = stay('h', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00', { status: 'done', stay_verdict: 'again', stay_note: 'Quiet rooms' });
    const read = readPlanForm({ ...planFormFromRow(before, ctx()), title: 'Kochi Inn annex' });
    if (!read.ok) throw new Error('refused');
    const rec = planRecord(read.values, { fromCityId: 'delhi', cityId: 'kochi' }, before, 'trip-1');
    expect(rec).toMatchObject({ title: 'Kochi Inn annex', status: 'done', stay_verdict: 'again', stay_note: 'Quiet rooms', from_city_id: null, city_id: 'kochi', trip_id: 'trip-1' });
  });

  it('drops a verdict when a stay becomes another kind', () => {
    const before = stay('h', 'Kochi Inn', 'kochi', '2026-01-05T14:00', '2026-01-07T11:00', { stay_verdict: 'maybe', stay_note: 'Noisy' });
    const read = readPlanForm(switchKind(planFormFromRow(before, ctx()), 'activity', false));
    if (!read.ok) throw new Error(JSON.stringify(read.errors));
    expect(planRecord(read.values, { fromCityId: null, cityId: 'kochi' }, before, 'trip-1')).toMatchObject({ stay_verdict: null, stay_note: '' });
  });
});

describe('something typed', () => {
  const f = newPlanForm(ctx(), { day: '2026-01-06' });
  it.each<[string, PlanForm, boolean]>([
    ['the form as it opened', { ...f }, false],
    ['a title', { ...f, title: 'x' }, true],
    ['the same town picked again', { ...f, town: cityOption(KOCHI) }, false],
    ['another town', { ...f, town: munnar }, true],
    ['pay later ticked', { ...f, payLater: true }, true],
    ['a box half-typed', { ...f, partial: { start: true } }, true],
  ])('%s', (_name, other, changed) => {
    expect(formChanged(f, other)).toBe(changed);
  });
});

describe('stays liked before', () => {
  const earlier = (id: string, title: string, verdict: ItemRow['stay_verdict'], start: string, town = 'kochi', note = '') =>
    stay(id, title, town, `${start}T14:00`, '2025-01-01T11:00', { trip_id: 'old', stay_verdict: verdict, stay_note: note });
  const items = [
    earlier('a', 'Harbour View', 'maybe', '2024-03-01'),
    earlier('b', 'Kochi Inn', 'again', '2023-01-01'),
    earlier('c', 'Spice Court', 'again', '2024-06-01'),
    earlier('d', 'harbour view ', 'again', '2022-01-01'),
    earlier('e', 'Old Fort Stay', 'not_again', '2024-02-01', 'kochi', 'Damp rooms'),
    earlier('f', 'Tea Hills', 'again', '2024-02-01', 'munnar'),
    earlier('g', 'Kochi Inn', 'maybe', '2024-09-01', 'kochi-b'),
    earlier('h', 'Gone Inn', 'again', '2024-09-01'),
    act('i', 'Boat', 'kochi', '2024-09-01T10:00', '2024-09-01T11:00', { stay_verdict: 'again' }),
  ];
  items[7] = { ...items[7]!, deleted_at: '2025-01-01T00:00:00.000Z' };

  it('offers Stay again first, then Maybe, the latest first, one per title, in the same town', () => {
    // "kochi-b" is another record named Kochi in India: the same town
    expect(likedStays(items, (id) => CITIES.get(id), kochi).map((s) => [s.title, s.verdict])).toEqual([
      ['Spice Court', 'again'],
      ['Kochi Inn', 'again'],
      ['harbour view', 'again'],
    ]);
    expect(likedStays(items, (id) => CITIES.get(id), munnar).map((s) => s.title)).toEqual(['Tea Hills']);
    expect(likedStays(items, (id) => CITIES.get(id), null)).toEqual([]);
  });

  it('finds a town from the list by its geoname id', () => {
    const listed = new Map(CITIES);
    listed.set('goa-saved', city('goa-saved', 'Panaji', 'IN', 'Asia/Kolkata', null, null, { geoname_id: 1271157 }));
    const goaStays = [earlier('x', 'Beach Hut', 'again', '2024-01-01', 'goa-saved')];
    expect(likedStays(goaStays, (id) => listed.get(id), goa).map((s) => s.title)).toEqual(['Beach Hut']);
  });

  it.each([
    ['the title of a stay marked Not again warns, with its note', 'old fort stay', kochi, 'You marked “Old Fort Stay” Not again after an earlier stay in this town: “Damp rooms”'],
    ['another title does not', 'Spice Court', kochi, null],
    ['the same title in another town does not', 'Old Fort Stay', munnar, null],
    ['an empty title does not', ' ', kochi, null],
  ])('%s', (_name, title, town, expected) => {
    expect(notAgainWarning(items, (id) => CITIES.get(id), town, title)).toBe(expected);
  });

  it('reads the latest verdict on a stay of that name', () => {
    const again = [...items, earlier('z', 'Old Fort Stay', 'again', '2025-06-01')];
    expect(notAgainWarning(again, (id) => CITIES.get(id), kochi, 'Old Fort Stay')).toBe(null);
    const plain = [earlier('y', 'Quiet Lodge', 'not_again', '2024-01-01')];
    expect(notAgainWarning(plain, (id) => CITIES.get(id), kochi, 'Quiet Lodge')).toBe('You marked “Quiet Lodge” Not again after an earlier stay in this town.');
  });
});
