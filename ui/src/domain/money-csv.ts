// A trip's expenses as CSV, and expenses read back from a CSV file.
//
// The file written is UTF-8 with a byte order mark (so spreadsheet programs read non-Latin
// text right), a header row and CRLF line ends; its first five columns follow the common
// "Date, Description, Category, Cost, Currency" layout that group-expense apps read. Reading
// accepts that layout and ours, comma, semicolon or tab separated, maps the columns by their
// names (the user can change the mapping), and checks every row: a refused row gets one
// sentence naming its row number as a spreadsheet shows it (the header is row 1).

import Papa from 'papaparse';
import { edit, refuse, type ChangeMaker, type EditResult } from './edits';
import { amountFieldText, isCurrency, isMethod, METHOD_LABELS, METHODS, parseAmount } from './money';
import { NOTE_MAX, type ExpenseValues } from './money-edits';
import { expenseHome, expensePeople, tripRates } from './money-trip';
import { tripTravellers, type Traveller } from './people';
import type { CategoryRow, ExpenseRow, ForexRow, Id, PayMethod, PersonRow, RateRow, TripRow, TripTravellerRow } from './records';
import { isValidDate } from './time';

// ---------------------------------------------------------------------------------------------
// Writing

export interface CsvExportInput {
  trip: TripRow;
  expenses: readonly ExpenseRow[];
  categories: readonly CategoryRow[];
  people: readonly PersonRow[];
  links: readonly TripTravellerRow[];
  rates: readonly RateRow[];
  forex: readonly ForexRow[];
}

/** The word in "Split among" for an expense shared by everyone on the trip. */
export const EVERYONE = 'Everyone';

/** Separates names in "Split among". */
const NAME_SEPARATOR = '; ';

/** The header of the file we write; the home amount's column names the home currency. */
export function csvHeader(home: string): string[] {
  return ['Date', 'Description', 'Category', 'Cost', 'Currency', `Amount in ${home}`, 'Method', 'Paid by', 'Split among'];
}

// Characters a spreadsheet program reads as the start of a formula. A text cell starting
// with one (or with the apostrophe that marks it) gets an apostrophe in front, which reading
// the file back removes again.
const FORMULA_START = /^[=+\-@\t\r']/;

function textCell(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text;
}

function untext(text: string): string {
  return text.length > 1 && text.startsWith("'") && FORMULA_START.test(text.slice(1)) ? text.slice(1) : text;
}

/** The trip's live expenses as CSV text (by date, then as entered). */
export function expensesCsv(input: CsvExportInput): string {
  const { trip } = input;
  const home = trip.home_currency;
  const rates = tripRates(trip, input.rates, input.forex);
  const categoryName = new Map(input.categories.map((c) => [c.id, c.name]));
  const personName = new Map(input.people.map((p) => [p.id, p.name]));
  const travellerIds = tripTravellers(trip, input.links, input.people).map((t) => t.person.id);
  const expenses = input.expenses
    .filter((e) => e.trip_id === trip.id && e.deleted_at === null)
    .sort((a, b) => cmp(a.date, b.date) || cmp(a.created_at, b.created_at) || cmp(a.id, b.id));
  const rows = expenses.map((e) => {
    const value = expenseHome(e, rates, home);
    const among =
      e.for_whom === null || e.for_whom === '' ? EVERYONE : expensePeople(e.for_whom, travellerIds).map((id) => personName.get(id) ?? '').join(NAME_SEPARATOR);
    return [
      e.date,
      textCell(e.note),
      textCell(categoryName.get(e.category_id) ?? ''),
      amountFieldText(e.amount_minor, e.currency),
      e.currency,
      value === null ? '' : amountFieldText(value, home),
      METHOD_LABELS[e.method] ?? e.method,
      textCell(e.paid_by === null ? '' : (personName.get(e.paid_by) ?? '')),
      textCell(among),
    ];
  });
  return '\uFEFF' + Papa.unparse({ fields: csvHeader(home), data: rows }, { newline: '\r\n', quotes: false, escapeFormulae: false });
}

/** A file name for a trip's expenses: the trip's name without characters file systems refuse. */
export function csvFileName(tripName: string): string {
  const base = tripName
    .replace(/[\\/:*?"<>|\u0000-\u001f\u007f]+/g, ' ')
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+|[\s.]+$/g, '')
    .slice(0, 100)
    .trim();
  return `${base === '' ? 'Trip' : base} expenses.csv`;
}

function cmp(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Reading the file

/** The cells of a file: its header row and the rows under it. */
export interface CsvTable {
  header: string[];
  rows: string[][];
}

export const CSV_TEXT = {
  empty: 'This file is empty.',
  noRows: 'This file has a header row but no expenses under it.',
  unclosedQuote: (row: number) => `This file can’t be read: a quoted text that starts in row ${row} never ends.`,
  noDateColumn: 'Choose the column that holds the date.',
  noCostColumn: 'Choose the column that holds the amount.',
  sameColumn: 'Each column can be used for one thing only.',
  chooseCurrency: (text: string) => `Choose which currency “${text}” means.`,
} as const;

/** Reads CSV text (comma, semicolon or tab separated; a byte order mark is ignored). */
export function readCsv(text: string): { ok: true; table: CsvTable } | { ok: false; error: string } {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  if (body.trim() === '') return refuse(CSV_TEXT.empty);
  // The separator is guessed over the lines that hold something (blank lines would make
  // the guess fail); the rows are then read with blank lines kept, so row numbers match
  // what a spreadsheet program shows.
  const guess = Papa.parse<string[]>(body, { header: false, skipEmptyLines: 'greedy', delimitersToGuess: [',', ';', '\t'], preview: 50 });
  const parsed = Papa.parse<string[]>(body, { header: false, skipEmptyLines: false, delimiter: guess.meta.delimiter || ',' });
  const quote = parsed.errors.find((e) => e.type === 'Quotes');
  if (quote) return refuse(CSV_TEXT.unclosedQuote((quote.row ?? 0) + 1));
  const all = parsed.data.map((r) => r.map((c) => String(c ?? '')));
  // Rows with nothing in them (blank lines, a trailing line end) are not rows of the table.
  const isBlank = (r: string[]) => r.every((c) => c.trim() === '');
  const first = all.findIndex((r) => !isBlank(r));
  if (first < 0) return refuse(CSV_TEXT.empty);
  const header = all[first]!.map((c) => c.trim());
  const rows = all.slice(first + 1);
  while (rows.length > 0 && isBlank(rows[rows.length - 1]!)) rows.pop();
  if (rows.length === 0) return refuse(CSV_TEXT.noRows);
  return { ok: true, table: { header, rows } };
}

// ---------------------------------------------------------------------------------------------
// Columns

export type CsvField = 'date' | 'description' | 'category' | 'cost' | 'currency' | 'homeAmount' | 'method' | 'paidBy' | 'splitAmong';
export const CSV_FIELDS: readonly CsvField[] = ['date', 'description', 'category', 'cost', 'currency', 'homeAmount', 'method', 'paidBy', 'splitAmong'];

/** What each field is called where the user maps columns. */
export const CSV_FIELD_LABELS: Readonly<Record<CsvField, string>> = {
  date: 'Date',
  description: 'Description',
  category: 'Category',
  cost: 'Amount',
  currency: 'Currency',
  homeAmount: 'Amount in the home currency',
  method: 'How it was paid',
  paidBy: 'Paid by',
  splitAmong: 'Split among',
};

/** Each field's column (its index in the header), or null when the file has none for it. */
export type ColumnMap = Record<CsvField, number | null>;

const HEADER_NAMES: Readonly<Record<Exclude<CsvField, 'homeAmount'>, readonly string[]>> = {
  date: ['date', 'day', 'when'],
  description: ['description', 'note', 'notes', 'title', 'item', 'what', 'details'],
  category: ['category', 'type'],
  cost: ['cost', 'amount', 'price', 'value', 'total'],
  currency: ['currency', 'currency code'],
  method: ['method', 'payment method', 'paid with', 'payment'],
  paidBy: ['paid by', 'payer', 'who paid'],
  splitAmong: ['split among', 'split', 'for whom', 'for', 'shared by', 'shared among'],
};

function normalName(name: string): string {
  return name.trim().toLowerCase().replace(/[\s_]+/g, ' ');
}

/** Which currency a home-amount column is in: "Amount in INR" → INR; "Home amount" → null. */
function homeColumnCurrency(name: string): string | null | undefined {
  const n = normalName(name);
  const m = /^(?:amount|cost) in ([a-z]{3})$/.exec(n);
  if (m) return m[1]!.toUpperCase();
  return n === 'home amount' || n === 'amount at home' ? null : undefined;
}

/** The columns as the header names them; each column is used once, the first match wins. */
export function guessColumns(header: readonly string[], home: string): ColumnMap {
  const map = Object.fromEntries(CSV_FIELDS.map((f) => [f, null])) as ColumnMap;
  const used = new Set<number>();
  header.forEach((name, i) => {
    const currency = homeColumnCurrency(name);
    if (map.homeAmount === null && (currency === null || currency === home)) {
      map.homeAmount = i;
      used.add(i);
    }
  });
  for (const field of CSV_FIELDS) {
    if (field === 'homeAmount') continue;
    const names = HEADER_NAMES[field];
    const i = header.findIndex((name, j) => !used.has(j) && names.includes(normalName(name)));
    if (i >= 0) {
      map[field] = i;
      used.add(i);
    }
  }
  return map;
}

/** What is wrong with a mapping before any row is read, or null. */
export function columnProblem(map: ColumnMap): string | null {
  if (map.date === null) return CSV_TEXT.noDateColumn;
  if (map.cost === null) return CSV_TEXT.noCostColumn;
  const used = CSV_FIELDS.map((f) => map[f]).filter((i): i is number => i !== null);
  return new Set(used).size === used.length ? null : CSV_TEXT.sameColumn;
}

// ---------------------------------------------------------------------------------------------
// Dates

/** How the file writes its dates: year first (2026-03-31), day first (31/03/2026) or month first (03/31/2026). */
export type DateOrder = 'ymd' | 'dmy' | 'mdy';
export const DATE_ORDERS: readonly DateOrder[] = ['ymd', 'dmy', 'mdy'];
export const DATE_ORDER_LABELS: Readonly<Record<DateOrder, string>> = {
  ymd: 'Year first (2026-03-31)',
  dmy: 'Day first (31/03/2026)',
  mdy: 'Month first (03/31/2026)',
};
const DATE_EXAMPLES: Readonly<Record<DateOrder, string>> = { ymd: '2026-03-31', dmy: '31/03/2026', mdy: '03/31/2026' };

/** A date cell in an order as 'YYYY-MM-DD', or null. Separators: "-", "/" or "."; a time after it is ignored. */
export function readDate(text: string, order: DateOrder): string | null {
  const s = text.trim().replace(/[T\s].*$/, '');
  const m = /^(\d{1,4})[-/.](\d{1,2})[-/.](\d{1,4})$/.exec(s);
  if (!m) return null;
  const [a, b, c] = [m[1]!, m[2]!, m[3]!];
  let y: string, mo: string, d: string;
  if (order === 'ymd') [y, mo, d] = [a, b, c];
  else if (order === 'dmy') [d, mo, y] = [a, b, c];
  else [mo, d, y] = [a, b, c];
  if (y.length !== 4 || d.length > 2) return null;
  const date = `${y}-${mo.padStart(2, '0')}-${d.padStart(2, '0')}`;
  return isValidDate(date) ? date : null;
}

/** The first order (year, day, month first) that reads every date of a column; year first when none does. */
export function guessDateOrder(table: CsvTable, column: number | null): DateOrder {
  if (column === null) return 'ymd';
  const cells = table.rows.map((r) => (r[column] ?? '').trim()).filter((c) => c !== '');
  return DATE_ORDERS.find((o) => cells.every((c) => readDate(c, o) !== null)) ?? 'ymd';
}

// ---------------------------------------------------------------------------------------------
// Currencies

function currencyKey(text: string): string {
  return text.trim().toUpperCase();
}

/** The currency texts of a file that are not currency codes ("US$", "Rs"): the user says what each means. */
export function unknownCurrencies(table: CsvTable, map: Pick<ColumnMap, 'currency'>): string[] {
  if (map.currency === null) return [];
  const out = new Set<string>();
  for (const row of table.rows) {
    const key = currencyKey(row[map.currency] ?? '');
    if (key !== '' && !isCurrency(key)) out.add(key);
  }
  return [...out].sort();
}

// ---------------------------------------------------------------------------------------------
// Rows

export interface ImportOptions {
  columns: ColumnMap;
  dateOrder: DateOrder;
  /** The currency of rows without one (or when the file has no currency column). */
  defaultCurrency: string;
  /** What each unknown currency text means (keys in upper case, as `unknownCurrencies` gives them). */
  currencyMap: Readonly<Record<string, string>>;
}

export interface ImportContext {
  trip: TripRow;
  categories: readonly CategoryRow[];
  people: readonly PersonRow[];
  links: readonly TripTravellerRow[];
}

export interface ImportRow {
  /** The row number as a spreadsheet shows it (the header is row 1). */
  row: number;
  values: ExpenseValues;
}

export interface ImportCheck {
  good: ImportRow[];
  /** One sentence per refused row, in file order. */
  refused: { row: number; sentence: string }[];
  /** Rows with neither a date nor an amount (such as a totals line), left out. */
  skipped: number;
  /** Category names of the file that no category here has: their rows go in Other. */
  unknownCategories: string[];
}

export const ROW_TEXT = {
  noDate: (row: number) => `Row ${row} has no date.`,
  badDate: (row: number, text: string, order: DateOrder) => `Row ${row}: “${text}” isn’t a date like ${DATE_EXAMPLES[order]}.`,
  noAmount: (row: number) => `Row ${row} has no amount.`,
  badAmount: (row: number, error: string) => `Row ${row}: ${error}`,
  zero: (row: number) => `Row ${row}: the amount is zero.`,
  badCurrency: (row: number, text: string) => `Row ${row}: “${text}” isn’t a currency. Choose which currency it means.`,
  badHome: (row: number, home: string, error: string) => `Row ${row}: the amount in ${home} can’t be read. ${error}`,
  homeSign: (row: number, home: string) => `Row ${row}: the amount in ${home} should have the same sign as the amount.`,
  badMethod: (row: number, text: string) => `Row ${row}: “${text}” isn’t a way to pay here (Cash, Card, UPI or Forex card).`,
  badPayer: (row: number, name: string) => `Row ${row}: “${name}” who paid isn’t a traveller on this trip.`,
  badSplit: (row: number, name: string) => `Row ${row}: “${name}” in Split among isn’t a traveller on this trip.`,
  longNote: (row: number) => `Row ${row}: the description is longer than ${NOTE_MAX} characters.`,
} as const;

function methodOf(text: string): PayMethod | null | undefined {
  const n = normalName(text);
  if (n === '') return null;
  for (const m of METHODS) if (n === m.replace('_', ' ') || n === METHOD_LABELS[m].toLowerCase()) return m;
  if (isMethod(n)) return n;
  return undefined;
}

function nameKey(name: string): string {
  return name.trim().toLocaleLowerCase('en');
}

/**
 * The travellers a "Split among" cell names: names separated by ";". A name that holds a ";"
 * itself is read whole: the longest run of pieces that names a traveller is taken first.
 * Returns the ids, or the first text that names no traveller.
 */
function readNames(cell: string, travellers: readonly Traveller[]): { ok: true; ids: Id[] } | { ok: false; name: string } {
  const byName = new Map<string, Id>();
  for (const t of travellers) if (!byName.has(nameKey(t.person.name))) byName.set(nameKey(t.person.name), t.person.id);
  const pieces = cell.split(';');
  const ids: Id[] = [];
  let i = 0;
  while (i < pieces.length) {
    if (pieces[i]!.trim() === '') {
      i++;
      continue;
    }
    let taken = 0;
    for (let j = pieces.length; j > i; j--) {
      const id = byName.get(nameKey(pieces.slice(i, j).join(';')));
      if (id !== undefined) {
        if (!ids.includes(id)) ids.push(id);
        taken = j - i;
        break;
      }
    }
    if (taken === 0) return { ok: false, name: pieces[i]!.trim() };
    i += taken;
  }
  return { ok: true, ids };
}

/** Checks every row of a file against a trip: the expenses to add, and a sentence per refused row. */
export function checkImport(table: CsvTable, options: ImportOptions, context: ImportContext): ImportCheck {
  const { trip } = context;
  const home = trip.home_currency;
  const c = options.columns;
  const cell = (r: string[], i: number | null) => (i === null ? '' : (r[i] ?? '').trim());
  const travellers = tripTravellers(trip, context.links, context.people);
  const categoryByName = new Map<string, Id>();
  for (const cat of [...context.categories].sort((a, b) => a.sort - b.sort)) {
    if (cat.deleted_at !== null) continue;
    const key = nameKey(cat.name);
    if (!categoryByName.has(key)) categoryByName.set(key, cat.id);
  }
  const unknownCategories = new Set<string>();
  const good: ImportRow[] = [];
  const refused: ImportCheck['refused'] = [];
  let skipped = 0;

  table.rows.forEach((r, index) => {
    const row = index + 2;
    const dateText = cell(r, c.date);
    const costText = cell(r, c.cost);
    if (r.every((x) => x.trim() === '')) return;
    if (dateText === '' && costText === '') {
      skipped++;
      return;
    }
    const no = (sentence: string) => refused.push({ row, sentence });
    if (dateText === '') return no(ROW_TEXT.noDate(row));
    const date = readDate(dateText, options.dateOrder);
    if (date === null) return no(ROW_TEXT.badDate(row, dateText, options.dateOrder));

    const currencyText = cell(r, c.currency);
    const key = currencyKey(currencyText);
    const currency = key === '' ? options.defaultCurrency : isCurrency(key) ? key : options.currencyMap[key];
    if (currency === undefined || !isCurrency(currency)) return no(ROW_TEXT.badCurrency(row, currencyText));

    if (costText === '') return no(ROW_TEXT.noAmount(row));
    const amount = parseAmount(costText, currency);
    if (!amount.ok) return no(ROW_TEXT.badAmount(row, amount.error));
    if (amount.value === 0) return no(ROW_TEXT.zero(row));

    let homeMinor: number | null = null;
    const homeText = cell(r, c.homeAmount);
    if (currency !== home && homeText !== '') {
      const exact = parseAmount(homeText, home);
      if (!exact.ok) return no(ROW_TEXT.badHome(row, home, exact.error));
      if (Math.sign(exact.value) !== Math.sign(amount.value)) return no(ROW_TEXT.homeSign(row, home));
      homeMinor = exact.value;
    }

    const methodText = cell(r, c.method);
    const method = methodOf(methodText);
    if (method === undefined) return no(ROW_TEXT.badMethod(row, methodText));

    const payerText = untext(cell(r, c.paidBy));
    let paidBy: Id | null = null;
    if (payerText !== '') {
      const t = travellers.find((x) => nameKey(x.person.name) === nameKey(payerText));
      if (!t) return no(ROW_TEXT.badPayer(row, payerText));
      paidBy = t.person.id;
    }

    const splitText = untext(cell(r, c.splitAmong));
    let forWhom: string | null = null;
    if (splitText !== '' && nameKey(splitText) !== nameKey(EVERYONE)) {
      const names = readNames(splitText, travellers);
      if (!names.ok) return no(ROW_TEXT.badSplit(row, names.name));
      forWhom = names.ids.length === 0 ? null : JSON.stringify(names.ids);
    }

    const note = untext(cell(r, c.description));
    if (note.length > NOTE_MAX) return no(ROW_TEXT.longNote(row));

    const categoryText = untext(cell(r, c.category));
    let categoryId = 'cat-other';
    if (categoryText !== '') {
      const id = categoryByName.get(nameKey(categoryText));
      if (id === undefined) {
        if (![...unknownCategories].some((n) => nameKey(n) === nameKey(categoryText))) unknownCategories.add(categoryText);
      }
      else categoryId = id;
    }

    good.push({
      row,
      values: {
        date,
        amount_minor: amount.value,
        currency,
        home_minor: homeMinor,
        category_id: categoryId,
        method: method ?? 'cash',
        paid_by: paidBy,
        for_whom: forWhom,
        item_id: null,
        note,
      },
    });
  });

  return { good, refused, skipped, unknownCategories: [...unknownCategories].sort((a, b) => cmp(nameKey(a), nameKey(b))) };
}

// ---------------------------------------------------------------------------------------------
// Adding the rows

export const IMPORT_TEXT = {
  nothing: 'There is nothing to add.',
  refusedSome: 'Some rows can’t be added, so nothing was added. Fix them in the file, or add only the rows that can be read.',
} as const;

/** The change-log label of an import. */
export function importLabel(n: number): string {
  return n === 1 ? 'Imported an expense' : `Imported ${n} expenses`;
}

/** What the import summary says: how many rows can be added, refused and left out. */
export function importSummary(check: ImportCheck): string[] {
  const n = check.good.length;
  const out = [n === 1 ? '1 expense can be added.' : `${n} expenses can be added.`];
  const r = check.refused.length;
  if (r > 0) out.push(r === 1 ? '1 row can’t be added:' : `${r} rows can’t be added:`);
  return out;
}

/** The note on categories this trip doesn't have. */
export function unknownCategoryNote(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const list = names.map((n) => `“${n}”`).join(', ');
  return names.length === 1
    ? `There’s no category called ${list}, so its rows go in Other.`
    : `There are no categories called ${list}, so their rows go in Other.`;
}

/**
 * Adds the checked rows to the trip in one change. With refused rows nothing is added unless
 * `onlyGood` says the user chose to add just the rows that could be read.
 */
export function importExpenses(store: ChangeMaker, trip: Pick<TripRow, 'id'>, check: ImportCheck, onlyGood = false): EditResult<{ ids: Id[] }> {
  if (check.refused.length > 0 && !onlyGood) return refuse(IMPORT_TEXT.refusedSome);
  if (check.good.length === 0) return refuse(IMPORT_TEXT.nothing);
  const ids: Id[] = [];
  const changes = check.good.map((g) => {
    const id = store.newId();
    ids.push(id);
    return store.put('expense', { id, trip_id: trip.id, ...g.values });
  });
  return { ...edit(importLabel(ids.length), changes), ids };
}
