import { describe, expect, it } from 'vitest';
import { QUICK_ADD_EXAMPLES, QUICK_ADD_TEXT, currencyWord, quickAddDefaultDate, quickAddPlan, quickPlanDate, readQuickAdd, type QuickAddContext, type QuickAddResult } from './quickadd';
import { SEED_CATEGORIES, category } from './planningFixtures';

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
