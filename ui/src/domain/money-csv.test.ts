import { describe as group, expect, it } from 'vitest';
import {
  CSV_TEXT,
  checkImport,
  columnProblem,
  csvFileName,
  csvHeader,
  expensesCsv,
  guessColumns,
  guessDateOrder,
  importExpenses,
  readCsv,
  readDate,
  unknownCategoryNote,
  unknownCurrencies,
  type ColumnMap,
  type CsvTable,
  type DateOrder,
  type ImportOptions,
} from './money-csv';
import { expenseHome, tripMoney, tripRates } from './money-trip';
import { SEED_CATEGORIES, category, describe, expense, forex, link, person, rate } from './planningFixtures';
import { loadedStore } from '../store/testing';
import type { ExpenseRow } from './records';
import { trip } from './testing/fixtures';

const T = trip({ start_date: '2026-01-05', end_date: '2026-01-09', main_currency: 'THB' });
const people = [person('asha', 'आशा'), person('li', '李雷'), person('bob', 'Bob'), person('semi', 'Ann; Jo'), person('gone', 'Gone', { deleted_at: '2026-01-02T00:00:00.000Z' })];
const links = [link('asha'), link('li'), link('bob'), link('semi')];
const categories = [...SEED_CATEGORIES, category('cat-gifts', 'Gifts & treats', { sort: 20 }), category('cat-old', 'Old', { deleted_at: '2026-01-02T00:00:00.000Z' })];
const rates = [rate('r1', 'EUR', '90.5')];
const purchases = [forex('f1', { currency: 'THB', foreign_minor: 100_000, home_minor: 250_000 })];

const context = { trip: T, categories, people, links };

/** Reads our own export back with the mapping the header suggests. */
function readBack(text: string) {
  const read = readCsv(text);
  if (!read.ok) throw new Error(read.error);
  const columns = guessColumns(read.table.header, T.home_currency);
  const options: ImportOptions = {
    columns,
    dateOrder: guessDateOrder(read.table, columns.date),
    defaultCurrency: T.main_currency,
    currencyMap: {},
  };
  return { read: read.table, columns, check: checkImport(read.table, options, context) };
}

group('expenses written as CSV and read back', () => {
  // Awkward texts in every text column, refunds, and foreign amounts with and without a rate.
  const awkward: ExpenseRow[] = [
    expense('e1', { date: '2026-01-06', amount_minor: 120_050, note: 'Dinner, drinks and tip', category_id: 'cat-food', paid_by: 'asha' }),
    expense('e2', { date: '2026-01-05', amount_minor: 45_000, currency: 'THB', note: 'The “best” tuk-tuk "ever"', method: 'card', paid_by: 'li', for_whom: '["li","bob"]' }),
    expense('e3', { date: '2026-01-07', amount_minor: -30_000, currency: 'THB', note: 'Refund\nfor the cancelled\r\nboat', method: 'forex_card', category_id: 'cat-activities' }),
    expense('e4', { date: '2026-01-07', amount_minor: 2_500, currency: 'USD', note: 'No rate for dollars', method: 'upi', for_whom: '["asha"]' }),
    expense('e5', { date: '2026-01-08', amount_minor: 1_999, currency: 'USD', home_minor: 167_000, note: 'Card statement says', method: 'card' }),
    expense('e6', { date: '2026-01-08', amount_minor: 1_234, currency: 'EUR', note: 'Museum', category_id: 'cat-gifts', paid_by: 'semi', for_whom: '["semi","asha"]' }),
    expense('e7', { date: '2026-01-09', amount_minor: 5_000, note: '=SUM(A1:A9)', category_id: 'cat-old' }),
    expense('e8', { date: '2026-01-09', amount_minor: 700, note: "'quoted", category_id: 'cat-shopping' }),
    expense('e9', { date: '2026-01-09', amount_minor: 800, note: '-less than it looks', paid_by: 'bob' }),
    expense('e10', { date: '2026-01-09', amount_minor: 900, note: '+91 98765 43210', for_whom: '["asha","li","bob","semi"]' }),
    expense('e11', { date: '2026-01-09', amount_minor: 1_000, note: '@ the beach 🏖️ 海边', paid_by: 'asha' }),
    expense('e12', { date: '2026-01-09', amount_minor: 9_999, note: 'deleted', deleted_at: '2026-01-09T00:00:00.000Z' }),
    expense('e13', { date: '2026-01-09', amount_minor: 9_999, note: 'another trip', trip_id: 'trip-2' }),
    expense('e14', { date: '2026-01-04', amount_minor: 500, currency: 'JPY', home_minor: -1, note: '' }),
  ].map((e, i) => ({ ...e, created_at: `2026-01-01T00:00:${String(i).padStart(2, '0')}.000Z` }));
  // e14: an exact home amount of the wrong sign can't be written back as it is; keep it out.
  const live = awkward.filter((e) => e.deleted_at === null && e.trip_id === T.id && e.id !== 'e14');
  const text = expensesCsv({ trip: T, expenses: live, categories, people, links, rates, forex: purchases });

  it('writes UTF-8 with a byte order mark, a header row, CRLF line ends and quotes only where needed', () => {
    expect(text.startsWith('\uFEFFDate,Description,Category,Cost,Currency,Amount in INR,Method,Paid by,Split among\r\n')).toBe(true);
    const lines = text.slice(1).split('\r\n');
    expect(lines[1]).toBe('2026-01-05,"The “best” tuk-tuk ""ever""",Other,450,THB,1125,Card,李雷,Bob; 李雷');
    expect(lines[2]).toBe('2026-01-06,"Dinner, drinks and tip",Food,1200.50,INR,1200.50,Cash,आशा,Everyone');
    expect(text).toContain('"Refund\nfor the cancelled\r\nboat",Activities,-300,THB,-750,Forex card,,Everyone');
    expect(text).toContain(',No rate for dollars,Other,25,USD,,UPI,,आशा\r\n');
    expect(text).toContain(',Card statement says,Other,19.99,USD,1670,Card,,Everyone');
    expect(text).toContain(",'=SUM(A1:A9),Old,50,INR,");
    expect(text).toContain(",''quoted,Shopping,7,INR,");
    expect(text).toContain(",'-less than it looks,Other,8,INR,8,Cash,Bob,Everyone");
    expect(text).toContain(",'+91 98765 43210,Other,9,INR,9,Cash,,Ann; Jo; Bob; आशा; 李雷");
    expect(text).not.toContain('deleted');
    expect(text).not.toContain('another trip');
  });

  it('reads back every expense with the same values, and the same counted amounts', () => {
    const { check } = readBack(text);
    expect(check.refused).toEqual([]);
    expect(check.skipped).toBe(0);
    // The deleted category reads as Other: no live category has its name.
    expect(check.unknownCategories).toEqual(['Old']);
    const sorted = [...live].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.created_at < b.created_at ? -1 : 1));
    expect(check.good.map((g) => g.row)).toEqual(sorted.map((_, i) => i + 2));
    const homeRates = tripRates(T, rates, purchases);
    check.good.forEach((g, i) => {
      const e = sorted[i]!;
      const { home_minor: _h, for_whom: _w, ...rest } = g.values;
      // The people an expense was for come back in the travellers' order.
      const whom = (v: string | null) => (v === null ? null : (JSON.parse(v) as string[]).sort());
      expect(whom(g.values.for_whom)).toEqual(whom(e.for_whom));
      expect(rest).toEqual({
        date: e.date,
        amount_minor: e.amount_minor,
        currency: e.currency,
        category_id: e.category_id === 'cat-old' ? 'cat-other' : e.category_id,
        method: e.method,
        paid_by: e.paid_by,
        item_id: null,
        note: e.note,
      });
      // What the trip counts for the row is unchanged; a foreign row without a rate stays not counted.
      expect(expenseHome(g.values, homeRates, 'INR')).toBe(expenseHome(e, homeRates, 'INR'));
    });
    expect(check.good.find((g) => g.values.note === 'No rate for dollars')!.values.home_minor).toBeNull();
  });

  it('writes amounts with their currency’s places, and refunds with a minus', () => {
    const csv = expensesCsv({
      trip: T,
      expenses: [
        expense('y', { amount_minor: 1500, currency: 'JPY' }),
        expense('k', { amount_minor: -1234, currency: 'KWD' }),
        expense('i', { amount_minor: 100_000 }),
      ],
      categories, people, links, rates: [], forex: [],
    });
    const rows = csv.slice(1).trimEnd().split('\r\n').slice(1).map((l) => l.split(',').slice(3, 6));
    expect(rows).toEqual([['1000', 'INR', '1000'], ['-1.234', 'KWD', ''], ['1500', 'JPY', '']]);
  });
});

group('reading a CSV file', () => {
  it.each([
    ['commas', 'Date,Cost\r\n2026-01-05,12\r\n', { header: ['Date', 'Cost'], rows: [['2026-01-05', '12']] }],
    ['semicolons with decimal commas', 'Date;Cost;Currency\n2026-01-05;12,50;EUR\n', { header: ['Date', 'Cost', 'Currency'], rows: [['2026-01-05', '12,50', 'EUR']] }],
    ['tabs', 'Date\tCost\n2026-01-05\t12\n', { header: ['Date', 'Cost'], rows: [['2026-01-05', '12']] }],
    ['a byte order mark and blank lines', '\uFEFF\nDate,Cost\n\n2026-01-05,12\n\n', { header: ['Date', 'Cost'], rows: [[''], ['2026-01-05', '12']] }],
    ['a line break inside quotes', 'Date,Description\n2026-01-05,"two\nlines"\n', { header: ['Date', 'Description'], rows: [['2026-01-05', 'two\nlines']] }],
  ])('reads %s', (_name, text, table) => {
    expect(readCsv(text)).toEqual({ ok: true, table });
  });

  it.each([
    ['', CSV_TEXT.empty],
    ['\uFEFF \r\n', CSV_TEXT.empty],
    ['Date,Cost\r\n', CSV_TEXT.noRows],
    ['Date,Cost\n,\n', CSV_TEXT.noRows],
    ['Date,Description\n2026-01-05,fine\n2026-01-06,"never closed\n', CSV_TEXT.unclosedQuote(3)],
  ])('refuses %j', (text, error) => {
    expect(readCsv(text)).toEqual({ ok: false, error });
  });
});

group('mapping columns', () => {
  const none: ColumnMap = { date: null, description: null, category: null, cost: null, currency: null, homeAmount: null, method: null, paidBy: null, splitAmong: null };

  it.each([
    ['our own header', csvHeader('INR'), { date: 0, description: 1, category: 2, cost: 3, currency: 4, homeAmount: 5, method: 6, paidBy: 7, splitAmong: 8 }],
    ['a group-expense app’s layout with people’s balances', ['Date', 'Description', 'Category', 'Cost', 'Currency', 'Asha', 'Bob'], { date: 0, description: 1, category: 2, cost: 3, currency: 4 }],
    ['other words, in any case and spacing', ['  AMOUNT ', 'note', 'Paid_By', 'when', 'For whom', 'Payment method', 'Home amount'], { cost: 0, description: 1, paidBy: 2, date: 3, splitAmong: 4, method: 5, homeAmount: 6 }],
    ['a home amount in another currency, which is not ours', ['Date', 'Cost', 'Amount in USD'], { date: 0, cost: 1 }],
    ['the first of two columns with the same name', ['Date', 'Cost', 'Date', 'Cost'], { date: 0, cost: 1 }],
    ['nothing it knows', ['a', 'b'], {}],
  ])('%s', (_name, header, expected) => {
    expect(guessColumns(header, 'INR')).toEqual({ ...none, ...expected });
  });

  it.each([
    [{ ...none, cost: 1 }, CSV_TEXT.noDateColumn],
    [{ ...none, date: 0 }, CSV_TEXT.noCostColumn],
    [{ ...none, date: 0, cost: 0 }, CSV_TEXT.sameColumn],
    [{ ...none, date: 0, cost: 1, note: 1, paidBy: 2, splitAmong: 2 }, CSV_TEXT.sameColumn],
    [{ ...none, date: 0, cost: 1, paidBy: 2 }, null],
  ])('a mapping %j: %s', (map, problem) => {
    expect(columnProblem(map as ColumnMap)).toBe(problem);
  });
});

group('dates in a file', () => {
  it.each([
    ['2026-03-31', 'ymd', '2026-03-31'],
    ['2026/3/1', 'ymd', '2026-03-01'],
    ['2026-03-31T10:00:00Z', 'ymd', '2026-03-31'],
    ['2026-03-31 10:00', 'ymd', '2026-03-31'],
    ['31/03/2026', 'dmy', '2026-03-31'],
    ['1.3.2026', 'dmy', '2026-03-01'],
    ['03/31/2026', 'mdy', '2026-03-31'],
    ['31/03/2026', 'mdy', null],
    ['2026-02-30', 'ymd', null],
    ['29/02/2025', 'dmy', null],
    ['31/03/26', 'dmy', null],
    ['2026-03', 'ymd', null],
    ['March 3', 'ymd', null],
    ['', 'ymd', null],
  ] as [string, DateOrder, string | null][])('%j read %s is %s', (text, order, date) => {
    expect(readDate(text, order)).toBe(date);
  });

  const table = (...dates: string[]): CsvTable => ({ header: ['Date'], rows: dates.map((d) => [d]) });
  it.each([
    [table('2026-01-05', '2026-01-31'), 'ymd'],
    [table('05/01/2026', '31/01/2026', ''), 'dmy'],
    [table('01/05/2026', '01/31/2026'), 'mdy'],
    [table('05/01/2026', '06/01/2026'), 'dmy'],
    [table('31/01/2026', '01/31/2026'), 'ymd'],
  ] as [CsvTable, DateOrder][])('guesses the order of %j as %s', (t, order) => {
    expect(guessDateOrder(t, 0)).toBe(order);
  });
});

group('checking the rows of a file', () => {
  const header = ['Date', 'Description', 'Category', 'Cost', 'Currency', 'Amount in INR', 'Method', 'Paid by', 'Split among'];
  const options = (extra: Partial<ImportOptions> = {}): ImportOptions => ({
    columns: guessColumns(header, 'INR'),
    dateOrder: 'ymd',
    defaultCurrency: 'THB',
    currencyMap: {},
    ...extra,
  });
  const one = (cells: string[], extra: Partial<ImportOptions> = {}) => checkImport({ header, rows: [cells] }, options(extra), context);
  const row = (over: Partial<Record<'date' | 'desc' | 'cat' | 'cost' | 'cur' | 'home' | 'method' | 'payer' | 'split', string>>) => [
    over.date ?? '2026-01-06', over.desc ?? 'Lunch', over.cat ?? 'Food', over.cost ?? '100', over.cur ?? 'INR', over.home ?? '', over.method ?? '', over.payer ?? '', over.split ?? '',
  ];

  it.each([
    ['no date', row({ date: '' }), 'Row 2 has no date.'],
    ['a date that is not one', row({ date: '2026-02-30' }), 'Row 2: “2026-02-30” isn’t a date like 2026-03-31.'],
    ['no amount', row({ cost: '' }), 'Row 2 has no amount.'],
    ['an amount that is not one', row({ cost: '12a' }), 'Row 2: Use digits only, for example 1200 or 12.50.'],
    ['too many places', row({ cost: '12.5', cur: 'JPY' }), 'Row 2: JPY has no decimal places.'],
    ['a zero amount', row({ cost: '0.00' }), 'Row 2: the amount is zero.'],
    ['a currency that is not a code', row({ cur: 'US$' }), 'Row 2: “US$” isn’t a currency. Choose which currency it means.'],
    ['a home amount that is not one', row({ cur: 'USD', home: 'lots' }), 'Row 2: the amount in INR can’t be read. Use digits only, for example 1200 or 12.50.'],
    ['a home amount of the other sign', row({ cost: '-5', cur: 'USD', home: '420' }), 'Row 2: the amount in INR should have the same sign as the amount.'],
    ['a way to pay we don’t have', row({ method: 'Cheque' }), 'Row 2: “Cheque” isn’t a way to pay here (Cash, Card, UPI or Forex card).'],
    ['a payer who isn’t travelling', row({ payer: 'Gone' }), 'Row 2: “Gone” who paid isn’t a traveller on this trip.'],
    ['a split with someone who isn’t travelling', row({ split: 'Bob; Carol; आशा' }), 'Row 2: “Carol” in Split among isn’t a traveller on this trip.'],
    ['a description that is too long', row({ desc: 'x'.repeat(501) }), 'Row 2: the description is longer than 500 characters.'],
  ])('refuses %s with one sentence', (_name, cells, sentence) => {
    const check = one(cells);
    expect(check.good).toEqual([]);
    expect(check.refused).toEqual([{ row: 2, sentence }]);
  });

  it.each([
    ['the default currency when none is given', row({ cur: '' }), { currency: 'THB', amount_minor: 10_000 }],
    ['a currency code in any case', row({ cur: ' usd ' }), { currency: 'USD' }],
    ['a currency text the user mapped', row({ cur: 'us$', cost: '$12.50' }), { currency: 'USD', amount_minor: 1250 }],
    ['a home amount only for a foreign currency', row({ cur: 'USD', home: '₹1,050' }), { home_minor: 105_000 }],
    ['no home amount for the home currency', row({ home: '999' }), { home_minor: null, amount_minor: 10_000 }],
    ['a refund', row({ cost: '−1,200/-', cur: 'USD', home: '-99000' }), { amount_minor: -120_000, home_minor: -9_900_000 }],
    ['methods by label or code, cash by default', row({ method: 'forex card' }), { method: 'forex_card' }],
    ['cash when no method is given', row({ method: '' }), { method: 'cash' }],
    ['UPI by its code', row({ method: 'upi' }), { method: 'upi' }],
    ['a payer by name in any case', row({ payer: ' BOB ' }), { paid_by: 'bob' }],
    ['everyone in any case', row({ split: 'everyone' }), { for_whom: null }],
    ['names in a split, a name holding a “;” read whole, repeats once', row({ split: 'ann; jo;李雷 ; Ann; Jo' }), { for_whom: '["semi","li"]' }],
    ['an empty split', row({ split: ' ; ' }), { for_whom: null }],
    ['a category by name in any case', row({ cat: 'GIFTS & TREATS' }), { category_id: 'cat-gifts' }],
    ['Other for no category', row({ cat: '' }), { category_id: 'cat-other' }],
    ['Other for a category we don’t have', row({ cat: 'Groceries' }), { category_id: 'cat-other' }],
    ['a day-first date', row({ date: '6/1/2026' }), { date: '2026-01-06' }, { dateOrder: 'dmy' }],
    ['a month-first date', row({ date: '1/6/2026' }), { date: '2026-01-06' }, { dateOrder: 'mdy' }],
  ] as [string, string[], object, Partial<ImportOptions>?][])('reads %s', (_name, cells, values, extra = {}) => {
    const check = one(cells, { currencyMap: { US$: 'USD' }, ...extra });
    expect(check.refused).toEqual([]);
    expect(check.good).toHaveLength(1);
    expect(check.good[0]!.values).toMatchObject(values);
  });

  it('keeps the good rows, refuses the bad ones by row number, skips a totals line and names unknown categories', () => {
    const rows = [
      row({ cat: 'Groceries' }),
      row({ date: '', cost: '', desc: 'Total balance' }),
      [],
      row({ cost: 'abc' }),
      row({ cat: 'groceries', cur: 'EUR', cost: '5' }),
      row({ cat: 'Drinks', date: 'soon' }),
    ];
    const check = checkImport({ header, rows }, options(), context);
    expect(check.good.map((g) => g.row)).toEqual([2, 6]);
    expect(check.refused).toEqual([
      { row: 5, sentence: 'Row 5: Use digits only, for example 1200 or 12.50.' },
      { row: 7, sentence: 'Row 7: “soon” isn’t a date like 2026-03-31.' },
    ]);
    expect(check.skipped).toBe(1);
    expect(check.unknownCategories).toEqual(['Groceries']);
    expect(unknownCategoryNote(check.unknownCategories)).toBe('There’s no category called “Groceries”, so its rows go in Other.');
    expect(unknownCategoryNote(['A', 'B'])).toBe('There are no categories called “A”, “B”, so their rows go in Other.');
    expect(unknownCategoryNote([])).toBeNull();
  });

  it('lists the currency texts the user has to map, once each', () => {
    const t: CsvTable = { header, rows: [row({ cur: 'US$' }), row({ cur: 'us$' }), row({ cur: 'Rs' }), row({ cur: 'EUR' }), row({ cur: '' })] };
    expect(unknownCurrencies(t, { currency: 4 })).toEqual(['RS', 'US$']);
    expect(unknownCurrencies(t, { currency: null })).toEqual([]);
  });

  it('reads a group-expense app’s file into the trip', () => {
    const file = [
      'Date,Description,Category,Cost,Currency,आशा,Bob',
      '2026-01-05,Airport taxi,Transport,850,INR,425,-425',
      '2026-01-06,"Snacks, water",Groceries,120.5,THB,-60.25,60.25',
      '2026-01-07,Total balance,,,,365,-365',
      '',
    ].join('\n');
    const read = readCsv(file);
    if (!read.ok) throw new Error(read.error);
    const columns = guessColumns(read.table.header, 'INR');
    const check = checkImport(read.table, { columns, dateOrder: guessDateOrder(read.table, columns.date), defaultCurrency: 'THB', currencyMap: {} }, context);
    expect(check.refused).toEqual([{ row: 4, sentence: 'Row 4 has no amount.' }]);
    expect(check.good.map((g) => [g.values.note, g.values.category_id, g.values.amount_minor, g.values.currency])).toEqual([
      ['Airport taxi', 'cat-transport', 85_000, 'INR'],
      ['Snacks, water', 'cat-other', 12_050, 'THB'],
    ]);
  });
});

group('adding what was read', () => {
  const header = ['Date', 'Cost'];
  const check = checkImport(
    { header, rows: [['2026-01-05', '10'], ['nope', '1'], ['2026-01-06', '20']] },
    { columns: guessColumns(header, 'INR'), dateOrder: 'ymd', defaultCurrency: 'INR', currencyMap: {} },
    context,
  );

  it('adds nothing while a row is refused, unless the user chose to add only the good rows', async () => {
    const store = await loadedStore({ trip: [T], expense: [] });
    expect(importExpenses(store, T, check)).toEqual({
      ok: false,
      error: 'Some rows can’t be added, so nothing was added. Fix them in the file, or add only the rows that can be read.',
    });
    const result = importExpenses(store, T, check, true);
    if (!result.ok) throw new Error(result.error);
    expect(result.label).toBe('Imported 2 expenses');
    expect(result.ids).toEqual(['id-1', 'id-2']);
    expect(describe(result.changes)).toEqual(['new expense id-1', 'new expense id-2']);
    expect(result.changes[1]!.after).toMatchObject({ trip_id: 'trip-1', date: '2026-01-06', amount_minor: 2000, currency: 'INR', category_id: 'cat-other', method: 'cash' });
  });

  it('adds one expense under its own label, and refuses an empty file', async () => {
    const store = await loadedStore({ trip: [T] });
    const single = { ...check, good: check.good.slice(0, 1), refused: [] };
    const result = importExpenses(store, T, single);
    expect(result.ok && result.label).toBe('Imported an expense');
    expect(importExpenses(store, T, { ...single, good: [] })).toEqual({ ok: false, error: 'There is nothing to add.' });
  });

  it('counts the added expenses in the trip’s money', async () => {
    const store = await loadedStore({ trip: [T] });
    const result = importExpenses(store, T, check, true);
    if (!result.ok) throw new Error(result.error);
    const added = result.changes.map((c) => c.after as unknown as ExpenseRow);
    const money = tripMoney({ trip: T, expenses: added, plans: [], budgets: [], rates: [], forex: [], links, people, categories, today: '2026-01-01' });
    expect(money.spent).toBe(3000);
  });
});

group('the file name of an export', () => {
  it.each([
    ['Kerala 2026', 'Kerala 2026 expenses.csv'],
    ['Goa: “beach” / rest?', 'Goa “beach” rest expenses.csv'],
    ['..hidden.', 'hidden expenses.csv'],
    ['京都 と 大阪', '京都 と 大阪 expenses.csv'],
    ['<>|', 'Trip expenses.csv'],
    ['x'.repeat(300), `${'x'.repeat(100)} expenses.csv`],
  ])('%j → %j', (name, file) => {
    expect(csvFileName(name)).toBe(file);
  });
});
