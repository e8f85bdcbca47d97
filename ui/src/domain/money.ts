// Money: currencies and their decimal places, reading amounts as people type them, showing
// amounts, exact conversion on decimal-text rates, the average rate of forex bought and
// splitting an amount by weights.
//
// Amounts are whole numbers of a currency's smallest unit ("minor units": paise, cents).
// Every conversion is exact integer arithmetic (BigInt), rounded half away from zero; no
// floating-point value is ever stored.

import type { ForexForm, PayMethod } from './records';

// ---------------------------------------------------------------------------------------------
// Currencies

/** The ISO 4217 codes the application knows. Any other code is not a valid currency. */
export const CURRENCIES: readonly string[] = Object.freeze(
  (
    'AED AFN ALL AMD AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN BWP BYN BZD ' +
    'CAD CDF CHF CLP CNY COP CRC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL GHS GIP ' +
    'GMD GNF GTQ GYD HKD HNL HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD ' +
    'KYD KZT LAK LBP LKR LRD LSL LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN ' +
    'NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP ' +
    'SLE SOS SRD SSP STN SVC SYP SZL THB TJS TMT TND TOP TRY TTD TWD TZS UAH UGX USD UYU UZS VES VND ' +
    'VUV WST XAF XCD XCG XOF XPF YER ZAR ZMW ZWG'
  ).split(' '),
);

const CURRENCY_SET = new Set(CURRENCIES);

const NO_DECIMALS = new Set('BIF CLP DJF GNF ISK JPY KMF KRW PYG RWF UGX VND VUV XAF XOF XPF'.split(' '));
const THREE_DECIMALS = new Set('BHD IQD JOD KWD LYD OMR TND'.split(' '));

/** True for one of the known ISO 4217 codes. */
export function isCurrency(code: unknown): code is string {
  return typeof code === 'string' && CURRENCY_SET.has(code);
}

/** The decimal places of a currency: 0, 3, or 2 for every other code. */
export function decimals(code: string): number {
  return NO_DECIMALS.has(code) ? 0 : THREE_DECIMALS.has(code) ? 3 : 2;
}

/** The currencies offered first in pickers, after those a screen puts on top. */
export const COMMON_CURRENCIES: readonly string[] = Object.freeze(
  'INR THB USD EUR GBP AED SGD MYR IDR LKR NPR VND JPY AUD'.split(' '),
);

/** The setting `home_currency` when it is not set. */
export const DEFAULT_HOME_CURRENCY = 'INR';

let currencyNames: Intl.DisplayNames | null | undefined;

/** The platform's English name of a currency ("US Dollar"), or the code itself. */
export function currencyName(code: string): string {
  if (currencyNames === undefined) {
    try {
      currencyNames = new Intl.DisplayNames(['en'], { type: 'currency', fallback: 'code' });
    } catch {
      currencyNames = null;
    }
  }
  try {
    return currencyNames?.of(code) ?? code;
  } catch {
    return code;
  }
}

export interface CurrencyOption {
  code: string;
  /** The code and the name in brackets: "USD (US Dollar)". */
  label: string;
}

export interface CurrencyChoices {
  /** Under "Common": the screen's own first, then the common list, without repeats. */
  common: CurrencyOption[];
  /** Under "All currencies": every other known code, by code. */
  all: CurrencyOption[];
}

/** The two groups of a currency picker, with `first` (such as main and home) on top. */
export function currencyChoices(first: readonly string[] = []): CurrencyChoices {
  const seen = new Set<string>();
  const common: CurrencyOption[] = [];
  for (const code of [...first, ...COMMON_CURRENCIES]) {
    if (!isCurrency(code) || seen.has(code)) continue;
    seen.add(code);
    common.push(currencyOption(code));
  }
  const all = CURRENCIES.filter((c) => !seen.has(c)).map(currencyOption);
  return { common, all };
}

/** One picker entry: "USD (US Dollar)". */
export function currencyOption(code: string): CurrencyOption {
  return { code, label: `${code} (${currencyName(code)})` };
}

/** The edit-trip dialog's note about the fixed home currency. */
export function homeCurrencyNote(code: string): string {
  return `Amounts are in ${code}.`;
}

/** The setting `number_format`: Indian grouping (12,34,567) or groups of three (1,234,567). */
export type NumberFormat = 'IN' | 'INTL';

/** Reads the setting `number_format`; anything but INTL means IN (the default). */
export function numberFormatOf(value: string | null | undefined): NumberFormat {
  return value === 'INTL' ? 'INTL' : 'IN';
}

// ---------------------------------------------------------------------------------------------
// Integer helpers

const TEN = 10n;

function pow10(n: number): bigint {
  return TEN ** BigInt(n);
}

/** n ÷ d rounded half away from zero (d > 0). */
export function divRound(n: bigint, d: bigint): bigint {
  if (d <= 0n) throw new RangeError('Division by a number that is not above zero.');
  const neg = n < 0n;
  const a = neg ? -n : n;
  const q = a / d;
  const r = a - q * d;
  const out = r * 2n >= d ? q + 1n : q;
  return neg ? -out : out;
}

/** A BigInt as a number when it is a safe integer, else null. */
function safeNumber(v: bigint): number | null {
  const n = Number(v);
  return Number.isSafeInteger(n) ? (n === 0 ? 0 : n) : null;
}

// ---------------------------------------------------------------------------------------------
// Parsing amounts typed by people

/** Amounts from this many minor units up are refused. */
export const AMOUNT_LIMIT = 10_000_000_000_000;

export const MONEY_TEXT = {
  enterAmount: 'Enter an amount.',
  digitsOnly: 'Use digits only, for example 1200 or 12.50.',
  noDecimals: (code: string) => `${code} has no decimal places.`,
  atMostDecimals: (code: string, n: number) => `${code} allows at most ${n} decimal places.`,
  tooLarge: 'That amount is too large.',
  negative: 'The amount can’t be negative.',
} as const;

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string };

const BLANKS = /\s+/gu;
const CURRENCY_SYMBOL = /\p{Sc}/u;
const COMMA_DECIMAL = /^\d+,\d{1,2}$/;
const PLAIN_NUMBER = /^(?:\d+(?:\.\d+)?|\.\d+)$/;

/**
 * Reads an amount as people type it, in a currency, as minor units:
 * blanks are dropped; a leading "-" or "−" makes it negative; a trailing "/-", the currency
 * code at the start or end (any case), then one currency symbol at the start or end, and for
 * INR a leading "rs" or "rs." (any case) are removed; "12,50" (a comma and one or two digits)
 * has a decimal comma, otherwise commas group thousands and are dropped.
 */
export function parseAmount(text: string, currency: string): Parsed<number> {
  let s = String(text ?? '').trim().replace(BLANKS, '');
  if (s.startsWith('\u2212')) s = '-' + s.slice(1);
  let negative = false;
  if (s.startsWith('-')) {
    negative = true;
    s = s.slice(1);
  }
  if (s.endsWith('/-')) s = s.slice(0, -2);
  const code = currency.toUpperCase();
  if (code !== '') {
    const head = codePrefixLength(s, code);
    if (head > 0) s = s.slice(head);
    else {
      const tail = codeSuffixLength(s, code);
      if (tail > 0) s = s.slice(0, s.length - tail);
    }
  }
  // One symbol is one code point: some currency signs lie outside the Basic Multilingual
  // Plane and take two UTF-16 units.
  const first = firstCodePoint(s);
  const last = lastCodePoint(s);
  if (first !== '' && CURRENCY_SYMBOL.test(first)) s = s.slice(first.length);
  else if (last !== '' && CURRENCY_SYMBOL.test(last)) s = s.slice(0, s.length - last.length);
  if (code === 'INR') {
    const lower = s.toLowerCase();
    if (lower.startsWith('rs.')) s = s.slice(3);
    else if (lower.startsWith('rs')) s = s.slice(2);
  }
  if (COMMA_DECIMAL.test(s)) s = s.replace(',', '.');
  else s = s.replace(/,/g, '');
  if (s === '') return { ok: false, error: MONEY_TEXT.enterAmount };
  if (!PLAIN_NUMBER.test(s)) return { ok: false, error: MONEY_TEXT.digitsOnly };
  const [whole = '', fraction = ''] = s.split('.');
  const places = decimals(code);
  if (fraction.length > places) {
    return { ok: false, error: places === 0 ? MONEY_TEXT.noDecimals(code) : MONEY_TEXT.atMostDecimals(code, places) };
  }
  const minor = BigInt((whole || '0') + fraction.padEnd(places, '0'));
  if (minor >= BigInt(AMOUNT_LIMIT)) return { ok: false, error: MONEY_TEXT.tooLarge };
  const value = Number(minor);
  return { ok: true, value: negative && value !== 0 ? -value : value };
}

function firstCodePoint(s: string): string {
  const cp = s.codePointAt(0);
  return cp === undefined ? '' : String.fromCodePoint(cp);
}

function lastCodePoint(s: string): string {
  if (s === '') return '';
  const low = s.charCodeAt(s.length - 1);
  const high = s.length > 1 ? s.charCodeAt(s.length - 2) : 0;
  const pair = low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff;
  return s.slice(pair ? -2 : -1);
}

// The length (UTF-16 units) of the start of `s` that reads as `code` in upper case, or 0.
// The text is compared and cut code point by code point, so a letter whose upper case is
// longer than itself ("ﬆ" reads "ST") is cut whole and nothing after the code is taken.
function codePrefixLength(s: string, code: string): number {
  let upper = '';
  let length = 0;
  for (const ch of s) {
    upper += ch.toUpperCase();
    length += ch.length;
    if (upper === code) return length;
    if (!code.startsWith(upper)) return 0;
  }
  return 0;
}

// The same for the end of `s`.
function codeSuffixLength(s: string, code: string): number {
  const chars = Array.from(s);
  let upper = '';
  let length = 0;
  for (let i = chars.length - 1; i >= 0; i--) {
    const ch = chars[i]!;
    upper = ch.toUpperCase() + upper;
    length += ch.length;
    if (upper === code) return length;
    if (!code.endsWith(upper)) return 0;
  }
  return 0;
}

export interface AmountFieldRules {
  /** An empty field is refused with "Enter an amount." (else it reads as null). */
  required?: boolean;
  /** Negative amounts are allowed (refunds); else "The amount can’t be negative.". */
  negative?: boolean;
}

/** An amount field: null when left empty (and not required), else the parsed amount. */
export function parseAmountField(text: string, currency: string, rules: AmountFieldRules = {}): Parsed<number | null> {
  if (String(text ?? '').trim() === '') {
    return rules.required ? { ok: false, error: MONEY_TEXT.enterAmount } : { ok: true, value: null };
  }
  const parsed = parseAmount(text, currency);
  if (!parsed.ok) return parsed;
  if (parsed.value < 0 && !rules.negative) return { ok: false, error: MONEY_TEXT.negative };
  return parsed;
}

/** A stored amount as an amount field shows it: plain digits, and the fraction only when not zero. */
export function amountFieldText(minor: number | null | undefined, currency: string): string {
  if (minor === null || minor === undefined || !Number.isFinite(minor)) return '';
  const places = decimals(currency);
  const v = BigInt(Math.trunc(minor));
  const a = v < 0n ? -v : v;
  const unit = pow10(places);
  const whole = (a / unit).toString();
  const fraction = a % unit;
  const body = fraction === 0n ? whole : `${whole}.${fraction.toString().padStart(places, '0')}`;
  return v < 0n ? `-${body}` : body;
}

// ---------------------------------------------------------------------------------------------
// Showing amounts

/** `auto`: the fraction only when not zero; `always`: every fraction digit; `never`: none. */
export type DecimalsMode = 'auto' | 'always' | 'never';

export const MINUS = '\u2212';
export const NBSP = '\u00a0';

/** What goes before the figure: "₹" for INR, else the code and a no-break space. */
export function currencySymbol(currency: string): string {
  return currency === 'INR' ? '₹' : `${currency}${NBSP}`;
}

/** Whole units grouped: IN 12,34,567; INTL 1,234,567. */
export function groupDigits(digits: string, format: NumberFormat = 'IN'): string {
  if (digits.length <= 3) return digits;
  const last = digits.slice(-3);
  let rest = digits.slice(0, -3);
  const size = format === 'IN' ? 2 : 3;
  const groups: string[] = [];
  while (rest.length > size) {
    groups.unshift(rest.slice(-size));
    rest = rest.slice(0, -size);
  }
  if (rest !== '') groups.unshift(rest);
  return `${groups.join(',')},${last}`;
}

export interface FormatOptions {
  decimals?: DecimalsMode;
  format?: NumberFormat;
}

/**
 * An amount for display: "−" for a negative amount, the symbol, the whole units grouped, and
 * the fraction as the mode says (`never` rounds the whole units half up). A figure that shows
 * as zero has no minus sign.
 */
export function formatAmount(minor: number, currency: string, options: FormatOptions = {}): string {
  const mode = options.decimals ?? 'auto';
  const format = options.format ?? 'IN';
  const places = decimals(currency);
  const v = BigInt(Math.trunc(Number.isFinite(minor) ? minor : 0));
  const a = v < 0n ? -v : v;
  const unit = pow10(places);
  let whole = a / unit;
  const fraction = a % unit;
  let tail = '';
  if (mode === 'never') {
    whole = divRound(a, unit);
  } else if (places > 0 && (mode === 'always' || fraction !== 0n)) {
    tail = `.${fraction.toString().padStart(places, '0')}`;
  }
  const shownZero = whole === 0n && (tail === '' || fraction === 0n);
  const sign = v < 0n && !shownZero ? MINUS : '';
  return `${sign}${currencySymbol(currency)}${groupDigits(whole.toString(), format)}${tail}`;
}

const COMPACT_UNITS: Readonly<Record<NumberFormat, readonly (readonly [string, bigint])[]>> = {
  IN: [['', 1n], ['K', 1_000n], ['L', 100_000n], ['Cr', 10_000_000n]],
  INTL: [['', 1n], ['K', 1_000n], ['M', 1_000_000n], ['B', 1_000_000_000n]],
};

/**
 * The compact form for charts and tight places (₹1.2L, USD 250K): the value in whole units
 * over the largest unit not above it; when rounding carries the figure up to the next unit,
 * that unit is used. One decimal unless the unit is 1 or the figure is 100 or more (then a
 * whole figure). Rounded half away from zero, exactly.
 */
export function compactAmount(minor: number, currency: string, format: NumberFormat = 'IN'): string {
  const units = COMPACT_UNITS[format];
  const v = BigInt(Math.trunc(Number.isFinite(minor) ? minor : 0));
  const a = v < 0n ? -v : v;
  const scale = pow10(decimals(currency));
  // The largest unit not above the value.
  let i = 0;
  while (i + 1 < units.length && a >= units[i + 1]![1] * scale) i++;
  let shown = 0n; // the figure in tenths
  let whole = true;
  for (;;) {
    const size = units[i]![1];
    const den = size * scale;
    const tenths = divRound(a * 10n, den);
    whole = size === 1n || tenths >= 1000n;
    shown = whole ? divRound(a, den) * 10n : tenths;
    const next = units[i + 1];
    // Rounding carried the figure up to the next unit: show it in that unit.
    if (next !== undefined && shown * size >= next[1] * 10n) {
      i++;
      continue;
    }
    break;
  }
  const figure = whole ? (shown / 10n).toString() : `${shown / 10n}.${shown % 10n}`;
  const sign = v < 0n && shown !== 0n ? MINUS : '';
  return `${sign}${currencySymbol(currency)}${figure}${units[i]![0]}`;
}

// ---------------------------------------------------------------------------------------------
// Rates and conversion

const RATE_TEXT = /^(?:\d+(?:\.\d*)?|\.\d+)$/;

/** A rate text as an integer numerator over a power of ten; null when it is not a decimal. */
export function rateParts(rate: string): { numerator: bigint; scale: bigint } | null {
  const s = String(rate ?? '').trim();
  if (!RATE_TEXT.test(s)) return null;
  const [whole = '', fraction = ''] = s.split('.');
  return { numerator: BigInt((whole || '0') + fraction), scale: pow10(fraction.length) };
}

/** True for a rate text that can be used: a decimal number above zero. */
export function isRateText(rate: string): boolean {
  const p = rateParts(rate);
  return p !== null && p.numerator > 0n;
}

/**
 * Converts an amount at a rate (target units for one source unit, as decimal text):
 * amount × numerator × 10^(target places) ÷ (scale × 10^(source places)), exactly, rounded half
 * away from zero. Null when the rate is not a decimal number or the result is not a safe
 * integer.
 */
export function convert(minor: number, from: string, rate: string, to: string): number | null {
  const p = rateParts(rate);
  if (p === null || !Number.isSafeInteger(minor)) return null;
  const num = BigInt(minor) * p.numerator * pow10(decimals(to));
  const den = p.scale * pow10(decimals(from));
  return safeNumber(divRound(num, den));
}

/**
 * The average rate of forex bought, in home units for one unit of the currency, with up to
 * four decimals and no trailing zeros: home × 10^(currency places) × 10^4 ÷ (foreign ×
 * 10^(home places)), rounded half away from zero. Null when either amount is not above zero
 * or the rate rounds to zero.
 */
export function averageRate(foreignMinor: number, currency: string, homeMinor: number, home: string): string | null {
  if (!(Number.isSafeInteger(foreignMinor) && Number.isSafeInteger(homeMinor))) return null;
  if (foreignMinor <= 0 || homeMinor <= 0) return null;
  const num = BigInt(homeMinor) * pow10(decimals(currency)) * 10_000n;
  const den = BigInt(foreignMinor) * pow10(decimals(home));
  const r = divRound(num, den);
  if (r <= 0n) return null;
  return decimalText(r, 4);
}

// An integer of 10^-places units as decimal text without trailing zeros ("83.5", "2").
function decimalText(value: bigint, places: number): string {
  const unit = pow10(places);
  const whole = value / unit;
  const fraction = (value % unit).toString().padStart(places, '0').replace(/0+$/, '');
  return fraction === '' ? whole.toString() : `${whole}.${fraction}`;
}

/** The forex dialog's line about the rate: "That’s 83.5 INR for 1 USD.". */
export function rateSentence(rate: string, home: string, code: string): string {
  return `That’s ${rate} ${home} for 1 ${code}.`;
}

// ---------------------------------------------------------------------------------------------
// Splitting

/**
 * Splits an amount into whole-unit shares by weights (largest remainder). Each weight × 10 000
 * is rounded to an integer (negative or non-finite weights count 0; when all are 0, all count
 * 1); each share is ⌊|amount| × w ÷ Σw⌋; the units left over go one each to the largest
 * remainders, ties to the earlier; the amount's sign is applied to every share. The shares add
 * up to the amount (no weights: no shares).
 */
export function splitByWeights(amount: number, weights: readonly number[]): number[] {
  if (weights.length === 0) return [];
  let w = weights.map((x) => (Number.isFinite(x) && x > 0 ? BigInt(Math.round(x * 10_000)) : 0n));
  if (w.every((x) => x === 0n)) w = w.map(() => 1n);
  const total = w.reduce((s, x) => s + x, 0n);
  const v = BigInt(Math.trunc(amount));
  const a = v < 0n ? -v : v;
  const shares = w.map((x) => (a * x) / total);
  const remainders = w.map((x, i) => ({ i, r: (a * x) % total }));
  let left = a - shares.reduce((s, x) => s + x, 0n);
  remainders.sort((p, q) => (p.r === q.r ? p.i - q.i : p.r > q.r ? -1 : 1));
  for (const { i } of remainders) {
    if (left <= 0n) break;
    shares[i]! += 1n;
    left -= 1n;
  }
  return shares.map((x) => {
    const n = Number(v < 0n ? -x : x);
    return n === 0 ? 0 : n;
  });
}

// ---------------------------------------------------------------------------------------------
// Payment methods and forex forms

export const METHOD_LABELS: Readonly<Record<PayMethod, string>> = Object.freeze({
  cash: 'Cash',
  card: 'Card',
  upi: 'UPI',
  forex_card: 'Forex card',
});

export const METHODS: readonly PayMethod[] = ['cash', 'card', 'upi', 'forex_card'];

export const FOREX_FORM_LABELS: Readonly<Record<ForexForm, string>> = Object.freeze({
  cash: 'Cash',
  forex_card: 'Forex card load',
});

export const FOREX_FORMS: readonly ForexForm[] = ['cash', 'forex_card'];

export function isMethod(v: unknown): v is PayMethod {
  return typeof v === 'string' && (METHODS as readonly string[]).includes(v);
}

export function isForexForm(v: unknown): v is ForexForm {
  return typeof v === 'string' && (FOREX_FORMS as readonly string[]).includes(v);
}
