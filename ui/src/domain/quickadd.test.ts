import { describe, expect, it } from 'vitest';
import {
  QUICK_ADD_EXAMPLES,
  QUICK_ADD_TEXT,
  currencyWord,
  quickAddContext,
  quickAddDefaultDate,
  quickAddedLine,
  quickAddPlan,
  quickAddSentence,
  quickAddTarget,
  quickExpenseForm,
  quickExpensePrefill,
  quickPlanContext,
  quickPlanDate,
  quickPlanRecord,
  readQuickAdd,
  type QuickAddContext,
  type QuickAddResult,
  type QuickSentenceContext,
} from './quickadd';
import { SEED_CATEGORIES, category } from './planningFixtures';
import { checkExpense } from './money-edits';
import { city, plan as planRow, trip } from './testing/fixtures';

const ctx: QuickAddContext = {
  mainCurrency: 'THB',
  homeCurrency: 'INR',
  categories: SEED_CATEGORIES,
  today: '2026-11-16',
  defaultDate: '2026-11-16',
  tripStart: '2026-11-14',
  tripEnd: '2026-11-22',
};

const expense = (amountMinor: number, currency: string, categoryId: string, method: string, note: string, date = '2026-11-16'): QuickAddResult =>
  ({ kind: 'expense', amountMinor, currency, categoryId, method, date, note }) as QuickAddResult;
const item = (type: string, title: string, time: string, date: string | null = null): QuickAddResult =>
  ({ kind: 'item', type, title, time, date }) as QuickAddResult;
const none = (error: string): QuickAddResult => ({ kind: 'none', error });

describe('readQuickAdd', () => {
  const cases: [string, QuickAddResult][] = [
    // The offered examples.
    ['450 thb taxi', expense(45000, 'THB', 'cat-transport', 'cash', 'taxi')],
    ['lunch 600 card', expense(60000, 'THB', 'cat-food', 'card', 'lunch')],
    ['200 snacks yesterday', expense(20000, 'THB', 'cat-food', 'cash', 'snacks', '2026-11-15')],
    ['dinner 8pm', item('food', 'Dinner', '20:00')],
    ['museum 10:30', item('activity', 'Museum', '10:30')],
    ['taxi to airport 6am', item('transfer', 'Taxi to airport', '06:00')],
    // Times.
    ['dinner at 8', item('food', 'Dinner', '20:00')],
    ['dinner 8 pm', item('food', 'Dinner', '20:00')],
    ['dinner at 7.30', item('food', 'Dinner', '19:30')],
    ['dinner 11am', item('food', 'Dinner', '11:00')],
    ['dinner 12:15', item('food', 'Dinner', '12:15')],
    ['lunch at 1', item('food', 'Lunch', '13:00')],
    ['lunch 4:45', item('food', 'Lunch', '16:45')],
    ['lunch at 5', item('food', 'Lunch', '05:00')],
    ['breakfast at 7', item('food', 'Breakfast', '07:00')],
    ['ferry 8.30am', item('transfer', 'Ferry', '08:30')],
    ['nap 12am', item('free', 'Nap', '00:00')],
    ['pool 12pm', item('free', 'Pool', '12:00')],
    ['at 9pm', item('activity', 'Plan', '21:00')],
    ['lunch at 1pm', item('food', 'Lunch', '13:00')],
    ['meal 1pm', item('food', 'Meal', '13:00')],
    ['at 20:30 food', item('food', 'Food', '20:30')],
    ['flight 23:55', item('flight', 'Flight', '23:55')],
    ['show 7:30pm 9pm', item('activity', 'Show 9pm', '19:30')],
    ['temple 24:00', none(QUICK_ADD_TEXT.nothing)],
    ['temple 13pm', none(QUICK_ADD_TEXT.nothing)],
    // 10.30 with a kind word is a time; without one it is an amount.
    ['dinner 7.30', item('food', 'Dinner', '19:30')],
    ['breakfast 10.30', item('food', 'Breakfast', '10:30')],
    ['taxi 10.45', item('transfer', 'Taxi', '10:45')],
    ['taxi 10.40', expense(1040, 'THB', 'cat-transport', 'cash', 'taxi')],
    ['museum 10.30', expense(1030, 'THB', 'cat-activities', 'cash', 'museum')],
    ['taxi 10.30 thb', expense(1030, 'THB', 'cat-transport', 'cash', 'taxi')],
    ['lunch 12.30 300', expense(30000, 'THB', 'cat-food', 'cash', 'lunch 12.30')],
    // Labels.
    ['room 204 at 9pm', item('activity', 'Room 204', '21:00')],
    ['gate 12 boarding 6:40am', item('activity', 'Gate 12 boarding', '06:40')],
    ['room 204', expense(20400, 'THB', 'cat-stay', 'cash', 'room')],
    ['room 204 9pm 50 thb', expense(5000, 'THB', 'cat-stay', 'cash', 'room 204 9pm')],
    // Currencies: symbols, codes, capital-only codes.
    ['₹450 auto', expense(45000, 'INR', 'cat-transport', 'cash', 'auto')],
    ['12.50€ coffee', expense(1250, 'EUR', 'cat-food', 'cash', 'coffee')],
    ['$40 tour', expense(4000, 'USD', 'cat-activities', 'cash', 'tour')],
    ['£ 15 tickets', expense(1500, 'GBP', 'cat-activities', 'cash', 'tickets')],
    ['฿120 water', expense(12000, 'THB', 'cat-food', 'cash', 'water')],
    ['usd 40 tour', expense(4000, 'USD', 'cat-activities', 'cash', 'tour')],
    ['40usd tour', expense(4000, 'USD', 'cat-activities', 'cash', 'tour')],
    ['jpy1200 metro', expense(1200, 'JPY', 'cat-transport', 'cash', 'metro')],
    ['1,200 inr dinner', expense(120000, 'INR', 'cat-food', 'cash', 'dinner')],
    ['300 ALL souvenirs', expense(30000, 'ALL', 'cat-shopping', 'cash', 'souvenirs')],
    ['300 all souvenirs', expense(30000, 'THB', 'cat-shopping', 'cash', 'all souvenirs')],
    ['try 50 TRY', expense(5000, 'TRY', 'cat-other', 'cash', 'try')],
    ['top up 100', expense(10000, 'THB', 'cat-other', 'cash', 'top up')],
    ['50 SAR water', expense(5000, 'SAR', 'cat-food', 'cash', 'water')],
    ['50 sar water', expense(5000, 'THB', 'cat-food', 'cash', 'sar water')],
    ['usd40usd tour', none(QUICK_ADD_TEXT.nothing)],
    // The first amount with a currency wins, else the largest.
    ['2 beers 300', expense(30000, 'THB', 'cat-other', 'cash', '2 beers')],
    ['2 coffee 5 usd', expense(500, 'USD', 'cat-food', 'cash', '2 coffee')],
    // A decimal comma is compared by its value: 12,50 is less than 20; 1,200 is a thousand and more.
    ['12,50 20', expense(2000, 'THB', 'cat-other', 'cash', '12,50')],
    ['20 12,50', expense(2000, 'THB', 'cat-other', 'cash', '12,50')],
    ['12,50 coffee', expense(1250, 'THB', 'cat-food', 'cash', 'coffee')],
    ['1,200 20', expense(120000, 'THB', 'cat-other', 'cash', '20')],
    ['12,5 13', expense(1300, 'THB', 'cat-other', 'cash', '12,5')],
    ['12,5 9', expense(1250, 'THB', 'cat-other', 'cash', '9')],
    // Methods.
    ['visa fee 2500', expense(250000, 'THB', 'cat-visa', 'cash', 'visa fee')],
    ['paid by visa 40 usd', expense(4000, 'USD', 'cat-other', 'card', 'paid')],
    ['dinner 900 on visa', expense(90000, 'THB', 'cat-food', 'card', 'dinner')],
    ['sim card 299', expense(29900, 'THB', 'cat-other', 'cash', 'sim card')],
    ['sim card 299 upi', expense(29900, 'THB', 'cat-other', 'upi', 'sim card')],
    ['boarding card 10', expense(1000, 'THB', 'cat-other', 'cash', 'boarding card')],
    ['gift card 500', expense(50000, 'THB', 'cat-shopping', 'cash', 'gift card')],
    ['hotel 4000 amex', expense(400000, 'THB', 'cat-stay', 'card', 'hotel')],
    ['grab 180 gpay', expense(18000, 'THB', 'cat-transport', 'upi', 'grab')],
    ['massage 600 forex', expense(60000, 'THB', 'cat-activities', 'forex_card', 'massage')],
    ['snacks 80 cash, card', expense(8000, 'THB', 'cat-food', 'cash', 'snacks card')],
    // A live category's own name comes first.
    ['insurance 900', expense(90000, 'THB', 'cat-insurance', 'cash', 'insurance')],
    ['taxi 90 shopping', expense(9000, 'THB', 'cat-shopping', 'cash', 'taxi shopping')],
    // Dates.
    ['120 taxi 18/11', expense(12000, 'THB', 'cat-transport', 'cash', 'taxi', '2026-11-18')],
    ['dinner 8pm 20/11', item('food', 'Dinner', '20:00', '2026-11-20')],
    ['120 taxi today', expense(12000, 'THB', 'cat-transport', 'cash', 'taxi')],
    ['120 taxi 31/02', expense(12000, 'THB', 'cat-transport', 'cash', 'taxi 31/02')],
    // Messages.
    ['', none(QUICK_ADD_TEXT.empty)],
    ['   ', none(QUICK_ADD_TEXT.empty)],
    ['taxi to the airport', none(QUICK_ADD_TEXT.nothing)],
    ['0 thb taxi', none(QUICK_ADD_TEXT.zero)],
    ['12.5 jpy ramen', none('JPY has no decimal places.')],
    ['0.1234 kwd tea', none('KWD allows at most 3 decimal places.')],
    ['99999999999999 taxi', none('That amount is too large.')],
  ];
  it.each(cases)('%j', (line, expected) => {
    expect(readQuickAdd(line, ctx)).toEqual(expected);
  });

  it('offers only examples it can read', () => {
    for (const example of QUICK_ADD_EXAMPLES) expect(readQuickAdd(example, ctx).kind).not.toBe('none');
  });

  it('uses the trip years for day/month dates', () => {
    const newYear = { ...ctx, tripStart: '2026-12-28', tripEnd: '2027-01-04', today: '2027-01-02', defaultDate: '2027-01-02' };
    expect(readQuickAdd('50 taxi 2/1', newYear)).toMatchObject({ date: '2027-01-02' });
    expect(readQuickAdd('50 taxi 30/12', newYear)).toMatchObject({ date: '2026-12-30' });
    // Outside the trip: the first valid year (the first day's).
    expect(readQuickAdd('50 taxi 15/3', newYear)).toMatchObject({ date: '2026-03-15' });
    // 29 February exists only in 2028 of these years.
    const leap = { ...ctx, tripStart: '2027-12-30', tripEnd: '2028-03-02' };
    expect(readQuickAdd('50 taxi 29/2', leap)).toMatchObject({ date: '2028-02-29' });
  });

  it('ignores deleted categories, their names and their words', () => {
    const cats = [
      ...SEED_CATEGORIES.map((c) => (c.id === 'cat-transport' ? { ...c, deleted_at: '2026-02-01T00:00:00.000Z' } : c)),
      category('cat-mine', 'Tips'),
      { ...category('cat-gone', 'Gone'), deleted_at: '2026-02-01T00:00:00.000Z' },
    ];
    const c = { ...ctx, categories: cats };
    expect(readQuickAdd('100 taxi', c)).toMatchObject({ categoryId: 'cat-other' });
    expect(readQuickAdd('100 TIPS driver', c)).toMatchObject({ categoryId: 'cat-mine', note: 'TIPS driver' });
    expect(readQuickAdd('100 gone', c)).toMatchObject({ categoryId: 'cat-other' });
  });

  it('limits the note and the title', () => {
    const long = 'x'.repeat(NOTE_LEN);
    expect(readQuickAdd(`50 ${long}`, ctx)).toEqual(none(QUICK_ADD_TEXT.noteTooLong));
    expect(readQuickAdd(`50 ${'x'.repeat(500)}`, ctx)).toMatchObject({ kind: 'expense' });
    expect(readQuickAdd(`9pm ${'y'.repeat(201)}`, ctx)).toEqual(none(QUICK_ADD_TEXT.titleTooLong));
    expect(readQuickAdd(`9pm ${'y'.repeat(200)}`, ctx)).toMatchObject({ kind: 'item' });
  });
});

const NOTE_LEN = 501;

describe('currencyWord', () => {
  it.each([
    ['thb', 'THB'],
    ['Usd', 'USD'],
    ['ALL', 'ALL'],
    ['all', null],
    ['All', null],
    ['Pen', null],
    ['PEN', 'PEN'],
    ['xyz', null],
    ['us', null],
  ])('%s → %s', (word, code) => expect(currencyWord(word)).toBe(code));
});

describe('adding a read plan', () => {
  const plan = { tripStart: '2026-11-14', tripEnd: '2026-11-22', today: '2026-11-16', openedFor: null, homeZone: 'Asia/Kolkata' };
  const towns: Record<string, { cityId: string; tz: string }> = {
    '2026-11-16': { cityId: 'bkk', tz: 'Asia/Bangkok' },
    '2026-11-20': { cityId: 'cmi', tz: 'Asia/Bangkok' },
  };
  const townOfDate = (d: string) => towns[d] ?? null;

  it.each([
    [{ date: '2026-11-20' }, { ...plan, openedFor: '2026-11-18' }, '2026-11-20'],
    [{ date: null }, { ...plan, openedFor: '2026-11-18' }, '2026-11-18'],
    [{ date: null }, plan, '2026-11-16'],
    [{ date: null }, { ...plan, today: '2026-10-01' }, '2026-11-14'],
    [{ date: null }, { ...plan, today: '2026-11-23' }, '2026-11-14'],
  ])('date of %j', (read, c, expected) => expect(quickPlanDate(read, c)).toBe(expected));

  it('puts a meal in the day’s town and zone for its default length', () => {
    expect(quickAddPlan({ kind: 'item', type: 'food', title: 'Dinner', time: '20:00', date: null }, { ...plan, townOfDate })).toEqual({
      type: 'food',
      title: 'Dinner',
      start_local: '2026-11-16T20:00',
      end_local: '2026-11-16T21:00',
      start_tz: 'Asia/Bangkok',
      end_tz: 'Asia/Bangkok',
      booking_status: 'not_needed',
      start_time_set: 1,
      end_time_set: 1,
      from_city_id: null,
      city_id: 'bkk',
    });
  });

  it('starts a journey from the day’s town, to book', () => {
    expect(quickAddPlan({ kind: 'item', type: 'flight', title: 'Flight', time: '23:00', date: '2026-11-20' }, { ...plan, townOfDate })).toMatchObject({
      start_local: '2026-11-20T23:00',
      end_local: '2026-11-21T02:00',
      booking_status: 'to_book',
      from_city_id: 'cmi',
      city_id: null,
    });
  });

  it('falls back to the home zone without a town', () => {
    expect(quickAddPlan({ kind: 'item', type: 'activity', title: 'Museum', time: '10:30', date: '2026-11-19' }, { ...plan, townOfDate })).toMatchObject({
      start_local: '2026-11-19T10:30',
      end_local: '2026-11-19T12:30',
      start_tz: 'Asia/Kolkata',
      city_id: null,
    });
  });

  it('keeps expenses within the trip by default', () => {
    expect(quickAddDefaultDate('2026-11-16', '2026-11-22')).toBe('2026-11-16');
    expect(quickAddDefaultDate('2026-12-01', '2026-11-22')).toBe('2026-11-22');
  });
});

describe('which trip quick add opens for', () => {
  const trips = [
    trip({ id: 'goa', start_date: '2026-11-14', end_date: '2026-11-22' }),
    trip({ id: 'later', start_date: '2027-02-01', end_date: '2027-02-05' }),
    trip({ id: 'past', start_date: '2025-03-01', end_date: '2025-03-05', summary_only: 1 }),
    trip({ id: 'gone', start_date: '2026-11-01', end_date: '2026-11-30', deleted_at: '2026-11-02T00:00:00.000Z' }),
    trip({ id: 'gone-past', start_date: '2024-03-01', end_date: '2024-03-05', summary_only: 1, deleted_at: '2026-11-02T00:00:00.000Z' }),
  ];
  const at = (tripId: string | null, tab: string | null = null, day: string | null = null) => ({ tripId, tab, day });
  it.each([
    ['the trip on screen', at('later', 'overview'), '2026-11-16', { ok: true, tripId: 'later', day: null }],
    ['its Plan tab’s day', at('later', 'itinerary', '2027-02-03'), '2026-11-16', { ok: true, tripId: 'later', day: '2027-02-03' }],
    ['no day from another tab', at('later', 'money', '2027-02-03'), '2026-11-16', { ok: true, tripId: 'later', day: null }],
    ['the running trip from the trip list', at(null), '2026-11-16', { ok: true, tripId: 'goa', day: null }],
    ['the next trip when none runs', at(null), '2026-12-01', { ok: true, tripId: 'later', day: null }],
    ['no trip after the last one', at(null), '2027-03-01', { ok: false, message: QUICK_ADD_TEXT.noTrip }],
    ['a summary-only trip on screen', at('past', 'overview'), '2026-11-16', { ok: false, message: QUICK_ADD_TEXT.summaryOnly }],
    ['a deleted trip on screen: the one start-up opens', at('gone', 'itinerary', '2026-11-20'), '2026-11-16', { ok: true, tripId: 'goa', day: null }],
    ['a deleted summary-only trip on screen', at('gone-past'), '2026-11-16', { ok: true, tripId: 'goa', day: null }],
    ['an unknown trip on screen', at('nope'), '2027-03-01', { ok: false, message: QUICK_ADD_TEXT.noTrip }],
  ])('%s', (_, place, today, expected) => expect(quickAddTarget(place, trips, today)).toEqual(expected));

  it('finds nothing without trips', () => {
    expect(quickAddTarget(at(null), [], '2026-11-16')).toEqual({ ok: false, message: QUICK_ADD_TEXT.noTrip });
    expect(quickAddTarget(at(null), [trips[2]!], '2025-03-02')).toEqual({ ok: false, message: QUICK_ADD_TEXT.noTrip });
  });
});

describe('the live sentence and the added lines', () => {
  const names = new Map(SEED_CATEGORIES.map((c) => [c.id, c.name]));
  const sentence: QuickSentenceContext = {
    homeCurrency: 'INR',
    rates: new Map([['THB', '2.4'], ['INR', '1']]),
    categoryName: (id) => names.get(id) ?? id,
    numberFormat: 'IN',
    timeFormat: '24h',
    planDate: (read) => read.date ?? '2026-11-18',
  };
  it.each([
    ['450 thb taxi', sentence, 'Adds THB\u00a0450 (about ₹1,080) to Transport, paid in cash, on Mon 16 Nov.'],
    ['lunch 600 card', sentence, 'Adds THB\u00a0600 (about ₹1,440) to Food, paid by card, on Mon 16 Nov.'],
    ['₹1250000 hotel upi', sentence, 'Adds ₹12,50,000 to Stay, paid by UPI, on Mon 16 Nov.'],
    ['₹1250000 hotel upi', { ...sentence, numberFormat: 'INTL' as const }, 'Adds ₹1,250,000 to Stay, paid by UPI, on Mon 16 Nov.'],
    ['usd 40 tour forex yesterday', sentence, 'Adds USD\u00a040 to Activities, paid by forex card, on Sun 15 Nov.'],
    ['dinner 8pm', sentence, 'Adds “Dinner” (Food) at 20:00 on Wed 18 Nov.'],
    ['dinner 8pm', { ...sentence, timeFormat: '12h' as const }, 'Adds “Dinner” (Food) at 8:00 pm on Wed 18 Nov.'],
    ['taxi to airport 6am 20/11', sentence, 'Adds “Taxi to airport” (Car, bus or train) at 06:00 on Fri 20 Nov.'],
    ['taxi to the airport', sentence, QUICK_ADD_TEXT.nothing],
    ['', sentence, QUICK_ADD_TEXT.empty],
  ])('%j', (line, c, expected) => expect(quickAddSentence(readQuickAdd(line, ctx), c)).toBe(expected));

  it('lists an added expense and an added plan', () => {
    expect(quickAddedLine({ kind: 'expense', amountMinor: 45000, currency: 'THB', categoryId: 'cat-transport', note: 'taxi', date: '2026-11-16' }, sentence)).toBe(
      'THB\u00a0450 · Transport · taxi · Mon 16 Nov',
    );
    expect(quickAddedLine({ kind: 'expense', amountMinor: 20050, currency: 'INR', categoryId: 'cat-other', note: '', date: '2026-11-16' }, sentence)).toBe(
      '₹200.50 · Other · Mon 16 Nov',
    );
    expect(quickAddedLine({ kind: 'item', title: 'Dinner', start_local: '2026-11-18T20:00' }, { ...sentence, timeFormat: '12h' })).toBe('Dinner · 8:00 pm · Wed 18 Nov');
  });
});

describe('what Enter and Tab hand on', () => {
  it('saves a read expense as the expense dialog would, for everyone, with no payer and no exact home amount', () => {
    for (const line of ['450 thb taxi', 'lunch 600 card', '12.5 eur coffee 18/11', 'jpy1200 ramen']) {
      const read = readQuickAdd(line, ctx);
      if (read.kind !== 'expense') throw new Error(line);
      const checked = checkExpense(quickExpenseForm(read), { home_currency: 'INR' });
      expect(checked).toEqual({
        ok: true,
        values: {
          date: read.date,
          amount_minor: read.amountMinor,
          currency: read.currency,
          home_minor: null,
          category_id: read.categoryId,
          method: read.method,
          paid_by: null,
          for_whom: null,
          item_id: null,
          note: read.note,
        },
      });
      expect(quickExpensePrefill(read)).toEqual({
        date: read.date, amount_minor: read.amountMinor, currency: read.currency, category_id: read.categoryId, method: read.method, note: read.note,
      });
    }
  });

  it('builds the whole plan record, keeping a departure town only on journeys', () => {
    const towns: Record<string, { cityId: string; tz: string }> = { '2026-11-16': { cityId: 'bkk', tz: 'Asia/Bangkok' } };
    const c = { tripStart: '2026-11-14', tripEnd: '2026-11-22', today: '2026-11-16', openedFor: null, homeZone: 'Asia/Kolkata', townOfDate: (d: string) => towns[d] ?? null };
    const meal = quickPlanRecord(quickAddPlan({ kind: 'item', type: 'food', title: 'Dinner', time: '20:00', date: null }, c), 'trip-1');
    expect(meal).toMatchObject({ trip_id: 'trip-1', type: 'food', title: 'Dinner', city_id: 'bkk', from_city_id: null, booking_status: 'not_needed', status: 'planned', subtype: '' });
    const ride = quickPlanRecord(quickAddPlan({ kind: 'item', type: 'transfer', title: 'Taxi', time: '06:00', date: null }, c), 'trip-1');
    expect(ride).toMatchObject({ type: 'transfer', from_city_id: 'bkk', city_id: null, booking_status: 'to_book', start_local: '2026-11-16T06:00', end_local: '2026-11-16T07:00' });
    // Every column of a plan is there, none undefined.
    const columns = Object.keys(planRow({ type: 'food', start_local: '2026-11-16T20:00', end_local: '2026-11-16T21:00' })).filter(
      (k) => !['id', 'created_at', 'updated_at', 'deleted_at'].includes(k),
    );
    expect(Object.keys(meal).sort()).toEqual(columns.sort());
    for (const k of columns) expect((meal as Record<string, unknown>)[k]).not.toBeUndefined();
  });
});

describe('contexts from the records', () => {
  it('reads with the trip’s currencies and keeps the default date within the trip', () => {
    const t = trip({ main_currency: 'THB', home_currency: 'INR', start_date: '2026-11-14', end_date: '2026-11-22' });
    expect(quickAddContext(t, SEED_CATEGORIES, '2026-12-01')).toEqual({
      mainCurrency: 'THB', homeCurrency: 'INR', categories: SEED_CATEGORIES, today: '2026-12-01', defaultDate: '2026-11-22', tripStart: '2026-11-14', tripEnd: '2026-11-22',
    });
  });

  it('finds the town of a date from the trip’s own plans and live towns', () => {
    const t = trip({ id: 'trip-1', start_date: '2026-11-14', end_date: '2026-11-22' });
    const cities = [city('bkk', 'Bangkok', 'TH', 'Asia/Bangkok'), city('cnx', 'Chiang Mai', 'TH', 'Asia/Bangkok', null, null, { deleted_at: '2026-11-01T00:00:00.000Z' }), city('goi', 'Goa', 'IN', 'Asia/Kolkata')];
    const plans = [
      planRow({ type: 'stay', city_id: 'bkk', start_local: '2026-11-14T14:00', end_local: '2026-11-17T11:00' }),
      planRow({ type: 'stay', city_id: 'cnx', start_local: '2026-11-17T14:00', end_local: '2026-11-20T11:00' }),
      planRow({ type: 'stay', trip_id: 'other', city_id: 'goi', start_local: '2026-11-20T14:00', end_local: '2026-11-22T11:00' }),
    ];
    const c = quickPlanContext(t, plans, (id) => cities.find((x) => x.id === id), '2026-11-16', '2026-11-18', 'Asia/Kolkata');
    expect(c.townOfDate('2026-11-15')).toEqual({ cityId: 'bkk', tz: 'Asia/Bangkok' });
    // The town of those nights was deleted; another trip's plans do not count.
    expect(c.townOfDate('2026-11-18')).toBeNull();
    expect(c.townOfDate('2026-11-21')).not.toEqual({ cityId: 'goi', tz: 'Asia/Kolkata' });
    expect(quickPlanDate({ date: null }, c)).toBe('2026-11-18');
  });
});
