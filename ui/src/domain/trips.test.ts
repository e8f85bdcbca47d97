import { describe, expect, it } from 'vitest';
import type { TripRow } from './records';
import { plan, trip as tripRow } from './testing/fixtures';
import {
  binText,
  bookingsDone,
  cardMoneyText,
  chooseTrip,
  colourForNewTrip,
  daysLeftInBin,
  kindWord,
  lengthText,
  phaseText,
  toWrapUp,
  tripPhase,
  tripSections,
} from './trips';

describe('the trip to open', () => {
  const trip = (id: string, start: string, end: string, extra: Partial<TripRow> = {}) =>
    ({ id, start_date: start, end_date: end, summary_only: 0, deleted_at: null, ...extra }) as TripRow;

  it.each<[string, TripRow[], string | null]>([
    ['no trips', [], null],
    ['the running one over the one starting tomorrow', [trip('next', '2026-03-11', '2026-03-15'), trip('now', '2026-03-08', '2026-03-12')], 'now'],
    ['a trip ending today', [trip('ends', '2026-03-01', '2026-03-10')], 'ends'],
    ['a trip starting today', [trip('starts', '2026-03-10', '2026-03-12'), trip('later', '2026-03-11', '2026-03-12')], 'starts'],
    ['the earliest coming trip', [trip('late', '2026-05-01', '2026-05-03'), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a summary-only trip', [trip('past', '2026-03-01', '2026-03-20', { summary_only: 1 }), trip('soon', '2026-04-01', '2026-04-03')], 'soon'],
    ['never a deleted trip', [trip('gone', '2026-03-01', '2026-03-20', { deleted_at: '2026-03-09T00:00:00.000Z' })], null],
    ['nothing when every trip is over', [trip('old', '2025-01-01', '2025-01-05')], null],
    ['the first of two running trips', [trip('a', '2026-03-01', '2026-03-20'), trip('b', '2026-03-05', '2026-03-10')], 'a'],
  ])('%s', (_what, trips, expected) => {
    expect(chooseTrip(trips, '2026-03-10')?.id ?? null).toBe(expected);
  });
});

describe('recently deleted', () => {
  it.each([
    ['2026-02-09T10:00:00.000Z', 1, 'Deleted for good in 1 day'],
    ['2026-02-08T23:59:59.999Z', 0, 'Deleted for good in 0 days'],
    ['2026-02-01T00:00:00.000Z', 0, 'Deleted for good in 0 days'],
    ['2026-03-10T00:00:00.000Z', 30, 'Deleted for good in 30 days'],
    ['2026-03-08T00:00:00.000Z', 28, 'Deleted for good in 28 days'],
  ])('a trip deleted at %s is kept %i more days', (deletedAt, days, text) => {
    expect(daysLeftInBin(deletedAt, '2026-03-10')).toBe(days);
    expect(binText(days)).toBe(text);
  });
});

describe('phases', () => {
  const t = { start_date: '2026-03-10', end_date: '2026-03-16' };
  it.each([
    ['2026-01-01', 'before', 'Starts in 68 days'],
    ['2026-03-08', 'before', 'Starts in 2 days'],
    ['2026-03-09', 'before', 'Starts tomorrow'],
    ['2026-03-10', 'during', 'Day 1 of 7'],
    ['2026-03-13', 'during', 'Day 4 of 7'],
    ['2026-03-16', 'during', 'Day 7 of 7'],
    ['2026-03-17', 'after', 'Ended yesterday'],
    ['2026-03-18', 'after', 'Ended 2 days ago'],
    ['2026-04-29', 'after', 'Ended 44 days ago'],
    // From 45 days on, months of 30.44 days rounded, never fewer than 2.
    ['2026-04-30', 'after', 'Ended 2 months ago'],
    ['2026-06-30', 'after', 'Ended 3 months ago'],
    ['2027-02-20', 'after', 'Ended 11 months ago'],
    // 11.5 months round to 12, which is a year.
    ['2027-03-03', 'after', 'Ended a year ago'],
    ['2028-03-15', 'after', 'Ended a year ago'],
    ['2028-03-16', 'after', 'Ended 2 years ago'],
    ['2036-03-17', 'after', 'Ended 10 years ago'],
  ])('on %s the trip is %s: %s', (day, phase, text) => {
    expect(tripPhase(t, day)).toBe(phase);
    expect(phaseText(t, day)).toBe(text);
  });

  it('a one-day trip is day 1 of 1 on its day', () => {
    expect(phaseText({ start_date: '2026-03-10', end_date: '2026-03-10' }, '2026-03-10')).toBe('Day 1 of 1');
  });
});

describe('lengths', () => {
  it.each([
    ['2026-03-10', '2026-03-10', '1 day, 0 nights'],
    ['2026-03-10', '2026-03-11', '2 days, 1 night'],
    ['2026-03-10', '2026-03-16', '7 days, 6 nights'],
    ['2026-02-27', '2026-03-02', '4 days, 3 nights'],
    ['2024-02-27', '2024-03-02', '5 days, 4 nights'],
  ])('%s to %s: %s', (start, end, text) => {
    expect(lengthText(start, end)).toBe(text);
  });
});

describe('colours and kinds', () => {
  it.each([
    [0, '#0B7A75'],
    [1, '#4C55C7'],
    [6, '#B83A4B'],
    [7, '#0B7A75'],
    [15, '#4C55C7'],
  ])('the trip made after %i others is %s', (n, colour) => {
    expect(colourForNewTrip(n)).toBe(colour);
  });

  it.each([
    ['family', 'family'],
    ['work', 'work'],
    ['other', null],
  ] as const)('kind %s reads as %s in the change label', (kind, word) => {
    expect(kindWord(kind)).toBe(word);
  });
});

describe('the Trips screen sections', () => {
  const day = '2026-03-10';
  const t = (id: string, start: string, end: string, extra: Partial<TripRow> = {}) => tripRow({ id, start_date: start, end_date: end, ...extra });

  it('puts the running trip first as under way, then the rest as coming up', () => {
    const s = tripSections([t('later', '2026-05-01', '2026-05-05'), t('now', '2026-03-08', '2026-03-12'), t('soon', '2026-04-01', '2026-04-03')], day);
    expect(s.featured).toEqual({ trip: expect.objectContaining({ id: 'now' }), heading: 'Under way' });
    expect(s.comingHeading).toBe('Coming up');
    expect(s.coming.map((x) => x.id)).toEqual(['soon', 'later']);
  });

  it('without a running trip, the next one is next up and the others also coming up', () => {
    const s = tripSections([t('later', '2026-05-01', '2026-05-05'), t('soon', '2026-04-01', '2026-04-03')], day);
    expect(s.featured?.trip.id).toBe('soon');
    expect(s.featured?.heading).toBe('Next up');
    expect(s.comingHeading).toBe('Also coming up');
    expect(s.coming.map((x) => x.id)).toEqual(['later']);
  });

  it('groups ended and summary trips by the year they started, newest first, and leaves out deleted ones', () => {
    const s = tripSections(
      [
        t('jan', '2026-01-05', '2026-01-09'),
        t('summary-today', '2026-03-05', '2026-03-10', { summary_only: 1 }),
        t('newyear', '2025-12-30', '2026-01-02'),
        t('old', '2023-06-01', '2023-06-03'),
        t('gone', '2026-02-01', '2026-02-02', { deleted_at: '2026-03-01T00:00:00.000Z' }),
        t('mid', '2025-07-01', '2025-07-03'),
      ],
      day,
    );
    expect(s.featured).toBeNull();
    expect(s.past.map((g) => [g.heading, g.trips.map((x) => x.id)])).toEqual([
      ['Earlier in 2026', ['summary-today', 'jan']],
      ['2025', ['newyear', 'mid']],
      ['2023', ['old']],
    ]);
  });

  it.each([
    ['ended, not wrapped up', {}, true],
    ['ended and wrapped up', { wrapped_at: '2026-03-09' }, false],
    ['a summary trip', { summary_only: 1 as const }, false],
    ['ending today', { end_date: day }, false],
  ])('the wrap-up mark: %s', (_what, extra, marked) => {
    expect(toWrapUp(t('x', '2026-03-01', '2026-03-05', extra), day)).toBe(marked);
  });
});

describe('card figures', () => {
  it('counts bookings done of the plans that need one', () => {
    const plans = [
      plan({ type: 'stay', start_local: '2026-03-10T14:00', end_local: '2026-03-11T11:00', booking_status: 'booked' }),
      plan({ type: 'flight', start_local: '2026-03-10T09:00', end_local: '2026-03-10T11:00', booking_status: 'to_book' }),
      plan({ type: 'activity', start_local: '2026-03-10T09:00', end_local: '2026-03-10T11:00', booking_status: 'not_needed' }),
      plan({ type: 'stay', start_local: '2026-03-11T14:00', end_local: '2026-03-12T11:00', booking_status: 'to_book', status: 'skipped' }),
      plan({ type: 'stay', start_local: '2026-03-11T14:00', end_local: '2026-03-12T11:00', booking_status: 'booked', deleted_at: '2026-03-01T00:00:00.000Z' }),
    ];
    expect(bookingsDone(plans)).toEqual({ done: 1, total: 2 });
    expect(bookingsDone([])).toEqual({ done: 0, total: 0 });
  });

  const rupees = (minor: number) => `₹${minor / 100}`;
  it.each<[string, Partial<TripRow>, number, number | null, string]>([
    ['a summary trip with a total', { summary_only: 1, summary_total_minor: 4_500_000 }, 0, null, 'About ₹45000'],
    ['a summary trip without one', { summary_only: 1, summary_total_minor: null }, 0, null, 'No total added'],
    ['a summary trip of nothing at all', { summary_only: 1, summary_total_minor: 0 }, 0, null, 'About ₹0'],
    ['nothing yet', {}, 0, null, 'No costs or budget yet'],
    ['a zero budget counts as none', {}, 0, 0, 'No costs or budget yet'],
    ['a budget only', {}, 0, 5_000_000, 'Budget ₹50000'],
    ['costs only', {}, 1_250_000, null, '₹12500 in total'],
    ['costs against a budget', {}, 1_250_000, 5_000_000, '₹12500 of ₹50000 budget'],
  ])('money line: %s', (_what, fields, total, budget, text) => {
    expect(cardMoneyText(tripRow(fields), total, budget, rupees)).toBe(text);
  });
});
