import { describe, expect, it } from 'vitest';
import {
  CURRENCIES,
  amountFieldText,
  averageRate,
  compactAmount,
  convert,
  currencyChoices,
  currencyName,
  decimals,
  formatAmount,
  groupDigits,
  homeCurrencyNote,
  isCurrency,
  isRateText,
  numberFormatOf,
  parseAmount,
  parseAmountField,
  rateSentence,
  splitByWeights,
  type DecimalsMode,
  type NumberFormat,
} from './money';
import { intIn, seeded } from './testing/random';

const NB = '\u00a0';

describe('currencies', () => {
  it('knows 155 codes, each once, and nothing else', () => {
    expect(CURRENCIES).toHaveLength(155);
    expect(new Set(CURRENCIES).size).toBe(155);
    expect(isCurrency('INR')).toBe(true);
    expect(isCurrency('XCG')).toBe(true);
    expect(isCurrency('inr')).toBe(false);
    expect(isCurrency('XXX')).toBe(false);
    expect(isCurrency('')).toBe(false);
    expect(isCurrency(null)).toBe(false);
  });

  it.each([
    ['JPY', 0], ['KRW', 0], ['VND', 0], ['ISK', 0], ['XPF', 0], ['CLP', 0],
    ['KWD', 3], ['BHD', 3], ['OMR', 3], ['TND', 3], ['JOD', 3], ['IQD', 3], ['LYD', 3],
    ['INR', 2], ['USD', 2], ['EUR', 2], ['THB', 2], ['IDR', 2],
  ])('%s has %i decimal places', (code, places) => {
    expect(decimals(code)).toBe(places);
  });

  it('names currencies in English and lists the picker groups without repeats', () => {
    expect(currencyName('USD')).toBe('US Dollar');
    const { common, all } = currencyChoices(['EUR', 'CHF', 'EUR', 'nope']);
    expect(common.map((c) => c.code)).toEqual([
      'EUR', 'CHF', 'INR', 'THB', 'USD', 'GBP', 'AED', 'SGD', 'MYR', 'IDR', 'LKR', 'NPR', 'VND', 'JPY', 'AUD',
    ]);
    expect(common[4]).toEqual({ code: 'USD', label: 'USD (US Dollar)' });
    expect(all).toHaveLength(155 - 15);
    expect(all[0]!.code).toBe('AFN');
    expect(all.some((c) => c.code === 'CHF' || c.code === 'INR')).toBe(false);
  });

  it('says which currency a trip keeps its amounts in, and reads the number format', () => {
    expect(homeCurrencyNote('INR')).toBe('Amounts are in INR.');
    expect(numberFormatOf('INTL')).toBe('INTL');
    expect(numberFormatOf('IN')).toBe('IN');
    expect(numberFormatOf(null)).toBe('IN');
    expect(numberFormatOf('intl')).toBe('IN');
  });
});

describe('parseAmount', () => {
  const ok = (text: string, currency: string, value: number) => [text, currency, { ok: true, value }] as const;
  const bad = (text: string, currency: string, error: string) => [text, currency, { ok: false, error }] as const;
  const DIGITS = 'Use digits only, for example 1200 or 12.50.';

  it.each([
    // the way rupee amounts are written
    ok('1,200/-', 'INR', 120000),
    ok('Rs. 45', 'INR', 4500),
    ok('rs45', 'INR', 4500),
    ok('RS.45.50', 'INR', 4550),
    ok('₹ 1,23,456.78', 'INR', 12345678),
    ok('₹1,200/-', 'INR', 120000),
    ok('1200 INR', 'INR', 120000),
    ok('inr1200', 'INR', 120000),
    ok('1 200', 'INR', 120000),
    ok(`1${NB}200`, 'INR', 120000),
    ok('12,345', 'INR', 1234500),
    ok('1,23', 'INR', 123),
    ok('0.05', 'INR', 5),
    ok('.5', 'USD', 50),
    ok('1,2,3', 'INR', 12300),
    // decimal commas and other currencies
    ok('12,50', 'EUR', 1250),
    ok('12,5', 'EUR', 1250),
    ok('€12,50', 'EUR', 1250),
    ok('12,50 €', 'EUR', 1250),
    ok('EUR 9,99', 'EUR', 999),
    ok('1,234', 'USD', 123400),
    ok('$1,234.5', 'USD', 123450),
    ok('12.34$', 'USD', 1234),
    ok('¥1,500', 'JPY', 1500),
    ok('0.123', 'KWD', 123),
    ok('฿ 350', 'THB', 35000),
    // minus forms
    ok('-45', 'INR', -4500),
    ok('−45', 'INR', -4500),
    ok('− 1,200/-', 'INR', -120000),
    ok('-₹45', 'INR', -4500),
    ok('−Rs. 45', 'INR', -4500),
    ok('-12,50', 'EUR', -1250),
    ok('-0', 'INR', 0),
    // a symbol outside the Basic Multilingual Plane is one code point (two UTF-16 units)
    ok('\u{1ECB0}100', 'INR', 10000),
    ok('100\u{1ECB0}', 'INR', 10000),
    ok('-\u{1ECB0} 1,200/-', 'INR', -120000),
    // a code typed with a letter whose upper case is longer is cut whole, nothing more
    ok('ﬆn12', 'STN', 1200),
    ok('12ﬆn', 'STN', 1200),
    ok('ﬆn 12.50', 'STN', 1250),
    ok('Stn12', 'STN', 1200),
    // the largest amounts
    ok('99,99,99,99,999.99', 'INR', 9999999999999),
    ok('9999999999999', 'JPY', 9999999999999),
  ])('%j in %s', (text, currency, expected) => {
    const got = parseAmount(text, currency);
    expect(got).toEqual(expected);
    if (got.ok) expect(Object.is(got.value, -0)).toBe(false);
  });

  it.each([
    bad('', 'INR', 'Enter an amount.'),
    bad('   ', 'INR', 'Enter an amount.'),
    bad('₹', 'INR', 'Enter an amount.'),
    bad('-', 'INR', 'Enter an amount.'),
    bad('/-', 'INR', 'Enter an amount.'),
    bad('Rs.', 'INR', 'Enter an amount.'),
    bad('12.5', 'JPY', 'JPY has no decimal places.'),
    bad('12,50', 'JPY', 'JPY has no decimal places.'),
    bad('0.1234', 'KWD', 'KWD allows at most 3 decimal places.'),
    bad('12.345', 'INR', 'INR allows at most 2 decimal places.'),
    bad('EUR 1.234,56', 'EUR', 'EUR allows at most 2 decimal places.'),
    bad('12a', 'INR', DIGITS),
    bad('1.2.3', 'INR', DIGITS),
    bad('12.', 'INR', DIGITS),
    bad('₹-45', 'INR', DIGITS),
    bad('--45', 'INR', DIGITS),
    bad('US$ 5', 'USD', DIGITS),
    bad('Rs. 45', 'USD', DIGITS),
    bad('1e5', 'INR', DIGITS),
    bad('₹₹5', 'INR', DIGITS),
    bad('\u{1ECB0}\u{1ECB0}5', 'INR', DIGITS),
    bad('ﬆ12', 'STN', DIGITS),
    bad('ﬆnn12', 'STN', DIGITS),
    bad('1,00,00,00,00,000', 'INR', 'That amount is too large.'),
    bad('10000000000000', 'JPY', 'That amount is too large.'),
    bad('-10000000000000', 'JPY', 'That amount is too large.'),
    bad('123456789012345678901234567890', 'USD', 'That amount is too large.'),
  ])('%j in %s is refused', (text, currency, expected) => {
    expect(parseAmount(text, currency)).toEqual(expected);
  });

  it('reads amount fields: empty, required, negative', () => {
    expect(parseAmountField('', 'INR')).toEqual({ ok: true, value: null });
    expect(parseAmountField('  ', 'INR', { required: true })).toEqual({ ok: false, error: 'Enter an amount.' });
    expect(parseAmountField('-5', 'INR')).toEqual({ ok: false, error: 'The amount can’t be negative.' });
    expect(parseAmountField('−5', 'INR', { negative: true })).toEqual({ ok: true, value: -500 });
    expect(parseAmountField('5x', 'INR')).toEqual({ ok: false, error: DIGITS });
    expect(parseAmountField('0', 'INR', { required: true })).toEqual({ ok: true, value: 0 });
  });

  it.each([
    [120000, 'INR', '1200'],
    [1250, 'INR', '12.50'],
    [5, 'INR', '0.05'],
    [-1250, 'EUR', '-12.50'],
    [1500, 'JPY', '1500'],
    [123, 'KWD', '0.123'],
    [0, 'INR', '0'],
    [null, 'INR', ''],
  ])('an amount field shows %j %s as %j', (minor, currency, text) => {
    expect(amountFieldText(minor, currency)).toBe(text);
    if (minor !== null) expect(parseAmount(text, currency)).toEqual({ ok: true, value: minor });
  });
});

describe('formatAmount', () => {
  it.each<[number, string, DecimalsMode, NumberFormat, string]>([
    [123456789, 'INR', 'auto', 'IN', '₹12,34,567.89'],
    [123456789, 'INR', 'auto', 'INTL', '₹1,234,567.89'],
    [123456789, 'INR', 'never', 'IN', '₹12,34,568'],
    [123456789, 'INR', 'always', 'IN', '₹12,34,567.89'],
    [100000, 'INR', 'auto', 'IN', '₹1,000'],
    [100000, 'INR', 'always', 'IN', '₹1,000.00'],
    [-4500, 'INR', 'auto', 'IN', '−₹45'],
    [123450, 'USD', 'auto', 'INTL', `USD${NB}1,234.50`],
    [123450, 'USD', 'auto', 'IN', `USD${NB}1,234.50`],
    [1500, 'JPY', 'always', 'IN', `JPY${NB}1,500`],
    [1234, 'KWD', 'auto', 'IN', `KWD${NB}1.234`],
    [1000, 'KWD', 'auto', 'IN', `KWD${NB}1`],
    [1000, 'KWD', 'always', 'IN', `KWD${NB}1.000`],
    [150, 'INR', 'never', 'IN', '₹2'],
    [149, 'INR', 'never', 'IN', '₹1'],
    [-150, 'INR', 'never', 'IN', '−₹2'],
    [-40, 'INR', 'never', 'IN', '₹0'],
    [-40, 'INR', 'auto', 'IN', '−₹0.40'],
    [0, 'INR', 'always', 'IN', '₹0.00'],
    [0, 'EUR', 'auto', 'IN', `EUR${NB}0`],
    [999999999999999, 'INR', 'auto', 'IN', '₹99,99,99,99,99,999.99'],
    [999999999999999, 'INR', 'auto', 'INTL', '₹9,999,999,999,999.99'],
    [99999950, 'INR', 'never', 'IN', '₹10,00,000'],
  ])('%i %s %s %s → %j', (minor, currency, mode, format, text) => {
    expect(formatAmount(minor, currency, { decimals: mode, format })).toBe(text);
  });

  it('defaults to auto and Indian grouping', () => {
    expect(formatAmount(12345678, 'INR')).toBe('₹1,23,456.78');
  });

  it.each([
    ['1', 'IN', '1'], ['1234', 'IN', '1,234'], ['12345', 'IN', '12,345'], ['123456', 'IN', '1,23,456'],
    ['1234567', 'IN', '12,34,567'], ['123456', 'INTL', '123,456'], ['1234567', 'INTL', '1,234,567'],
  ] as const)('groups %s as %s → %s', (digits, format, text) => {
    expect(groupDigits(digits, format)).toBe(text);
  });
});

describe('compactAmount', () => {
  it.each<[number, string, NumberFormat, string]>([
    [12000000, 'INR', 'IN', '₹1.2L'],
    [-12000000, 'INR', 'IN', '−₹1.2L'],
    [99900, 'INR', 'IN', '₹999'],
    [99960, 'INR', 'IN', '₹1.0K'], // ₹999.60 rounds to 1000: shown in K
    [150000, 'INR', 'IN', '₹1.5K'],
    [125000, 'INR', 'IN', '₹1.3K'], // 1.25 rounds half away from zero
    [124900, 'INR', 'IN', '₹1.2K'],
    [9996000, 'INR', 'IN', '₹1.0L'], // 99.96K carries up to a lakh
    [9999900, 'INR', 'IN', '₹1.0L'],
    [25000000, 'INR', 'IN', '₹2.5L'],
    [1500000000, 'INR', 'IN', '₹1.5Cr'],
    [100000000000, 'INR', 'IN', '₹100Cr'],
    [2500000000000, 'INR', 'IN', '₹2500Cr'],
    [25000000, 'INR', 'INTL', '₹250K'],
    [125000000, 'INR', 'INTL', '₹1.3M'],
    [99999900, 'INR', 'INTL', '₹1.0M'], // 999.999K
    [9995000, 'INR', 'INTL', '₹100K'], // 99.95K shows whole once it reaches 100
    [250000000000, 'INR', 'INTL', '₹2.5B'],
    [25000000, 'USD', 'INTL', `USD${NB}250K`],
    [1500000, 'JPY', 'IN', `JPY${NB}15.0L`],
    [40, 'INR', 'IN', '₹0'],
    [-40, 'INR', 'IN', '₹0'],
    [0, 'INR', 'IN', '₹0'],
    [4550, 'INR', 'IN', '₹46'],
  ])('%i %s %s → %j', (minor, currency, format, text) => {
    expect(compactAmount(minor, currency, format)).toBe(text);
  });
});

describe('convert', () => {
  it.each<[number, string, string, string, number | null]>([
    [1234, 'USD', '83.5', 'INR', 103039],
    [10000, 'USD', '83.5', 'INR', 835000],
    // exactly half a unit rounds away from zero, both ways
    [1, 'USD', '0.5', 'INR', 1],
    [-1, 'USD', '0.5', 'INR', -1],
    [3, 'USD', '0.5', 'INR', 2],
    [-3, 'USD', '0.5', 'INR', -2],
    [4, 'USD', '0.1', 'INR', 0],
    [-4, 'USD', '0.1', 'INR', 0],
    [6, 'USD', '0.1', 'INR', 1],
    // places of the two currencies
    [1000, 'JPY', '0.56', 'INR', 56000],
    [10000, 'INR', '1.79', 'JPY', 179],
    [1234, 'KWD', '270.123', 'INR', 33333],
    [12345, 'INR', '1', 'INR', 12345],
    [500, 'EUR', '83.', 'INR', 41500],
    // huge amounts and long rates, exactly
    [9999999999999, 'INR', '0.0123456789', 'USD', 123456789000],
    [9999999999999, 'INR', '1', 'INR', 9999999999999],
    [9999999999999, 'INR', '100000', 'INR', null],
    // rates that are not decimal numbers
    [100, 'USD', 'abc', 'INR', null],
    [100, 'USD', '', 'INR', null],
    [100, 'USD', '-2', 'INR', null],
    [100, 'USD', '1e3', 'INR', null],
  ])('%i %s at %j to %s', (minor, from, rate, to, expected) => {
    const got = convert(minor, from, rate, to);
    expect(got).toBe(expected);
  });

  it('knows which rate texts can be used', () => {
    expect(isRateText('83.5')).toBe(true);
    expect(isRateText('0.0001')).toBe(true);
    expect(isRateText('0')).toBe(false);
    expect(isRateText('x')).toBe(false);
  });
});

describe('averageRate', () => {
  it.each<[number, string, number, string, string | null]>([
    [10000, 'USD', 835000, 'INR', '83.5'],
    [100, 'USD', 300, 'INR', '3'],
    [10000, 'JPY', 560000, 'INR', '0.56'],
    [300, 'USD', 100, 'INR', '0.3333'],
    [300, 'USD', 200, 'INR', '0.6667'],
    [20000, 'USD', 1, 'INR', '0.0001'], // exactly 0.00005 rounds up
    [60000, 'USD', 1, 'INR', null], // rounds to zero
    [3000, 'KWD', 81037, 'INR', '270.1233'],
    [0, 'USD', 835000, 'INR', null],
    [10000, 'USD', 0, 'INR', null],
    [-10000, 'USD', 835000, 'INR', null],
  ])('%i %s for %i %s', (foreign, currency, home, homeCode, rate) => {
    expect(averageRate(foreign, currency, home, homeCode)).toBe(rate);
  });

  it('is said in the forex dialog', () => {
    expect(rateSentence('83.5', 'INR', 'USD')).toBe('That’s 83.5 INR for 1 USD.');
  });

  it('converts back what was bought at that rate', () => {
    const rate = averageRate(10000, 'USD', 835000, 'INR')!;
    expect(convert(10000, 'USD', rate, 'INR')).toBe(835000);
  });
});

describe('splitByWeights', () => {
  it.each<[number, number[], number[]]>([
    [100, [1, 1, 1], [34, 33, 33]],
    [100, [1, 0.5], [67, 33]],
    [-100, [1, 1, 1], [-34, -33, -33]],
    [100, [0, 0], [50, 50]],
    [100, [0, 1], [0, 100]],
    [101, [1, 1], [51, 50]],
    [10, [1, 1, 1], [4, 3, 3]],
    [5, [-1, 2, NaN, Infinity], [0, 5, 0, 0]],
    [7, [0.333, 0.333, 0.334], [2, 2, 3]],
    [2, [1, 2], [1, 1]],
    [1, [1, 1, 1], [1, 0, 0]],
    [0, [1, 1], [0, 0]],
    [90000, [1, 1, 0.5], [36000, 36000, 18000]],
    [9999999999999, [1, 1, 1], [3333333333333, 3333333333333, 3333333333333]],
    [9999999999999, [10, 0.01], [9990009990009, 9990009990]],
    [100, [], []],
  ])('%i by %j', (amount, weights, shares) => {
    const got = splitByWeights(amount, weights);
    expect(got).toEqual(shares);
    expect(got.some((x) => Object.is(x, -0))).toBe(false);
  });

  it('always adds up, and no share is a whole unit off its exact part (fixed seed)', () => {
    const rand = seeded(20260310);
    for (let n = 0; n < 500; n++) {
      const amount = intIn(rand, -2_000_000, 2_000_000);
      const weights = Array.from({ length: intIn(rand, 1, 6) }, () => (rand() < 0.2 ? 0 : intIn(rand, 0, 1000) / 100));
      const shares = splitByWeights(amount, weights);
      expect(shares.reduce((s, x) => s + x, 0)).toBe(amount);
      const w = weights.every((x) => x === 0) ? weights.map(() => 1) : weights;
      const total = w.reduce((s, x) => s + x, 0);
      shares.forEach((share, i) => expect(Math.abs(share - (amount * w[i]!) / total)).toBeLessThan(1));
    }
  });
});
